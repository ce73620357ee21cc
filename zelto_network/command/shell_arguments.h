#pragma once

#include <QString>
#include <QStringList>

// What may reach the command interpreter (`cmd /c`). Every token of a shell command is
// checked, so that no value read from outside (a path, a VM name) can add syntax.
namespace shell {

// Empty when `token` can be handed to the interpreter, else why not. Refused are the
// characters it expands or reads as syntax even inside quotes or that end a quote
// (% ! " ^ & | < >) and control characters.
QString refusal(const QString& token);

// The interpreter's command line after "/c": the tokens, each quoted as one argument
// when needed (backslashes before a closing quote doubled, as the C runtime reads
// them), the whole wrapped in one pair of quotes that the interpreter strips.
QString commandLine(const QStringList& tokens);

// A VM name as the VM manager makes them: a letter or digit, then letters, digits,
// dots, underscores and hyphens, at most 63 characters.
bool isValidVmName(const QString& name);

}  // namespace shell
