#pragma once

#include <QString>

#include <functional>

// The one walk of a folder tree for deleting, copying, measuring and searching. Every
// link below the top (on Windows every reparse point: a junction, a symbolic link, a mount
// point) is a leaf: the walk never enters it, copies it or counts it, and a delete removes
// the link itself, never what it points to. The elevated client walks folders the user
// can change; a link there would otherwise steer it into any folder of the machine.
namespace tree_walk {

struct Entry {
    QString path;      // as found: the walked folder joined with the relative path
    QString relative;  // below the walked folder, '/'-separated
    bool isFolder = false;
    qint64 size = 0;  // of a file
};

// Called for every file and folder below `root`, a folder before what it holds; links go
// to `onLink` instead and are not entered, entries whose attributes cannot be read go to
// `onUnreadable` (any may be empty). Other entries (devices, pipes) and entries that vanish
// are skipped. Nothing is visited when `root` is not a folder or is a link.
void visit(const QString& root, const std::function<void(const Entry&)>& onEntry,
           const std::function<void(const QString& path)>& onLink = {},
           const std::function<void(const QString& path)>& onUnreadable = {});

struct Totals {
    qint64 entries = 0;     // files and folders, links not counted
    qint64 bytes = 0;       // of the files
    qint64 unreadable = 0;  // entries whose attributes could not be read: the totals fall short
};
Totals totalsOf(const QString& root);

// Removes everything below the folder `root` and keeps `root`; links are removed as links.
// True when `root` is left empty; false when it is no folder (or a link) or an entry could
// not be read or removed.
bool removeContents(const QString& root);

// Removes `root` (a folder with everything below it, or a file); a link (the top one
// included) is removed as a link. True when nothing is left; also true when `root` does
// not exist; false when an entry could not be read.
bool removeTree(const QString& root);

// Copies the files and folders below `source` into `target` (created with its parents),
// replacing files of the same name. A link is not copied and is told to `onLink`. False
// when `source` is no folder (or a link) or anything could not be read or copied;
// `onFailure` hears what.
bool copyTree(const QString& source, const QString& target,
              const std::function<void(const QString& path)>& onLink,
              const std::function<void(const QString& why)>& onFailure);

}  // namespace tree_walk
