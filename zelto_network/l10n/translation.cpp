/*
 * Loads the two embedded translation tables and answers text lookups from them. Each file is read
 * whole, parsed as one JSON object and stored under its locale key; a lookup then walks from the
 * active locale's table to wider fallbacks. Switching the locale only changes where that walk
 * starts, so no table is loaded again.
 */
#include "l10n/translation.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace {

const QString kEnglishKey = QStringLiteral("en_US");
const QString kChineseKey = QStringLiteral("zh_CN");

// The table of the file at `path`; on failure `error` names the file and the cause.
Translation::Table readTable(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    QString parseError;
    // `parseTable` gets its own error text, so that the path can be put in front of the cause. On
    // success `error` is left untouched, which is why the caller starts with an empty one.
    Translation::Table table = Translation::parseTable(file.readAll(), &parseError);
    if (!parseError.isEmpty()) *error = QStringLiteral("cannot parse %1: %2").arg(path, parseError);
    return table;
}

}  // namespace

QString Translation::englishPath() { return QStringLiteral(":/assets/l10n/en.json"); }
QString Translation::chinesePath() { return QStringLiteral(":/assets/l10n/zh.json"); }

Translation& Translation::instance() {
    static Translation translation;
    return translation;
}

QCoro::Task<QString> Translation::loadTranslations() {
    QString error;
    Table english = readTable(englishPath(), &error);
    if (!error.isEmpty()) co_return error;
    _tables.insert(kEnglishKey, std::move(english));

    Table chinese = readTable(chinesePath(), &error);
    if (!error.isEmpty()) co_return error;
    _tables.insert(kChineseKey, std::move(chinese));
    co_return QString();
}

void Translation::useLocale(const AppLocale& locale) {
    // Applying the same locale again stays silent, which spares the views a needless
    // retranslation.
    if (_active == locale) return;
    _active = locale;
    emit localeChanged();
}

QString Translation::text(const QString& key) const { return lookup(_tables, _active, key); }

QString Translation::lookup(const Tables& tables, const AppLocale& locale, const QString& key) {
    const auto current = tables.constFind(locale.key());
    if (current != tables.cend()) {
        const auto hit = current->constFind(key);
        if (hit != current->cend()) return *hit;
    }
    // Another table of the same language, e.g. zh_TW's missing text from zh_CN.
    const QString languagePrefix = locale.languageCode + QLatin1Char('_');
    // The underscore in the prefix keeps a longer code that merely begins with the same letters
    // from matching. QHash has no fixed order, so with several tables of one language the first
    // hit may come from either.
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        if (it.key() != locale.languageCode && !it.key().startsWith(languagePrefix)) continue;
        const auto hit = it->constFind(key);
        if (hit != it->cend()) return *hit;
    }
    // A de_DE lookup with only the en_US and zh_CN tables loaded gets its text here, or the bare
    // key if English lacks it too.
    const auto fallback = tables.constFind(kEnglishKey);
    if (fallback != tables.cend()) {
        const auto hit = fallback->constFind(key);
        if (hit != fallback->cend()) return *hit;
    }
    return key;
}

Translation::Table Translation::parseTable(const QByteArray& json, QString* error) {
    error->clear();
    // The last argument turns exceptions off: malformed input yields a discarded value, tested
    // next.
    const auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded()) {
        *error = QStringLiteral("not valid JSON");
        return {};
    }
    if (!document.is_object()) {
        *error = QStringLiteral("not a JSON object");
        return {};
    }
    Table table;
    for (const auto& [key, value] : document.items()) {
        // `dump` would put quotes around a string, so strings are taken directly; a number 5
        // becomes "5" and null becomes "null".
        const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        table.insert(QString::fromStdString(key), QString::fromStdString(text));
    }
    return table;
}
