/*
 * Converts values to text and text to numbers through small functions without shared state. The
 * only interplay is in variantMapText and variantText, which call each other to descend into
 * nested maps and lists, while mapText adds the braces and separators.
 */
#include "utils/string_extension.h"

#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

QString abbreviate(const QString& text) {
    if (text.size() < 31) return text;
    // A shortened text has 15 + 6 + 15 = 36 characters.
    return text.left(15) + QStringLiteral("......") + text.right(15);
}

QString percentEncoded(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::int64_t toRoundToInt(const QString& text) {
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) return 0;
    const double rounded = std::round(number);
    // 2^63 itself is not representable, hence the strict bound.
    if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return 0;
    // "2.5" gives 3 and "-2.5" gives -3; the range test above matters because converting an
    // out-of-range double is undefined.
    return static_cast<std::int64_t>(rounded);
}

QString convertToWinPath(const QString& path) {
    QString result = path;
    // One pass from left to right: four backslashes in a row become two, not one.
    return result.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString jsonText(const nlohmann::ordered_json& value) {
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString mapText(const QList<std::pair<QString, QString>>& entries) {
    QStringList parts;
    for (const auto& [key, value] : entries) parts << key + QStringLiteral(": ") + value;
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

namespace {

QString variantText(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) return variantMapText(value.toMap());
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant& item : value.toList()) items << variantText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // A type that QVariant cannot convert to text gives an empty one.
    return value.toString();
}

}  // namespace

QString variantMapText(const QVariantMap& map) {
    QList<std::pair<QString, QString>> entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append({it.key(), variantText(it.value())});
    return mapText(entries);
}
