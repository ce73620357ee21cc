#include "services/storage_library_bindings.h"

#include <QByteArray>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

}  // namespace

StorageLibraryBindings::StorageLibraryBindings(std::filesystem::path libraryPath)
    : _path(std::move(libraryPath)) {}

// The library is never unloaded: its own threads may still run at the end of the process,
// and unloading a DLL under them crashes the process on Windows.
StorageLibraryBindings::~StorageLibraryBindings() = default;

QString StorageLibraryBindings::failureReply(int code, const QString& message) {
    const nlohmann::ordered_json reply = {{"code", code}, {"msg", message.toStdString()}};
    return QString::fromStdString(
        reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString StorageLibraryBindings::bind() {
    std::string error;
    if (!_library) {
        _library = platform::openLibrary(_path, error);
        if (!_library) {
            return failureReply(kLibraryUnavailable,
                                QStringLiteral("cannot open the storage node library ") +
                                    pathText(_path) + QStringLiteral(": ") +
                                    QString::fromStdString(error));
        }
    }
    const auto resolve = [this, &error](const char* name, auto& slot) -> QString {
        if (slot) return {};
        void* address = platform::findExport(_library, name, error);
        if (!address) {
            return failureReply(kFunctionMissing,
                                QStringLiteral("the storage node library has no function ") +
                                    QLatin1String(name) + QStringLiteral(": ") +
                                    QString::fromStdString(error));
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
        return {};
    };
    // Both before the first call: a reply that cannot be given back must not be taken.
    if (QString failure = resolve("JSONCall", _jsonCall); !failure.isEmpty()) return failure;
    return resolve("FreeCString", _freeCString);
}

QString StorageLibraryBindings::invoke(const QString& request) {
    if (QString failure = bind(); !failure.isEmpty()) return failure;

    const QByteArray utf8 = request.toUtf8();
    char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(utf8.size()) + 1));
    if (!buffer) return failureReply(kInvalidRequest, QStringLiteral("no memory for the request"));
    std::memcpy(buffer, utf8.constData(), static_cast<size_t>(utf8.size()));
    buffer[utf8.size()] = '\0';

    char* reply = _jsonCall(buffer);
    std::free(buffer);
    if (!reply)
        return failureReply(kInvalidReply,
                            QStringLiteral("the storage node library returned no reply"));

    const QByteArray bytes(reply);  // up to the first 0 byte
    _freeCString(reply);
    return replyText(bytes);
}

QString StorageLibraryBindings::replyText(QByteArrayView bytes) {
    // Strict: a byte-order mark is kept as a character, a broken sequence is an error, and
    // so is a sequence cut off by the reply's end (stateless: nothing waits for more bytes).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return failureReply(kInvalidReply,
                            QStringLiteral("the storage node library's reply is not valid UTF-8"));
    }
    return text;
}
