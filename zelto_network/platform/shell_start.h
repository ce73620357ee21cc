#pragma once

// Starting a program through the Windows shell, as Explorer starts one: the shell reads
// the program's manifest and raises the consent prompt when it asks for administrator
// rights (a direct CreateProcess fails with error 740 instead). Standard library only,
// so that the Windows implementation compiles with nothing but the Win32 headers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ShellStart {
    std::filesystem::path program;
    std::vector<std::u16string> arguments;
    std::filesystem::path workingDirectory;
    // The window that owns the consent prompt and any message of the shell (an HWND).
    std::uintptr_t ownerWindow = 0;
    // Answers the started process's handle, for the caller to wait on (from its event
    // loop, not a blocked thread) and close; otherwise returns once it has started.
    bool keepProcess = false;
};

struct ShellStartOutcome {
    bool started = false;
    // The process handle (a HANDLE) when kept; 0 when not kept or the shell handed the
    // file to a program already running.
    std::intptr_t process = 0;
    std::string error;  // why it did not start
};

// ShellExecuteExW with the verb "open". It blocks while the consent prompt is up: call it
// from a worker.
ShellStartOutcome startThroughShell(const ShellStart& start);

// The exit code of the ended process `process` (a kept handle); none while it runs.
std::optional<unsigned long> exitCodeOf(std::intptr_t process);

// Closes a kept process handle.
void closeProcess(std::intptr_t process);

}  // namespace platform
