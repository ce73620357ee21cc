/*
 * Walks a folder tree and builds counting, emptying, deleting and copying on that walk. visit does
 * the traversal and sorts what it finds into entries, links and unreadable items; totalsOf,
 * removeContents and copyTree differ mainly in the callbacks they pass. removeTree deals with the
 * root itself and leaves a folder's content to removeContents. Links are reported but not entered.
 * A folder is reported before its content: copyTree needs that order to create parents first, and
 * removeContents reverses it to delete them last.
 */
#include "utils/tree_walk.h"

#include "platform/file_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <vector>

namespace tree_walk {
namespace {

std::filesystem::path nativePath(const QString& path) {
    // Passing UTF-16 keeps names intact whatever the narrow character encoding of the system is.
    return std::filesystem::path(path.toStdU16String());
}

platform::EntryKind kindOf(const QString& path) { return platform::entryKind(nativePath(path)); }

QString joinedPath(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool isWalkableFolder(const QString& root) {
    // A root that is itself a link is refused, even when it leads to a folder.
    return !root.isEmpty() && kindOf(root) == platform::EntryKind::plain && QFileInfo(root).isDir();
}

}  // namespace

void visit(const QString& root, const std::function<void(const Entry&)>& onEntry,
           const std::function<void(const QString& path)>& onLink,
           const std::function<void(const QString& path)>& onUnreadable) {
    // Returns without a callback, which looks like an empty tree; a caller that must tell the two
    // apart tests the root first, as removeContents and copyTree do.
    if (!isWalkableFolder(root)) return;
    const QString top = QDir::fromNativeSeparators(root);
    // Depth first without recursion: a deep tree cannot exhaust the stack.
    std::vector<QString> pending{QString()};
    while (!pending.empty()) {
        // Paths on the stack are relative to the root, and the empty one stands for the root
        // itself.
        const QString relativeFolder = pending.back();
        pending.pop_back();
        const QString folder = relativeFolder.isEmpty() ? top : joinedPath(top, relativeFolder);
        // Hidden and system entries must be asked for: left out, they would be missing from a copy
        // and keep a folder from being deleted.
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        // Subfolders wait here until the whole listing is reported: with folders a and b holding x
        // and y, the order is a, b, a/x, b/y.
        std::vector<QString> below;
        for (const QFileInfo& info : entries) {
            const QString relative = relativeFolder.isEmpty()
                                         ? info.fileName()
                                         : QString(joinedPath(relativeFolder, info.fileName()));
            const QString path = joinedPath(top, relative);
            // The entry's own attributes decide, read right before it would be entered.
            const platform::EntryKind kind = kindOf(path);
            if (kind == platform::EntryKind::link) {
                if (onLink) onLink(path);
                continue;
            }
            if (kind == platform::EntryKind::unreadable) {
                if (onUnreadable) onUnreadable(path);
                continue;
            }
            // Gone since the folder was listed.
            if (kind == platform::EntryKind::missing) continue;
            if (info.isDir()) {
                if (onEntry) onEntry(Entry{path, relative, true, 0});
                below.push_back(relative);
            } else if (info.isFile()) {
                if (onEntry) onEntry(Entry{path, relative, false, info.size()});
            }
        }
        // Reversed onto the stack, so that folders are walked in name order.
        pending.insert(pending.end(), below.rbegin(), below.rend());
    }
}

// Folders count as entries but add no bytes; links are not counted, as no callback is given for
// them.
Totals totalsOf(const QString& root) {
    Totals totals;
    visit(
        root,
        [&totals](const Entry& entry) {
            ++totals.entries;
            totals.bytes += entry.size;
        },
        {}, [&totals](const QString&) { ++totals.unreadable; });
    return totals;
}

bool removeContents(const QString& root) {
    if (!isWalkableFolder(root)) return false;
    // A failure is only noted: the walk goes on and removes what it can.
    bool removed = true;
    std::vector<QString> folders;
    const auto removeFile = [](const QString& path) {
        if (QFile::remove(path)) return true;
        // A read-only file: its own flag, never a link's target (links do not come here).
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteUser);
        return QFile::remove(path);
    };
    visit(
        root,
        [&](const Entry& entry) {
            // Folders are just collected here, because the walk has yet to list them and they are
            // not empty.
            if (entry.isFolder)
                folders.push_back(entry.path);
            else if (!removeFile(entry.path))
                removed = false;
        },
        [&removed](const QString& path) {
            if (!platform::removeLink(nativePath(path))) removed = false;
        },
        [&removed](const QString&) { removed = false; });
    // Deepest first: a folder is empty once what it held is gone.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!QDir().rmdir(*it)) removed = false;
    // A last look at the disk catches what appeared during the walk or what visit reported to no
    // callback, being neither file nor folder.
    return removed && QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                         QDir::System);
}

