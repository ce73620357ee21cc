#pragma once

// The GUI's tooltip: its message centred on a near-black box, shown in place of the
// platform's. Once installed (the theme does it), every widget's tool tip is shown in
// it, and a widget without one shows none; a view that tips a part of itself (a
// table cell) calls showText for that part.

#include <QLabel>
#include <QPointer>

class QApplication;

namespace kestrovan {

class Tooltip : public QLabel {
    Q_OBJECT

public:
    static const QColor kBackground;

    static void install(QApplication& application);
    // Shows `message` near the pointer at `globalPos` until the pointer leaves `area`
    // of `owner` (owner coordinates; the whole owner when empty), or a press, a key or
    // the wheel; an empty message hides the tip.
    static void showText(const QPoint& globalPos, const QString& message, QWidget* owner,
                         const QRect& area = {});
    static void hideText();
    // The box while a tip is shown, else nothing.
    static Tooltip* shown();

    QWidget* owner() const { return m_owner; }

    ~Tooltip() override;

private:
    explicit Tooltip(QWidget* window);
    bool endsTip(QObject* watched, QEvent* event) const;

    friend class TooltipRouter;
    QPointer<QWidget> m_owner;
    QRect m_area;
};

}  // namespace kestrovan
