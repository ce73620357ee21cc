#pragma once

#include <optional>
#include <string>

namespace platform {

// The machine's device id as the platform reports it, untrimmed (on Windows the
// GUID in braces). None when the platform has none and none could be made.
std::optional<std::string> readDeviceId();

}  // namespace platform
