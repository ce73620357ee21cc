/*
 * Reads the bytes as UTF-8 through QString and hands back its UTF-16 units.
 */
#include "platform/console_code_page.h"

#include <QByteArray>
#include <QString>

namespace platform {

std::u16string decodeConsoleOutput(const std::string& bytes) {
    return QString::fromUtf8(QByteArray::fromStdString(bytes)).toStdU16String();
}

}  // namespace platform
