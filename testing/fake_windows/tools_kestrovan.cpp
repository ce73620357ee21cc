// The VM manager's command-line client: VMs in vms/<name>.json, daemon settings in
// kestrovan.json ({"daemon": "up"|"down", "settings": {key: value}}).

#include "tools.h"

#include <algorithm>
#include <iostream>

namespace fake {
namespace {

// Each call handles one command and keeps nothing in memory: VMs and settings live in JSON files
// in the state folder, where list and get read them and stop and set change them, so one call sees
// what an earlier one stored. kestrovan() answers the version first, then refuses everything else
// while the daemon is down, and only then picks the command. Exit code 2 means that a command
// failed, 1 that the call named no known command.
const char* kSocketDown = "cannot connect to the kestrovan socket";

// The path is relative to the state folder, as readJson() and updateJson() are given it; direct
// file access has to put stateDir() in front, as vmExists() does.
fs::path kestrovanVmFile(const std::string& name) { return fs::path("vms") / (name + ".json"); }

// An empty name or one with a slash is refused before the path is built, so a name can't lead out
// of the vms folder.
bool vmExists(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           fs::exists(stateDir() / kestrovanVmFile(name));
}

std::vector<Json> allVms() {
    std::vector<Json> list;
    std::error_code ec;
    std::vector<fs::path> files;
    // With the error code a missing vms folder gives an empty list and not an exception.
    for (const auto& entry : fs::directory_iterator(stateDir() / "vms", ec)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory order isn't defined, so sorting keeps the listing the same from run to run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        Json vm = readJson(fs::path("vms") / file.filename(), Json::object());
        // The file name decides the VM's name, even if the file holds another one.
        vm["name"] = file.stem().string();
        list.push_back(vm);
    }
    return list;
}

int list(const Args& args) {
    // The first argument is the command itself, so the format is expected right behind it; any
    // other form prints the table.
    const bool json = args.size() >= 3 && args[1] == "--format" && args[2] == "json";
    const auto vms = allVms();
    if (json) {
        Json out = Json::array();
        for (const auto& vm : vms) {
            // Fields missing from a VM's file get defaults, so a file with just {} is listed as
            // Stopped with the address --.
            out.push_back({{"name", vm["name"]},
                           {"state", vm.value("state", "Stopped")},
                           {"ipv4", vm.value("ipv4", "--")},
                           {"release", vm.value("image", "Lumora 22.04 LTS")}});
        }
        std::cout << out.dump(2) << "\n";
        return 0;
    }
    // An empty table is reported on the error stream but still succeeds; the JSON form prints an
    // empty array.
    if (vms.empty()) {
        std::cerr << "No instances found.\n";
        return 0;
    }
    std::cout << "Name                    State             IPv4             Image\n";
    for (const auto& vm : vms) {
        std::cout << vm["name"].get<std::string>() << "    " << vm.value("state", "Stopped")
                  << "    " << vm.value("ipv4", "--") << "    "
                  << vm.value("image", "Lumora 22.04 LTS") << "\n";
    }
    return 0;
}

int stop(const Args& args) {
    std::string name;
    for (size_t i = 1; i < args.size(); ++i) {
        // The flag may stand before or after the name, and the last other word wins. Without a
        // name the empty text fails the check below.
        if (args[i] != "--force") name = args[i];
    }
    if (!vmExists(name)) {
        std::cerr << "stop failed: instance \"" << name << "\" does not exist\n";
        return 2;
    }
    updateJson(kestrovanVmFile(name), Json::object(), [](Json& vm) { vm["state"] = "Stopped"; });
    return 0;
}

// "local.<vm>.<resource>" addresses a VM's field; anything else a daemon setting.
std::optional<std::pair<std::string, std::string>> vmKey(const std::string& key) {
    if (key.rfind("local.", 0) != 0) return std::nullopt;
    const std::string rest = key.substr(6);
    // The last dot separates the resource, so a VM's name may contain dots: local.a.b.cpus gives
    // a.b and cpus. A key with no second dot, such as local.driver, is a daemon setting.
    const auto dot = rest.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string vm = rest.substr(0, dot);
    if (!vmExists(vm)) return std::nullopt;
    return std::make_pair(vm, rest.substr(dot + 1));
}

int get(const Args& args) {
    const std::string key = args.size() > 1 ? args[1] : "";
    if (auto field = vmKey(key)) {
        const Json vm = readJson(kestrovanVmFile(field->first), Json::object());
        if (!vm.contains(field->second)) {
            std::cerr << "get failed: unknown key '" << key << "'\n";
            return 2;
        }
        const Json& value = vm[field->second];
        // Texts are printed without their JSON quotes, other values in their JSON form.
        std::cout << (value.is_string() ? value.get<std::string>() : value.dump()) << "\n";
        return 0;
    }
    const Json state = readJson("kestrovan.json", Json::object());
    const Json settings = state.value("settings", Json::object());
    if (!settings.contains(key)) {
        std::cerr << "get failed: unknown key '" << key << "'\n";
        return 2;
    }
    // Settings have to be texts, which is how set() stores them; get() throws on another type.
    std::cout << settings[key].get<std::string>() << "\n";
    return 0;
}

int set(const Args& args) {
    const std::string pair = args.size() > 1 ? args[1] : "";
    // Split at the first equals sign, so the value may contain more of them: a=b=c stores b=c
    // under a. An empty value is stored too.
    const auto eq = pair.find('=');
    if (eq == std::string::npos) {
        std::cerr << "set failed: expected <key>=<value>\n";
        return 2;
    }
    const std::string key = pair.substr(0, eq);
    const std::string value = pair.substr(eq + 1);
    if (auto field = vmKey(key)) {
        // The value is stored as text even if it looks like a number, so cpus=4 becomes "4".
        updateJson(kestrovanVmFile(field->first), Json::object(),
                   [&](Json& vm) { vm[field->second] = value; });
        return 0;
    }
    updateJson("kestrovan.json", Json::object(),
               [&](Json& state) { state["settings"][key] = value; });
    return 0;
}

}  // namespace

int kestrovan(const Args& args) {
    if (args.empty()) {
        std::cerr << "Usage: kestrovan [options] <command>\n";
        return 1;
    }
    const std::string& command = args[0];
    // Answered before the daemon's state is read, so the version is available while the daemon is
    // down.
    if (command == "--version" || command == "version") {
        std::cout << "kestrovan   1.15.0+win\nkestrovand  1.15.0+win\n";
        return 0;
    }
    const Json state = readJson("kestrovan.json", Json::object());
    // A state without a daemon entry counts as up.
    if (state.value("daemon", std::string("up")) == "down") {
        std::cerr << command << " failed: " << kSocketDown << "\n";
        return 2;
    }
    if (command == "list" || command == "ls") return list(args);
    if (command == "stop") return stop(args);
    if (command == "get") return get(args);
    if (command == "set") return set(args);
    std::cerr << "Unknown command: '" << command << "'\n";
    return 1;
}

}  // namespace fake
