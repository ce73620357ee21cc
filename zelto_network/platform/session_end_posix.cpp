#include "platform/session_end.h"

namespace platform {

SessionEndBlock::SessionEndBlock(std::uintptr_t window, const std::u16string&) : _window(window) {}

// Nothing was held for the window.
SessionEndBlock::~SessionEndBlock() { static_cast<void>(_window); }

SessionEndMessage sessionEndMessageOf(const void*) { return SessionEndMessage::other; }

bool sessionEndFollowsQuery() { return false; }

}  // namespace platform
