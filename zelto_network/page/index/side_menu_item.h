#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class ClockAnimation;

// One entry of the side menu: a 175 × 45 rounded entry with an 18-pixel icon, a gap of 5
// and a 14-point label. Selected: accent fill, black semibold label, the selected icon.
// Otherwise the other icon and a white label, 70 % white while hovered; an entry drawn
// as an action (the language toggle) instead gets an accent outline, icon and label
// while hovered. Changes of look fade over 200 ms.
class SideMenuItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 175;
    static constexpr int kHeight = 45;
    static constexpr int kIconWidth = 18;
    static constexpr int kPadding = 22;

    enum class Kind { page, action };

    SideMenuItem(Kind kind, QWidget* parent = nullptr);
    ~SideMenuItem() override;

    // The label (translated) and the icons' picture names.
    void setContent(const QString& label, const QString& selectedIcon, const QString& icon);
    void setSelected(bool selected);

    QString label() const { return _label; }
    bool isSelected() const { return _selected; }
    bool isHovered() const { return _hovered; }
    // The picture the entry shows now.
    QString shownIcon() const { return _selected ? _selectedIcon : _icon; }

    // The colours the entry settles on for its state.
    struct Look {
        QColor fill;
        QColor outline;
        QColor label;
    };
    Look targetLook() const;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fadeTo(const Look& look);
    Look shownLook() const;

    Kind _kind;
    QString _label;
    QString _selectedIcon;
    QString _icon;
    bool _selected = false;
    bool _hovered = false;
    Look _from;
    Look _to;
    ClockAnimation* _fade;
};