bool removeTree(const QString& root) {
    // QDir takes an empty path for the working directory, so it must not get any further.
    if (root.isEmpty()) return false;
    switch (kindOf(root)) {
        case platform::EntryKind::missing:
            // Nothing to delete counts as success, so a repeated call is harmless.
            return true;
        case platform::EntryKind::link:
            return platform::removeLink(nativePath(root));
        case platform::EntryKind::unreadable:
            return false;
        case platform::EntryKind::plain:
            break;
    }
    const QFileInfo top(root);
    // A file that vanished after the check above also counts as removed.
    if (!top.isDir()) return !top.exists() || QFile::remove(root);
    const bool emptied = removeContents(root);
    // The result can be ignored: rmdir refuses a folder that still holds something, and the test
    // below looks at what is left.
    QDir().rmdir(root);
    return emptied && !QFileInfo::exists(root);
}

bool copyTree(const QString& source, const QString& target,
              const std::function<void(const QString& path)>& onLink,
              const std::function<void(const QString& why)>& onFailure) {
    const auto failed = [&onFailure](const QString& why) {
        if (onFailure) onFailure(why);
        return false;
    };
    // Tested here because visit would skip such a source silently and the copy would pass as
    // complete.
    if (!isWalkableFolder(source)) return failed(QStringLiteral("no folder: ") + source);
    if (!QDir().mkpath(target)) return failed(QStringLiteral("cannot create ") + target);
    bool copied = true;
    visit(
        source,
        [&](const Entry& entry) {
            // visit cannot be stopped early, so after the first failure the remaining entries are
            // passed over. onFailure is thus called at most once, and what was already copied
            // stays in the target.
            if (!copied) return;
            const QString destination =
                joinedPath(QDir::fromNativeSeparators(target), entry.relative);
            if (entry.isFolder) {
                // Also succeeds when the folder already exists, so a copy merges into an existing
                // target.
                if (!QDir().mkpath(destination))
                    copied = failed(QStringLiteral("cannot create ") + destination);
                return;
            }
            // What stands at the destination is replaced, a link there as a link.
            const QFileInfo existing(destination);
            // exists() follows links, so a link whose target is gone shows only through
            // isSymLink(). The old entry has to go first because QFile::copy does not overwrite.
            if (existing.exists() || existing.isSymLink()) {
                if (kindOf(destination) == platform::EntryKind::link)
                    platform::removeLink(nativePath(destination));
                else
                    QFile::remove(destination);
            }
            if (!QFile::copy(entry.path, destination))
                copied = failed(QStringLiteral("cannot copy ") + entry.path);
        },
        [&onLink](const QString& path) {
            if (onLink) onLink(path);
        },
        [&](const QString& path) {
            // An unreadable entry fails the copy, whereas a link is only reported and the copy can
            // still succeed.
            if (copied) copied = failed(QStringLiteral("cannot read ") + path);
        });
    return copied;
}

}  // namespace tree_walk
