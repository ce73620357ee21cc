// The storage node library's replies: the bytes it hands back and the envelope read from
// them. Any bytes: no crash; what reaches a caller is always text, and bytes that are no
// UTF-8 become the library's own failure shape, which reads as a failure. A state reply
// that reads as a state carried both flags.
#include "fuzz_check.h"

#include "services/storage_library_bindings.h"
#include "services/storage_reply.h"
#include "utils/bounded_json.h"

#include <QByteArray>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The library's reply ends at its first 0 byte.
    const auto* end = std::find(data, data + size, std::uint8_t{0});
    const QByteArray reply(reinterpret_cast<const char*>(data), end - data);
    const QString text = StorageLibraryBindings::replyText(reply);
    const Result<storage_reply::Json> decoded = storage_reply::decodeObject(text);
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().message.isEmpty());
        return 0;
    }
    if (text.toUtf8() != reply) {
        // Replaced by the failure reply: never a success.
        FUZZ_CHECK(!storage_reply::isOk(*decoded));
        return 0;
    }
    const Result<storage_reply::DaemonState> state = storage_reply::stateOf(*decoded);
    if (state) {
        const auto inner = bounded_json::parse(decoded->at("data").get<std::string>());
        FUZZ_CHECK(inner && inner->at("running").is_boolean() && inner->at("online").is_boolean());
    }
    return 0;
}
