#pragma once

#include "http_wire.h"

#include <nlohmann/json.hpp>

#include <optional>

// The realistic answers of the stand-in, by path: API envelopes and IP echoes.
namespace fake_api_routes {

struct Answer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// The answer of an API or echo path; nothing for a path the maker's servers do not have.
std::optional<Answer> answerFor(const http_wire::Request& request);

// The address the echo services report.
inline constexpr const char* kEchoIp = "203.0.113.7";

}  // namespace fake_api_routes
