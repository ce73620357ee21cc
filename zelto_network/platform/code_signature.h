#pragma once

// The gate a downloaded program passes before it is started. Standard library only, so
// that the Windows implementation compiles with nothing but the Win32 headers.

#include <filesystem>
#include <string>

namespace platform {

// Whether the program at `path` may be started, and readies it to start. On Windows its
// Authenticode signature must verify (a program cut short or altered after signing, or
// one never signed, fails). Elsewhere programs carry no signature: it must be a complete
// executable image, and it is then marked executable for its owner (downloads arrive
// without that mark). False with the reason in `error`.
bool admitDownloadedProgram(const std::filesystem::path& path, std::string& error);

}  // namespace platform
