#pragma once

// The machine-wide search path that Windows stores for every new process (the value
// "Path" of HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment). Standard
// library only, so that the Windows implementation compiles with nothing but the Win32
// headers. This machine has no such store: the node client reaches the stand-in of the
// `reg` tool instead, which keeps the value as text.

#include <optional>
#include <string>

namespace platform {

// `stored` with `folder` appended as its last entry; every entry already there stays as
// it is stored, unexpanded ("%SystemRoot%\system32" stays so). An empty list becomes
// the folder alone, and a trailing ';' is not doubled. Nothing when one of the stored
// entries is the folder already, letter for letter: the check runs at every start, and
// the client's own PATH never shows what an earlier run stored.
std::optional<std::u16string> appendedPathList(const std::u16string& stored,
                                               const std::u16string& folder);

// How an append to the machine Path ended: `problem` is empty on success, and
// `alreadyListed` tells that the stored value held the folder, so nothing was written.
struct MachinePathAppend {
    bool alreadyListed = false;
    std::string problem;
};

// Windows: reads the stored value through the registry API as it is stored (not
// expanded, never through a console tool's code page), writes `appendedPathList` back as
// REG_EXPAND_SZ, and tells the running programs that the environment changed
// (WM_SETTINGCHANGE "Environment"), waiting for that no longer than the step's 5 s in all.
// Needs administrator rights.
MachinePathAppend appendToMachinePath(const std::u16string& folder);

}  // namespace platform
