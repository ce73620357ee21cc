// PsExec and VBoxManage: bandwidth groups per VM in vbox/<vm>.json.

#include "tools.h"

#include <iostream>

namespace fake {

// Skips the leading switches and runs what follows. With "-accepteula -s prog a b" index stops at
// 2, so prog is started with a and b. Each switch is skipped alone, without a value after it.
int psexec(const Args& args) {
    // psexec -accepteula -s <program> <arguments…>
    size_t index = 0;
    while (index < args.size() && args[index].size() > 1 && args[index][0] == '-') ++index;
    if (index >= args.size()) {
        std::cerr << "PsExec: no program given\n";
        return -1;
    }
    const std::string program = args[index];
    // Only a program given with a '/' is checked here; a bare name goes to execProgram as it is.
    if (program.find('/') != std::string::npos && !fs::exists(program)) {
        std::cerr << "PsExec could not start " << program
                  << ":\nThe system cannot find the file specified.\n";
        return 2;
    }
    // No return follows, so this relies on execProgram not coming back.
    execProgram(program, Args(args.begin() + static_cast<long>(index) + 1, args.end()));
}

namespace {

// Relative on purpose: readJson and updateJson are given this path as it is, while known() puts
// stateDir() in front itself.
fs::path vboxMachineFile(const std::string& vm) { return fs::path("vbox") / (vm + ".json"); }

// A VM is registered when its file exists, whatever the file holds.
bool known(const std::string& vm) { return fs::exists(stateDir() / vboxMachineFile(vm)); }

int unknownVm(const std::string& vm) {
    std::cerr << "VBoxManage: error: Could not find a registered machine named '" << vm << "'\n";
    return 1;
}

// The first match wins. An absent option and one in last place, with nothing after it, both give
// an empty string.
std::string valueAfter(const Args& args, const std::string& option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) return args[i + 1];
    }
    return {};
}

}  // namespace

int vboxmanage(const Args& args) {
    if (args.empty()) return 1;
    // Answered before the VM lookup, as this form names no VM. Everything below takes the VM from
    // args[1], so an unknown VM is reported ahead of an unknown command.
    if (args[0] == "--version") {
        std::cout << "7.1.6r167084\n";
        return 0;
    }
    if (args.size() < 2) return 1;
    const std::string vm = args[1];
    if (!known(vm)) return unknownVm(vm);
    if (args[0] == "bandwidthctl" && args.size() >= 4) {
        const std::string action = args[2];
        const std::string group = args[3];
        const std::string limit = valueAfter(args, "--limit");
        Json machine = readJson(vboxMachineFile(vm), Json::object());
        // Testing "groups" first keeps operator[] from being used on a key that is not there. The
        // result decides both actions: "set" needs the group to exist, "add" needs it not to.
        const bool exists = machine.contains("groups") && machine["groups"].contains(group);
        if (action == "set") {
            if (!exists) {
                std::cerr << "VBoxManage: error: The bandwidth group '" << group
                          << "' does not exist\n";
                return 1;
            }
            updateJson(vboxMachineFile(vm), Json::object(),
                       [&](Json& m) { m["groups"][group] = limit; });
            return 0;
        }
        if (action == "add") {
            if (exists) {
                std::cerr << "VBoxManage: error: The bandwidth group '" << group
                          << "' already exists\n";
                return 1;
            }
            // The first group also creates "groups". Adding g with --limit 10m stores {"groups":
            // {"g": "10m"}}; a second add of g then fails, while a set with 20m replaces the
            // value.
            updateJson(vboxMachineFile(vm), Json::object(),
                       [&](Json& m) { m["groups"][group] = limit; });
            return 0;
        }
    }
    if (args[0] == "modifyvm") {
        const std::string group = valueAfter(args, "--nicbandwidthgroup1");
        // Stores the name alone, without looking it up among the VM's groups.
        updateJson(vboxMachineFile(vm), Json::object(),
                   [&](Json& m) { m["nic1BandwidthGroup"] = group; });
        return 0;
    }
    std::cerr << "VBoxManage: error: Unknown command\n";
    return 1;
}

}  // namespace fake
