#include "platform/own_processes.h"

#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include <algorithm>

namespace platform {
namespace {

bool sameText(const std::wstring& a, const std::wstring& b) {
    // Windows compares file names without case, by code unit.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring withBackslashes(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring baseName(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The full path the system reports for the process's image; empty when it cannot be
// opened for the least of queries (it has ended, or it is protected).
std::wstring imageOf(DWORD id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL named = QueryFullProcessImageNameW(process, 0, path.data(), &size);
    CloseHandle(process);
    if (!named) return {};
    path.resize(size);
    return path;
}

}  // namespace

std::vector<std::uint32_t> processesOfImages(const std::vector<std::u16string>& images) {
    std::vector<std::wstring> wanted;
    for (const std::u16string& image : images) {
        if (image.empty()) continue;
        wanted.push_back(withBackslashes(std::wstring(image.begin(), image.end())));
    }
    std::vector<std::uint32_t> found;
    if (wanted.empty()) return found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // The snapshot's name first, so that only the few processes of a wanted name are
        // opened; the full path alone decides.
        const std::wstring name = entry.szExeFile;
        const bool named = std::any_of(wanted.begin(), wanted.end(), [&](const std::wstring& w) {
            return sameText(baseName(w), name);
        });
        if (!named) continue;
        const std::wstring image = imageOf(entry.th32ProcessID);
        if (image.empty()) continue;
        if (std::any_of(wanted.begin(), wanted.end(),
                        [&](const std::wstring& w) { return sameText(w, image); }))
            found.push_back(static_cast<std::uint32_t>(entry.th32ProcessID));
    }
    CloseHandle(snapshot);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace platform
