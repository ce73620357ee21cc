#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One read of the stored locale choice: the text (none when the key is absent), or the
// store's failure.
struct StoredChoice {
    std::optional<QString> value;
    QString error;
};

// Where `LocaleController` keeps the user's choice (preference keys `langCode` and
// `countryCode`).
class LocaleChoiceStore {
public:
    virtual ~LocaleChoiceStore() = default;
    virtual QCoro::Task<StoredChoice> read(const QString& key) = 0;
    virtual QCoro::Task<> write(const QString& key, const QString& value) = 0;
};

// The product's store: the preference store opened at start-up.
class PreferencesChoiceStore : public LocaleChoiceStore {
public:
    QCoro::Task<StoredChoice> read(const QString& key) override;
    // A failed write is logged; the choice then stays as it was for the next start.
    QCoro::Task<> write(const QString& key, const QString& value) override;
};
