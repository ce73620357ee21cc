#pragma once

#include "common/result.h"
#include "platform/program_hold.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The walk of a tree a user controls (an earlier version's folder, a storage folder to
// move), read by the elevated client entry by entry: each folder and file opened relative to
// the hold of the folder above it and listed through its own handle, every link (on Windows
// every reparse point) left out, so that nothing swapped in while the walk runs is followed.
namespace held_tree {

// Whether a failure of the functions below says that the entry named is not there.
bool isMissing(const Failure& failure);

// The absolute `folder` opened to be read, from its root down, no level a link; or why not.
Result<platform::NativeHold> open(const QString& folder);

// The folder `relative` ('/'-separated) below the held `top`, each level opened through
// the one above; or why not.
Result<platform::NativeHold> openBelow(const platform::NativeHold& top, const QString& relative);

// The whole plain file `name` below the held folder: a failure when it is a link, no plain
// file, or larger than `limit` bytes.
Result<QByteArray> readFile(const platform::NativeHold& folder, const QString& name, qint64 limit);

struct Totals {
    qint64 entries = 0;  // files and folders, links not counted
    qint64 bytes = 0;    // of the files
};
// What the held folder holds; a failure when an entry cannot be opened or listed.
Result<Totals> totalsOf(const platform::NativeHold& folder);

struct CopyHooks {
    std::function<void(const QString& relative)> onLink;  // a link left out
    // Whether an entry ('/'-separated, below the top) is to be left out; links never come.
    std::function<bool(const QString& relative)> leaveOut;
    // Asked between files and between a file's pieces: true ends the copy as failed.
    std::function<bool()> stopped;
};

// Copies what the held folder holds into `target` (made with its parents), replacing files
// of the same name there. Every file is read through its own handle, opened relative to its
// folder's hold; a folder deeper than 128 levels fails the copy.
Result<> copyInto(const platform::NativeHold& source, const QString& target,
                  const CopyHooks& hooks = {});

}  // namespace held_tree
