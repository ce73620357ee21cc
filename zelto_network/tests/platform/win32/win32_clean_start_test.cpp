// The elevated client's clean start under Wine: the Qt variables it removes, the DLL
// search without the current folder and the current folder it moves to, and the
// environment built for its children. A program of its own, since the start changes the
// whole process. Standard library and Win32 only, as the other Win32 platform tests.

#include "platform/child_environment.h"
#include "platform/clean_start.h"
#include "platform/shell_start.h"
#include "platform/system_locations.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so steps that need an earlier result test it
// themselves. Any failure makes the exit code 1.
void check(bool ok, const char* what, const std::string& why = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, why.empty() ? "" : ": ", why.c_str());
    if (!ok) ++failures;
}

// Without a buffer the call answers the size needed, terminator included, so a variable set to an
// empty text gives 1. A 0 means absent only together with ERROR_ENVVAR_NOT_FOUND.
bool inProcessEnvironment(const wchar_t* name) {
    return GetEnvironmentVariableW(name, nullptr, 0) != 0 ||
           GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// The C runtime keeps its own copy of the environment, which SetEnvironmentVariableW does not
// touch; _wgetenv reads that copy. Both are set so that the checks can tell whether both were
// cleared.
void plant(const wchar_t* name, const wchar_t* value) {
    SetEnvironmentVariableW(name, value);
    _wputenv_s(name, value);
}

std::optional<std::u16string> valueOf(const platform::EnvironmentEntries& entries,
                                      const std::u16string& name) {
    // Names compare without regard to case, as Windows compares them (Wine stores "PATH").
    for (const auto& [key, value] : entries)
        if (_wcsicmp(std::filesystem::path(key).c_str(), std::filesystem::path(name).c_str()) == 0)
            return value;
    return std::nullopt;
}

std::string narrow(const std::u16string& text) { return std::filesystem::path(text).string(); }

std::filesystem::path currentFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace

int main() {
    struct Row {
        const char* name;
        bool removed;
    };
    // The lower-case row shows that case does not matter, and QTX that the two letters QT without
    // the underscore are not enough.
    const Row rows[] = {
        {"QT_PLUGIN_PATH", true},  {"qt_qpa_platform", true}, {"QT_STYLE_OVERRIDE", true},
        {"QSG_RHI_BACKEND", true}, {"PATH", false},           {"QTX", false}};
    for (const Row& row : rows)
        check(platform::removedAtStart(row.name) == row.removed, "the start's rule", row.name);

    const std::optional<std::filesystem::path> program = platform::programFolder();
    check(program && std::filesystem::is_directory(*program), "the program's folder is found");
    if (!program) return 1;

    // A DLL where a planted one lies: in the folder the client was started in.
    const std::filesystem::path started =
        std::filesystem::temp_directory_path() / L"zelto_clean_start";
    std::filesystem::create_directories(started);
    const std::filesystem::path planted = started / L"zelto_planted_probe.dll";
    // The library is kept in a subfolder of the program's folder: directly beside the program its
    // bare name would be found there, whatever the current folder is.
    std::filesystem::copy_file(*program / L"planted" / L"zelto_planted_probe.dll", planted,
                               std::filesystem::copy_options::overwrite_existing);
    SetCurrentDirectoryW(started.c_str());
    // The control for the load after the start: if this one failed, a null there would prove
    // nothing about the search order.
    HMODULE before = LoadLibraryW(L"zelto_planted_probe.dll");
    check(before != nullptr, "before the start a bare name loads from the current folder");
    // A module that is still loaded is found again by its bare name without a search, so it must
    // be released before the second attempt.
    if (before) FreeLibrary(before);

    plant(L"QT_PLUGIN_PATH", L"C:\\planted");
    // Planted in mixed case and looked up in capitals below, since Windows compares variable names
    // without regard to case.
    plant(L"Qt_Qpa_Platform_Plugin_Path", L"C:\\planted");
    plant(L"QT_QPA_PLATFORM", L"minimal");
    plant(L"ZELTO_KEPT", L"yes");
    // This changes the whole process, so the load that serves as control and the planted variables
    // have to come before it.
    platform::cleanStart();

    check(!inProcessEnvironment(L"QT_PLUGIN_PATH") && !_wgetenv(L"QT_PLUGIN_PATH") &&
              !inProcessEnvironment(L"QT_QPA_PLATFORM_PLUGIN_PATH") &&
              !_wgetenv(L"QT_QPA_PLATFORM_PLUGIN_PATH") &&
              !inProcessEnvironment(L"QT_QPA_PLATFORM") && !_wgetenv(L"QT_QPA_PLATFORM"),
          "the Qt variables are gone from both copies of the environment");
    check(inProcessEnvironment(L"ZELTO_KEPT") && _wgetenv(L"ZELTO_KEPT"),
          "the other variables stay");
    // Compares the folders themselves, so another spelling of the same path still passes.
    check(std::filesystem::equivalent(currentFolder(), *program),
          "the current folder is the program's");

    // The start has moved the current folder away. It is set back because the bare name would
    // otherwise fail merely for want of the file there.
    SetCurrentDirectoryW(started.c_str());
    HMODULE after = LoadLibraryW(L"zelto_planted_probe.dll");
    check(after == nullptr, "after the start a bare name is not looked for in the current folder");
    if (after) FreeLibrary(after);
    // Shows that the file is still loadable, so the null above comes from the search and not from
    // the library.
    HMODULE byPath = LoadLibraryW(planted.c_str());
    check(byPath != nullptr, "the same file still loads by its full path");
    if (byPath) FreeLibrary(byPath);
    HMODULE system = LoadLibraryW(L"version.dll");
    check(system != nullptr, "a system library still loads by its bare name");
    if (system) FreeLibrary(system);
    // GetDllDirectoryW answers 0 both on failure and when no folder is set. The buffer begins as
    // "x", so a terminator in its first place shows that the call did write an empty text.
    wchar_t dllFolder[MAX_PATH + 1] = L"x";
    check(GetDllDirectoryW(MAX_PATH + 1, dllFolder) == 0 && dllFolder[0] == L'\0',
          "no DLL folder is added");

    // The children's environment: the machine's, never this process's own values.
    plant(L"ZELTO_USER_ONLY", L"planted");
    plant(L"PSModulePath", L"C:\\users\\planted\\modules");
    // Unlike ZELTO_USER_ONLY, this is a name the child must receive, so the check below tells from
    // the value whose copy was passed on.
    plant(L"ComSpec", L"C:\\users\\planted\\cmd.exe");
    const std::filesystem::path temp = started / L"temp";
    std::filesystem::create_directories(temp);
    const platform::EnvironmentEntries entries = platform::childEnvironment(temp);
    // ZELTO_KEPT outlived the clean start in this process, yet it must not reach a child.
    check(!valueOf(entries, u"ZELTO_USER_ONLY") && !valueOf(entries, u"ZELTO_KEPT"),
          "a variable of this process alone is not passed on");
    const std::optional<std::filesystem::path> systemFolder = platform::systemFolder();
    check(systemFolder && valueOf(entries, u"ComSpec") == (*systemFolder / L"cmd.exe").u16string(),
          "ComSpec is the system folder's interpreter");
    wchar_t windows[MAX_PATH + 1];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    const std::wstring root(windows, length);
    check(valueOf(entries, u"SystemRoot") == std::u16string(root.begin(), root.end()),
          "SystemRoot is the system's");
    const std::optional<std::u16string> path = valueOf(entries, u"Path");
    const std::optional<std::u16string> machinePath = platform::machineRegistryText(
        u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", u"Path");
    check(path && machinePath && *path == *machinePath && path->find(u'%') == std::u16string::npos,
          "Path is the machine's, expanded",
          (path ? narrow(*path) : "-") + " / " + (machinePath ? narrow(*machinePath) : "-"));
    // Having no such variable passes as well; only a value taken from this process fails.
    const std::optional<std::u16string> modules = valueOf(entries, u"PSModulePath");
    check(!modules || modules->find(u"planted") == std::u16string::npos,
          "PSModulePath is the system's");
    // The account's own name, not the machine environment's "SYSTEM"; none of its profile.
    wchar_t account[256 + 1];
    DWORD accountLength = 256 + 1;
    const bool named = GetUserNameW(account, &accountLength);
    // GetUserNameW counts the terminator: a name of three letters gives 4, and 3 are kept. After a
    // failed call the name stays empty and named fails the check.
    const std::wstring user(account, named && accountLength > 0 ? accountLength - 1 : 0);
    check(named && valueOf(entries, u"USERNAME") == std::u16string(user.begin(), user.end()) &&
              valueOf(entries, u"USERDOMAIN").has_value(),
          "USERNAME and USERDOMAIN are the running account's",
          narrow(valueOf(entries, u"USERNAME").value_or(u"-")));
    check(!valueOf(entries, u"USERPROFILE") && !valueOf(entries, u"APPDATA") &&
              !valueOf(entries, u"LOCALAPPDATA"),
          "nothing of the user's profile is passed on");
    // A machine value longer than the 64 KiB a fixed buffer held is read whole.
    const std::u16string longValue(40000, u'x');
    HKEY machine = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                        nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &machine,
                        nullptr) == ERROR_SUCCESS) {
        // The size is in bytes with the terminator: (40000 + 1) * 2 is 80002, above the 65536 of
        // 64 KiB.
        RegSetValueExW(machine, L"ZELTO_LONG", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(longValue.c_str()),
                       static_cast<DWORD>((longValue.size() + 1) * sizeof(char16_t)));
        // Built anew, because entries was collected before this value was stored.
        const platform::EnvironmentEntries withLong = platform::childEnvironment(temp);
        check(valueOf(withLong, u"ZELTO_LONG") == longValue,
              "a machine value longer than 64 KiB is passed on whole");
        // The value lies in the machine's own environment key and would outlast the test, reaching
        // other programs.
        RegDeleteValueW(machine, L"ZELTO_LONG");
        RegCloseKey(machine);
    }
    check(valueOf(entries, u"TEMP") == temp.u16string() &&
              valueOf(entries, u"TMP") == temp.u16string(),
          "TEMP and TMP are the client's own folder");

    // A child started with it sees that environment and runs in the folder given.
    if (!systemFolder) return 1;
    const std::filesystem::path listed = temp / L"environment.txt";
    platform::ShellStart start;
    start.program = *systemFolder / L"cmd.exe";
    // /d keeps cmd from running the registry's AutoRun commands, and set without arguments prints
    // the environment, here into the file.
    start.arguments = {u"/d", u"/c", u"set>" + listed.u16string()};
    start.workingDirectory = temp;
    start.environment = entries;
    start.keepProcess = true;
    const platform::ShellStartOutcome ran = platform::startThroughShell(start);
    check(ran.started, "a child starts with the built environment", ran.error);
    if (ran.started) {
        // The file is complete only once the child has ended, so it is read after the wait, which
        // lasts 30 seconds at most.
        WaitForSingleObject(reinterpret_cast<HANDLE>(ran.process), 30000);
        platform::closeProcess(ran.process);
        std::ifstream file(listed);
        std::stringstream text;
        text << file.rdbuf();
        const std::string seen = text.str();
        // An empty or missing file would pass the first search, so TEMP must also be found with
        // the folder given.
        check(seen.find("ZELTO_USER_ONLY") == std::string::npos &&
                  seen.find("TEMP=" + temp.string()) != std::string::npos,
              "the child sees the built environment, not the client's", seen.substr(0, 200));
    }

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
