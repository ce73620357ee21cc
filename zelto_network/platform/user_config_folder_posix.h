#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The client's private folder in the user's configuration folder ($XDG_CONFIG_HOME
// or ~/.config), created with owner-only access; none when it cannot be made.
std::optional<std::filesystem::path> userConfigFolder();

// Writes `bytes` to `file` with owner-only access unless the file already exists;
// false when neither the file could be made nor one was there. Two processes racing
// here end up with the same file.
bool createOwnerOnlyFileOnce(const std::filesystem::path& file, const std::string& bytes);

// The whole content of `file`; none when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace platform
