#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

// What reaches the command interpreter. Programs are started directly with their argument
// list; only batch files need the interpreter (Windows runs every one of them through
// cmd.exe, which reads its command line as syntax). Their tokens are quoted so that the
// interpreter reads each one as literal text, whatever a path or a value read from outside
// holds.
namespace shell {

// Whether Windows runs `program` through the command interpreter: a ".bat" or ".cmd" file.
bool isBatchFile(const QString& program);

// The interpreter's program name.
QString interpreter();

// The words of the interpreter's command line that run `tokens` (a batch file and its
// arguments): "/d" (no AutoRun commands), "/v:off" (no delayed expansion, so '!' is
// literal), "/c" and the line itself. Each token stands in double quotes, inside which
// & ^ | < > ( ) , ; = and blanks are literal; one more pair, which "/c" strips, wraps
// the line. Fails for a token that quoting cannot make literal: one holding '%' (expanded
// even inside quotes), '"' (ends the quotes) or a control character (ends the line).
Result<QStringList> interpreterArguments(const QStringList& tokens);

// Why `name` (a VM name, read from outside) may not be handed to `program` as one argument,
// or an empty text when it may. Every name is passed exactly as it is; only what would
// change what the command does is refused: an empty name, a leading '-' (read as an
// option), a control character, and for a batch file whatever the interpreter still reads
// inside quotes (the rule of `interpreterArguments`).
QString nameArgumentRefusal(const QString& program, const QString& name);

// An instance name as the VM manager makes them: a letter first, then letters, digits and
// hyphens, a letter or digit last, 2 to 63 characters. Dots, blanks, quotes, "=" and the
// like would move a setting's key to another instance, or add words to a command line that
// a tool joins and parses again.
bool isVmInstanceName(const QString& name);

}  // namespace shell
