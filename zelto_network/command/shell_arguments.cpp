#include "command/shell_arguments.h"

#include <QRegularExpression>

namespace shell {

QString refusal(const QString& token) {
    static const QString syntax = QStringLiteral("%!\"^&|<>");
    for (QChar ch : token) {
        if (syntax.contains(ch) || ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
            return QStringLiteral("refused to pass \"") + token +
                   QStringLiteral("\" to the command interpreter: it holds the character '") +
                   (ch.unicode() < 0x20 ? QStringLiteral("\\x") + QString::number(ch.unicode(), 16)
                                        : QString(ch)) +
                   QStringLiteral("'");
        }
    }
    return {};
}

namespace {

bool needsQuotes(const QString& token) {
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z0-9_.:\\/*+@#$~-]+$)"));
    return !plain.match(token).hasMatch();
}

QString quoted(const QString& token) {
    if (!needsQuotes(token)) return token;
    // Backslashes right before the closing quote would escape it for the C runtime.
    int trailing = 0;
    while (trailing < token.size() && token[token.size() - 1 - trailing] == QLatin1Char('\\'))
        ++trailing;
    return QLatin1Char('"') + token + QString(trailing, QLatin1Char('\\')) + QLatin1Char('"');
}

}  // namespace

QString commandLine(const QStringList& tokens) {
    QStringList parts;
    parts.reserve(tokens.size());
    for (const QString& token : tokens) parts << quoted(token);
    return QLatin1Char('"') + parts.join(QLatin1Char(' ')) + QLatin1Char('"');
}

bool isValidVmName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,62}$)"));
    return pattern.match(name).hasMatch();
}

}  // namespace shell
