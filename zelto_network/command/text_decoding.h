#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The decoders that the callers of external commands name for their output.
namespace decoding {

// UTF-8 that must be valid; absent when a byte sequence is malformed.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// UTF-8 with every malformed sequence replaced by U+FFFD: decoding always produces a
// text (the agent jobs' "safe" decoding, whose hexadecimal fallback is never needed).
QString lenientUtf8(const QByteArray& bytes);

// What console tools print (tasklist, reg, shutdown, xcopy, the install folder's batch
// scripts): on Windows in the console's output code page, the OEM code page for a
// program without a console such as this one (neither ANSI nor UTF-8); here UTF-8, with
// malformed sequences replaced by U+FFFD. Never fails: a Chinese Windows prints its
// column headers in code page 936.
QString consoleCodePage(const QByteArray& bytes);

}  // namespace decoding
