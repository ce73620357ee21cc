/*
 * Carries the locale choice to and from the preference store. A closed store is reported as an
 * error, apart from an absent key, because the caller falls back differently for the two; a failed
 * write only leaves a warning.
 */
#include "controllers/locale_choice_store.h"

#include "utils/logger_factory.h"
#include "utils/preferences_helper.h"

QCoro::Task<StoredChoice> PreferencesChoiceStore::read(const QString& key) {
    if (!PreferencesHelper::isOpen())
        co_return StoredChoice{std::nullopt, QStringLiteral("the preference store is not open")};
    co_return StoredChoice{PreferencesHelper::getString(key), QString()};
}

QCoro::Task<> PreferencesChoiceStore::write(const QString& key, const QString& value) {
    if (!PreferencesHelper::setString(key, value)) {
        static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
        log.warning(QStringLiteral("[LocaleController][Locale] Failed to store ") + key);
    }
    co_return;
}
