#pragma once

// Whether a process of a given image name runs. Standard library only, so that the
// Windows implementation compiles with nothing but the Win32 headers.

#include <string>

namespace platform {

// Compares image names ignoring letter case ("AGENT.EXE" finds agent.exe). Every
// account's processes count, protected ones too: the list is read without opening any.
bool isProcessRunning(const std::u16string& imageName);

}  // namespace platform
