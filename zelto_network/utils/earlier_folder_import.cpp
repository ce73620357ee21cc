#include "utils/earlier_folder_import.h"

#include "common/result.h"
#include "config/daemon_config.h"
#include "config/toml_text.h"
#include "platform/storage_folder.h"
#include "utils/bounded_json.h"
#include "utils/held_tree.h"
#include "utils/json_file.h"
#include "utils/preference_keys.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <string>

namespace earlier_folder_import {
namespace {

using Json = nlohmann::ordered_json;

constexpr auto kPreferenceFile = "shared_preferences.json";
constexpr auto kRepository = "zeltoL2/.zeltoedge";
constexpr auto kNodeConfig = "config.toml";
// Far above any store or configuration the client wrote; a larger file is no file of its.
constexpr qint64 kMaxFileBytes = 1 << 20;

bool isText(const Json& value, const QRegularExpression& form) {
    return value.is_string() &&
           form.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

bool isOneOf(const Json& value, std::initializer_list<const char*> allowed) {
    if (!value.is_string()) return false;
    for (const char* one : allowed)
        if (value.get<std::string>() == one) return true;
    return false;
}

bool isDay(const Json& value) {
    return value.is_string() && QDate::fromString(QString::fromStdString(value.get<std::string>()),
                                                  QStringLiteral("yyyy-MM-dd"))
                                    .isValid();
}

bool isMoment(const Json& value) {
    return value.is_string() &&
           QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODate)
               .isValid();
}

// The bandwidth limit as the settings take it: whole megabits per second, 10 at least, and
// what the limit script takes.
bool isBandwidth(const Json& value) {
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,12}$"));
    if (!isText(value, whole)) return false;
    const qulonglong megabits = QString::fromStdString(value.get<std::string>()).toULongLong();
    return megabits >= 10 && megabits <= std::numeric_limits<quint32>::max();
}

// The user's own choices, each in the form and range the client gives it; nothing else of
// the earlier store is carried. Left out, and why: the binding (`bindKey`, `hasT4Bind`,
// `userCode`, `userAddress`) — a process of the user can seal a key of another account and
// nothing in the folder shows whose it is, so the user binds again; every path and the
// storage migration's bookkeeping; the caches and counters (`md5`, `md5Hash`, `local_ip`,
// `proxy_ip`, `deviceId`, `lastCleanDate`, `restart_windows_count`), which the client
// finds again; and any key the client does not keep.
bool isCarried(const std::string& key, const Json& value) {
    if (key == Prefs::langCode.key) return isOneOf(value, {"en", "zh"});
    if (key == Prefs::countryCode.key) return isOneOf(value, {"US", "CN"});
    if (key == Prefs::checkVpm.key) return value.is_boolean();
    if (key == Prefs::tooltipClosedDate.key) return isDay(value);
    if (key == Prefs::lastUpdatePopupDate.key) return isMoment(value);
    if (key == Prefs::bandwidth.key) return isBandwidth(value);
    return false;
}

bool wasBound(const Json& earlier) {
    for (const char* key : {Prefs::bindKey.key, Prefs::userCode.key, Prefs::userAddress.key}) {
        const auto found = earlier.find(key);
        if (found != earlier.end() && found->is_string() && !found->get<std::string>().empty())
            return true;
    }
    const auto bound = earlier.find(Prefs::hasT4Bind.key);
    return bound != earlier.end() && bound->is_boolean() && bound->get<bool>();
}

Result<Json> parsedStore(const QByteArray& bytes, const QString& name) {
    Result<Json> store = bounded_json::parse(bytes);
    if (!store) return fail(name + QStringLiteral(" is damaged: ") + store.error().message);
    if (!store->is_object()) return fail(name + QStringLiteral(" is damaged: not a JSON object"));
    return store;
}

// The own folder's store: missing or damaged is an empty one (start-up deletes a damaged
// store all the same).
Json ownStore(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json::object();
    return parsedStore(file.read(kMaxFileBytes + 1), path).value_or(Json::object());
}

// The earlier store's carried values the own store lacks, saved into the own store: how
// many.
Result<int> importPreferences(const Json& earlier, const QString& ownFile) {
    Json own = ownStore(ownFile);
    int taken = 0;
    for (const auto& [key, value] : earlier.items()) {
        if (own.contains(key) || !isCarried(key, value)) continue;
        own[key] = value;
        ++taken;
    }
    if (taken > 0 && !writeJsonFile(ownFile, own))
        return fail(QStringLiteral("cannot write ") + ownFile);
    return taken;
}

// Whether `path` is a storage folder the client recorded making, by the identity of the
// folder there now.
bool madeByTheClient(const QString& path, const Json& own) {
    const auto made = own.find(Prefs::madeStorageFolders.key);
    if (made == own.end() || !made->is_string() || path.isEmpty()) return false;
    const platform::StorageFolder folder =
        platform::openStorageFolder(std::filesystem::path(path.toStdU16String()), false);
    if (folder.path.empty()) return false;
    return QString::fromStdString(made->get<std::string>())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .contains(QString::fromStdString(folder.identity));
}

// The node's configuration as carried: its token (the node's identity, which the library
// wrote with the repository's keys), the quota the user set in Settings, and the storage
// folder only when it is one the client recorded making. Every other value (the server
// addresses, the locator, anything the user never sets) comes from the shipped file again.
toml::table carriedConfig(const toml::table& earlier, const Json& own) {
    toml::table carried;
    toml::table basic;
    if (const auto token = earlier["Basic"]["Token"].value<std::string>();
        token && DaemonConfig::decodeToken(QString::fromStdString(*token)).contains("node_id"))
        basic.insert("Token", *token);
    if (!basic.empty()) carried.insert("Basic", std::move(basic));
    toml::table storage;
    // The quota's floor; its ceiling is the drive's, which the settings page checks again.
    if (const auto quota = earlier["Storage"]["StorageGB"].value<std::int64_t>();
        quota && *quota >= 2 && *quota <= (std::int64_t{1} << 40))
        storage.insert("StorageGB", *quota);
    if (const auto path = earlier["Storage"]["Path"].value<std::string>();
        path && madeByTheClient(QString::fromStdString(*path), own))
        storage.insert("Path", *path);
    if (!storage.empty()) carried.insert("Storage", std::move(storage));
    return carried;
}

// "Section.Key, …" of what `table` holds, or "nothing".
QString keysOf(const toml::table& table) {
    QStringList keys;
    for (const auto& [section, values] : table)
        if (const toml::table* inner = values.as_table())
            for (const auto& [key, value] : *inner)
                keys << QString::fromStdString(std::string(section.str()) + "." +
                                               std::string(key.str()));
    return keys.isEmpty() ? QStringLiteral("nothing") : keys.join(QStringLiteral(", "));
}

// The repository copied into the own folder when it has none: the note of what happened.
QString importRepository(const platform::NativeHold& earlier, const QString& own,
                         const Json& ownValues) {
    const QString target = QDir(own).filePath(QString::fromLatin1(kRepository));
    const Result<platform::NativeHold> source =
        held_tree::openBelow(earlier, QString::fromLatin1(kRepository));
    if (!source) {
        if (held_tree::isMissing(source.error())) return QStringLiteral("no repository");
        return QStringLiteral("repository not copied: ") + source.error().message;
    }
    if (!QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                              QDir::System))
        return QStringLiteral("repository kept: the own folder has one");
    int links = 0;
    held_tree::CopyHooks hooks;
    hooks.onLink = [&links](const QString&) { ++links; };
    hooks.leaveOut = [](const QString& relative) { return relative == QLatin1String(kNodeConfig); };
    const Result<> copied = held_tree::copyInto(*source, target, hooks);
    if (!copied) return QStringLiteral("repository copy failed: ") + copied.error().message;
    QString config = QStringLiteral("no configuration");
    const Result<QByteArray> text =
        held_tree::readFile(*source, QString::fromLatin1(kNodeConfig), kMaxFileBytes);
    if (text) {
        const Result<toml::table> parsed = toml_text::parse(QString::fromUtf8(*text));
        if (!parsed) {
            config = QStringLiteral("configuration damaged, left out");
        } else {
            const toml::table carried = carriedConfig(*parsed, ownValues);
            QFile file(QDir(target).filePath(QString::fromLatin1(kNodeConfig)));
            const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                                 file.write(toml_text::write(carried).toUtf8()) >= 0;
            config = written ? QStringLiteral("configuration carried: ") + keysOf(carried)
                             : QStringLiteral("configuration not written");
        }
    } else if (!held_tree::isMissing(text.error())) {
        config = QStringLiteral("configuration left out: ") + text.error().message;
    }
    return QStringLiteral("repository copied (%1 link(s) left out), ").arg(links) + config;
}

