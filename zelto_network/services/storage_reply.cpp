/*
 * Unpacks a library reply in two layers, because the outer object carries its payload as JSON
 * text: decodeObject opens the envelope, and dataOf puts the inner text through the same decoder
 * for stateOf to read. Each field's kind is checked before it is read, so a wrong kind becomes an
 * empty optional or a failure with a reason.
 */
#include "services/storage_reply.h"

#include "utils/bounded_json.h"
#include "utils/string_extension.h"

namespace storage_reply {

Result<Json> decodeObject(const QString& text) {
    Result<Json> decoded = bounded_json::parse(text.toUtf8());
    if (!decoded) return fail(QStringLiteral("the reply is no JSON: ") + decoded.error().message);
    // Valid JSON such as `[1]` or `5` parses but stops here, so the lookups by key below get an
    // object.
    if (!decoded->is_object())
        return fail(QStringLiteral("the reply is not a JSON object: ") + text.left(200));
    return decoded;
}

std::optional<qint64> codeOf(const Json& reply) {
    const auto code = reply.find("code");
    if (code == reply.end() || !code->is_number_integer()) return std::nullopt;
    return code->get<qint64>();
}

// An absent or non-integer code gives an empty optional, which is unequal to 0, so such a reply is
// not ok.
bool isOk(const Json& reply) { return codeOf(reply) == 0; }

Result<std::optional<QString>> messageOf(const Json& reply) {
    const auto msg = reply.find("msg");
    if (msg == reply.end() || msg->is_null()) return std::optional<QString>();
    if (!msg->is_string()) return fail(QStringLiteral("the reply's msg is no text"));
    return std::optional<QString>(QString::fromStdString(msg->get<std::string>()));
}

Result<Json> dataOf(const Json& reply) {
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_string())
        return fail(QStringLiteral("the reply has no data text"));
    return decodeObject(QString::fromStdString(data->get<std::string>()));
}

Result<DaemonState> stateOf(const Json& reply) {
    Result<Json> state = dataOf(reply);
    if (!state) return fail(QStringLiteral("the state data: ") + state.error().message);
    const auto running = state->find("running");
    const auto online = state->find("online");
    // Both flags must be present as booleans; one alone fails the whole state.
    if (running == state->end() || !running->is_boolean() || online == state->end() ||
        !online->is_boolean()) {
        return fail(QStringLiteral("the state lacks the flags running and online: ") +
                    jsonText(*state));
    }
    DaemonState result{running->get<bool>(), online->get<bool>(), std::nullopt};
    if (const auto errMsg = state->find("errMsg"); errMsg != state->end() && !errMsg->is_null()) {
        if (!errMsg->is_string()) return fail(QStringLiteral("the state's errMsg is not a text"));
        result.errMsg = QString::fromStdString(errMsg->get<std::string>());
    }
    return result;
}

}  // namespace storage_reply
