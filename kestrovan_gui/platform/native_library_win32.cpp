// Win32 implementation of native_library.h (POSIX twin: native_library_posix.cpp).
// Only Win32 and the standard library, so MinGW-w64 builds it too.

#include "platform/native_library.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

// After windows.h, with the lean definitions above.
#include "common/win32/machine_variables.h"

#include <system_error>

namespace kestrovan::platform {

namespace {

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    std::string result = toUtf8(text);
    return result.empty() ? "error " + std::to_string(code) : result;
}

}  // namespace

const char* supportLibraryFileName() { return "tarnel_ffi.dll"; }

namespace detail {

std::filesystem::path executableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

std::filesystem::path programFilesFolder() {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &folder)))
        result = folder;
    CoTaskMemFree(folder);
    return result;
}

std::string registeredInstallFolder() {
    // The 64-bit view whatever this process is. An expandable string is read as it is
    // stored (RegGetValueW refuses REG_EXPAND_SZ without RRF_NOEXPAND) and expanded with the
    // machine's variables only: a variable of the user or of this process never moves the
    // folder a library is loaded from.
    constexpr DWORD kFlags =
        RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY;
    DWORD size = 0;
    DWORD type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrovan", L"InstallDir", kFlags, &type,
                     nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrovan", L"InstallDir", kFlags, &type,
                     value.data(), &size) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (type == REG_EXPAND_SZ) value = suite_win32::expandedWithMachineVariables(value);
    return toUtf8(value);
}

}  // namespace detail

bool NativeLibrary::openFile(const std::filesystem::path& path, std::string* error) {
    // A full path, and its own dependencies only from its folder and System32: never
    // from the current folder or PATH.
    HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        if (error) *error = systemMessage(GetLastError());
        return false;
    }
    m_handle = module;
    return true;
}

void* NativeLibrary::lookup(const char* name, std::string* error) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(m_handle), name);
    if (!address && error) *error = systemMessage(GetLastError());
    return reinterpret_cast<void*>(address);
}

void* NativeLibrary::allocate(std::size_t size) const { return CoTaskMemAlloc(size); }

void NativeLibrary::release(void* pointer) const { CoTaskMemFree(pointer); }

}  // namespace kestrovan::platform
