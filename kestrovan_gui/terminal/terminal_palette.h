#pragma once

// The terminal's colours (32-bit ARGB): background, default text, cursor, selection and
// the 16 ANSI colours, normal then bright.

#include <QRgb>

#include <array>

namespace kestrovan::terminal_palette {

inline constexpr QRgb kBackground = 0xFF380C2A;
inline constexpr QRgb kForeground = 0xFFFFFFFF;
inline constexpr QRgb kCursor = 0xFFE5E5E5;
inline constexpr QRgb kSelection = 0x80E5E5E5;

inline constexpr std::array<QRgb, 16> kAnsi = {
    0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510, 0xFF2472C8, 0xFFBC3FBC, 0xFF11A8CD, 0xFFE5E5E5,
    0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543, 0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFFFFFFF,
};

}  // namespace kestrovan::terminal_palette
