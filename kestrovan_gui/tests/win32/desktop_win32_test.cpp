// The Win32 native-library bridge and start at login, run as a Windows console program
// (under Wine on the build machine). Standard library only: the cross build has no test
// framework.

#include "platform/native_library.h"
#include "platform/startup_entry.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

std::filesystem::path systemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    return std::filesystem::path(std::wstring(buffer, length));
}

// The VM manager's install record, as its installer writes it.
bool storeInstallDir(const std::wstring& value, DWORD type) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrovan", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(key, L"InstallDir", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace

int main() {
    using namespace kestrovan::platform;

    // The library is looked for beside the program, then in the VM manager's folder under
    // the known folder Program Files; nowhere else.
    const auto folders = supportLibraryFolders();
    const std::filesystem::path self = runningExecutable();
    check(!self.empty() && std::filesystem::is_regular_file(self), "the running program is found");
    check(folders.size() == 2 && folders[0] == self.parent_path(),
          "the library is looked for beside the program first");
    check(folders.size() == 2 && folders[1].filename() == "Kestrovan" &&
              std::filesystem::is_directory(folders[1].parent_path()),
          "then in Kestrovan under Program Files");

    // A VM manager installed elsewhere is found through its install record, of either
    // text type; an expandable one takes the machine's variables only.
    check(storeInstallDir(L"D:\\Tools\\Kestrovan", REG_SZ) &&
              detail::registeredInstallFolder() == "D:\\Tools\\Kestrovan" &&
              supportLibraryFolders().size() == 3 &&
              supportLibraryFolders()[1] == std::filesystem::path(L"D:\\Tools\\Kestrovan"),
          "the install record's folder is searched second");
    wchar_t windows[MAX_PATH];
    const std::wstring root(windows, GetWindowsDirectoryW(windows, MAX_PATH));
    check(storeInstallDir(L"%SystemRoot%\\Kestrovan", REG_EXPAND_SZ) &&
              detail::registeredInstallFolder() ==
                  std::filesystem::path(root + L"\\Kestrovan").string(),
          "an expandable install record is expanded");
    _wputenv_s(L"KESTROVAN_USER_ONLY", L"C:\\Users\\Public\\planted");
    check(storeInstallDir(L"%KESTROVAN_USER_ONLY%\\Kestrovan", REG_EXPAND_SZ) &&
              detail::registeredInstallFolder().find("planted") == std::string::npos,
          "a variable of the process is not taken");
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Kestrovan", KEY_WOW64_64KEY, 0);

    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "no-tarnel-ffi";
    std::error_code ignored;
    std::filesystem::create_directories(empty, ignored);
    NativeLibrary missing;
    std::string error;
    check(!missing.open({empty}, supportLibraryFileName(), &error) &&
              error.find("tarnel_ffi.dll was not found in ") == 0,
          "a missing library names the folders searched");

    NativeLibrary kernel;
    error.clear();
    check(kernel.open({self.parent_path(), systemFolder()}, "kernel32.dll", &error) &&
              kernel.path() == systemFolder() / "kernel32.dll",
          "a library opens from the first folder that holds it");
    check(kernel.symbol("GetTickCount", &error) != nullptr, "its export is found");
    error.clear();
    check(!kernel.symbol("NoSuchExport", &error) && !error.empty(), "a missing export answers why");

    // Strings crossing the library's interface use the COM task allocator.
    char* cell = static_cast<char*>(kernel.allocate(16));
    check(cell != nullptr, "the task allocator gives memory");
    if (cell) std::strcpy(cell, "kestrovan");
    kernel.release(cell);

    // Start at login: a shortcut in the user's Startup folder that starts this program.
    const std::filesystem::path entry = startupEntryPath();
    // Windows names the folder "Startup", Wine "StartUp": names compare without case.
    check(entry.filename() == "Kestrovan.lnk" &&
              _wcsicmp(entry.parent_path().filename().c_str(), L"Startup") == 0,
          "the entry is Kestrovan.lnk in the Startup folder");
    // The shell's known folder, whatever the environment says.
    _wputenv_s(L"AppData", L"C:\\Users\\Public\\planted");
    check(startupEntryPath() == entry && entry.wstring().find(L"planted") == std::wstring::npos,
          "the Startup folder is the known folder's, not %AppData%'s");
    const std::filesystem::path shortcut =
        std::filesystem::temp_directory_path() / u"Startup \u7528\u6237" / "Kestrovan.lnk";
    std::filesystem::create_directories(shortcut.parent_path(), ignored);
    const std::string written = writeStartupEntry(self, shortcut);
    check(written.empty() && std::filesystem::file_size(shortcut, ignored) > 0,
          "the shortcut is written, in a folder named outside the ANSI code page");
    std::filesystem::remove_all(shortcut.parent_path(), ignored);
    // A failed step is answered with its reason, which the settings page shows.
    const std::string refused = writeStartupEntry(self, shortcut);
    check(refused.find("Saving the shortcut") != std::string::npos,
          "a shortcut that cannot be saved answers why");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
