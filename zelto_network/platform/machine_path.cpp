/*
 * Compares the folder with each ';'-separated entry before building the extended list.
 */
#include "platform/machine_path.h"

#include <algorithm>

namespace platform {

std::optional<std::u16string> appendedPathList(const std::u16string& stored,
                                               const std::u16string& folder) {
    // For "A;B" the starts are 0 and 2; the next, 4, exceeds the size 3 and ends the loop.
    for (std::u16string::size_type start = 0; start <= stored.size();) {
        const std::u16string::size_type end = std::min(stored.find(u';', start), stored.size());
        if (stored.compare(start, end - start, folder) == 0) return std::nullopt;
        start = end + 1;
    }
    if (stored.empty()) return folder;
    if (stored.back() == u';') return stored + folder;
    return stored + u';' + folder;
}

}  // namespace platform
