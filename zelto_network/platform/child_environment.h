#pragma once

// The environment the client's children start with, built for them rather than inherited:
// the elevated client's own environment holds the user's variables (a user PATH, TEMP or
// PSModulePath set in HKCU\Environment), and a child that takes them runs and loads from
// folders the user can write. Standard library only, so that the Windows implementation
// compiles with nothing but the Win32 headers.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using EnvironmentEntries = std::vector<std::pair<std::u16string, std::u16string>>;

// Windows: every value of the machine environment (HKLM's key
// "SYSTEM\CurrentControlSet\Control\Session Manager\Environment": Path, PSModulePath, PATHEXT, OS,
// PROCESSOR_*, …), its %references% expanded from the machine's values alone; SystemRoot, windir
// and SystemDrive from the system; ComSpec the system folder's cmd.exe; ALLUSERSPROFILE,
// ProgramData, ProgramFiles, ProgramFiles(x86), ProgramW6432, CommonProgramFiles and
// CommonProgramFiles(x86) from their known folders; COMPUTERNAME from the system; USERNAME
// and USERDOMAIN the running account's, as its token names it (the machine environment says
// "SYSTEM"). Nothing of the user's profile (USERPROFILE, APPDATA, LOCALAPPDATA, HOMEPATH,
// HOMEDRIVE): those folders are the user's, which any program the user runs can change, and
// an elevated child must not write, run or load from them; the agent takes its folders from
// its arguments and the shipped scripts use only the machine's names. POSIX: the client runs
// unelevated as the user, so its own environment passes on (this machine's stand-ins are found
// through PATH and read their settings from it). Both: TEMP and TMP are `temp` when it is not
// empty.
EnvironmentEntries childEnvironment(const std::filesystem::path& temp);

// Windows' form of an environment for CreateProcessW: "name=value" entries, sorted by name
// without regard to case, each ending with a null character, and one more at the end.
std::u16string environmentBlock(const EnvironmentEntries& entries);

}  // namespace platform
