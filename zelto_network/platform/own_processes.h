#pragma once

// The processes the client started, and what those started in turn, form one group, so that
// what the client ends by image name is only its own: never another account's process of the
// same name (the elevated client could end those too), nor one the user started apart.
// Windows: a job object the client enters at start, which every process started after it
// joins, whoever of the group starts it. POSIX: a variable of the environment, which every
// process started after it inherits. Standard library only, so that the Windows
// implementation compiles with nothing but the Win32 headers.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Makes this process the head of a new group; once, before it starts anything. Empty, or
// why it failed (then no process counts as the client's and nothing is ended by name).
std::string enterOwnProcessGroup();

// The ids of the group's processes (this one included) whose image name is `imageName`,
// compared without letter case.
std::vector<std::uint32_t> ownProcessIds(const std::u16string& imageName);

}  // namespace platform
