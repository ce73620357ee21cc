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

}  // namespace platform
