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
    // Waits for the program's end and answers its exit code; otherwise returns once it
    // has started.
    bool waitForExit = false;
};

struct ShellStartOutcome {
    bool started = false;
    std::optional<unsigned long> exitCode;  // when waited for
    std::string error;                      // why it did not start
};

// ShellExecuteExW with the verb "open". It blocks while the consent prompt is up and,
// when asked, until the program ends: call it from a worker.
ShellStartOutcome startThroughShell(const ShellStart& start);

}  // namespace platform
