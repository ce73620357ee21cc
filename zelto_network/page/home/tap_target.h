#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Makes `widget` tappable: a left click released inside it runs `onTap`, with the
// pointing-hand cursor over it. The filter lives as long as the widget.
class TapTarget : public QObject {
    Q_OBJECT
public:
    static TapTarget* install(QWidget* widget, std::function<void()> onTap);

    // A target that takes no taps shows the ordinary cursor.
    void setEnabled(bool enabled);
    bool isEnabled() const { return _enabled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TapTarget(QWidget* widget, std::function<void()> onTap);

    QWidget* _widget;
    std::function<void()> _onTap;
    bool _enabled = true;
};
