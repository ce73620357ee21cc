#include "platform/console_code_page.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace platform {

std::u16string decodeConsoleOutput(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::System);
    const QString text = decoder.decode(QByteArray::fromStdString(bytes));
    return text.toStdU16String();
}

}  // namespace platform
