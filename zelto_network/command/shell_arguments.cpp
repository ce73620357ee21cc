#include "command/shell_arguments.h"

#include <QRegularExpression>

namespace shell {

namespace {

// Why quoting cannot make `token` literal, or empty when it can.
QString unquotable(const QString& token) {
    for (QChar ch : token) {
        const char16_t code = ch.unicode();
        if (code == u'%' || code == u'"' || code < 0x20 || code == 0x7f) {
            const QString shown = code < 0x20 || code == 0x7f
                                      ? QStringLiteral("\\x") + QString::number(code, 16)
                                      : QString(ch);
            return QStringLiteral("refused to pass \"") + token +
                   QStringLiteral("\" to the command interpreter: it holds the character '") +
                   shown + QStringLiteral("'");
        }
    }
    return {};
}

}  // namespace

bool isBatchFile(const QString& program) {
    return program.endsWith(QLatin1String(".bat"), Qt::CaseInsensitive) ||
           program.endsWith(QLatin1String(".cmd"), Qt::CaseInsensitive);
}

QString interpreter() { return QStringLiteral("cmd.exe"); }

Result<QStringList> interpreterArguments(const QStringList& tokens) {
    QStringList quoted;
    quoted.reserve(tokens.size());
    for (const QString& token : tokens) {
        const QString why = unquotable(token);
        if (!why.isEmpty()) return fail(why);
        quoted << QLatin1Char('"') + token + QLatin1Char('"');
    }
    const QString line = QLatin1Char('"') + quoted.join(QLatin1Char(' ')) + QLatin1Char('"');
    return QStringList{QStringLiteral("/d"), QStringLiteral("/v:off"), QStringLiteral("/c"), line};
}

bool isValidVmName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,62}$)"));
    return pattern.match(name).hasMatch();
}

}  // namespace shell
