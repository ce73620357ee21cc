#pragma once

#include <QString>

// Where the self-update files go, and the rule for the names a server gives them.
namespace update_paths {

// A name usable as one file in one folder: not empty, not "." or "..", no folder
// separator, drive colon or other character Windows refuses in a name, no control
// character, not ending in a blank or a point, no device Windows reserves (below). Server-given
// names must pass it before they become part of a path, so that none can point outside its
// folder or at a device.
bool isPlainFileName(const QString& name);

// Whether Windows takes `name` for a device wherever it stands in a path: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9 (with the superscript digits ¹ ² ³), CONIN$ and CONOUT$, in any case,
// also with an extension or blanks after it ("NUL.zip", "com1 .txt").
bool isReservedDeviceName(const QString& name);

// {app-support}/installer/<version>_zelto.exe: the full installer of `version`, downloaded
// and started where it lies. Empty when the version would not make a plain file name.
QString installerPath(const QString& version);

// {app-support}/installer: where the installer is downloaded to and started from, a folder
// only administrators can change, secured before anything is written into it. A file in
// a folder the user can write (the documents folder) could be swapped between its check
// and its start, and a library planted beside the installer would run with the client's
// rights.
QString installerStartFolder();

// {install}/hot_update: the folder of its own that holds the hot-update package and
// nothing else, so that a package can never take the place of a file the installation
// ships (the scripts and programs the client runs).
QString hotPackageFolder();
// The same folder in the install folder `install`.
QString hotPackageFolderIn(const QString& install);

// {install}/zeltoUpdater/zelto_network.exe: the installation's hot updater in `install`.
QString hotUpdaterIn(const QString& install);

// Whether `name` has the form of a hot-update package: a plain file name ending in ".zip".
bool isPackageFileName(const QString& name);

}  // namespace update_paths
