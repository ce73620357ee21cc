#include "platform/own_processes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string utf8Path(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A zombie has ended and only waits to be reaped.
bool isZombie(const fs::path& process) {
    const std::string stat = fileText(process / "stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// The path the process was started as. Programs linked under several names (a multi-call
// program) all name one executable, so the first argument, when it is a full path, tells
// them apart; a bare name is no path, and the kernel's executable stands then.
std::string imageOf(const fs::path& process) {
    const std::string command = fileText(process / "cmdline");
    const std::string first = command.substr(0, command.find('\0'));
    if (!first.empty() && first.front() == '/') return fs::path(first).lexically_normal().string();
    std::error_code failure;
    const fs::path executable = fs::read_symlink(process / "exe", failure);
    return failure ? std::string() : executable.lexically_normal().string();
}

}  // namespace

std::vector<std::uint32_t> processesOfImages(const std::vector<std::u16string>& images) {
    std::vector<std::string> wanted;
    for (const std::u16string& image : images) {
        if (!image.empty()) wanted.push_back(fs::path(utf8Path(image)).lexically_normal().string());
    }
    std::vector<std::uint32_t> found;
    if (wanted.empty()) return found;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator("/proc", failure)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        // Another account's process whose command line cannot be read names no image.
        const std::string image = imageOf(entry.path());
        if (image.empty() || std::find(wanted.begin(), wanted.end(), image) == wanted.end())
            continue;
        if (isZombie(entry.path())) continue;
        found.push_back(static_cast<std::uint32_t>(std::stoul(name)));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace platform
