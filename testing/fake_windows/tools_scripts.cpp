// The batch scripts of the install folder. Their answers come from scripts.json
// ({"check_proxy_ip": {…}, "systemInfo": {…}}) or are fixed defaults.

#include "tools.h"

#include <iostream>

namespace fake {

// The answer is the whole "check_proxy_ip" object or the whole default, never a mix: with
// {"check_proxy_ip": {"proxy_working": true}} the output holds that one field and no local_ip.
int checkProxyIp(const Args&) {
    const Json scripts = readJson("scripts.json", Json::object());
    const Json answer = scripts.value(
        "check_proxy_ip",
        Json{{"local_ip", "192.168.1.20"}, {"proxy_ip", "unknown"}, {"proxy_working", false}});
    std::cout << answer.dump() << "\n";
    return 0;
}

int getSystemInfo(const Args&) {
    const Json scripts = readJson("scripts.json", Json::object());
    const Json answer = scripts.value("systemInfo", Json{{"cpu", {{"cores", 8}}},
                                                         {"disk", {{"available", 120}}},
                                                         {"memory", {{"total_gb", 16}}}});
    std::cout << answer.dump() << "\n";
    return 0;
}

// Prints the summed sizes of the regular files at every depth below args[0]; folders add nothing
// themselves. Files of 100 and 50 bytes give "  150  ", an empty folder gives 0.
int getFilesSize(const Args& args) {
    if (args.empty()) return 1;
    std::error_code ec;
    std::uintmax_t total = 0;
    for (auto it = fs::recursive_directory_iterator(args[0], ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) total += it->file_size();
    }
    // An error alone is not a missing path: a plain file cannot be walked either, but it exists,
    // so it is answered with 0.
    if (ec && total == 0 && !fs::exists(args[0])) {
        std::cerr << "The system cannot find the path specified.\n";
        return 1;
    }
    std::cout << "  " << total << "  \r\n";
    return 0;
}

int startMainRun(const Args&) { return 0; }

}  // namespace fake
