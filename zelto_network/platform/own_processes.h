#pragma once

// The client's own processes are known by the full path of their image, whatever run of the
// client started them (the agent and the VM manager live on when the client quits, and the
// VM manager's daemon is started by the service manager): a process of the same name from
// another folder, another account's or a copy in a user's folder, is none of the client's.
// Windows: the path the system reports for the process (QueryFullProcessImageNameW).
// POSIX: the path the process was started as (its first argument when absolute, else the
// executable the kernel names). Standard library only, so that the Windows implementation
// compiles with nothing but the Win32 headers.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The ids of the running processes whose image is one of `images` (full paths), compared as
// the platform compares paths: without letter case on Windows, exactly here. Sorted.
std::vector<std::uint32_t> processesOfImages(const std::vector<std::u16string>& images);

}  // namespace platform
