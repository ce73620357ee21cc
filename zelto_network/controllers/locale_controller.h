#pragma once

#include "common/task_owner.h"
#include "controllers/locale_choice_store.h"
#include "l10n/app_locale.h"
#include "utils/observable.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

// The client's current locale: restored from the stored choice at start, switched by
// the side menu's language entry, applied to every view through `Translation`.
class LocaleController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleController)
public:
    // Starts at zh_CN and starts restoring the stored choice without waiting; the
    // choice lives in the preference store unless another store is given.
    explicit LocaleController(
        std::shared_ptr<LocaleChoiceStore> store = std::make_shared<PreferencesChoiceStore>(),
        QObject* parent = nullptr);

    // Sets and applies the locale and starts storing it (the writes are not waited for).
    QCoro::Task<> changeLocale(const QString& languageCode, const QString& countryCode);

    // The side menu's language entry: Chinese ↔ English (en_US).
    void langEntryClick();

    bool isChineseLocale() const;
    // `controller`'s answer; without one, the language the texts are shown in.
    static bool isChinese(const LocaleController* controller);

    // 0 for en_US, 1 for any other locale; the API sends "en" or "cn" by it.
    int locale() const;
    // The language the API is asked in: "cn" by `controller`'s locale() 1, else (and
    // without a controller) "en".
    static QString apiLanguage(const LocaleController* controller);

    Observable<AppLocale> currentLocale{AppLocale::zhCN()};

signals:
    // The application's texts changed language: views retranslate.
    void localeChanged();

private:
    QCoro::Task<> loadLocale();
    void apply(const AppLocale& locale);

    std::shared_ptr<LocaleChoiceStore> _store;
    // Last: going first, it ends the restore's waits while the rest is still here.
    async::TaskOwner _owner;
};
