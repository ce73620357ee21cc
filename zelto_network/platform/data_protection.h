#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Seals bytes so that only the current user on this machine can open them again.
// Windows: the Data Protection API; POSIX: AES-256-GCM under a per-user key file.
// None when the platform refuses.
std::optional<std::string> protectForUser(std::string_view plain);

// Opens what `protectForUser` sealed; none when the blob is damaged, was sealed for
// another user or the key is gone.
std::optional<std::string> unprotectForUser(std::string_view sealed);

}  // namespace platform
