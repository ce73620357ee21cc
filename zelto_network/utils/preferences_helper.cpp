/*
 * Keeps the preferences as one JSON object in memory, loaded from a file by init and written back
 * on each change. Reads go through get and writes through put; both lock the one shared Store and
 * refuse to work until init has succeeded. Two keys take a detour: setString seals their text and
 * getString unseals it. The value overloads fill in a preference's declared default where the
 * getters return none.
 */
#include "utils/preferences_helper.h"

#include "platform/data_protection.h"
#include "platform/known_folders.h"
#include "utils/bounded_json.h"
#include "utils/json_file.h"
#include "utils/logger_factory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <limits>
#include <mutex>

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kFileName = "shared_preferences.json";

// Keys whose values are sealed for the user before they reach the file.
bool isSealed(const QString& key) {
    // A key added here has its existing plain entry passed through unseal too, so the old value
    // would no longer read as it stands in the file.
    return key == QLatin1String(Prefs::bindKey.key) || key == QLatin1String(Prefs::userCode.key);
}

// The mutex guards the other three members; path and values count only while open is true.
struct Store {
    std::mutex mutex;
    bool open = false;
    QString path;
    Json values = Json::object();
};

Store& store() {
    static Store instance;
    return instance;
}

std::string keyOf(const QString& key) { return key.toStdString(); }

// A read or write before `init` is a fault of the caller: said in the log, outside the
// store's lock, so that a listener may use the store.
void reportClosed(const char* use, const QString& key) {
    static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
    log.warning(QStringLiteral("[Preferences] %1 %2 before the store is open")
                    .arg(QLatin1String(use), key));
}

// Replaces (or with no value, removes) one entry and saves; on a failed save the
// store keeps what it had.
bool put(const QString& key, std::optional<Json> value) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    if (!s.open) {
        // The mutex is not recursive: a log listener that reads a preference would deadlock if the
        // lock were still held.
        lock.unlock();
        reportClosed(value ? "cannot write" : "cannot remove", key);
        return false;
    }
    // The change is made on a copy, so a failed save has nothing to undo.
    Json next = s.values;
    if (value) {
        next[keyOf(key)] = std::move(*value);
    } else {
        // Erasing an absent key is no error: the file is written again and the result is true.
        next.erase(keyOf(key));
    }
    // Saved while the lock is held, so that two writers cannot store their versions in one order
    // on disk and the other in memory.
    if (!writeJsonFile(s.path, next)) return false;
    s.values = std::move(next);
    return true;
}

// Hands out a copy, as a reference into the store could dangle once the lock is released and
// another thread writes.
std::optional<Json> get(const QString& key) {
    Store& s = store();
    std::unique_lock lock(s.mutex);
    if (!s.open) {
        lock.unlock();
        reportClosed("cannot read", key);
        return std::nullopt;
    }
    const auto it = s.values.find(keyOf(key));
    if (it == s.values.end()) return std::nullopt;
    return *it;
}

std::optional<QString> seal(const QString& plain) {
    const auto sealed = platform::protectForUser(plain.toStdString());
    if (!sealed) return std::nullopt;
    // Sealed bytes are arbitrary binary, while a JSON string must be UTF-8; base64 turns them into
    // plain ASCII.
    return QString::fromLatin1(QByteArray::fromStdString(*sealed).toBase64());
}

std::optional<QString> unseal(const QString& stored) {
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A stray character fails here; without the abort option the decoder would skip it and pass on
    // altered bytes.
    if (!decoded) return std::nullopt;
    const auto plain = platform::unprotectForUser(decoded.decoded.toStdString());
    if (!plain) return std::nullopt;
    return QString::fromStdString(*plain);
}

}  // namespace

QString PreferencesHelper::filePath() {
    return QDir(KnownFolders::current().appSupport).filePath(QString::fromLatin1(kFileName));
}

Result<> PreferencesHelper::init() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (s.open) return fail(QStringLiteral("the preference store is already open"));

    // The file is read into locals and the store is filled only at the end, so a failure leaves it
    // closed and init can be called again.
    const QString path = filePath();
    Json values = Json::object();
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        Result<Json> decoded = bounded_json::parse(file.readAll());
        if (!decoded)
            return fail(QStringLiteral("%1 is damaged: %2").arg(path, decoded.error().message));
        if (!decoded->is_object())
            return fail(QStringLiteral("%1 is damaged: not a JSON object").arg(path));
        values = std::move(*decoded);
    }
    s.path = path;
    s.values = std::move(values);
    s.open = true;
    return {};
}

void PreferencesHelper::close() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // Nothing needs saving here, since put has already written each accepted change.
    s.open = false;
    s.path.clear();
    s.values = Json::object();
}

bool PreferencesHelper::isOpen() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.open;
}

std::optional<QString> PreferencesHelper::getString(const QString& key) {
    const auto value = get(key);
    // The type is tested first because the JSON library throws when a value is fetched as a type
    // it does not hold.
    if (!value || !value->is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>());
    if (isSealed(key)) return unseal(text);
    return text;
}

std::optional<bool> PreferencesHelper::getBool(const QString& key) {
    const auto value = get(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<int> PreferencesHelper::getInt(const QString& key) {
    const auto value = get(key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    const auto number = value->get<std::int64_t>();
    // A number outside the range of int reads as none instead of wrapping: 3000000000 would
    // otherwise typically turn into -1294967296.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

bool PreferencesHelper::setString(const QString& key, const QString& value) {
    if (isSealed(key)) {
        const auto sealed = seal(value);
        // When sealing fails the old entry stays, and the text is not stored unsealed instead.
        if (!sealed) return false;
        return put(key, Json(sealed->toStdString()));
    }
    return put(key, Json(value.toStdString()));
}

bool PreferencesHelper::setBool(const QString& key, bool value) { return put(key, Json(value)); }

bool PreferencesHelper::setInt(const QString& key, int value) { return put(key, Json(value)); }

bool PreferencesHelper::remove(const QString& key) { return put(key, std::nullopt); }

QString PreferencesHelper::value(const TextPreference& pref) {
    // The default also covers an entry of another type, a closed store and a sealed text that
    // cannot be opened.
    return getString(QString::fromLatin1(pref.key)).value_or(QString::fromUtf8(pref.absent));
}

bool PreferencesHelper::value(const BoolPreference& pref) {
    return getBool(QString::fromLatin1(pref.key)).value_or(pref.absent);
}

int PreferencesHelper::value(const IntPreference& pref) {
    return getInt(QString::fromLatin1(pref.key)).value_or(pref.absent);
}
