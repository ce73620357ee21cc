#pragma once

#include "common/result.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The storage node library's reply envelope: a JSON object with "code" (0 when the
// library did what was asked), "msg", and "data", which for a state reply is JSON text
// again.
namespace storage_reply {

using Json = nlohmann::ordered_json;

// The reply as a JSON object; a failure, with the reason, for anything else.
Result<Json> decodeObject(const QString& text);

// "code" when it is an integer; none when absent or of another kind.
std::optional<qint64> codeOf(const Json& reply);

// "code" 0: the library did what was asked.
bool isOk(const Json& reply);

// "msg": none when absent or null; a failure when it is anything but a text.
Result<std::optional<QString>> messageOf(const Json& reply);

// "data" decoded: the JSON object its text holds; a failure when there is no data text or
// the text is no JSON object.
Result<Json> dataOf(const Json& reply);

// The daemon's state in a good "state" reply.
struct DaemonState {
    bool running = false;
    bool online = false;
    std::optional<QString> errMsg;  // absent in the reply
};
Result<DaemonState> stateOf(const Json& reply);

}  // namespace storage_reply
