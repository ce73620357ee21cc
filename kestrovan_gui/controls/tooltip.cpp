#include "controls/tooltip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>

namespace kestrovan {

const QColor Tooltip::kBackground{0x21, 0x21, 0x21};

namespace {

// The box shown last; each window has its own, which goes with the window.
QPointer<Tooltip>& box() {
    static QPointer<Tooltip> current;
    return current;
}

}  // namespace

// Takes every tool tip request of a widget that has a tool tip, and ends a tip that
// is shown when the pointer leaves its owner or the user does something else.
class TooltipRouter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->toolTip().isEmpty()) return false;
            Tooltip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(),
                              widget);
            return true;
        }
        if (Tooltip* tip = Tooltip::shown(); tip && tip->endsTip(watched, event))
            Tooltip::hideText();
        return false;
    }
};

Tooltip::Tooltip(QWidget* window) : QLabel(window, Qt::ToolTip | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("tooltip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setMargin(0);
    setContentsMargins(8, 4, 8, 4);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kBackground);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QLabel#tooltip { background: %1; color: white; border: none; }")
                      .arg(kBackground.name()));
    QFont small = font();
    small.setPixelSize(12);
    setFont(small);
}

// The box stops being the shown one before the widget under it goes: the events its
// window sends while it goes reach the router, which must not find a half-gone box.
Tooltip::~Tooltip() {
    if (box() == this) box().clear();
}

void Tooltip::install(QApplication& application) {
    application.installEventFilter(new TooltipRouter(&application));
}

Tooltip* Tooltip::shown() {
    Tooltip* tip = box();
    return tip && tip->isVisible() ? tip : nullptr;
}

void Tooltip::showText(const QPoint& globalPos, const QString& message, QWidget* owner,
                       const QRect& area) {
    if (message.isEmpty() || !owner) {
        hideText();
        return;
    }
    QWidget* window = owner->window();
    auto* tip = window->findChild<Tooltip*>(QString(), Qt::FindDirectChildrenOnly);
    if (!tip) tip = new Tooltip(window);
    if (box() && box() != tip) hideText();
    box() = tip;
    tip->m_owner = owner;
    tip->m_area = area;
    if (tip->isVisible() && tip->text() == message) return;
    tip->setText(message);
    tip->adjustSize();
    // Under the pointer, kept on its screen.
    QPoint at = globalPos + QPoint(2, 18);
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect room = screen->availableGeometry();
        at.setX(
            std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - tip->width())));
        if (at.y() + tip->height() > room.bottom()) at.setY(globalPos.y() - tip->height() - 4);
    }
    tip->move(at);
    tip->show();
    tip->raise();
}

void Tooltip::hideText() {
    if (Tooltip* tip = box()) {
        tip->hide();
        tip->m_owner = nullptr;
    }
}

bool Tooltip::endsTip(QObject* watched, QEvent* event) const {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            return true;
        case QEvent::Leave:
        case QEvent::Hide:
            return watched == m_owner;
        case QEvent::MouseMove:
            if (watched != m_owner || m_area.isEmpty()) return false;
            return !m_area.contains(static_cast<QMouseEvent*>(event)->position().toPoint());
        default:
            return !m_owner;
    }
}

}  // namespace kestrovan
