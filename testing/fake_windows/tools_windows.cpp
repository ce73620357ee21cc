// The small Windows tools: where, services, registry, installer, shutdown, xcopy.

#include "tools.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

namespace fake {

int where(const Args& args) {
    if (args.empty()) {
        std::cerr << "ERROR: A search pattern must be specified.\n";
        return 2;
    }
    if (auto found = findOnPath(args[0])) {
        std::cout << found->string() << "\n";
        return 0;
    }
    std::cerr << "INFO: Could not find files for the given pattern(s).\n";
    return 1;
}

namespace {

std::string serviceState(const std::string& name) {
    const Json services = readJson("services.json", Json::object());
    return services.value(name, std::string());
}

void setServiceState(const std::string& name, const char* state) {
    updateJson("services.json", Json::object(), [&](Json& s) { s[name] = state; });
}

// The daemon's program in the VM manager's folder, which its install record names.
std::optional<fs::path> daemonProgram() {
    const Json registry = readJson(kRegistry, Json::object());
    const Json key = registry.value("HKLM\\SOFTWARE\\Kestrovan", Json::object());
    std::string folder = key.is_object() ? key.value("InstallDir", std::string()) : std::string();
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (folder.empty()) return std::nullopt;
    const fs::path program = fs::path(folder) / "kestrovand.exe";
    if (!fs::exists(program)) return std::nullopt;
    return program;
}

// The service manager starts the VM manager's daemon as the service's process: apart from
// whoever asked (a session of its own, no parent but the system), from the VM manager's
// folder. The daemon records itself as the service's process (service_pids.json).
void startDaemonProcess(const std::string& service) {
    const std::optional<fs::path> program = daemonProgram();
    if (!program) return;
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            // A service has no console: nothing of whoever asked is held open.
            const int none = ::open("/dev/null", O_RDWR);
            for (int stream = 0; stream < 3 && none >= 0; ++stream) ::dup2(none, stream);
            ::setenv("FAKE_WINDOWS_SERVICE", service.c_str(), 1);
            execProgram(program->string(), {});
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    // Back once the daemon runs, as the service manager reports a started service.
    for (int waited = 0; waited < 5000; waited += 5) {
        const Json pids = readJson("service_pids.json", Json::object());
        if (pids.contains(service)) return;
        sleepMs(5);
    }
}

// Stopping the service ends its process; a daemon started apart from the service lives on.
void endDaemonProcess(const std::string& service) {
    int pid = 0;
    updateJson("service_pids.json", Json::object(), [&](Json& pids) {
        pid = pids.value(service, 0);
        pids.erase(service);
    });
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    forgetProcess(pid);
}

// The VM manager's service runs its daemon: the daemon answers while the service runs.
void setDaemonFor(const std::string& service, const char* state) {
    if (service != "Kestrovan") return;
    updateJson("kestrovan.json", Json::object(), [&](Json& k) { k["daemon"] = state; });
    if (std::string(state) == "up") {
        startDaemonProcess(service);
    } else {
        endDaemonProcess(service);
    }
}

void stopService(const std::string& name) {
    setServiceState(name, "stopped");
    setDaemonFor(name, "down");
}

void startService(const std::string& name) {
    setServiceState(name, "running");
    setDaemonFor(name, "up");
}

}  // namespace

void recordServiceProcess() {
    const char* service = std::getenv("FAKE_WINDOWS_SERVICE");
    if (!service || !*service) return;
    const int pid = static_cast<int>(::getpid());
    updateJson("service_pids.json", Json::object(), [&](Json& pids) { pids[service] = pid; });
}

int net(const Args& args) {
    if (args.size() < 2) {
        std::cerr << "The syntax of this command is:\n\nNET\n";
        return 1;
    }
    const std::string verb = lower(args[0]);
    const std::string name = args[1];
    const std::string state = serviceState(name);
    if (state.empty()) {
        std::cerr << "The service name is invalid.\n";
        return 2;
    }
    if (verb == "stop") {
        if (state != "running") {
            std::cerr << "The " << name << " service is not started.\n";
            return 2;
        }
        stopService(name);
        std::cout << "The " << name << " service was stopped successfully.\n";
        return 0;
    }
    if (verb == "start") {
        if (state == "running") {
            std::cerr << "The requested service has already been started.\n";
            return 2;
        }
        startService(name);
        std::cout << "The " << name << " service was started successfully.\n";
        return 0;
    }
    std::cerr << "The syntax of this command is incorrect.\n";
    return 1;
}

// sc query|stop|start <name>, with Windows' error numbers as exit codes.
int sc(const Args& args) {
    const std::string verb = args.empty() ? std::string() : lower(args[0]);
    if (args.size() < 2 || (verb != "query" && verb != "stop" && verb != "start")) {
        std::cerr << "DESCRIPTION: SC is a command line program used for communicating with the "
                     "Service Control Manager.\n";
        return 1;
    }
    const std::string state = serviceState(args[1]);
    if (state.empty()) {
        std::cout << "[SC] OpenService FAILED 1060:\n\n"
                     "The specified service does not exist as an installed service.\n";
        return 1060;
    }
    if (verb == "stop") {
        if (state != "running") {
            std::cout << "[SC] ControlService FAILED 1062:\n\nThe service has not been started.\n";
            return 1062;
        }
        stopService(args[1]);
    } else if (verb == "start") {
        if (state == "running") {
            std::cout << "[SC] StartService FAILED 1056:\n\n"
                         "An instance of the service is already running.\n";
            return 1056;
        }
        startService(args[1]);
    }
    const std::string now = serviceState(args[1]);
    std::cout << "\nSERVICE_NAME: " << args[1]
              << "\n        TYPE               : 10  WIN32_OWN_PROCESS\n"
              << "        STATE              : " << (now == "running" ? "4  RUNNING" : "1  STOPPED")
              << "\n";
    return 0;
}

// reg add <key> /v <name> /t <type> /d <data> /f: the value as given, whole.
int regAdd(const Args& args) {
    std::string name;
    std::string data;
    for (size_t i = 2; i + 1 < args.size(); ++i) {
        if (equalsIgnoreCase(args[i], "/v")) name = args[i + 1];
        if (equalsIgnoreCase(args[i], "/d")) data = args[i + 1];
    }
    if (name.empty()) {
        std::cerr << "ERROR: Invalid syntax.\n";
        return 1;
    }
    updateJson(kRegistry, Json::object(), [&](Json& r) { r[args[1]][name] = data; });
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int reg(const Args& args) {
    // reg query <key> /v <name>, from the machine's registry (kRegistry)
    if (args.size() >= 2 && equalsIgnoreCase(args[0], "add")) return regAdd(args);
    if (args.size() < 4 || !equalsIgnoreCase(args[0], "query") ||
        !equalsIgnoreCase(args[2], "/v")) {
        std::cerr << "ERROR: Invalid syntax.\n";
        return 1;
    }
    const Json registry = readJson(kRegistry, Json::object());
    const Json key = registry.value(args[1], Json());
    if (!key.is_object() || !key.contains(args[3])) {
        std::cerr << "ERROR: The system was unable to find the specified registry key or value.\n";
        return 1;
    }
    std::cout << "\n"
              << args[1] << "\n    " << args[3] << "    REG_SZ    "
              << key[args[3]].get<std::string>() << "\n\n";
    return 0;
}

namespace {

// Links this program under each name into the install folder, as an installer puts its
// programs there; answers that folder (none when the test names none).
std::optional<fs::path> installPrograms(std::initializer_list<const char*> names) {
    const std::optional<fs::path> folder = installFolder();
    if (!folder) return std::nullopt;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    for (const char* name : names) fs::create_symlink(self, *folder / name, ec);
    return folder;
}

// The install record an installer writes, with the trailing separator Windows' installers
// give their folders.
void recordInstall(const std::string& key, const fs::path& folder) {
    std::string text = folder.string();
    if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
    updateJson(kRegistry, Json::object(), [&](Json& r) { r[key]["InstallDir"] = text; });
}

}  // namespace

int msiexec(const Args& args) {
    // msiexec /i <package> /L*V <log>: installs the VM manager's client into the install
    // folder and writes its install record, as the real package writes HKLM.
    if (args.size() < 2 || !equalsIgnoreCase(args[0], "/i")) return 1639;
    if (!fs::exists(args[1])) return 1619;
    for (size_t i = 2; i + 1 < args.size(); ++i) {
        if (equalsIgnoreCase(args[i], "/L*V"))
            std::ofstream(args[i + 1]) << "=== Verbose logging started ===\n";
    }
    if (const std::optional<fs::path> folder = installPrograms({"kestrovan", "kestrovan.exe"}))
        recordInstall("HKLM\\SOFTWARE\\Kestrovan", *folder);
    updateJson("services.json", Json::object(), [](Json& s) { s["Kestrovan"] = "running"; });
    return 0;
}

int shutdown(const Args&) { return 0; }

int xcopy(const Args& args) {
    std::vector<std::string> paths;
    for (const auto& arg : args) {
        if (arg.size() == 2 && arg[0] == '/') continue;
        paths.push_back(arg);
    }
    if (paths.size() != 2) {
        std::cerr << "Invalid number of parameters\n";
        return 4;
    }
    std::string source = paths[0];
    while (source.size() > 1 && (source.back() == '\\' || source.back() == '/')) source.pop_back();
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        std::cerr << "File not found - " << paths[0] << "\n";
        return 4;
    }
    fs::create_directories(paths[1], ec);
    int files = 0;
    for (auto it = fs::recursive_directory_iterator(source, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path target = fs::path(paths[1]) / fs::relative(it->path(), source);
        if (it->is_directory()) {
            fs::create_directories(target, ec);
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
            ++files;
        }
    }
    std::cout << files << " File(s) copied\n";
    return ec ? 5 : 0;
}

// robocopy <source> <target> /E /XJ …: copies the tree, leaving every symbolic link out
// (here links stand for junctions); 1 when files were copied, 0 when there was nothing to
// copy, 8 when a copy failed and 16 when the source is missing.
int robocopy(const Args& args) {
    std::vector<std::string> paths;
    bool excludeLinks = false;
    for (const auto& arg : args) {
        // A switch ("/E", "/R:0"); a path here starts with '/' too, but holds another one.
        if (arg.starts_with("/") && arg.find('/', 1) == std::string::npos) {
            excludeLinks = excludeLinks || lower(arg) == "/xj";
            continue;
        }
        paths.push_back(arg);
    }
    if (paths.size() != 2) {
        std::cerr << "ERROR : Invalid Parameter\n";
        return 16;
    }
    std::error_code ec;
    const fs::path source = paths[0];
    if (!fs::is_directory(source, ec)) {
        std::cerr << "ERROR 2 (0x00000002) Accessing Source Directory " << paths[0] << "\n";
        return 16;
    }
    fs::create_directories(paths[1], ec);
    int files = 0;
    bool failed = false;
    for (auto it = fs::recursive_directory_iterator(source, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink()) {
            if (!excludeLinks) failed = true;  // the client must never copy through one
            continue;
        }
        const fs::path target = fs::path(paths[1]) / fs::relative(it->path(), source);
        std::error_code one;
        if (it->is_directory()) {
            fs::create_directories(target, one);
        } else {
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, one);
            ++files;
        }
        failed = failed || one;
    }
    if (ec || failed) return 8;
    return files > 0 ? 1 : 0;
}

int virtualBoxInstaller(const Args&) {
    // VirtualBox's installer, started by its full path: it registers VirtualBox and, in a
    // test's install folder, puts VBoxManage there; without one the record alone names
    // VirtualBox's default folder.
    const std::optional<fs::path> folder = installPrograms({"VBoxManage", "VBoxManage.exe"});
    recordInstall("HKLM\\SOFTWARE\\Oracle\\VirtualBox",
                  folder.value_or("C:\\Program Files\\Oracle\\VirtualBox\\"));
    return 0;
}

}  // namespace fake
