/*
 * Draws a checkable button as a sliding switch with its text beside it. QAbstractButton handles
 * clicks and the checked state; painting reads that state, and `switchRect` places the track at
 * either end.
 */
#include "controls/switch_button.h"

#include "shell/theme.h"

#include <QPainter>

namespace kestrovan {

namespace {
constexpr int kLabelGap = 8;
}  // namespace

SwitchButton::SwitchButton(const QString& label, double size, bool trailingSwitch, QWidget* parent)
    : QAbstractButton(parent), m_size(size), m_trailing(trailingSwitch) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    QFont labelFont = font();
    labelFont.setPixelSize(16);
    setFont(labelFont);
}

// For size 20 and a text 100 wide: 34 for the track, 8 for the gap, 100 and 2 spare give 144.
QSize SwitchButton::sizeHint() const {
    return {int(m_size * 1.7) + kLabelGap + fontMetrics().horizontalAdvance(text()) + 2,
            std::max(int(m_size), fontMetrics().height())};
}

QRectF SwitchButton::switchRect() const {
    const double width = m_size * 1.7;
    const double left = m_trailing ? this->width() - width : 0;
    return {left, (height() - m_size) / 2.0, width, m_size};
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = switchRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? kThemeGreen : QColor(0xB0, 0xB0, 0xB0));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 from the track's edge: at size 20 it is 16 wide, and its left side goes
    // from 2 to 16 along a track 34 wide.
    const double knob = track.height() - 4;
    const double knobLeft = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobLeft, track.top() + 2, knob, knob));
    painter.setPen(isEnabled() ? Qt::black : Qt::gray);
    // The label takes the width that the track and the gap leave, on the side away from the
    // switch.
    const QRectF label = m_trailing ? QRectF(0, 0, track.left() - kLabelGap, height())
                                    : QRectF(track.right() + kLabelGap, 0,
                                             width() - track.right() - kLabelGap, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace kestrovan
