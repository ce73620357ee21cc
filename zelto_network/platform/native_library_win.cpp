#include "platform/native_library.h"

#include <windows.h>

namespace platform {
namespace {

// The text of a Win32 error code, in UTF-8.
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length > 0 && text) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr,
                            nullptr);
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
            utf8.pop_back();
        message += ": " + utf8;
    }
    if (text) LocalFree(text);
    return message;
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

LibraryHandle openLibrary(const std::filesystem::path& path, std::string& error) {
    if (!path.is_absolute()) {
        error = "not an absolute path: " + utf8(path);
        return nullptr;
    }
    // The library itself comes from the path alone; the libraries it needs come from its
    // own folder and the system folders, never from the current folder or PATH.
    HMODULE library = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!library) error = systemMessage(GetLastError());
    return library;
}

void* findExport(LibraryHandle library, const char* name, std::string& error) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (!address) {
        error = systemMessage(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

std::string libraryFileName(const std::string& baseName) { return baseName + ".dll"; }

}  // namespace platform
