/*
 * Three jobs start from an open folder hold: reading one file, adding up a tree and copying a tree
 * out. The last two recurse depth first, and each call keeps its folder's hold open while the
 * entries below are handled, because they are opened through it. The first error ends the whole
 * walk and travels up as a Failure, so a copy that fails leaves what it had already written. The
 * walks carry a path relative to the top beside the holds, for messages, hooks and destinations;
 * source entries are opened by hold and name alone.
 */
#include "utils/held_tree.h"

#include "platform/held_reads.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <vector>

namespace held_tree {
namespace {

// Deeper than any tree the client keeps; each level holds a handle while it is walked.
constexpr int kMaxDepth = 128;
// The most one read takes, and so the most that is copied between two questions to `stopped`.
constexpr std::size_t kPiece = 1 << 20;
// How a failure for an entry that is not there begins.
constexpr auto kMissing = "not there: ";

// The prefix is how `missing` survives in a Failure. Only `open`, `openBelow` and `readFile` build
// theirs here; the two walks pass the platform's text on without it, so `isMissing` is of no use
// on their failures.
Failure failureOf(const platform::Held& held) {
    const QString why = QString::fromStdString(held.error);
    return Failure{held.missing ? QLatin1String(kMissing) + why : why};
}

// UTF-16 both here and in `textOf`: on Windows a path made from a narrow string would go through
// the code page and could lose characters.
std::filesystem::path nameOf(const QString& name) {
    return std::filesystem::path(name.toStdU16String());
}

QString textOf(const std::filesystem::path& name) {
    return QString::fromStdU16String(name.u16string());
}

// Gives "a" at the top and "a/b" below it. There must be no leading slash: QDir::filePath returns
// an absolute name unchanged, which would drop the copy's target.
QString joined(const QString& folder, const QString& name) {
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

Result<std::vector<platform::Listed>> listed(const platform::NativeHold& folder,
                                             const QString& relative) {
    std::vector<platform::Listed> entries;
    const std::string error = platform::listFolder(folder, entries);
    if (!error.empty())
        return fail((relative.isEmpty() ? QStringLiteral(".") : relative) + QStringLiteral(": ") +
                    QString::fromStdString(error));
    return entries;
}

// Adds to the one `totals` shared by the whole recursion. A folder holding one file of 10 bytes
// and a link adds 2 entries (itself and the file) and 10 bytes. Sizes are those of the listing;
// files are not opened.
Result<> total(const platform::NativeHold& folder, const QString& relative, int depth,
               Totals& totals) {
    // The top is depth 0, so a folder 128 levels below it is still listed and one at 129 fails.
    if (depth > kMaxDepth) return fail(relative + QStringLiteral(": too deep"));
    const auto entries = listed(folder, relative);
    if (!entries) return entries.error();
    for (const platform::Listed& entry : *entries) {
        const QString below = joined(relative, textOf(entry.name));
        if (entry.kind == platform::ListedKind::folder) {
            const platform::Held opened = platform::openFolderBelow(folder, entry.name);
            if (!opened.hold.isOpen()) {
                // Swapped for a link since it was listed: left out like one.
                if (opened.error.find("is a link") != std::string::npos) continue;
                return fail(QString::fromStdString(opened.error));
            }
            ++totals.entries;
            if (Result<> inner = total(opened.hold, below, depth + 1, totals); !inner) return inner;
        } else if (entry.kind == platform::ListedKind::file) {
            ++totals.entries;
            totals.bytes += static_cast<qint64>(entry.size);
        }
    }
    return {};
}

// The source is opened before the destination is touched, so a source that cannot be opened leaves
// an older copy in place. A later failure or stop leaves the part written so far. `size` only
// satisfies the call: the loop copies until a read returns 0.
Result<> copyFile(const platform::NativeHold& folder, const platform::Listed& entry,
                  const QString& destination, const CopyHooks& hooks) {
    std::uint64_t size = 0;
    const platform::Held opened = platform::openFileBelow(folder, entry.name, size);
    if (!opened.hold.isOpen()) return fail(QString::fromStdString(opened.error));
    // What stands at the destination is replaced; a link there is removed as a link.
    QFile::remove(destination);
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write ") + destination + QStringLiteral(": ") +
                    out.errorString());
    std::vector<char> buffer(kPiece);
    for (;;) {
        if (hooks.stopped && hooks.stopped()) return fail(QStringLiteral("stopped"));
        const long long read = platform::readSome(opened.hold, buffer.data(), buffer.size());
        if (read < 0) return fail(QStringLiteral("cannot read ") + textOf(entry.name));
        if (read == 0) break;
        if (out.write(buffer.data(), read) != read)
            return fail(QStringLiteral("cannot write ") + destination + QStringLiteral(": ") +
                        out.errorString());
    }
    // The last bytes may still sit in QFile's buffer; without this check a disk that fills up now
    // would pass for a finished copy.
    if (!out.flush()) return fail(QStringLiteral("cannot write ") + destination);
    return {};
}

// `target` stays the top destination at every level while `relative` grows: "D:/new" and "a/b.txt"
// give "D:/new/a/b.txt". Leaving out a folder leaves out all below it, since it is never entered.
Result<> copy(const platform::NativeHold& folder, const QString& relative, const QString& target,
              int depth, const CopyHooks& hooks) {
    if (depth > kMaxDepth) return fail(relative + QStringLiteral(": too deep"));
    const auto entries = listed(folder, relative);
    if (!entries) return entries.error();
    for (const platform::Listed& entry : *entries) {
        if (hooks.stopped && hooks.stopped()) return fail(QStringLiteral("stopped"));
        const QString below = joined(relative, textOf(entry.name));
        if (entry.kind == platform::ListedKind::link) {
            if (hooks.onLink) hooks.onLink(below);
            continue;
        }
        if (entry.kind == platform::ListedKind::other) continue;
        if (hooks.leaveOut && hooks.leaveOut(below)) continue;
        const QString destination = QDir(target).filePath(below);
        if (entry.kind == platform::ListedKind::folder) {
            const platform::Held opened = platform::openFolderBelow(folder, entry.name);
            if (!opened.hold.isOpen()) {
                // The entry was listed as a folder but is a link by now. This is known only from
                // the words in the platform's error text, here and for files below, so a change of
                // that wording would turn a skipped link into a failed copy.
                if (opened.error.find("is a link") != std::string::npos) {
                    if (hooks.onLink) hooks.onLink(below);
                    continue;
                }
                return fail(QString::fromStdString(opened.error));
            }
            // Made after the source folder is open, so a swapped link leaves no empty folder
            // behind, and before its entries are copied, since QFile creates no parents.
            if (!QDir().mkpath(destination))
                return fail(QStringLiteral("cannot create ") + destination);
            if (Result<> inner = copy(opened.hold, below, target, depth + 1, hooks); !inner)
                return inner;
            continue;
        }
        Result<> copied = copyFile(folder, entry, destination, hooks);
        if (!copied) {
            if (copied.error().message.contains(QLatin1String("is a link"))) {
                if (hooks.onLink) hooks.onLink(below);
                continue;
            }
            return copied;
        }
    }
    return {};
}

}  // namespace

bool isMissing(const Failure& failure) {
    return failure.message.startsWith(QLatin1String(kMissing));
}

Result<platform::NativeHold> open(const QString& folder) {
    platform::Held held = platform::openFolderToList(nameOf(QDir::cleanPath(folder)));
    if (!held.hold.isOpen()) return failureOf(held);
    // A member of a local is not moved by a plain return, so the move is spelled out.
    return std::move(held.hold);
}

Result<platform::NativeHold> openBelow(const platform::NativeHold& top, const QString& relative) {
    platform::NativeHold current;
    const platform::NativeHold* parent = &top;
    for (const QString& level : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        platform::Held opened = platform::openFolderBelow(*parent, nameOf(level));
        if (!opened.hold.isOpen()) return failureOf(opened);
        // The child is open by now, so the hold of the level above can be given up. From the first
        // level on `parent` points at `current`, whose content changes with each step.
        current = std::move(opened.hold);
        parent = &current;
    }
    // An empty path or one of slashes only names no level, and `top` stays the caller's, so it
    // cannot be returned as a new hold.
    if (parent == &top) return fail(QStringLiteral("no folder below is named"));
    return current;
}

Result<QByteArray> readFile(const platform::NativeHold& folder, const QString& name, qint64 limit) {
    std::uint64_t size = 0;
    const platform::Held opened = platform::openFileBelow(folder, nameOf(name), size);
    if (!opened.hold.isOpen()) return failureOf(opened);
    if (size > static_cast<std::uint64_t>(limit))
        return fail(name + QStringLiteral(" is too large"));
    // The spare byte tells a full file from one that grew after it was opened: with a limit of
    // 100, a file of 100 bytes stops at 100, while a longer one reaches 101 and is refused.
    QByteArray bytes(static_cast<qsizetype>(limit) + 1, Qt::Uninitialized);
    qint64 at = 0;
    // Read to its end or one byte past the limit, whatever its size said.
    while (at <= limit) {
        const long long read = platform::readSome(opened.hold, bytes.data() + at,
                                                  static_cast<std::size_t>(limit + 1 - at));
        if (read < 0) return fail(QStringLiteral("cannot read ") + name);
        if (read == 0) break;
        at += read;
    }
    if (at > limit) return fail(name + QStringLiteral(" is too large"));
    // Cuts off the tail of the buffer, which was never initialised.
    bytes.resize(static_cast<qsizetype>(at));
    return bytes;
}

Result<Totals> totalsOf(const platform::NativeHold& folder) {
    Totals totals;
    if (Result<> walked = total(folder, QString(), 0, totals); !walked) return walked.error();
    return totals;
}

Result<> copyInto(const platform::NativeHold& source, const QString& target,
                  const CopyHooks& hooks) {
    // `copy` creates only the folders below the target, so the target itself must exist first, and
    // it is made even for an empty source.
    if (!QDir().mkpath(target)) return fail(QStringLiteral("cannot create ") + target);
    return copy(source, QString(), target, 0, hooks);
}

}  // namespace held_tree
