#pragma once

// Starting a held program: directly, with the program named as the application (no
// look-up of the file's class, which would read the user's HKCU\Software\Classes first);
// through the Windows shell, as Explorer starts one, only when its manifest asks for a
// consent prompt (the direct start fails with error 740 then). Standard library only, so
// that the Windows implementation compiles with nothing but the Win32 headers.

#include "platform/child_environment.h"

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
    // The direct start's environment (the shell's start takes none: it passes on the
    // client's own, and is reached only by a client that runs unelevated).
    EnvironmentEntries environment;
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

// CreateProcessW with `program` as the application name; on ERROR_ELEVATION_REQUIRED,
// ShellExecuteExW with the verb "open". It blocks while a consent prompt is up: call it
// from a worker.
ShellStartOutcome startThroughShell(const ShellStart& start);

// The exit code of the ended process `process` (a kept handle); none while it runs.
std::optional<unsigned long> exitCodeOf(std::intptr_t process);

// Closes a kept process handle.
void closeProcess(std::intptr_t process);

}  // namespace platform
