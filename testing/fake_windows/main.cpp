// One program that answers under the names of the Windows tools the node client runs.
// It is installed under each name in a folder that the tests put first on PATH; the
// name it was started by picks the tool.

#include "tools.h"

#include <functional>
#include <iostream>
#include <map>

namespace {

int runTool(int argc, char** argv) {
    using namespace fake;
    std::string tool = fs::path(argv[0]).filename().string();
    // The VM programs are started by the full path their install records name
    // ("…\kestrovan.exe"); their calls read under the names the tests have always used.
    if (tool == "kestrovan.exe" || tool == "VBoxManage.exe") tool.resize(tool.size() - 4);
    const Args args(argv + 1, argv + argc);
    recordCall(tool, args);

    if (auto rule = matchingRule(tool, args)) {
        if (auto code = applyRule(tool, *rule)) return *code;
    }

    static const std::map<std::string, std::function<int(const Args&)>> tools = {
        {"tasklist", tasklist},
        {"taskkill", taskkill},
        {"kestrovan", kestrovan},
        {"cmd", cmd},
        {"where", where},
        {"net", net},
        {"sc", sc},
        {"reg", reg},
        {"msiexec", msiexec},
        {"shutdown", shutdown},
        {"xcopy", xcopy},
        {"robocopy", robocopy},
        {"psexec", psexec},
        {"vboxmanage", vboxmanage},
        {"agent", agent},
        {"controller", controller},
        {"check_proxy_ip.bat", checkProxyIp},
        {"get-systeminfo.bat", getSystemInfo},
        {"get_files_size.bat", getFilesSize},
        {"start_main_run.bat", startMainRun},
        {"tar", tar},
    };
    std::string key = lower(tool);
    if (key.size() > 4 && key.ends_with(".exe")) key.resize(key.size() - 4);
    if (auto found = tools.find(key); found != tools.end()) return found->second(args);
    // The full-update installer "<version>_zelto.exe" (a copy of this program served as the
    // package) and the hot updater "zeltoUpdater/zelto_network.exe main=… …": the call
    // above is their record, and they end at once.
    if (key.ends_with("_zelto")) return 0;
    // VirtualBox's installer "VirtualBox-<version>-Win.exe", a copy of this program shipped
    // in the install folder.
    if (key.starts_with("virtualbox-")) return virtualBoxInstaller(args);
    if (key == "zelto_network" && !args.empty() && args[0].starts_with("main=")) return 0;
    // kestrovand.exe, zelto_network.exe and every other image: a program
    // that runs until it is killed; the daemon the service manager started says so.
    if (key == "kestrovand") {
        registerProcess(tool);
        recordServiceProcess();
    }
    runForever(tool);
}

}  // namespace

// A stand-in never ends by an exception: a failure of its own is a message and an exit
// code that no Windows tool uses.
int main(int argc, char** argv) {
    try {
        return runTool(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "fake_windows: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "fake_windows: unknown error\n";
    }
    return 250;
}
