/*
 * Reports failure for every address, without trying to open it.
 */
#include "platform/unelevated_open.h"

namespace platform {

bool openUnelevated(const std::u16string&) { return false; }

}  // namespace platform
