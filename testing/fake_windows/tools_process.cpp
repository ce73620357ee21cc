// tasklist, taskkill and the companion controller: processes as the registry knows them.

#include "tools.h"

#include <signal.h>

#include <cstdio>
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

int taskkill(const Args& args) {
    std::string image;
    bool force = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (equalsIgnoreCase(args[i], "/F")) force = true;
        if (equalsIgnoreCase(args[i], "/IM") && i + 1 < args.size()) image = args[i + 1];
    }
    if (image.empty() || !force) {
        std::cerr << "ERROR: Invalid syntax.\n";
        return 1;
    }
    bool any = false;
    for (const auto& process : runningProcesses()) {
        if (!equalsIgnoreCase(process.image, image)) continue;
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

}  // namespace fake
