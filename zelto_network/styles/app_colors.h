#pragma once

#include <QColor>

// The node client's palette. The lime accent marks every primary action and busy sign.
namespace AppColors {

inline const QColor accent{0xDB, 0xFF, 0x00};
inline const QColor card{0x18, 0x18, 0x18};        // dialogs, overlay cards
inline const QColor panelFill{0x1E, 0x1E, 0x1E};   // the settings tabs' cards
inline const QColor toastFill{0x25, 0x25, 0x25};   // the toasts' usual fill
inline const QColor toastMuted{0x9D, 0x9D, 0x9C};  // the node controllers' warning toasts
inline const QColor hintGreen{0x4C, 0xAF, 0x50};   // explanations behind a "why" link
inline const QColor darkBackground{0x11, 0x11, 0x11};
inline const QColor defaultText{0x21, 0x21, 0x21};

// `color` with its opacity replaced by `opacity` (0 to 1).
inline QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace AppColors
