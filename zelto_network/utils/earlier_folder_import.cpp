#include "utils/earlier_folder_import.h"

#include "common/result.h"
#include "platform/file_links.h"
#include "utils/bounded_json.h"
#include "utils/json_file.h"
#include "utils/preference_keys.h"
#include "utils/tree_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace earlier_folder_import {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto kPreferenceFile = "shared_preferences.json";
constexpr auto kRepository = "zeltoL2/.zeltoedge";
// Far above any store the client wrote; a larger file is no store of its.
constexpr qint64 kMaxPreferenceBytes = 1 << 20;

platform::EntryKind kindAt(const QString& path) {
    return platform::entryKind(std::filesystem::path(path.toStdU16String()));
}

// Whether `path` and every level from `top` down to it is a plain entry (no link), so that
// a read below `top` stays in the earlier folder.
bool plainBelow(const QString& top, const QString& relative) {
    QString path = top;
    if (kindAt(path) != platform::EntryKind::plain) return false;
    for (const QString& level : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path = QDir(path).filePath(level);
        if (kindAt(path) != platform::EntryKind::plain) return false;
    }
    return true;
}

// A preference file as the store it holds: missing is an empty store.
Result<Json> readStore(const QString& path) {
    const platform::EntryKind kind = kindAt(path);
    if (kind == platform::EntryKind::missing) return Json::object();
    if (kind != platform::EntryKind::plain || !QFileInfo(path).isFile())
        return fail(path + QStringLiteral(" is no plain file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(path + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.read(kMaxPreferenceBytes + 1);
    if (bytes.size() > kMaxPreferenceBytes) return fail(path + QStringLiteral(" is too large"));
    Result<Json> store = bounded_json::parse(bytes);
    if (!store) return fail(path + QStringLiteral(" is damaged: ") + store.error().message);
    if (!store->is_object()) return fail(path + QStringLiteral(" is damaged: not a JSON object"));
    return store;
}

// The storage migration's bookkeeping: folders a later start deletes, the state that sends
// it there, and the folders it may delete. A path from the user's folder is never taken to delete
// anything.
bool isLeftOut(const QString& key) {
    for (const TextPreference* pref :
         {&Prefs::copyFileStatus, &Prefs::cancelPath, &Prefs::failurePath, &Prefs::oldPath,
          &Prefs::madeStorageFolders}) {
        if (key == QLatin1String(pref->key)) return true;
    }
    return false;
}

bool isStoredValue(const Json& value) {
    return value.is_string() || value.is_boolean() || value.is_number_integer();
}

// The earlier store's values the own store lacks, saved into the own store: how many.
Result<int> importPreferences(const Json& earlier, const QString& ownFile) {
    // A damaged own store is deleted at start-up all the same: the earlier values replace it.
    Json own = readStore(ownFile).value_or(Json::object());
    int taken = 0;
    for (const auto& [key, value] : earlier.items()) {
        if (isLeftOut(QString::fromStdString(key)) || !isStoredValue(value) || own.contains(key))
            continue;
        own[key] = value;
        ++taken;
    }
    if (taken > 0 && !writeJsonFile(ownFile, own))
        return fail(QStringLiteral("cannot write ") + ownFile);
    return taken;
}

// The repository copied into the own folder when it has none: the note of what happened.
QString importRepository(const QString& earlier, const QString& own) {
    const QString source = QDir(earlier).filePath(QString::fromLatin1(kRepository));
    const QString target = QDir(own).filePath(QString::fromLatin1(kRepository));
    if (kindAt(source) == platform::EntryKind::missing) return QStringLiteral("no repository");
    if (!plainBelow(earlier, QString::fromLatin1(kRepository)))
        return QStringLiteral("repository not copied: a link or an unreadable level");
    if (!QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                              QDir::System))
        return QStringLiteral("repository kept: the own folder has one");
    int links = 0;
    QString failure;
    const bool copied = tree_walk::copyTree(
        source, target, [&links](const QString&) { ++links; },
        [&failure](const QString& why) { failure = why; });
    if (!copied) return QStringLiteral("repository copy failed: ") + failure;
    return QStringLiteral("repository copied (%1 link(s) left out)").arg(links);
}

bool writeRecord(const QString& own, const QString& earlier, const QString& outcome) {
    const Json record{{"from", earlier.toStdString()}, {"outcome", outcome.toStdString()}};
    return writeJsonFile(QDir(own).filePath(QString::fromLatin1(kRecordName)), record);
}

QString outcomeOf(const QString& earlier, const QString& own) {
    if (kindAt(earlier) == platform::EntryKind::missing) return QStringLiteral("none");
    // The folder and the one above it are the user's: a link there would lead the
    // elevated client's reads anywhere.
    if (!plainBelow(QFileInfo(earlier).absolutePath(), QFileInfo(earlier).fileName()))
        return QStringLiteral("nothing imported: a link or an unreadable level");
    const Result<Json> earlierStore =
        readStore(QDir(earlier).filePath(QString::fromLatin1(kPreferenceFile)));
    if (!earlierStore) return QStringLiteral("nothing imported: ") + earlierStore.error().message;
    const Result<int> taken =
        importPreferences(*earlierStore, QDir(own).filePath(QString::fromLatin1(kPreferenceFile)));
    const QString preferences = taken ? QStringLiteral("%1 preference(s)").arg(*taken)
                                      : QStringLiteral("preferences: ") + taken.error().message;
    return preferences + QStringLiteral(", ") + importRepository(earlier, own);
}

}  // namespace

QString run(const QString& earlier, const QString& own) {
    if (earlier.isEmpty() || own.isEmpty()) return {};
    if (QFileInfo::exists(QDir(own).filePath(QString::fromLatin1(kRecordName)))) return {};
    const QString outcome = outcomeOf(earlier, own);
    QString note = QStringLiteral("earlier folder import from ") +
                   QDir::toNativeSeparators(earlier) + QStringLiteral(": ") + outcome;
    if (!writeRecord(own, earlier, outcome))
        note += QStringLiteral(" (its record could not be written)");
    return note;
}

}  // namespace earlier_folder_import
