#pragma once

#include "utils/observable.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A card of the settings tabs: a rounded dark box that, while the pointer is over it,
// sets the page's hovered-card value to its number and is drawn inverted (accent fill,
// dark texts and field).
class SettingCard : public QWidget {
    Q_OBJECT
public:
    SettingCard(int number, Observable<int>& hovered, QWidget* parent = nullptr);

    QVBoxLayout* body() const { return _body; }
    QLabel* addTitle(const QString& text);
    // A label added to the card's column, or made for `parent` when one is given.
    QLabel* addLabel(const QString& text, QWidget* parent = nullptr);
    // A centred digits field with its unit at its right end.
    QLineEdit* addField(const QString& unit);
    QPushButton* addButton(const QString& text);
    QPushButton* makeButton(QWidget* parent);

    bool isHighlighted() const { return _hovered() == _number; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();

    int _number;
    Observable<int>& _hovered;
    QVBoxLayout* _body;
    QList<QLabel*> _titles;
    QList<QLabel*> _labels;
    QList<QLineEdit*> _fields;
    QList<QLabel*> _units;
    QList<QPushButton*> _buttons;
};

// The tab's header: the tag mark and the title.
QWidget* settingHeader(const QString& title, QWidget* parent);
