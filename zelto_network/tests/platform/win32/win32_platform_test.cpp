// The Win32 twins of the platform layer, run as a Windows console program (under
// Wine on the build machine). Standard library only: the cross build has no test
// framework.

#include "platform/code_signature.h"
#include "platform/console_code_page.h"
#include "platform/data_protection.h"
#include "platform/device_id.h"
#include "platform/file_links.h"
#include "platform/held_reads.h"
#include "platform/machine_path.h"
#include "platform/native_folders.h"
#include "platform/native_library.h"
#include "platform/own_folder.h"
#include "platform/own_processes.h"
#include "platform/program_hold.h"
#include "platform/service_control.h"
#include "platform/session_end.h"
#include "platform/shell_start.h"
#include "platform/storage_folder.h"
#include "platform/system_locations.h"
#include "platform/windows_command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what, const std::string& why = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, why.empty() ? "" : ": ", why.c_str());
    if (!ok) ++failures;
}

constexpr const wchar_t* kEnvironmentKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The machine Path as stored, and its type; an empty type when it cannot be read.
// The entries of `folder` whose names begin with `prefix`.
std::vector<std::filesystem::path> entriesNamed(const std::filesystem::path& folder,
                                                const std::wstring& prefix) {
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().filename().wstring().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

std::pair<std::u16string, DWORD> storedMachinePath() {
    wchar_t buffer[8192];
    DWORD bytes = sizeof buffer;
    DWORD type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kEnvironmentKey, L"Path",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type, buffer,
                     &bytes) != ERROR_SUCCESS)
        return {};
    return {std::u16string(reinterpret_cast<const char16_t*>(buffer)), type};
}

bool storeMachinePath(const std::u16string& value, DWORD type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// A value of the test's own HKLM key, as an installer records its folder.
bool storeMachineValue(const wchar_t* name, const std::wstring& value, DWORD type) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Zelto Test Vendor", 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status =
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

std::u16string decodedIn(UINT codePage, const std::string& bytes) {
    wchar_t buffer[64];
    const int length =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), buffer, 64);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length));
}

// This program's own full path, as the system reports it.
std::filesystem::path selfPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// Starts `program` with `arguments`; its process handle, or null.
HANDLE startProgram(const std::filesystem::path& program, const std::wstring& arguments) {
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started))
        return nullptr;
    CloseHandle(started.hThread);
    return started.hProcess;
}

