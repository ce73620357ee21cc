#pragma once

#include <QWidget>

#include <functional>

class QVariantAnimation;

// The settings shell's side menu: five entries in tab order on a 713-pixel panel. The
// entry of the selected index wears an accent border and text; an index outside the
// entries marks none. Tapping entry i calls the callback with i.
class SettingSideMenu : public QWidget {
    Q_OBJECT
public:
    SettingSideMenu(int selected, std::function<void(int)> onChangeIndex,
                    QWidget* parent = nullptr);

    int selectedIndex() const { return _selected; }
    // Re-marks the entries; the marking changes over 200 ms.
    void setSelectedIndex(int index);
    // The entry widgets, top to bottom; each has the property "marked".
    QList<QWidget*> entries() const { return _entries; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _selected;
    std::function<void(int)> _onChangeIndex;
    QList<QWidget*> _entries;
};
