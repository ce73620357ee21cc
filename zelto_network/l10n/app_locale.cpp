/*
 * Builds locales with up-to-date language codes and derives the key that the translation tables
 * are found by.
 */
#include "l10n/app_locale.h"

namespace {

// The ISO 639 codes that were withdrawn in favour of new ones.
QString currentLanguageCode(const QString& code) {
    // Matched exactly, case included; a code not listed passes through unchanged. Language "iw"
    // with country "IL" gives the key "he_IL".
    static const struct {
        const char* deprecated;
        const char* current;
    } replacements[] = {{"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    for (const auto& r : replacements) {
        if (code == QLatin1String(r.deprecated)) return QString::fromLatin1(r.current);
    }
    return code;
}

}  // namespace

AppLocale::AppLocale(const QString& language, const QString& country)
    : languageCode(currentLanguageCode(language)), countryCode(country) {}

QString AppLocale::key() const {
    if (countryCode.isEmpty()) return languageCode;
    return languageCode + QLatin1Char('_') + countryCode;
}