// An earlier run of the client: it starts the agent from the client's folder and ends, the
// agent left running.
int runEarlierRun(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::copy_file(selfPath(), folder / L"agent.exe",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    HANDLE agent = startProgram(folder / L"agent.exe", L"--wait");
    if (!agent) return 1;
    CloseHandle(agent);
    return 0;
}

bool runs(const std::vector<std::uint32_t>& ids, DWORD id) {
    return std::find(ids.begin(), ids.end(), static_cast<std::uint32_t>(id)) != ids.end();
}

// The client's own processes by their image's full path, across runs.
void ownProcessesChecks() {
    std::error_code ignored;
    const std::filesystem::path base = std::filesystem::temp_directory_path() / L"zelto_runs";
    std::filesystem::remove_all(base, ignored);
    std::filesystem::create_directories(base / L"own", ignored);
    std::filesystem::create_directories(base / L"elsewhere", ignored);
    const std::filesystem::path own = base / L"own" / L"agent.exe";
    const std::filesystem::path elsewhere = base / L"elsewhere" / L"agent.exe";

    // Another program of the same name in another folder, as another account's would run.
    std::filesystem::copy_file(selfPath(), elsewhere, ignored);
    HANDLE other = startProgram(elsewhere, L"--wait");
    HANDLE earlier =
        startProgram(selfPath(), L"--earlier-run \"" + (base / L"own").wstring() + L"\"");
    check(earlier && WaitForSingleObject(earlier, 20000) == WAIT_OBJECT_0,
          "an earlier run starts the agent and ends");
    if (earlier) CloseHandle(earlier);

    std::wstring upper = own.wstring();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const std::u16string wanted(upper.begin(), upper.end());
    std::vector<std::uint32_t> found;
    for (int waited = 0; waited < 10000 && found.empty(); waited += 100) {
        found = platform::processesOfImages({wanted});
        if (found.empty()) Sleep(100);
    }
    check(found.size() == 1, "the agent an earlier run started is found by its image's full path",
          std::to_string(found.size()) + " found");
    check(other && !runs(found, GetProcessId(other)),
          "a program of the same name in another folder is none of the client's");
    check(platform::processesOfImages({u"agent.exe"}).empty(), "a bare name is no image path");

    // This run ends it.
    for (const std::uint32_t id : found) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (!process) continue;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    check(!found.empty() && platform::processesOfImages({wanted}).empty(),
          "the next run ends what an earlier run left running");
    if (other) {
        check(WaitForSingleObject(other, 0) == WAIT_TIMEOUT, "the other folder's program runs on");
        TerminateProcess(other, 0);
        WaitForSingleObject(other, 10000);
        CloseHandle(other);
    }
    std::filesystem::remove_all(base, ignored);
}

// A service that is not installed is reported as such through the service manager. (A test
// service of this program's own, started and stopped by Wine's service manager, did not start
// here: its start ends in error 1053 before the program runs.)
void serviceStopChecks() {
    const platform::ServiceStop missing =
        platform::stopService(u"ZeltoNoSuchService", std::chrono::seconds(1));
    check(!missing.stopped && !missing.failure.empty(), "a service that is not installed fails",
          missing.failure);
}

}  // namespace

