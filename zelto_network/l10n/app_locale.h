#pragma once

#include <QString>

// A locale of the node client: a language code and a country code, e.g. zh_CN.
// Deprecated language codes are replaced by their current ones on construction,
// so that comparisons and table keys agree.
struct AppLocale {
    AppLocale() = default;
    AppLocale(const QString& languageCode, const QString& countryCode);

    static AppLocale enUS() { return {QStringLiteral("en"), QStringLiteral("US")}; }
    static AppLocale zhCN() { return {QStringLiteral("zh"), QStringLiteral("CN")}; }

    // The table key: language code, "_", country code ("en_US"); the language alone
    // when there is no country.
    QString key() const;

    QString languageCode;
    QString countryCode;

    friend bool operator==(const AppLocale&, const AppLocale&) = default;
};
