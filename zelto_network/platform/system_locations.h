#pragma once

// The machine's own folders and install records, as the elevated client must take them:
// from the system, never from environment variables (a user variable of the same name
// overrides them in the elevated process). Standard library only, so that the Windows
// implementation compiles with nothing but the Win32 headers.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Windows: the system folder (GetSystemDirectoryW, "C:\Windows\System32").
// POSIX: $SystemRoot/System32 when SystemRoot is set (the stand-ins' seam), else none.
std::optional<std::filesystem::path> systemFolder();

// Windows: the 64-bit program files folder (FOLDERID_ProgramFilesX64).
// POSIX: $ProgramFiles when set (the stand-ins' seam), else none.
std::optional<std::filesystem::path> programFilesFolder();

// The text value `value` of the key `key` below HKEY_LOCAL_MACHINE, in the 64-bit view,
// with environment references expanded. POSIX: there is no registry; the machine's records
// are the ones the stand-in installers and `reg` keep in <system folder>/config/registry.json
// ({"HKLM\\<key>": {"<value>": "<text>"}}, names compared without regard to case), read
// afresh at each call; none without a system folder.
std::optional<std::u16string> machineRegistryText(const std::u16string& key,
                                                  const std::u16string& value);

}  // namespace platform
