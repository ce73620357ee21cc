#include "platform/global_hotkey.h"
#include "platform/windows_virtual_keys.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <functional>
#include <map>

namespace kestrovan::platform {

namespace {

std::map<int, bool>& registered() {
    static std::map<int, bool> ids;
    return ids;
}

std::function<void(int)>& receiver() {
    static std::function<void(int)> call;
    return call;
}

// The window procedure runs in every message loop of the thread, the native modal ones
// included (moving or sizing a window, the folder picker), which drop a WM_HOTKEY posted
// to the thread itself.
LRESULT CALLBACK hotkeyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_HOTKEY) return DefWindowProcW(window, message, wParam, lParam);
    const int id = static_cast<int>(wParam);
    if (registered().count(id) != 0 && receiver()) receiver()(id);
    return 0;
}

// A message-only window of the hot keys' own: never shown, no taskbar entry, not reached
// by broadcasts; made on the thread that registers the hot keys (the GUI thread).
HWND hotkeyWindow() {
    static const HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = hotkeyWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KestrovanGlobalHotkey";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, windowClass.hInstance, nullptr);
    }();
    return window;
}

// The trigger's key on the keyboard layout in use now.
UINT virtualKeyOf(int qtKey) {
    return windowsVirtualKey(qtKey, [](char16_t character) -> unsigned {
        const SHORT scanned = VkKeyScanW(static_cast<WCHAR>(character));
        return scanned == -1 ? 0U : static_cast<unsigned>(scanned & 0xFF);
    });
}

}  // namespace

bool canGrabHotkeys(const HotkeyDisplay&) { return true; }

std::string grabHotkey(const HotkeyDisplay&, int id, const HotkeyChord& chord) {
    const UINT key = virtualKeyOf(chord.qtKey);
    if (key == 0) return "the key cannot be a global hot key";
    UINT modifiers = MOD_NOREPEAT;
    if (chord.alt) modifiers |= MOD_ALT;
    if (chord.control) modifiers |= MOD_CONTROL;
    if (chord.meta) modifiers |= MOD_WIN;
    if (chord.shift) modifiers |= MOD_SHIFT;
    const HWND window = hotkeyWindow();
    if (window == nullptr)
        return "no window for the hot key (error " + std::to_string(GetLastError()) + ")";
    if (registered().count(id) != 0) UnregisterHotKey(window, id);
    registered().erase(id);
    if (!RegisterHotKey(window, id, modifiers, key))
        return "the key combination is taken by another program (error " +
               std::to_string(GetLastError()) + ")";
    registered()[id] = true;
    return {};
}

void releaseHotkey(const HotkeyDisplay&, int id) {
    if (registered().erase(id) != 0) UnregisterHotKey(hotkeyWindow(), id);
}

void releaseAllHotkeys(const HotkeyDisplay&) {
    for (const auto& entry : registered()) UnregisterHotKey(hotkeyWindow(), entry.first);
    registered().clear();
}

void setHotkeyReceiver(std::function<void(int id)> call) { receiver() = std::move(call); }

int hotkeyPressed(const HotkeyDisplay&, void* message) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg == nullptr || msg->message != WM_HOTKEY || msg->hwnd != hotkeyWindow()) return -1;
    const int id = static_cast<int>(msg->wParam);
    return registered().count(id) != 0 ? id : -1;
}

}  // namespace kestrovan::platform
