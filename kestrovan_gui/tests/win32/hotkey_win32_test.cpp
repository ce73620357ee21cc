// The Win32 global hot key, run as a Windows console program (under Wine on the build
// machine). Standard library only: the cross build has no test framework.

#include "platform/global_hotkey.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

void key(WORD virtualKey, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

}  // namespace

int main() {
    using namespace kestrovan::platform;
    int pressed = -1;
    setHotkeyReceiver([&pressed](int id) { pressed = id; });
    const HotkeyDisplay display;
    check(grabHotkey(display, 5, {'K', true, false, true, false}).empty(),
          "Ctrl+Alt+K is registered");

    key(VK_CONTROL, false);
    key(VK_MENU, false);
    key('K', false);
    key('K', true);
    key(VK_MENU, true);
    key(VK_CONTROL, true);

    // A loop of its own, as a native modal loop (a window being moved, the folder picker)
    // runs one: messages are dispatched to their windows, nobody looks at thread messages.
    // Generous: under Wine the press goes through the X server, which a loaded machine
    // answers late.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (pressed < 0 && GetTickCount64() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    check(pressed == 5, "a press reaches its receiver in a message loop that is not Qt's");

    // The system refuses a combination that is registered already (here by this process
    // under another id, as another program would hold it): the reason is the text the
    // shell's card shows after "Failed to set hotkey: ".
    const std::string refused = grabHotkey(display, 6, {'K', true, false, true, false});
    std::printf("     refused: %s\n", refused.c_str());
    check(refused.rfind("the key combination is taken by another program (error ", 0) == 0,
          "a combination that is taken is refused, saying so");
    releaseHotkey(display, 5);
    check(grabHotkey(display, 6, {'K', true, false, true, false}).empty(),
          "once let go, the combination is registered");

    releaseAllHotkeys(display);
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