bool writeRecord(const QString& own, const QString& earlier, const QString& outcome) {
    const Json record{{"from", earlier.toStdString()}, {"outcome", outcome.toStdString()}};
    return writeJsonFile(QDir(own).filePath(QString::fromLatin1(kRecordName)), record);
}

QString outcomeOf(const QString& earlier, const QString& own) {
    // Every level from the root down opened through the one above: a link anywhere on the
    // way would lead the elevated client's reads into any folder.
    const Result<platform::NativeHold> folder = held_tree::open(earlier);
    if (!folder) {
        if (held_tree::isMissing(folder.error())) return QStringLiteral("none");
        return QStringLiteral("nothing imported: ") + folder.error().message;
    }
    const QString ownFile = QDir(own).filePath(QString::fromLatin1(kPreferenceFile));
    Json earlierStore = Json::object();
    const Result<QByteArray> bytes =
        held_tree::readFile(*folder, QString::fromLatin1(kPreferenceFile), kMaxFileBytes);
    if (bytes) {
        Result<Json> parsed = parsedStore(*bytes, QString::fromLatin1(kPreferenceFile));
        if (!parsed) return QStringLiteral("nothing imported: ") + parsed.error().message;
        earlierStore = std::move(*parsed);
    } else if (!held_tree::isMissing(bytes.error())) {
        return QStringLiteral("nothing imported: ") + bytes.error().message;
    }
    const Result<int> taken = importPreferences(earlierStore, ownFile);
    QString outcome = taken ? QStringLiteral("%1 preference(s)").arg(*taken)
                            : QStringLiteral("preferences: ") + taken.error().message;
    if (wasBound(earlierStore)) outcome += QStringLiteral(", binding not carried: bind again");
    return outcome + QStringLiteral(", ") + importRepository(*folder, own, ownStore(ownFile));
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