int main(int argc, char** argv) {
    // The roles this program plays for its own checks.
    if (argc >= 2 && std::string(argv[1]) == "--wait") {
        Sleep(60000);
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--earlier-run") return runEarlierRun(argv[2]);
    const auto appData = platform::userDataFolder();
    check(appData && std::filesystem::is_directory(*appData),
          "the roaming application-data folder exists");
    const auto documents = platform::documentsFolder();
    check(documents && std::filesystem::is_directory(*documents), "the documents folder exists");

    const std::string plain = "T4-BIND-7f3a9c2e5b";
    const auto sealed = platform::protectForUser(plain);
    check(sealed.has_value(), "the data protection seals");
    if (sealed) {
        check(sealed->find(plain) == std::string::npos, "the sealed blob hides the plain text");
        check(platform::unprotectForUser(*sealed) == plain, "the sealed blob opens again");
    }
    check(!platform::unprotectForUser("not sealed"), "plain bytes do not open");

    // A machine (or a Wine prefix) may lack the telemetry id; an id, when there is
    // one, is a GUID in braces.
    const auto id = platform::readDeviceId();
    check(!id || (id->size() == 38 && id->front() == '{' && id->back() == '}'),
          "the device id is a braced GUID");

    // A library opens by its full path only; a bare name would go through the search order.
    // A copy: the checks below change the environment, which may move its texts.
    const char* rootVariable = std::getenv("SystemRoot");
    const std::string savedRoot = rootVariable ? rootVariable : "";
    const char* root = rootVariable ? savedRoot.c_str() : nullptr;
    const std::filesystem::path kernel =
        std::filesystem::path(root ? root : "C:\\windows") / "system32" / "kernel32.dll";
    std::string error;
    platform::LibraryHandle library = platform::openLibrary(kernel, error);
    check(library != nullptr, "a library opens by its full path");
    check(library && platform::findExport(library, "GetTickCount", error), "its export is found");
    check(library && !platform::findExport(library, "NoSuchExport", error) && !error.empty(),
          "a missing export answers why");
    error.clear();
    check(!platform::openLibrary("kernel32.dll", error) && error.find("not an absolute path") == 0,
          "a bare library name is refused");
    check(platform::libraryFileName("trevasn") == "trevasn.dll",
          "the library's file name on Windows");

    // A program runs only when its signature verifies, read through the handle that holds
    // it: this test program is not signed.
    const auto opened = [](const std::filesystem::path& path) {
        return platform::NativeHold(reinterpret_cast<std::intptr_t>(CreateFileW(
            path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)));
    };
    const std::filesystem::path self = std::filesystem::absolute(argv[0]);
    const platform::NativeHold selfHold = opened(self);
    const platform::ProgramAdmission unsigned_ =
        platform::admitDownloadedProgram(self, selfHold, {});
    check(!unsigned_.admitted && !unsigned_.error.empty(),
          "an unsigned program is refused, with the reason");
    check(!platform::admitDownloadedProgram(self, selfHold, {"Microsoft Corporation"}).admitted,
          "an unsigned program is refused whoever is expected");
    check(
        platform::admitDownloadedProgram("C:\\no\\such\\installer.exe", platform::NativeHold(), {})
                .error == "the program is missing",
        "a missing program is refused");
    // A user folder outside the ANSI code page: the file is found, and judged by its
    // signature, not reported missing.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / std::filesystem::path(u"Zo\u00EB \u7528\u6237");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path copy = folder / u"1.2.3_zelto.exe";
    std::filesystem::copy_file(self, copy, std::filesystem::copy_options::overwrite_existing,
                               ignored);
    {
        const platform::NativeHold copyHold = opened(copy);
        const platform::ProgramAdmission wide =
            platform::admitDownloadedProgram(copy, copyHold, {});
        check(!wide.admitted && wide.error != "the program is missing",
              "a program in a folder named outside the ANSI code page is found and checked");
    }

    // What the client runs lies in a folder only administrators can change. Wine keeps no
    // file security (every file is its user's), so only the roads around the rights run here.
    const std::filesystem::path trusted = folder / u"work";
    const std::string restricted = platform::restrictFolder(trusted);
    check(restricted.empty() && std::filesystem::is_directory(trusted),
          "a work folder is created with its protected rights", restricted);
    const platform::Held outside = platform::holdProgram(copy, trusted);
    check(outside.error == "the program lies outside its trusted folder",
          "a program outside the trusted folder is refused", outside.error);
    const platform::Held absent = platform::holdProgram(trusted / u"agent.exe", trusted);
    check(absent.error == "the program is missing", "a missing program is refused", absent.error);
    // A folder found in place is set again through its own handle and its entries read
    // through theirs (Wine shows no reparse points: the link rule runs on the POSIX twin).
    const std::string again = platform::restrictFolder(trusted);
    check(again.empty(), "an existing work folder is set through its handle", again);
    const std::filesystem::path kept = trusted / u"agent 工.exe";
    std::filesystem::copy_file(self, kept, std::filesystem::copy_options::overwrite_existing,
                               ignored);
    const platform::Cleared cleared = platform::removeUntrustedEntries(trusted);
    check(cleared.error.empty() && std::filesystem::is_directory(trusted),
          "the entries of a protected folder are checked, the folder kept", cleared.error);
    check(platform::isPlainFolder(trusted) && !platform::isPlainFolder(copy) &&
              !platform::isPlainFolder(trusted / u"missing"),
          "a folder is told from a file through a handle");
    check(platform::entryKind(copy) == platform::EntryKind::plain &&
              platform::entryKind(trusted / u"missing") == platform::EntryKind::missing &&
              !platform::removeLink(copy) && std::filesystem::exists(copy),
          "a file is no link, and a link's removal leaves a file alone");
    // Entries past MAX_PATH are read, walked and removed like any other.
    std::filesystem::path deep = trusted;
    bool madeDeep = true;
    for (int level = 0; level < 6; ++level) {
        deep /= std::wstring(60, static_cast<wchar_t>(L'a' + level));
        madeDeep = madeDeep && CreateDirectoryW((L"\\\\?\\" + deep.wstring()).c_str(), nullptr);
    }
    const std::wstring deepText = L"\\\\?\\" + deep.wstring();
    HANDLE deepFile = CreateFileW((deepText + L"\\agent.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (deepFile != INVALID_HANDLE_VALUE) CloseHandle(deepFile);
    check(madeDeep && deepFile != INVALID_HANDLE_VALUE && deep.wstring().size() > MAX_PATH,
          "the test makes a file past MAX_PATH");
    check(platform::entryKind(deep / u"agent.exe") == platform::EntryKind::plain &&
              platform::isPlainFolder(deep),
          "a long entry is read as a file, its folder as a folder");
    {
        const platform::Held deepHeld = platform::holdProgram(deep / u"agent.exe", trusted);
        check(deepHeld.error != "the program is missing",
              "a program past MAX_PATH is opened and checked", deepHeld.error);
    }
    // Wine keeps no file security, so every entry reads as changeable by others and goes.
    const platform::Cleared deepCleared = platform::removeUntrustedEntries(trusted);
    check(deepCleared.error.empty() &&
              platform::entryKind(deep / u"agent.exe") == platform::EntryKind::missing,
          "a tree with long entries is listed to its end and removed whole", deepCleared.error);
    std::filesystem::remove_all(folder, ignored);

    // System folders come from the system, never from the environment: a user variable of
    // the same name changes nothing.
    const std::optional<std::filesystem::path> system = platform::systemFolder();
    _wputenv_s(L"SystemRoot", L"C:\\Users\\Public\\fake");
    _wputenv_s(L"ProgramFiles", L"C:\\Users\\Public\\fake");
    check(system && platform::systemFolder() == system &&
              std::filesystem::exists(*system / "cmd.exe"),
          "the system folder is the system's, whatever SystemRoot says");
    const std::optional<std::filesystem::path> programFiles = platform::programFilesFolder();
    check(programFiles && programFiles->wstring().find(L"fake") == std::wstring::npos,
          "the program files folder is the known folder's");
    if (!savedRoot.empty())
        _wputenv_s(L"SystemRoot", std::filesystem::path(savedRoot).wstring().c_str());
    check(platform::machineRegistryText(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                        u"ProgramFilesDir")
              .has_value(),
          "a text value of the machine's registry is read");
    check(!platform::machineRegistryText(u"SOFTWARE\\No Such Vendor", u"InstallDir"),
          "a missing install record reads as none");
    // An install record of either text type; an expandable one takes the machine's
    // variables only, never one of this process or its user.
    wchar_t systemRoot[MAX_PATH];
    const DWORD rootLength = GetWindowsDirectoryW(systemRoot, MAX_PATH);
    _wputenv_s(L"ZELTO_USER_ONLY", L"C:\\Users\\Public\\planted");
    check(storeMachineValue(L"Plain", L"D:\\Vendor %x", REG_SZ) &&
              storeMachineValue(L"Expandable", L"%SystemRoot%\\Vendor", REG_EXPAND_SZ) &&
              storeMachineValue(L"UserVariable", L"%ZELTO_USER_ONLY%\\Vendor", REG_EXPAND_SZ),
          "the test stores install records");
    check(
        platform::machineRegistryText(u"SOFTWARE\\Zelto Test Vendor", u"Plain") == u"D:\\Vendor %x",
        "a plain text record is read as stored");
    const std::wstring expected = std::wstring(systemRoot, rootLength) + L"\\Vendor";
    check(platform::machineRegistryText(u"SOFTWARE\\Zelto Test Vendor", u"Expandable") ==
              std::u16string(expected.begin(), expected.end()),
          "an expandable record is expanded with the machine's variables");
    const std::optional<std::u16string> planted =
        platform::machineRegistryText(u"SOFTWARE\\Zelto Test Vendor", u"UserVariable");
    check(!planted || planted->find(u"planted") == std::u16string::npos,
          "a variable of the process is not taken");

    // A command line built from arguments splits back into exactly those arguments.
    const std::vector<std::u16string> arguments{u"main=C:\\Users\\Zo\u00EB\\zelto_network.exe",
                                                u"",
                                                u"two words",
                                                u"say \"hi\"",
                                                u"C:\\ends in a slash\\",
                                                u"back\\\\\"slash",
                                                u"isEn=true"};
    const std::u16string line = u"updater.exe " + platform::commandLineOf(arguments);
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &count);
    bool same = split && count == static_cast<int>(arguments.size()) + 1;
    for (int i = 1; same && i < count; ++i)
        same = std::u16string(reinterpret_cast<const char16_t*>(split[i])) == arguments[i - 1];
    LocalFree(split);
    check(same, "a command line splits back into its arguments");

    // Programs replacing the client start directly (the shell only for a consent prompt);
    // the start answers the exit code when waited for, and why a start failed.
    platform::ShellStart shell;
    shell.program = std::filesystem::path(root ? root : "C:\\windows") / "system32" / "cmd.exe";
    shell.arguments = {u"/c", u"exit 7"};
    shell.keepProcess = true;
    const platform::ShellStartOutcome ran = platform::startThroughShell(shell);
    const bool ended = ran.process && WaitForSingleObject(reinterpret_cast<HANDLE>(ran.process),
                                                          10000) == WAIT_OBJECT_0;
    check(ran.started && ended && platform::exitCodeOf(ran.process) == 7ul,
          "a started program hands over its process to wait on");
    platform::closeProcess(ran.process);
    shell.program = "C:\\no\\such\\updater.exe";
    const platform::ShellStartOutcome missing = platform::startThroughShell(shell);
    check(!missing.started && !missing.error.empty(), "a failed start answers why");

    // The machine Path is read and written through the registry API: entries outside every
    // code page and unexpanded variables stay as stored, and the value stays REG_EXPAND_SZ.
    const auto [original, originalType] = storedMachinePath();
    const std::u16string entries = u"%SystemRoot%\\system32;C:\\Tools Zo\u00EB \u5DE5\u5177";
    check(storeMachinePath(entries, REG_EXPAND_SZ), "the test stores a machine Path");
    const std::u16string virtualBox = u"C:\\Program Files\\Oracle\\VirtualBox";
    const platform::MachinePathAppend appending = platform::appendToMachinePath(virtualBox);
    check(appending.problem.empty() && !appending.alreadyListed,
          "a folder is appended to the machine Path");
    const auto [appended, appendedType] = storedMachinePath();
    check(appended == entries + u";" + virtualBox,
          "the existing entries stay unchanged and the folder comes last");
    check(appendedType == REG_EXPAND_SZ, "the machine Path stays REG_EXPAND_SZ");
    const platform::MachinePathAppend repeated = platform::appendToMachinePath(virtualBox);
    check(
        repeated.problem.empty() && repeated.alreadyListed && storedMachinePath().first == appended,
        "a folder the machine Path lists already is not appended again");
    if (originalType != 0) storeMachinePath(original, originalType);

    // Console tools print in the OEM code page when the program has no console, as the
    // node client has none: byte 0x80 is no euro sign (ANSI) there.
    FreeConsole();
    const std::string high = "\x80\xa4";
    check(platform::decodeConsoleOutput(high) == decodedIn(GetOEMCP(), high) &&
              decodedIn(GetOEMCP(), high) != decodedIn(GetACP(), high),
          "console output is read in the OEM code page");

    ownProcessesChecks();
    serviceStopChecks();

    // The session's query is answered at once; only its end (or the Restart Manager's close)
    // stops the client, and a cancelled end does not.
    MSG query{nullptr, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, 0, {}};
    MSG closeApp{nullptr, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, 0, {}};
    MSG logoff{nullptr, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, 0, {}};
    MSG cancelled{nullptr, WM_ENDSESSION, FALSE, 0, 0, {}};
    check(platform::sessionEndFollowsQuery() &&
              platform::sessionEndMessageOf(&query) == platform::SessionEndMessage::other &&
              platform::sessionEndMessageOf(&closeApp) == platform::SessionEndMessage::ending &&
              platform::sessionEndMessageOf(&logoff) == platform::SessionEndMessage::ending &&
              platform::sessionEndMessageOf(&cancelled) == platform::SessionEndMessage::cancelled,
          "the session's end is told from its query and from a cancelled end");

    // The client's own folder, made level by level and held (no level can be renamed), a
    // file in a level's place set aside through its own handle first. Wine keeps no file
    // security (every file is its user's): a level found in place reads as the user's, so
    // here it is set aside at each start.
    const std::filesystem::path ownBase = std::filesystem::temp_directory_path() / L"zelto_own";
    std::filesystem::remove_all(ownBase, ignored);
    std::filesystem::create_directories(ownBase);
    std::ofstream(ownBase / L"company") << "planted";
    // The names an earlier client set aside to, all taken first: the random part passes them.
    for (int n = 1; n < 100; ++n)
        std::filesystem::create_directory(ownBase / (L"company.set-aside-" + std::to_wstring(n)));
    const auto setAsideNames = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& path : entriesNamed(ownBase, L"company.set-aside-"))
            if (path.filename().wstring().size() == std::wstring(L"company.set-aside-").size() + 16)
                found.push_back(path);
        return found;
    };
    {
        const platform::OwnFolder made = platform::openOwnFolder(ownBase, {L"company", L"product"});
        check(made.error.empty() && made.path == ownBase / L"company" / L"product" &&
                  made.levels.size() == 3,
              "the own folder is made level by level", made.error);
        const auto moved = setAsideNames();
        check(made.setAside.size() == 1 && moved.size() == 1 &&
                  std::filesystem::is_regular_file(moved.front()),
              "a file in a level's place is set aside under a name with a random part",
              made.setAside.empty() ? std::string() : made.setAside.front());
        check(!MoveFileW((ownBase / L"company").c_str(), (ownBase / L"moved").c_str()) &&
                  std::filesystem::is_directory(ownBase / L"company"),
              "a held level cannot be renamed");
    }
    const platform::OwnFolder found = platform::openOwnFolder(ownBase, {L"company", L"product"});
    const auto movedAgain = setAsideNames();
    check(found.error.empty() && found.setAside.size() == 1 &&
              found.setAside.front().find("not owned by an administrator") != std::string::npos &&
              movedAgain.size() == 2 &&
              std::any_of(movedAgain.begin(), movedAgain.end(),
                          [](const std::filesystem::path& path) {
                              return std::filesystem::is_directory(path / L"product");
                          }),
          "a level found in place that is not the administrators' is set aside and made afresh",
          found.error);

    // A tree the user controls, read entry by entry: opened from the root down, listed
    // through its handle, each entry opened through its folder's.
    const std::filesystem::path tree = std::filesystem::temp_directory_path() / L"zelto 读";
    std::filesystem::remove_all(tree, ignored);
    std::filesystem::create_directories(tree / L"sub");
    std::ofstream(tree / L"sub" / L"f.bin", std::ios::binary) << "abc";
    {
        const platform::Held top = platform::openFolderToList(tree);
        check(top.hold.isOpen(), "a folder is opened to be read from its root down", top.error);
        std::vector<platform::Listed> listed;
        const std::string listing =
            top.hold.isOpen() ? platform::listFolder(top.hold, listed) : std::string("not open");
        check(listing.empty() && listed.size() == 1 && listed.front().name == L"sub" &&
                  listed.front().kind == platform::ListedKind::folder,
              "its entries are listed through its own handle", listing);
        const platform::Held sub = platform::openFolderBelow(top.hold, L"sub");
        std::uint64_t size = 0;
        const platform::Held file = sub.hold.isOpen()
                                        ? platform::openFileBelow(sub.hold, L"f.bin", size)
                                        : platform::Held{};
        char bytes[8] = {};
        const long long read =
            file.hold.isOpen() ? platform::readSome(file.hold, bytes, sizeof bytes) : -1;
        check(size == 3 && read == 3 && std::string(bytes, 3) == "abc",
              "a file is read through its folder's handle", file.error);
        check(!platform::openFileBelow(top.hold, L"sub", size).hold.isOpen() &&
                  platform::openFolderBelow(top.hold, L"none").missing &&
                  !platform::openFolderBelow(top.hold, L"..").hold.isOpen(),
              "a folder is no file, a missing entry says so, and '..' names nothing");
    }
    std::filesystem::remove_all(tree, ignored);

    // The storage folder where the user put it: every level from the drive's root opened
    // through the one above and held, the folder made through its parent's handle with its
    // rights, and removed through its own handle.
    const std::filesystem::path picked = std::filesystem::temp_directory_path() / L"zelto 存储";
    std::filesystem::remove_all(picked, ignored);
    std::filesystem::create_directories(picked / L"other");
    std::ofstream(picked / L"a file") << "planted";
    {
        platform::StorageFolder made = platform::openStorageFolder(picked / L"zeltoStorage", true);
        const std::filesystem::path below = (picked / L"zeltoStorage").relative_path();
        const auto levels = static_cast<std::size_t>(std::distance(below.begin(), below.end()));
        check(made.error.empty() && made.path == picked / L"zeltoStorage" &&
                  made.levels.size() == 1 + levels && !made.identity.empty(),
              "the storage folder is made below its held levels", made.error);
        check(!MoveFileW(picked.c_str(), (picked.parent_path() / L"zelto moved").c_str()) &&
                  !MoveFileW((picked / L"zeltoStorage").c_str(), (picked / L"moved").c_str()),
              "neither a held level nor the held folder can be renamed");
        // The holds ask no DELETE: another program's open without delete sharing works.
        const HANDLE other = CreateFileW((picked / L"zeltoStorage").c_str(), FILE_LIST_DIRECTORY,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        check(other != INVALID_HANDLE_VALUE,
              "a held folder can be opened by another program that shares no delete");
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
        platform::StorageFolder second = platform::openStorageFolder(picked / L"second", true);
        check(second.error.empty() && second.identity != made.identity,
              "two folders have two identities", second.error);
        check(made.made && second.made, "each folder made is said to be made");
        std::ofstream(picked / L"zeltoStorage" / L"data.bin") << "data";
        check(!platform::removeHeldFolder(made).empty() && made.levels.empty() &&
                  std::filesystem::is_directory(picked / L"zeltoStorage"),
              "a folder that still holds something is not removed, and let go");
        const std::string removed = platform::removeHeldFolder(second);
        check(removed.empty() && second.levels.empty() &&
                  !std::filesystem::exists(picked / L"second"),
              "an empty folder is removed through its own handle", removed);
    }
    struct Refused {
        const char* what;
        std::filesystem::path path;
        bool make;
    };
    // Wine keeps no file security: a folder found in place reads as the user's, and so it is
    // refused, as a folder a standard user made would be on Windows.
    const Refused refusals[] = {
        {"a folder found in place that is not the administrators'", picked / L"other", false},
        {"a missing folder that is not to be made", picked / L"zeltoStorage", false},
        {"a missing parent", picked / L"none" / L"zeltoStorage", true},
        {"a file at a level", picked / L"a file" / L"zeltoStorage", true},
        {"a file in the folder's place", picked / L"a file", true},
        {"a relative path", std::filesystem::path(L"zelto\\zeltoStorage"), true},
    };
    for (const Refused& row : refusals) {
        const platform::StorageFolder refused = platform::openStorageFolder(row.path, row.make);
        check(!refused.error.empty() && refused.path.empty() && refused.levels.empty() &&
                  refused.identity.empty(),
              row.what, refused.error);
    }
    check(!std::filesystem::exists(picked / L"none"), "nothing is made above the folder");
    std::filesystem::remove_all(picked, ignored);

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
