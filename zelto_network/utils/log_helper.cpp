/*
 * Puts a box-drawn frame around a message and prints it while the configuration flag is on,
 * warnings to standard error and the rest to the console; with QT_NO_DEBUG defined, the printing
 * function does nothing.
 */
#include "utils/log_helper.h"

#include "common/clock.h"
#include "config/app_config.h"
#include "utils/console.h"

#include <QStringList>

namespace {

const QString kRule = QStringLiteral("──────────");

void printFramed(const QString& levelName, const QString& message, bool asWarning) {
#ifdef QT_NO_DEBUG
    Q_UNUSED(levelName)
    Q_UNUSED(message)
    Q_UNUSED(asWarning)
#else
    const QString text = LogHelper::framed(levelName, message);
    if (asWarning) {
        printToStandardError(text);
    } else {
        printToConsole(text);
    }
#endif
}

}  // namespace

// Without a value from the configuration this is false, so d and w stay silent.
bool LogHelper::isDebug() { return AppConfig::isDebug().value_or(false); }

void LogHelper::d(const QString& message) {
    if (isDebug()) printFramed(QStringLiteral("DEBUG"), message, false);
}

void LogHelper::w(const QString& message) {
    if (isDebug()) printFramed(QStringLiteral("WARNING"), message, true);
}

QString LogHelper::framed(const QString& levelName, const QString& message) {
    QStringList lines{QStringLiteral("┌") + kRule + QLatin1Char(' ') + levelName +
                      QLatin1Char(' ') +
                      Clock::instance().now().time().toString(QStringLiteral("HH:mm:ss.zzz"))};
    // An empty message still splits into one empty string, so its frame has one bar line without
    // text.
    for (const QString& line : message.split(QLatin1Char('\n')))
        lines << QStringLiteral("│ ") + line;
    lines << QStringLiteral("└") + kRule;
    return lines.join(QLatin1Char('\n'));
}
