/*
 * Turns raw command output into QString, either refusing malformed input or substituting for it.
 */
#include "command/text_decoding.h"

#include "platform/console_code_page.h"

#include <QStringDecoder>
#include <QStringList>

#include <string>

namespace decoding {

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error too; a stateful decoder would wait
    // for the rest.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString lenientUtf8(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

QString consoleCodePage(const QByteArray& bytes) {
    const std::u16string text = platform::decodeConsoleOutput(
        std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    return QString::fromStdU16String(text);
}

}  // namespace decoding
