#pragma once

// Platform seam of the global hot key: one system-wide key combination per id,
// registered with the desktop, and the test whether a native message is its press.
// Standard C++ only, so that the Win32 twin builds without Qt.
// global_hotkey_win32.cpp: RegisterHotKey on a message-only window of its own (WM_HOTKEY,
// without repeats), so that native modal loops keep the presses; global_hotkey_posix.cpp:
// a key grab on the X11 root window (through xcb), with the lock modifiers ignored and
// auto-repeat presses left out.

#include <cstdint>
#include <functional>
#include <string>

namespace kestrovan::platform {

struct HotkeyChord {
    int qtKey = 0;  // a Qt::Key value
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The desktop connection hot keys go through: the xcb connection on X11 (null when
// the GUI runs without an X display); unused on Windows.
struct HotkeyDisplay {
    void* connection = nullptr;
};

// Whether the desktop can take hot keys at all: false without an X display (the
// offscreen platform); always true on Windows.
bool canGrabHotkeys(const HotkeyDisplay& display);
// Registers `chord` under `id` (replacing an earlier one of that id). An empty text on
// success, else why not.
std::string grabHotkey(const HotkeyDisplay& display, int id, const HotkeyChord& chord);
void releaseHotkey(const HotkeyDisplay& display, int id);
// Drops every hot key this process registered.
void releaseAllHotkeys(const HotkeyDisplay& display);
// Windows: a press that reaches the hot keys' window outside the application's own event
// loop (in a native modal loop: a window being moved, the folder picker) calls `receiver`
// with its id. POSIX: every press comes as a native event (hotkeyPressed); unused.
void setHotkeyReceiver(std::function<void(int id)> receiver);
// The id of the hot key that the native message presses (a MSG* on Windows, an
// xcb_generic_event_t* on X11), or -1; a held-down key's repeats give -1.
int hotkeyPressed(const HotkeyDisplay& display, void* message);

}  // namespace kestrovan::platform
