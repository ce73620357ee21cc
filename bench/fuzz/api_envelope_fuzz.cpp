// The API's reply envelope and the model readers over its data. Any body: no crash, no
// exception; success only when the server said 0; every reader answers a record or a
// failure, and a record that writes itself back reads back the same.
#include "fuzz_check.h"

#include "models/account_models.h"
#include "models/app_update_data.h"
#include "models/feedback_models.h"
#include "models/node_models.h"
#include "models/notice_models.h"
#include "network/api_response.h"
#include "utils/bounded_json.h"

#include <QByteArray>

namespace {

using Json = json_reader::Json;

// A server code of 0 under "code", or under "ErrCode" when "code" is absent or null.
bool serverSaidSuccess(const QByteArray& body) {
    const Result<Json> decoded = bounded_json::parse(body);
    if (!decoded || !decoded->is_object()) return false;
    auto code = decoded->find("code");
    if (code == decoded->end() || code->is_null()) code = decoded->find("ErrCode");
    return code != decoded->end() && code->is_number_integer() && code->get<qint64>() == 0;
}

template <class Model>
void read(const Json& value) {
    const Result<Model> model = Model::fromJson(value);
    if constexpr (requires(const Model& m) { m.toJson(); }) {
        if (model) {
            const Result<Model> again = Model::fromJson(model->toJson());
            FUZZ_CHECK(again.has_value());
            FUZZ_CHECK(again->toJson() == model->toJson());
        }
    }
}

void readAll(const Json& value) {
    read<UserData>(value);
    read<CheckInfo>(value);
    read<IpInfo>(value);
    read<urlConfig>(value);
    read<AppUpdateData>(value);
    read<FeedbackItem>(value);
    read<FeedbackData>(value);
    read<BandwidthRecord>(value);
    read<BandwidthData>(value);
    read<NodeIncomeDetail>(value);
    read<NodeIncomeData>(value);
    read<NodeData>(value);
    read<NodeInfo>(value);
    read<NoticeBean>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ApiResponse response = ApiResponse::fromResponse(ResponseParser::parse(body));
    FUZZ_CHECK(response.ok() == serverSaidSuccess(body));
    FUZZ_CHECK(response.msg.size() <= body.size() + 256);
    FUZZ_CHECK(!response.data.is_null());
    (void)response.toString();

    readAll(response.data);
    if (const Result<Json> decoded = bounded_json::parse(body)) readAll(*decoded);
    return 0;
}
