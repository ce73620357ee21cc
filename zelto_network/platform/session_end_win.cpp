/*
 * Registers a shutdown block reason for a window while an object lives, and sorts event loop
 * messages by what they say of the session's end.
 */
#include "platform/session_end.h"

#include <windows.h>

namespace platform {

SessionEndBlock::SessionEndBlock(std::uintptr_t window, const std::u16string& reason)
    : _window(window) {
    const std::wstring text(reason.begin(), reason.end());
    // A zero window skips the call, leaving _held false, so the destructor removes only a reason
    // that was really registered.
    _held = window != 0 && ShutdownBlockReasonCreate(reinterpret_cast<HWND>(window), text.c_str());
}

SessionEndBlock::~SessionEndBlock() {
    if (_held) ShutdownBlockReasonDestroy(reinterpret_cast<HWND>(_window));
}

SessionEndMessage sessionEndMessageOf(const void* message) {
    const auto* msg = static_cast<const MSG*>(message);
    if (msg == nullptr || msg->message != WM_ENDSESSION) return SessionEndMessage::other;
    return msg->wParam ? SessionEndMessage::ending : SessionEndMessage::cancelled;
}

bool sessionEndFollowsQuery() { return true; }

}  // namespace platform
