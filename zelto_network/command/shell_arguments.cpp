/*
 * Builds the argument list that hands a batch file to the command interpreter, and checks names
 * before they become arguments. Both paths share one test for characters that quoting cannot
 * neutralise, so a batch file's name argument is refused by the same rule that would later fail
 * its command line. Refusals travel as readable text, with empty meaning accepted.
 */
#include "command/shell_arguments.h"

#include <QRegularExpression>

namespace shell {

namespace {

bool isControl(char16_t code) { return code < 0x20 || code == 0x7f; }

// Control characters are written as hex so the message stays on one line: a line feed shows as
// \xa.
QString shownCharacter(QChar ch) {
    return isControl(ch.unicode()) ? QStringLiteral("\\x") + QString::number(ch.unicode(), 16)
                                   : QString(ch);
}

// Why quoting cannot make `token` literal, or empty when it can.
QString unquotable(const QString& token) {
    for (QChar ch : token) {
        const char16_t code = ch.unicode();
        if (code == u'%' || code == u'"' || isControl(code)) {
            return QStringLiteral("refused to pass \"") + token +
                   QStringLiteral("\" to the command interpreter: it holds the character '") +
                   shownCharacter(ch) + QStringLiteral("'");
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
        // One bad token fails the whole call, so a partly quoted line is never returned.
        if (!why.isEmpty()) return fail(why);
        quoted << QLatin1Char('"') + token + QLatin1Char('"');
    }
    // The tokens C:\a b\run.bat and x&y give ""C:\a b\run.bat" "x&y"", where the outer pair is the
    // one that gets stripped.
    const QString line = QLatin1Char('"') + quoted.join(QLatin1Char(' ')) + QLatin1Char('"');
    return QStringList{QStringLiteral("/d"), QStringLiteral("/v:off"), QStringLiteral("/c"), line};
}

QString nameArgumentRefusal(const QString& program, const QString& name) {
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    if (name.startsWith(QLatin1Char('-')))
        return QStringLiteral("the name \"") + name +
               QStringLiteral("\" begins with '-' and would be read as an option");
    for (QChar ch : name) {
        if (isControl(ch.unicode()))
            return QStringLiteral("the name \"") + name +
                   QStringLiteral("\" holds the control character '") + shownCharacter(ch) +
                   QStringLiteral("'");
    }
    // A program started directly may receive '%' or '"' in a name; only batch files add that
    // restriction.
    return isBatchFile(program) ? unquotable(name) : QString();
}

bool isVmInstanceName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[A-Za-z][A-Za-z0-9-]{0,61}[A-Za-z0-9]$)"));
    return pattern.match(name).hasMatch();
}

}  // namespace shell
