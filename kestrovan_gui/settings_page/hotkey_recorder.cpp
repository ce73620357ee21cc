/*
 * Records a key combination for as long as the box has the focus. Gaining the focus clears the
 * shown keys and starts watching clicks across the application; key events then update the
 * modifier flags and the trigger. A complete combination gives the focus away, and so does a click
 * elsewhere, so each recording ends in focusOutEvent(), the one place that reports. There m_accept
 * decides between reporting and going back to the given hot key.
 */
#include "settings_page/hotkey_recorder.h"

#include "kv_platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>

#include <map>

namespace kestrovan {

namespace {

constexpr int kWidth = 260;
constexpr int kHeight = 42;

enum class Modifier { Alt, Control, Meta, Shift };

// The modifier keys, left and right alike, and the flag each one sets.
const std::map<int, Modifier>& modifierSetters() {
    static const std::map<int, Modifier> setters{
        {Qt::Key_Alt, Modifier::Alt},         {Qt::Key_AltGr, Modifier::Alt},
        {Qt::Key_Control, Modifier::Control}, {Qt::Key_Meta, Modifier::Meta},
        {Qt::Key_Super_L, Modifier::Meta},    {Qt::Key_Super_R, Modifier::Meta},
        {Qt::Key_Shift, Modifier::Shift},
    };
    return setters;
}

}  // namespace

// The parts come in a fixed order, whatever order the keys were pressed in: Shift and then Ctrl
// gives "Ctrl+Shift+...". A trigger without a modifier is not shown, because the function returns
// before reaching it.
QString hotkeyRecorderText(bool control, bool alt, bool shift, bool meta,
                           std::optional<int> trigger, bool focused) {
    QStringList parts;
    if (control) parts.append(QStringLiteral("Ctrl"));
    if (alt) parts.append(kvPlatform().altKeyLabel());
    if (shift) parts.append(QStringLiteral("Shift"));
    if (meta) parts.append(kvPlatform().metaKeyLabel());
    if (parts.isEmpty()) return focused ? QStringLiteral("Input...") : QString();
    parts.append(trigger ? QKeySequence(*trigger).toString(QKeySequence::NativeText)
                         : QStringLiteral("..."));
    return parts.join(u'+');
}

HotkeyRecorder::HotkeyRecorder(std::optional<Hotkey> hotkey, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), m_hotkey(hotkey), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("hotkey-recorder"));
    setFocusPolicy(Qt::ClickFocus);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    display(m_hotkey);
}

HotkeyRecorder::~HotkeyRecorder() { qApp->removeEventFilter(this); }

// During a recording the hot key is only remembered, so the keys being typed are not overwritten.
// When called from the report the focus is already gone, and the box shows the new hot key at
// once.
void HotkeyRecorder::setHotkey(std::optional<Hotkey> hotkey) {
    m_hotkey = hotkey;
    if (!hasFocus()) display(m_hotkey);
}

// The same fields hold the shown hot key and the one being recorded, so null here both empties the
// box and resets the recording.
void HotkeyRecorder::display(const std::optional<Hotkey>& hotkey) {
    m_alt = hotkey && hotkey->alt;
    m_control = hotkey && hotkey->control;
    m_meta = hotkey && hotkey->meta;
    m_shift = hotkey && hotkey->shift;
    m_trigger = hotkey ? std::optional(hotkey->key) : std::nullopt;
    update();
}

QString HotkeyRecorder::text() const {
    return hotkeyRecorderText(m_control, m_alt, m_shift, m_meta, m_trigger, hasFocus());
}

QSize HotkeyRecorder::sizeHint() const { return {kWidth, kHeight}; }

bool HotkeyRecorder::event(QEvent* event) {
    // Tab and the window's shortcuts are keys of the combination while recording.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // QWidget::event() would use Tab to move the focus before keyPressEvent() saw it, so presses
    // are passed on directly.
    if (event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void HotkeyRecorder::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event) {
    // A click anywhere outside the box ends the recording.
    if (event->type() == QEvent::MouseButtonPress && hasFocus()) {
        // The filter sits on the application and also sees the press arrive at a QWindow, which is
        // no widget and is skipped. The press is not consumed, so the clicked widget still gets
        // it.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != this && !isAncestorOf(widget)) clearFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void HotkeyRecorder::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    qApp->installEventFilter(this);
    display(std::nullopt);
    // Until a key event comes, leaving the box reports an empty hot key, which is how the user
    // removes one.
    m_accept = true;
}

void HotkeyRecorder::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    qApp->removeEventFilter(this);
    // Another program or a pop-up took the keyboard: the user did not click away, so the
    // recording ends without a word, and the box does not record again on coming back.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        m_accept = false;
        clearFocus();
    }
    if (!m_accept) {
        display(m_hotkey);
        return;
    }
    m_accept = false;
    std::optional<Hotkey> recorded;
    // The values are positional, with shift before alt, whereas hotkeyRecorderText() takes alt
    // before shift.
    if (m_trigger) recorded = Hotkey{*m_trigger, m_control, m_shift, m_alt, m_meta};
    update();
    // m_hotkey is not updated here. The owner has to hand the result back with setHotkey(), or the
    // next abandoned recording shows the previous hot key.
    if (m_onChanged) m_onChanged(recorded);
}

void HotkeyRecorder::keyPressEvent(QKeyEvent* event) { key(event, true); }

void HotkeyRecorder::keyReleaseEvent(QKeyEvent* event) { key(event, false); }

void HotkeyRecorder::key(QKeyEvent* event, bool pressed) {
    event->accept();
    if (event->isAutoRepeat()) return;
    // From the first key event on, leaving reports nothing unless the combination is completed
    // below.
    m_accept = false;
    const auto modifier = modifierSetters().find(event->key());
    if (modifier != modifierSetters().end()) {
        switch (modifier->second) {
            case Modifier::Alt:
                m_alt = pressed;
                break;
            case Modifier::Control:
                m_control = pressed;
                break;
            case Modifier::Meta:
                m_meta = pressed;
                break;
            case Modifier::Shift:
                m_shift = pressed;
                break;
        }
    } else if (pressed) {
        // A key of the numeric pad keeps the pad's flag: its digits are keys of their own.
        m_trigger = event->key() | int(event->modifiers() & Qt::KeypadModifier);
    } else {
        // Only a trigger still held can combine: T tapped and released before Ctrl leaves
        // "Ctrl+...".
        m_trigger.reset();
    }
    update();
    // Shift alone would swallow ordinary typing.
    if (m_trigger && (m_alt || m_control || m_meta)) {
        // Set before clearFocus(), which runs focusOutEvent() before it returns; the other way
        // round the combination would be dropped.
        m_accept = true;
        clearFocus();
    }
}

void HotkeyRecorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF2, 0xF2, 0xF2));
    // The bottom line is green while recording. In the 42 pixel high box it covers rows 40 and 41,
    // which the text's rectangle below leaves out.
    painter.fillRect(QRect(0, height() - 2, width(), 2),
                     hasFocus() ? QColor(0x0E, 0x86, 0x20) : Qt::black);
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(10, 0, -10, -2), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace kestrovan
