#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The decoders that the callers of external commands name for their output.
namespace decoding {

// UTF-8 that must be valid; absent when a byte sequence is malformed.
std::optional<QString> strictUtf8(const QByteArray& bytes);

// UTF-8 with every malformed sequence replaced by U+FFFD.
QString lenientUtf8(const QByteArray& bytes);

// "HEX:" and the bytes as lower-case hexadecimal numbers without leading zeros,
// separated by single blanks ("HEX:a ff").
QString hexText(const QByteArray& bytes);

// Lenient UTF-8; the hexadecimal form when decoding cannot produce a text at all.
QString safeDecode(const QByteArray& bytes);

// The system's default (ANSI) code page; the locale's encoding on POSIX.
QString systemCodePage(const QByteArray& bytes);

// The console's output code page, in which command-line tools print on Windows;
// the locale's encoding on POSIX.
QString consoleCodePage(const QByteArray& bytes);

}  // namespace decoding
