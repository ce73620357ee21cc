#pragma once

// A box that records a key combination: clicking into it clears it and waits
// ("Input..."), held modifiers show as they are pressed ("Ctrl+..."), and a trigger key
// with Ctrl, Alt or Win completes it ("Ctrl+Alt+T") and takes the focus away. Leaving
// the box after a completed combination, or without pressing any key, reports it (or
// no hot key); leaving a half-typed one shows the given hot key again and reports
// nothing. Every key event that reaches the box is its own.

#include "hotkey.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace kestrovan {

// The shown text of modifiers and a trigger key: "Ctrl+Alt+T", "Ctrl+...", or, with no
// modifier, "Input..." while recording and "" otherwise.
QString hotkeyRecorderText(bool control, bool alt, bool shift, bool meta,
                           std::optional<int> trigger, bool focused);

class HotkeyRecorder : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(const std::optional<Hotkey>&)>;

    HotkeyRecorder(std::optional<Hotkey> hotkey, OnChanged onChanged, QWidget* parent = nullptr);
    ~HotkeyRecorder() override;

    // The hot key shown while not recording.
    void setHotkey(std::optional<Hotkey> hotkey);
    QString text() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void display(const std::optional<Hotkey>& hotkey);
    void key(QKeyEvent* event, bool pressed);

    std::optional<Hotkey> m_hotkey;
    OnChanged m_onChanged;
    bool m_alt = false;
    bool m_control = false;
    bool m_meta = false;
    bool m_shift = false;
    std::optional<int> m_trigger;
    bool m_accept = false;
};

}  // namespace kestrovan
