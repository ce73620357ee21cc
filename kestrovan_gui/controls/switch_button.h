#pragma once

// A sliding on/off switch scaled to a box of the given height, 8 pixels, then its
// label (text size 16); with the label first when `trailingSwitch`.

#include <QAbstractButton>

namespace kestrovan {

class SwitchButton : public QAbstractButton {
    Q_OBJECT

public:
    SwitchButton(const QString& label, double size, bool trailingSwitch = false,
                 QWidget* parent = nullptr);

    // The height of the box the switch is scaled into.
    double switchSize() const { return m_size; }
    // The label first, then the switch.
    bool trailingSwitch() const { return m_trailing; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF switchRect() const;

    double m_size;
    bool m_trailing;
};

}  // namespace kestrovan
