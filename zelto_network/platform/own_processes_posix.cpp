#include "platform/own_processes.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// The variable every process of the group inherits, naming the group's head.
constexpr const char* kGroupVariable = "ZELTO_NETWORK_GROUP";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The image a process was started as: the last part of its first argument.
std::string imageOf(const std::filesystem::path& process) {
    const std::string command = fileText(process / "cmdline");
    const std::string first = command.substr(0, command.find('\0'));
    return std::filesystem::path(first).filename().string();
}

bool inGroup(const std::filesystem::path& process, const std::string& marker) {
    // Another account's environment cannot be read: it is no process of the client's.
    const std::string environment = fileText(process / "environ");
    std::size_t at = 0;
    while (at < environment.size()) {
        const std::size_t end = environment.find('\0', at);
        if (environment.compare(at, end - at, marker) == 0) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::string enterOwnProcessGroup() {
    const std::string head = std::to_string(::getpid());
    if (::setenv(kGroupVariable, head.c_str(), 1) != 0) return "the group cannot be named";
    return {};
}

std::vector<std::uint32_t> ownProcessIds(const std::u16string& imageName) {
    std::vector<std::uint32_t> found;
    const char* head = std::getenv(kGroupVariable);
    if (head == nullptr || std::to_string(::getpid()) != head) return found;
    const std::string marker = std::string(kGroupVariable) + "=" + head;
    std::string wanted;
    for (const char16_t c : imageName) wanted.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    wanted = lowered(wanted);
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failure)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const auto pid = static_cast<std::uint32_t>(std::stoul(name));
        // This process's own environment was named after it started: it belongs all the same.
        const bool member =
            pid == static_cast<std::uint32_t>(::getpid()) || inGroup(entry.path(), marker);
        if (member && lowered(imageOf(entry.path())) == wanted) found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace platform
