/*
 * Keeps the current locale value and the application's shown language in step, and restores and
 * stores the user's choice. Construction applies zh_CN at once and starts the restore, which
 * applies its own result when both reads are done. Each switch goes through `apply`, whether it
 * comes from the restore, the menu entry or a direct call; storing happens beside it and its
 * outcome does not undo the switch.
 */
#include "controllers/locale_controller.h"

#include "l10n/translation.h"
#include "utils/async.h"
#include "utils/logger_factory.h"
#include "utils/preference_keys.h"

namespace {

const QString kLangCodeKey = QString::fromLatin1(Prefs::langCode.key);
const QString kCountryCodeKey = QString::fromLatin1(Prefs::countryCode.key);

}  // namespace

LocaleController::LocaleController(std::shared_ptr<LocaleChoiceStore> store, QObject* parent)
    : QObject(parent), _store(std::move(store)) {
    // Connected before the restore starts, so that a language change it makes is passed on as
    // well.
    connect(&Translation::instance(), &Translation::localeChanged, this,
            &LocaleController::localeChanged);
    apply(AppLocale::zhCN());
    async::fireAndForget(loadLocale(), QStringLiteral("LocaleController.loadLocale"));
}

QCoro::Task<> LocaleController::changeLocale(const QString& languageCode,
                                             const QString& countryCode) {
    // The copy is taken before anything could suspend, since the parameters are references and
    // `langEntryClick` passes members of a local. It also replaces withdrawn codes, so "iw" is
    // stored as "he".
    const AppLocale chosen(languageCode, countryCode);
    apply(chosen);
    async::fireAndForget(_store->write(kLangCodeKey, chosen.languageCode),
                         QStringLiteral("store langCode"));
    async::fireAndForget(_store->write(kCountryCodeKey, chosen.countryCode),
                         QStringLiteral("store countryCode"));
    co_return;
}

void LocaleController::langEntryClick() {
    const AppLocale next = isChineseLocale() ? AppLocale::enUS() : AppLocale::zhCN();
    async::fireAndForget(changeLocale(next.languageCode, next.countryCode),
                         QStringLiteral("LocaleController.changeLocale"));
}

bool LocaleController::isChineseLocale() const {
    return currentLocale().languageCode == QLatin1String("zh");
}

bool LocaleController::isChinese(const LocaleController* controller) {
    if (controller) return controller->isChineseLocale();
    return Translation::instance().activeLocale().languageCode == QLatin1String("zh");
}

int LocaleController::locale() const { return currentLocale() == AppLocale::enUS() ? 0 : 1; }

// Without a controller this answers "en" and does not ask `Translation`, unlike `isChinese`.
QString LocaleController::apiLanguage(const LocaleController* controller) {
    return controller && controller->locale() == 1 ? QStringLiteral("cn") : QStringLiteral("en");
}

QCoro::Task<> LocaleController::loadLocale() {
    // The coroutine holds its own share of the store, which keeps it alive across the waits below.
    const std::shared_ptr<LocaleChoiceStore> store = _store;
    // Both reads start together, so that a change stored meanwhile cannot mix one
    // language with another's country.
    auto languageRead = _owner.wait(store->read(kLangCodeKey), QStringLiteral("language read"));
    auto countryRead = _owner.wait(store->read(kCountryCodeKey), QStringLiteral("country read"));
    const std::optional<StoredChoice> languageChoice = co_await std::move(languageRead);
    if (!languageChoice) co_return;
    const std::optional<StoredChoice> countryChoice = co_await std::move(countryRead);
    if (!countryChoice) co_return;
    const StoredChoice& language = *languageChoice;
    const StoredChoice& country = *countryChoice;
    // One failed read discards both values, so half a choice is never applied. An absent key is no
    // failure: it takes its default from `Prefs` further down.
    if (!language.error.isEmpty() || !country.error.isEmpty()) {
        apply(AppLocale::enUS());
        static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
        log.info(QStringLiteral("[LocaleController][Locale] Fallback to default locale: en-US"));
        co_return;
    }
    apply(AppLocale(language.value.value_or(QString::fromLatin1(Prefs::langCode.absent)),
                    country.value.value_or(QString::fromLatin1(Prefs::countryCode.absent))));
}

void LocaleController::apply(const AppLocale& locale) {
    // The value changes before the texts do, so a direct observer of `currentLocale` still looks
    // up texts in the old language; one that needs the new texts has to connect queued.
    currentLocale.set(locale);
    Translation::instance().useLocale(locale);
}
