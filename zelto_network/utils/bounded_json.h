#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <string_view>

// The one way the node client decodes JSON that comes from outside (replies, files,
// process output). Decoding itself keeps its own stack, but copying, comparing, dumping
// and masking a value recurse once per level, so a text nested deeper than the bound is
// refused by a flat scan before the parser or any walk sees it.
namespace bounded_json {

// Far above any real reply or file, far below what a 1 MiB thread stack survives.
inline constexpr int kMaxDepth = 256;

// Whether no list or map in `text` opens more than kMaxDepth levels deep. Brackets in
// strings do not count; any text, JSON or not, can be measured.
bool withinDepth(std::string_view text);

// The refusal of a text nested too deeply.
QString tooDeepText();

// The decoded text: a failure when it is nested too deeply or is no JSON.
template <class Json = nlohmann::ordered_json>
Result<Json> parse(std::string_view text) {
    if (!withinDepth(text)) return fail(tooDeepText());
    try {
        return Json::parse(text);
    } catch (const std::exception&) {
        return currentExceptionFailure();
    }
}

template <class Json = nlohmann::ordered_json>
Result<Json> parse(const QByteArray& bytes) {
    return parse<Json>(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace bounded_json
