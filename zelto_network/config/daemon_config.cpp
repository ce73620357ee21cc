/*
 * Keeps one TOML table for the process and gives typed access to a few of its entries. The
 * getInstance overload that takes a map must run before the other one can succeed. Getters and
 * setters work on that same table, so a changed folder or quota shows up in the next toJson or
 * toTomlText. The ids take a longer path: the token is read from the table, decoded to JSON and
 * searched, and a found id is cached. Merging and token decoding are static and leave the instance
 * alone.
 */
#include "config/daemon_config.h"

#include "config/toml_text.h"
#include "utils/bounded_json.h"
#include "utils/file_helper.h"

#include <QByteArray>
#include <QDir>
#include <QStringDecoder>

#include <memory>
#include <sstream>

namespace {

// Holds null until the first map arrives; that is how getInstance() tells that nothing was
// configured.
std::unique_ptr<DaemonConfig>& instanceSlot() {
    static std::unique_ptr<DaemonConfig> instance;
    return instance;
}

// Recurses through tables and arrays. A table Storage holding StorageGB = 50 becomes
// {"Storage":{"StorageGB":50}}, with keys in the order toml++ walks them.
nlohmann::ordered_json toJsonNode(const toml::node& node) {
    if (const auto* table = node.as_table()) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (const auto& [key, value] : *table) object[std::string(key.str())] = toJsonNode(value);
        return object;
    }
    if (const auto* array = node.as_array()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& value : *array) list.push_back(toJsonNode(value));
        return list;
    }
    if (const auto* text = node.as_string()) return text->get();
    if (const auto* integer = node.as_integer()) return integer->get();
    if (const auto* real = node.as_floating_point()) return real->get();
    if (const auto* flag = node.as_boolean()) return flag->get();
    // Dates and times in their TOML form.
    std::ostringstream out;
    // Only date and time kinds get this far; JSON has no type for them, so they become strings.
    node.visit([&out](const auto& value) { out << value; });
    return out.str();
}

}  // namespace

// The slot keeps ownership. A later map is moved into the same object, so the pointer stays valid.
Result<DaemonConfig*> DaemonConfig::getInstance() {
    auto& instance = instanceSlot();
    if (!instance) return fail(QStringLiteral("kvMap is required for first initialization"));
    return instance.get();
}

DaemonConfig& DaemonConfig::getInstance(toml::table kvMap) {
    auto& instance = instanceSlot();
    if (!instance) instance.reset(new DaemonConfig());
    instance->_map = std::move(kvMap);
    // Must follow the assignment above, because it reads and rewrites the path in the new map.
    instance->resolveStoragePath();
    return *instance;
}

// get_as gives null for a wrong type as well as for a missing entry, so both read as an empty
// string.
QString DaemonConfig::text(const char* section, const char* key) const {
    const auto* table = _map.get_as<toml::table>(section);
    const auto* value = table ? table->get_as<std::string>(key) : nullptr;
    return value ? QString::fromStdString(value->get()) : QString();
}

QString DaemonConfig::token() const { return text("Basic", "Token"); }

// Absent without a token or without the field. A value that is no string is returned as its JSON
// text, so the number 42 becomes "42".
std::optional<QString> DaemonConfig::fromToken(const char* field) const {
    const QString current = token();
    if (current.isEmpty()) return std::nullopt;
    const nlohmann::ordered_json decoded = decodeToken(current);
    const auto it = decoded.find(field);
    if (it == decoded.end()) return std::nullopt;
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString DaemonConfig::nodeId() {
    // Empty doubles as "not found yet": the token is decoded again on each call until it yields an
    // id.
    if (_nodeId.isEmpty()) _nodeId = fromToken("node_id").value_or(QString());
    return _nodeId;
}

QString DaemonConfig::areaId() {
    if (_areaId.isEmpty()) _areaId = fromToken("area_id").value_or(QString());
    return _areaId;
}

QString DaemonConfig::storagePath() const { return text("Storage", "Path"); }

// Only a TOML integer counts; a missing, quoted or fractional value gives 0.
qint64 DaemonConfig::storageGB() const {
    const auto* table = _map.get_as<toml::table>("Storage");
    const auto* value = table ? table->get_as<std::int64_t>("StorageGB") : nullptr;
    return value ? value->get() : 0;
}

QString DaemonConfig::locatorURL() const { return text("Network", "LocatorURL"); }

namespace {

// Replaces a "Storage" entry that is no table, so the dereference below cannot meet null.
toml::table& storageSection(toml::table& map) {
    if (!map.get_as<toml::table>("Storage")) map.insert_or_assign("Storage", toml::table{});
    return *map.get_as<toml::table>("Storage");
}

}  // namespace

void DaemonConfig::setStoragePath(const QString& path) {
    storageSection(_map).insert_or_assign("Path", path.toStdString());
}

void DaemonConfig::setStorageGB(qint64 gigabytes) {
    storageSection(_map).insert_or_assign("StorageGB", static_cast<std::int64_t>(gigabytes));
}

// Only a path starting with "./" is rewritten. If the installation folder cannot be found, the
// path stays relative.
void DaemonConfig::resolveStoragePath() {
    QString path = storagePath();
    path.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    if (!path.startsWith(QLatin1String("./"))) return;
    const Result<QString> zeltoL2 = FileHelper::getInstallationDirZeltoL2();
    if (!zeltoL2) return;
    // mid(2) drops the "./", so "./data" becomes "data" below the folder, in the platform's
    // separators.
    setStoragePath(QDir::toNativeSeparators(QDir(*zeltoL2).filePath(path.mid(2))));
}

nlohmann::ordered_json DaemonConfig::toJson() const { return toJsonNode(_map); }

QString DaemonConfig::toTomlText() const { return toml_text::write(_map); }

nlohmann::ordered_json DaemonConfig::decodeToken(const QString& token) {
    // Trimming matters because the strict option rejects white space, such as a line end after the
    // token.
    const auto bytes = QByteArray::fromBase64Encoding(token.trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return nlohmann::ordered_json::object();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes.decoded);
    if (utf8.hasError()) return nlohmann::ordered_json::object();
    // A failed parse becomes a null JSON value, which the object check below turns into the empty
    // object.
    nlohmann::ordered_json decoded =
        bounded_json::parse(text.toUtf8()).value_or(nlohmann::ordered_json());
    if (!decoded.is_object()) return nlohmann::ordered_json::object();
    return decoded;
}

// With Path = "a" and StorageGB = 50 in the base's Storage, and only StorageGB = 80 in the newer
// one, the result keeps "a" and holds 80.
Result<toml::table> DaemonConfig::mergeConfigs(const toml::table& base, const toml::table& newer) {
    const auto typeError = [](const char* section, const char* which) {
        return fail(QStringLiteral("section '%1' of the %2 configuration is not a table")
                        .arg(QLatin1String(section), QLatin1String(which)));
    };
    toml::table merged = base;
    for (const char* section : kSections) {
        const toml::node* newerNode = newer.get(section);
        if (!newerNode) continue;
        const toml::table* newerSection = newerNode->as_table();
        if (!newerSection) return typeError(section, "newer");
        toml::table result;
        if (const toml::node* baseNode = base.get(section)) {
            const toml::table* baseSection = baseNode->as_table();
            if (!baseSection) return typeError(section, "base");
            result = *baseSection;
        }
        // The overlay is one level deep: a nested table in the newer section replaces the base's
        // whole.
        for (const auto& [key, value] : *newerSection) result.insert_or_assign(key, value);
        merged.insert_or_assign(section, std::move(result));
    }
    return merged;
}
