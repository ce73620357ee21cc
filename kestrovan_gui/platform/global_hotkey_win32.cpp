#include "platform/global_hotkey.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <map>

namespace kestrovan::platform {

namespace {

// The Qt::Key values this table reads (Qt's own numbering).
constexpr int kQtKeyF1 = 0x01000030;
constexpr int kQtKeyF24 = 0x01000047;
constexpr int kQtKeySpace = 0x20;

std::map<int, bool>& registered() {
    static std::map<int, bool> ids;
    return ids;
}

UINT virtualKeyOf(int qtKey) {
    if ((qtKey >= '0' && qtKey <= '9') || (qtKey >= 'A' && qtKey <= 'Z'))
        return static_cast<UINT>(qtKey);
    if (qtKey >= kQtKeyF1 && qtKey <= kQtKeyF24)
        return static_cast<UINT>(VK_F1 + (qtKey - kQtKeyF1));
    if (qtKey == kQtKeySpace) return VK_SPACE;
    return 0;
}

}  // namespace

std::string grabHotkey(const HotkeyDisplay&, int id, const HotkeyChord& chord) {
    const UINT key = virtualKeyOf(chord.qtKey);
    if (key == 0) return "the key cannot be a global hot key";
    UINT modifiers = MOD_NOREPEAT;
    if (chord.alt) modifiers |= MOD_ALT;
    if (chord.control) modifiers |= MOD_CONTROL;
    if (chord.meta) modifiers |= MOD_WIN;
    if (chord.shift) modifiers |= MOD_SHIFT;
    if (registered().count(id) != 0) UnregisterHotKey(nullptr, id);
    registered().erase(id);
    if (!RegisterHotKey(nullptr, id, modifiers, key))
        return "the key combination is taken by another program (error " +
               std::to_string(GetLastError()) + ")";
    registered()[id] = true;
    return {};
}

void releaseHotkey(const HotkeyDisplay&, int id) {
    if (registered().erase(id) != 0) UnregisterHotKey(nullptr, id);
}

void releaseAllHotkeys(const HotkeyDisplay&) {
    for (const auto& entry : registered()) UnregisterHotKey(nullptr, entry.first);
    registered().clear();
}

int hotkeyPressed(const HotkeyDisplay&, void* message) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg == nullptr || msg->message != WM_HOTKEY) return -1;
    const int id = static_cast<int>(msg->wParam);
    return registered().count(id) != 0 ? id : -1;
}

}  // namespace kestrovan::platform
