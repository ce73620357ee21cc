#pragma once

#include "controllers/locale_choice_store.h"
#include "l10n/app_locale.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <ostream>

// Readable failures of locale comparisons.
inline void PrintTo(const AppLocale& locale, std::ostream* out) {
    *out << locale.key().toStdString();
}

// An in-memory choice store that records writes; it can fail reads or answer them late.
class FakeChoiceStore : public LocaleChoiceStore {
public:
    QCoro::Task<StoredChoice> read(const QString& key) override {
        // The answer is taken when the read starts and delivered after the delay.
        const auto it = values.constFind(key);
        StoredChoice answer{it == values.cend() ? std::nullopt : std::optional<QString>(*it),
                            QString()};
        if (failReads) answer = StoredChoice{std::nullopt, QStringLiteral("store unreadable")};
        if (readDelayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(readDelayMs));
        co_return answer;
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        values.insert(key, value);
        writes.append({key, value});
        co_return;
    }

    QHash<QString, QString> values;
    QList<QPair<QString, QString>> writes;
    bool failReads = false;
    int readDelayMs = 0;
};
