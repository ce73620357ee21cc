// tasklist, taskkill, the agent and its companion controller: processes as the registry
// knows them.

#include "tools.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace fake {
namespace {

// The image of "/FI" "IMAGENAME eq <image>", or empty when there is no such filter.
std::string imageFilter(const Args& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (!equalsIgnoreCase(args[i], "/FI")) continue;
        const std::string filter = args[i + 1];
        const std::string prefix = "imagename eq ";
        if (lower(filter).rfind(prefix, 0) == 0) return filter.substr(prefix.size());
    }
    return {};
}

}  // namespace

int tasklist(const Args& args) {
    const std::string image = imageFilter(args);
    std::vector<RunningProcess> matches;
    for (const auto& process : runningProcesses()) {
        if (image.empty() || equalsIgnoreCase(process.image, image)) matches.push_back(process);
    }
    if (matches.empty()) {
        std::cout << "INFO: No tasks are running which match the specified criteria.\n";
        return 0;
    }
    std::cout << "\nImage Name                     PID Session Name        Session#    Mem Usage\n"
              << "========================= ======== ================ =========== ============\n";
    for (const auto& process : matches) {
        char line[160];
        std::snprintf(line, sizeof line, "%-25s %8d %-16s %11d %10s K\n", process.image.c_str(),
                      process.pid, "Console", 1, "10,240");
        std::cout << line;
    }
    return 0;
}

// taskkill /F /IM <image> [/FI "PID eq <id>"]: the image's processes, with the filter only
// the one of that id.
int taskkill(const Args& args) {
    std::string image;
    bool force = false;
    int pid = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (equalsIgnoreCase(args[i], "/F")) force = true;
        if (equalsIgnoreCase(args[i], "/IM") && i + 1 < args.size()) image = args[i + 1];
        const std::string filter = "pid eq ";
        if (equalsIgnoreCase(args[i], "/FI") && i + 1 < args.size()) {
            if (lower(args[i + 1]).rfind(filter, 0) != 0) {
                std::cerr << "ERROR: The search filter cannot be recognized.\n";
                return 1;
            }
            pid = std::atoi(args[i + 1].c_str() + filter.size());
        }
    }
    if (image.empty() || !force) {
        std::cerr << "ERROR: Invalid syntax.\n";
        return 1;
    }
    bool any = false;
    for (const auto& process : runningProcesses()) {
        if (!equalsIgnoreCase(process.image, image) || (pid != 0 && process.pid != pid)) continue;
        any = true;
        ::kill(process.pid, SIGKILL);
        forgetProcess(process.pid);
        std::cout << "SUCCESS: The process \"" << process.image << "\" with PID " << process.pid
                  << " has been terminated.\n";
    }
    if (!any) {
        std::cerr << "ERROR: The process \"" << image << "\" not found.\n";
        return 128;
    }
    return 0;
}

int controller(const Args& args) {
    if (!args.empty() && args[0] == "bind") {
        std::cout << "bind ok\n";
        return 0;
    }
    runForever("controller.exe");
}

namespace {

std::string workingDir(const Args& args) {
    const std::string prefix = "--working-dir=";
    for (const auto& arg : args) {
        if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
    }
    return {};
}

// The companion the real agent brings up: controller.exe of the newer of its working
// folder's controller folders A and B, as its archive lays them out (a link to this program
// in A when neither holds one).
int startCompanion(const std::string& work) {
    std::error_code ec;
    fs::path program;
    if (work.empty()) {
        const auto found = findOnPath("controller.exe");
        if (!found) return -1;
        program = *found;
    }
    fs::file_time_type newest;
    for (const char* folder : {"A", "B"}) {
        if (work.empty()) break;
        const fs::path candidate = fs::path(work) / folder / "controller.exe";
        if (!fs::exists(candidate, ec)) continue;
        const fs::file_time_type time = fs::last_write_time(candidate.parent_path(), ec);
        if (program.empty() || time >= newest) {
            program = candidate;
            newest = time;
        }
    }
    if (program.empty()) {
        program = fs::path(work) / "A" / "controller.exe";
        fs::create_directories(program.parent_path(), ec);
        fs::create_symlink(fs::read_symlink("/proc/self/exe", ec), program, ec);
    }
    const pid_t pid = ::fork();
    if (pid == 0) execProgram(program.string(), {});
    return pid;
}

}  // namespace

// agent.exe runs until it is killed. A rule {"tool": "agent.exe", "continue": true, …}
// shapes it, counting ticks of "tickMs" (100): "upAfterTicks" N brings up its companion
// controller.exe after N ticks and writes "agentId" (when given) into .zeltoagent/agent_id
// of its --working-dir, so the agent counts as running; "exitAfterTicks" N ends it after
// N ticks with "exitCode" (1), its companion with it. Without either it never comes up.
// It ends by itself once its state folder is gone.
int agent(const Args& args) {
    const Json rule = matchingRule("agent.exe", args).value_or(Json::object());
    if (!fs::exists(stateDir())) return 0;
    registerProcess("agent.exe");
    const long tickMs = rule.value("tickMs", 100L);
    const long upAfter = rule.value("upAfterTicks", -1L);
    const long exitAfter = rule.value("exitAfterTicks", -1L);
    int companion = -1;
    const auto end = [&companion](int code) {
        if (companion > 0) {
            ::kill(companion, SIGKILL);
            ::waitpid(companion, nullptr, 0);
            forgetProcess(companion);
        }
        return code;
    };
    for (long tick = 0;; ++tick) {
        if (tick == upAfter) {
            if (rule.contains("agentId")) {
                const fs::path folder = fs::path(workingDir(args)) / ".zeltoagent";
                std::error_code ec;
                fs::create_directories(folder, ec);
                std::ofstream(folder / "agent_id") << rule["agentId"].get<std::string>();
            }
            companion = startCompanion(workingDir(args));
        }
        if (tick == exitAfter) {
            std::cerr << "agent exited\n";
            return end(rule.value("exitCode", 1));
        }
        // The test that owned this stand-in has gone with its state folder.
        if (!fs::exists(stateDir())) return end(0);
        sleepMs(tickMs);
    }
}

}  // namespace fake
