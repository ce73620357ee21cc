#include "platform/machine_path.h"

namespace platform {

std::u16string appendedPathList(const std::u16string& stored, const std::u16string& folder) {
    if (stored.empty()) return folder;
    if (stored.back() == u';') return stored + folder;
    return stored + u';' + folder;
}

}  // namespace platform
