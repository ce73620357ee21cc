/*
 * Starts a program with CreateProcessW and turns to ShellExecuteExW only when Windows answers that
 * elevation is required. Both ways fill the same outcome: a started flag, the process handle if
 * the caller wants to keep it, or an error text from messageOf. A kept handle then belongs to the
 * caller, who polls it with exitCodeOf and finally hands it to closeProcess.
 */
#include "platform/shell_start.h"

#include "platform/utf8_text_win.h"
#include "platform/windows_command_line.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <vector>

namespace platform {
namespace {

std::string messageOf(DWORD code) {
    if (code == ERROR_CANCELLED) return "the start was declined at the consent prompt";
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocates the buffer, so it is copied here and released with LocalFree.
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    // System messages end in a line break: code 5 becomes "error 5: Access is denied." once
    // trimmed.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + utf8(text));
}

constexpr DWORD kElevationRequired = 740;

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t has 16 bits on Windows.
std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// CreateProcessW with the program named as the application: nothing is looked up (the
// shell's look-up of the file's class reads the user's HKCU\Software\Classes first).
// Error 740 (ERROR_ELEVATION_REQUIRED, which MinGW's headers lack) when the program's
// manifest asks for a consent prompt.
DWORD startDirectly(const ShellStart& start, ShellStartOutcome& outcome) {
    const std::wstring application = start.program.wstring();
    const std::wstring parameters = wide(commandLineOf(start.arguments));
    // The quotes keep a path with spaces as one first argument: C:\A b\x.exe with -q gives "C:\A
    // b\x.exe" -q.
    std::wstring line = L"\"" + application + L"\"";
    if (!parameters.empty()) line += L" " + parameters;
    // CreateProcessW may write into its command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    const std::wstring folder = start.workingDirectory.wstring();
    const std::u16string environment = environmentBlock(start.environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag wShowWindow would be ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), buffer.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, const_cast<char16_t*>(environment.data()),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return GetLastError();
    // Closing the thread handle does not end the thread; it only gives up this reference.
    CloseHandle(process.hThread);
    outcome.started = true;
    if (start.keepProcess)
        outcome.process = reinterpret_cast<std::intptr_t>(process.hProcess);
    else
        CloseHandle(process.hProcess);
    return ERROR_SUCCESS;
}

}  // namespace

ShellStartOutcome startThroughShell(const ShellStart& start) {
    ShellStartOutcome direct;
    const DWORD code = startDirectly(start, direct);
    if (code == ERROR_SUCCESS) return direct;
    // Any other failure is final, so the shell is not tried for a missing file, for example.
    if (code != kElevationRequired) {
        direct.error = messageOf(code);
        return direct;
    }
    // The shell may use COM objects of its extensions on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // `info` stores only pointers into these strings, so they must live until ShellExecuteExW
    // returns.
    const std::wstring file = start.program.wstring();
    const std::wstring parameters = wide(commandLineOf(start.arguments));
    const std::wstring folder = start.workingDirectory.wstring();

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // No-async: the worker thread may end before a start the shell runs on its own would.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = reinterpret_cast<HWND>(start.ownerWindow);
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;

    ShellStartOutcome outcome;
    if (!ShellExecuteExW(&info)) {
        // Read right after the failed call, before CoUninitialize could change the last error.
        outcome.error = messageOf(GetLastError());
    } else {
        outcome.started = true;
        // No handle: the shell handed the file to a program already running.
        if (info.hProcess && start.keepProcess) {
            outcome.process = reinterpret_cast<std::intptr_t>(info.hProcess);
        } else if (info.hProcess) {
            CloseHandle(info.hProcess);
        }
    }
    // Each successful CoInitializeEx, including one that found COM already initialized on this
    // thread, needs its own CoUninitialize; a failed one must have none.
    if (SUCCEEDED(com)) CoUninitialize();
    return outcome;
}

std::optional<unsigned long> exitCodeOf(std::intptr_t process) {
    DWORD code = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(process);
    // A zero handle, as left when none was kept, answers none without asking Windows.
    if (!process || !GetExitCodeProcess(handle, &code) || code == STILL_ACTIVE) return std::nullopt;
    return code;
}

// Zero is ignored, so an outcome without a kept process can be passed too. The handle must not be
// used afterwards.
void closeProcess(std::intptr_t process) {
    if (process) CloseHandle(reinterpret_cast<HANDLE>(process));
}

}  // namespace platform
