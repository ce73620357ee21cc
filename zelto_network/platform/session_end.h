#pragma once

// Holding back the end of the user's session (logoff, shutdown, restart) while the program
// finishes. Standard library only, so that the Windows implementation compiles with
// nothing but the Win32 headers.

#include <cstdint>
#include <string>

namespace platform {

// While an object lives, Windows shows `reason` for `window` (a top-level window of this
// thread, an HWND) on its "apps are preventing shutdown" screen and waits, instead of
// ending the process as soon as the session's end has been answered. POSIX: the desktop
// session waits for the program's own end; nothing is held.
class SessionEndBlock {
public:
    SessionEndBlock(std::uintptr_t window, const std::u16string& reason);
    ~SessionEndBlock();
    SessionEndBlock(const SessionEndBlock&) = delete;
    SessionEndBlock& operator=(const SessionEndBlock&) = delete;

    // Whether Windows took the block.
    bool held() const { return _held; }

private:
    std::uintptr_t _window;
    bool _held = false;
};

// What a message of the platform's event loop says of the session's end. Windows asks first
// (WM_QUERYENDSESSION, which is to be answered at once) and then says whether the session
// ends: WM_ENDSESSION with wParam TRUE is `ending` (a logoff, a shutdown, or the Restart
// Manager closing the program, ENDSESSION_CLOSEAPP), with FALSE `cancelled` (another program
// refused, or the user cancelled). `message` is a MSG*. POSIX: the desktops only ask, and
// nothing follows: `other`.
enum class SessionEndMessage { other, ending, cancelled };
SessionEndMessage sessionEndMessageOf(const void* message);

// Whether the session's end follows its query as a message of its own (Windows); where it
// does not, the query is the last word before the end.
bool sessionEndFollowsQuery();

}  // namespace platform
