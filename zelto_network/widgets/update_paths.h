#pragma once

#include <QString>

// Where the self-update files go, and the rule for the names a server gives them.
namespace update_paths {

// A name usable as one file in one folder: not empty, not "." or "..", no folder
// separator, drive colon or other character Windows refuses in a name, no control
// character, not ending in a blank or a point. Server-given names must pass it before
// they become part of a path, so that none can point outside its folder.
bool isPlainFileName(const QString& name);

// {documents}/downloadFile/<version>_zelto.exe: the full installer of `version`. Empty
// when the version would not make a plain file name.
QString installerPath(const QString& version);

}  // namespace update_paths
