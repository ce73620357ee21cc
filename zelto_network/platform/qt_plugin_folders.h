#pragma once

#include <QStringList>

// The folders Qt loads its plug-ins from, set before the application object exists and
// again once it does (its construction merges in the folders it computes). Windows: the
// program's own folder, where the deploy step lays the plug-ins out and whose qt.conf
// points Qt's own paths; never a folder of the environment or the compiled-in prefix.
// POSIX: Qt's installed plug-in folder.
QStringList qtPluginFolders();
