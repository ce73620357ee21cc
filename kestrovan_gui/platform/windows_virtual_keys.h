#pragma once

// The Windows virtual key of a hot key's trigger, a Qt::Key value: every key the hot-key
// recorder can record. Named keys come from a fixed table; a character key comes from
// the keyboard layout (VkKeyScanW on Windows), so that punctuation is the key that
// types it on the user's layout; an operator of the numeric pad that the layout has on
// no other key is the pad's own key. A key recorded on the numeric pad carries Qt's
// keypad flag: its digits and operators are the pad's own keys, not the main block's.
// Standard C++ only: global_hotkey_win32.cpp and the tests on Linux both use it.

#include <array>
#include <functional>
#include <utility>

namespace kestrovan::platform {

// The virtual key that types `character` on the current layout, 0 when none does.
using LayoutKey = std::function<unsigned(char16_t character)>;

namespace detail {

// Qt::Key values (Qt's numbering) and the VK_ codes of winuser.h.
inline constexpr std::array<std::pair<int, unsigned>, 33> kNamedVirtualKeys{{
    {0x01000000, 0x1B},  // Escape
    {0x01000001, 0x09},  // Tab
    {0x01000002, 0x09},  // Backtab (Shift+Tab)
    {0x01000003, 0x08},  // Backspace
    {0x01000004, 0x0D},  // Return
    {0x01000005, 0x0D},  // Enter of the numeric pad
    {0x01000006, 0x2D},  // Insert
    {0x01000007, 0x2E},  // Delete
    {0x01000008, 0x13},  // Pause
    {0x01000009, 0x2C},  // Print
    {0x0100000B, 0x0C},  // Clear (5 of the numeric pad without Num Lock)
    {0x01000010, 0x24},  // Home
    {0x01000011, 0x23},  // End
    {0x01000012, 0x25},  // Left
    {0x01000013, 0x26},  // Up
    {0x01000014, 0x27},  // Right
    {0x01000015, 0x28},  // Down
    {0x01000016, 0x21},  // PageUp
    {0x01000017, 0x22},  // PageDown
    {0x01000024, 0x14},  // CapsLock
    {0x01000025, 0x90},  // NumLock
    {0x01000026, 0x91},  // ScrollLock
    {0x01000055, 0x5D},  // Menu (the application key)
    {0x01000070, 0xAE},  // VolumeDown
    {0x01000071, 0xAD},  // VolumeMute
    {0x01000072, 0xAF},  // VolumeUp
    {0x01000080, 0xB3},  // MediaPlay
    {0x01000081, 0xB2},  // MediaStop
    {0x01000082, 0xB1},  // MediaPrevious
    {0x01000083, 0xB0},  // MediaNext
    {0x01000085, 0xB3},  // MediaPause
    {0x01000086, 0xB3},  // MediaTogglePlayPause
    {0x20, 0x20},        // Space
}};

// The numeric pad's operators: *, +, -, . and /.
inline constexpr std::array<std::pair<char16_t, unsigned>, 5> kPadVirtualKeys{
    {{u'*', 0x6A}, {u'+', 0x6B}, {u'-', 0x6D}, {u'.', 0x6E}, {u'/', 0x6F}}};

inline constexpr int kQtKeypadModifier = 0x20000000;
inline constexpr unsigned kVirtualKeyNumpad0 = 0x60;

inline constexpr int kQtKeyF1 = 0x01000030;
inline constexpr int kQtKeyF24 = 0x01000047;
inline constexpr unsigned kVirtualKeyF1 = 0x70;

}  // namespace detail

// The virtual key of `qtKey`, or 0 when Windows has none for it.
inline unsigned windowsVirtualKey(int qtKey, const LayoutKey& layoutKey) {
    if (qtKey & detail::kQtKeypadModifier) {
        qtKey &= ~detail::kQtKeypadModifier;
        if (qtKey >= '0' && qtKey <= '9')
            return detail::kVirtualKeyNumpad0 + static_cast<unsigned>(qtKey - '0');
        for (const auto& [padCharacter, virtualKey] : detail::kPadVirtualKeys)
            if (padCharacter == qtKey) return virtualKey;
        // The pad's other keys (arrows, Home, Enter...) are those of the main block.
    }
    if ((qtKey >= '0' && qtKey <= '9') || (qtKey >= 'A' && qtKey <= 'Z'))
        return static_cast<unsigned>(qtKey);
    if (qtKey >= detail::kQtKeyF1 && qtKey <= detail::kQtKeyF24)
        return detail::kVirtualKeyF1 + static_cast<unsigned>(qtKey - detail::kQtKeyF1);
    for (const auto& [key, virtualKey] : detail::kNamedVirtualKeys)
        if (key == qtKey) return virtualKey;
    // Any other key below 0x01000000 is a character (Qt names a letter by its capital).
    if (qtKey <= 0x20 || qtKey > 0xFFFF) return 0;
    const auto character = static_cast<char16_t>(qtKey);
    if (const unsigned onLayout = layoutKey ? layoutKey(character) : 0; onLayout != 0)
        return onLayout;
    for (const auto& [padCharacter, virtualKey] : detail::kPadVirtualKeys)
        if (padCharacter == character) return virtualKey;
    return 0;
}

}  // namespace kestrovan::platform
