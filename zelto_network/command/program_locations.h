#pragma once

#include <QString>

// Where the programs the elevated client starts are taken from. A bare name would be found
// through the search order, which holds the current folder and the user's own PATH
// entries: Windows' own tools come from the system folder, and the VM manager's and
// VirtualBox's programs from the folder their install records in HKEY_LOCAL_MACHINE name.
namespace program_locations {

// `program` with the system folder `systemFolder`: one of Windows' own tools by its bare
// name (any case, with or without ".exe": tasklist, taskkill, reg, net, sc, cmd, tar,
// shutdown, xcopy, robocopy, where, msiexec) becomes "<systemFolder>\<tool>.exe"; anything else,
// and everything when `systemFolder` is empty, stays as given.
QString inSystemFolder(const QString& program, const QString& systemFolder);

// The system folder (native separators); empty when the platform names none.
QString systemFolder();

// `program` as the client starts it: on Windows a system tool from the system folder
// (`inSystemFolder`); here the stand-ins are found by the search path.
QString toolPath(const QString& program);

// "<installFolder>\<executable>" when `installFolder` is not empty and holds the file;
// otherwise `fallback`.
QString programIn(const QString& installFolder, const QString& executable, const QString& fallback);

// VirtualBox's folder: its install record's "InstallDir" (HKLM\SOFTWARE\Oracle\VirtualBox),
// else "<program files>\Oracle\VirtualBox".
QString virtualBoxFolder();

// VBoxManage.exe of VirtualBox's folder, whether or not it is there (a missing one fails
// to start, which is how VirtualBox reads as not installed).
QString vboxManagePath();

// kestrovan.exe of the VM manager's folder, its install record's "InstallDir"
// (HKLM\SOFTWARE\Kestrovan); empty when the record or the program is missing: the VM
// manager is then not installed.
// What kestrovan prints, on either stream, is UTF-8 whatever the console's code page (the VM
// manager's own tool, whose VM names may be of any script): every caller reads it with
// decoding::strictUtf8, never in the OEM code page, and output that is not UTF-8 fails
// the call (a line of a list costs only itself).
QString kestrovanPath();

// `executable` in the VM manager's folder that its install record names (kestrovan.exe,
// kestrovand.exe), whether or not it is there; empty when there is no record.
QString kestrovanProgram(const QString& executable);

}  // namespace program_locations
