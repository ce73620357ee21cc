#pragma once

// Readable values in GoogleTest failure messages: Qt strings as their UTF-8 text
// instead of raw bytes. Included into every test file by suite_qt_printers.

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}
