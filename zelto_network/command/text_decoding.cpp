#include "command/text_decoding.h"

#include "platform/console_code_page.h"

#include <QStringDecoder>
#include <QStringList>

#include <exception>
#include <string>

namespace decoding {

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString lenientUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

QString hexText(const QByteArray& bytes) {
    QStringList parts;
    parts.reserve(bytes.size());
    for (char byte : bytes) parts << QString::number(static_cast<unsigned char>(byte), 16);
    return QStringLiteral("HEX:") + parts.join(QLatin1Char(' '));
}

QString safeDecode(const QByteArray& bytes) {
    try {
        return lenientUtf8(bytes);
    } catch (const std::exception&) {
        return hexText(bytes);
    }
}

QString consoleCodePage(const QByteArray& bytes) {
    const std::u16string text = platform::decodeConsoleOutput(
        std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    return QString::fromStdU16String(text);
}

}  // namespace decoding
