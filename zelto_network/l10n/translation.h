#pragma once

#include "l10n/app_locale.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

// The translation tables of the node client and the application's active locale.
// Process-wide: every view looks its texts up here by key.
class Translation : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Translation)
public:
    using Table = QHash<QString, QString>;
    // Locale key ("en_US", "zh_CN") → table.
    using Tables = QHash<QString, Table>;

    // Where the product's tables live (embedded resources).
    static QString englishPath();
    static QString chinesePath();

    static Translation& instance();

    // Reads and parses the English table, then the Chinese one. Empty on success,
    // else the failure; tables read before a failure are kept.
    QCoro::Task<QString> loadTranslations();

    const Tables& tables() const { return _tables; }

    // The locale the texts are shown in; `localeChanged` fires only on a real change.
    AppLocale activeLocale() const { return _active; }
    void useLocale(const AppLocale& locale);

    // The text of `key` in the active locale, by the lookup rule below.
    QString text(const QString& key) const;

    // The current locale's table when it holds the key; else a table of the same
    // language that holds it; else en_US's; else the key itself.
    static QString lookup(const Tables& tables, const AppLocale& locale, const QString& key);

    // Parses one table: a JSON object of key to text; other values become their
    // JSON text form. Empty error on success.
    static Table parseTable(const QByteArray& json, QString* error);

signals:
    void localeChanged();

private:
    Translation() = default;

    Tables _tables;
    AppLocale _active = AppLocale::zhCN();
};

namespace l10n {

// The text of a translation key in the active locale.
inline QString text(const QString& key) { return Translation::instance().text(key); }

// The same for a key written as a literal (keys are ASCII).
inline QString text(const char* key) { return text(QString::fromLatin1(key)); }

}  // namespace l10n
