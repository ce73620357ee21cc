#pragma once

// Decoding of what console programs print. Standard library only, so that the Windows
// implementation compiles with nothing but the Win32 headers.

#include <string>

namespace platform {

// Windows: the console's output code page (the OEM code page when the process has no
// console, as a child started without a window gets it). POSIX: UTF-8, malformed
// sequences replaced by U+FFFD.
std::u16string decodeConsoleOutput(const std::string& bytes);

// Windows: `bytes` in the system's OEM code page, the one Windows' own archive tools write
// names in. Used only on Windows.
std::u16string decodeOemText(const std::string& bytes);

}  // namespace platform
