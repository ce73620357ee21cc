#pragma once

// The machine-wide search path that Windows stores for every new process (the value
// "Path" of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment). Standard
// library only, so that the Windows implementation compiles with nothing but the Win32
// headers. This machine has no such store: the node client reaches the stand-in of the
// `reg` tool instead, which keeps the value as text.

#include <string>

namespace platform {

// `stored` with `folder` appended as its last entry; every entry already there stays as
// it is stored, unexpanded ("%SystemRoot%\system32" stays so). An empty list becomes
// the folder alone, and a trailing ';' is not doubled.
std::u16string appendedPathList(const std::u16string& stored, const std::u16string& folder);

// Windows: reads the stored value through the registry API as it is stored (not
// expanded, never through a console tool's code page), writes `appendedPathList` back as
// REG_EXPAND_SZ, and tells the running programs that the environment changed
// (WM_SETTINGCHANGE "Environment"), waiting for that no longer than the step's 5 s in all.
// An empty text on success, else why. Needs administrator rights.
std::string appendToMachinePath(const std::u16string& folder);

}  // namespace platform
