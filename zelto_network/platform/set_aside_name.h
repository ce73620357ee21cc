#pragma once

// The name an entry in a level's place is renamed to when the client sets it aside: the
// level's name, ".set-aside-" and a random part, so that no one can take every name it may
// get beforehand. Standard library only.

#include <string>

namespace platform {

// ".set-aside-" and 16 random hexadecimal digits, new at every call.
std::string setAsideSuffix();

}  // namespace platform
