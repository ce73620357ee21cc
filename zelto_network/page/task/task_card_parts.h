#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QVBoxLayout;

// The pieces both node cards of the task page are made of.

// The dark rounded card, 580 by 492, with its 29-pixel inner margin; children go into
// `content()`.
class TaskCard : public QFrame {
public:
    static constexpr int kWidth = 580;
    static constexpr int kHeight = 492;
    static constexpr int kMargin = 29;

    explicit TaskCard(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _content;
};

// A 48 by 36 header button: one glyph in a thin white outline, brighter while hovered.
class GlyphButton : public QAbstractButton {
public:
    GlyphButton(const QString& glyph, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hovered = false;
};

// The 83 by 45 unit pill: the token name in black bold on `fill`.
class UnitPill : public QWidget {
public:
    UnitPill(const QString& unit, QColor fill, QWidget* parent = nullptr);
    const QString& unit() const { return _unit; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _unit;
    QColor _fill;
};

// The 101 by 45 switch: the off picture ("ic_task_sw_1") or the on picture
// ("ic_task_sw_3"). Its meaning is the card's; a click only reports `clicked`.
class NodeSwitch : public QAbstractButton {
public:
    explicit NodeSwitch(QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return _on; }
    // The picture shown now.
    QString imageName() const;
    QSize sizeHint() const override { return {101, 45}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _on = false;
};

// The node picture, 100 pixels high, centred.
class NodeImage : public QWidget {
public:
    explicit NodeImage(QWidget* parent = nullptr);
    void setImage(const QString& name);
    const QString& imageName() const { return _name; }
    QSize sizeHint() const override { return {120, 100}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _name;
};

// The card's bottom row: the unit pill and the switch side by side, centred, with the
// card's 58-pixel bottom space under them.
void addSwitchRow(QVBoxLayout* column, UnitPill* pill, QWidget* switchButton);

// The card's header row after its 31-pixel top space: the settings, information and
// revenue buttons 10 pixels apart, then the free width. The caller may add to its end.
QHBoxLayout* addHeaderRow(QVBoxLayout* column, QWidget* settings, QWidget* info, QWidget* revenue);
