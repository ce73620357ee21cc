/*
 * Shows an instance's state as a small painted icon with its text. setStatus stores the state and
 * asks for a repaint; the static paint then draws from its arguments alone, using paintIcon for
 * the symbol. While launching, a timer advances m_spin, which paintEvent passes on as the turn of
 * the circle. The timer depends on both state and visibility, so each change of either goes
 * through updateSpin.
 */
#include "views/vm_status_icon.h"

#include "extensions.h"
#include "views/usage_format.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <cmath>

namespace kestrovan {

namespace {

constexpr int kIconBox = 15;
constexpr int kIconTextGap = 6;
const QColor kRunningGreen{0x0C, 0x84, 0x20};
const QColor kHintGrey{0x75, 0x75, 0x75};

void paintIcon(QPainter& painter, const QRectF& box, InstanceStatus_Status status, bool launching,
               double spin) {
    const QPointF centre = box.center();
    painter.setRenderHint(QPainter::Antialiasing);
    auto dot = [&](const QColor& colour, double diameter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    };
    // Launching is tested first and hides the status, as it does in statusText.
    if (launching) {
        painter.setPen(QPen(kHintGrey, 1.5));
        painter.setBrush(Qt::NoBrush);
        const QRectF circle(centre.x() - 5, centre.y() - 5, 10, 10);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign
        // turns the circle clockwise: a spin of 0.25 starts at -1440, or -90 degrees. The 270
        // degree span leaves a gap that makes the turning visible.
        painter.drawArc(circle, int(-spin * 360 * 16), 270 * 16);
        return;
    }
    switch (status) {
        case InstanceStatus_Status_RUNNING:
        // Both states share the green dot; only the text tells them apart.
        case InstanceStatus_Status_DELAYED_SHUTDOWN:
            dot(kRunningGreen, 10);
            return;
        case InstanceStatus_Status_STOPPED:
            dot(Qt::black, 10);
            return;
        case InstanceStatus_Status_SUSPENDED:
            dot(QColor(0x66, 0x66, 0x66), 10);
            return;
        case InstanceStatus_Status_STARTING:
        case InstanceStatus_Status_RESTARTING:
        case InstanceStatus_Status_SUSPENDING:
            // Three dots side by side, their centres 4.5 pixels apart around the middle of the
            // box.
            for (int index = -1; index <= 1; ++index) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(kHintGrey);
                painter.drawEllipse(QPointF(centre.x() + index * 4.5, centre.y()), 1.6, 1.6);
            }
            return;
        case InstanceStatus_Status_DELETED: {
            painter.setPen(QPen(Qt::red, 2, Qt::SolidLine, Qt::RoundCap));
            const double arm = 4.5;
            painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
            painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
            return;
        }
        // Statuses without a case above, including the widget's initial UNKNOWN, get a white
        // question mark on a grey disc.
        default: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kHintGrey);
            painter.drawEllipse(centre, 7, 7);
            QFont mark = painter.font();
            mark.setPixelSize(11);
            mark.setBold(true);
            painter.setFont(mark);
            painter.setPen(Qt::white);
            painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
            return;
        }
    }
}

}  // namespace

VmStatusIcon::VmStatusIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vm-status-icon"));
    setToolTip(text());
}

QString VmStatusIcon::text() const { return statusText(m_status, m_launching); }

void VmStatusIcon::setStatus(InstanceStatus_Status status, bool launching) {
    if (status == m_status && launching == m_launching) return;
    m_status = status;
    m_launching = launching;
    setToolTip(text());
    updateSpin();
    update();
}

// Starts or stops the timer to match the present state, and does nothing when it already matches,
// so repeated calls cannot start a second timer. An id of 0 stands for no timer, which is why it
// is reset after killTimer.
void VmStatusIcon::updateSpin() {
    const bool spin = m_launching && isVisible();
    if (spin && m_spinTimer == 0) m_spinTimer = startTimer(50);
    if (!spin && m_spinTimer != 0) {
        killTimer(m_spinTimer);
        m_spinTimer = 0;
    }
}

void VmStatusIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A launch set while the widget was hidden started no timer, so it starts here.
    updateSpin();
}

void VmStatusIcon::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSpin();
}

void VmStatusIcon::timerEvent(QTimerEvent* event) {
    // Timers other than the spin timer are left to the base class.
    if (event->timerId() != m_spinTimer) return QWidget::timerEvent(event);
    // Twenty ticks of 50 ms make one turn a second; fmod keeps the value below 1.
    m_spin = std::fmod(m_spin + 0.05, 1.0);
    update();
}

QSize VmStatusIcon::sizeHint() const {
    return {kIconBox + kIconTextGap + fontMetrics().horizontalAdvance(text()), 20};
}

void VmStatusIcon::paint(QPainter& painter, const QRect& rect, InstanceStatus_Status status,
                         bool launching, const QFont& font, double spin) {
    painter.save();
    const QRectF box(rect.left(), rect.center().y() - kIconBox / 2.0, kIconBox, kIconBox);
    // The icon comes before the font and pen are set, because paintIcon leaves its own pen, and
    // for the question mark its own font, in the painter.
    paintIcon(painter, box, status, launching, spin);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The text starts 15 + 6 = 21 pixels in, so a rect 100 wide leaves it 79 before the ellipsis.
    const QRect textRect = rect.adjusted(kIconBox + kIconTextGap, 0, 0, 0);
    const QString shown = QFontMetrics(font).elidedText(nonBreaking(statusText(status, launching)),
                                                        Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
}

void VmStatusIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_status, m_launching, font(), m_spin);
}

}  // namespace kestrovan
