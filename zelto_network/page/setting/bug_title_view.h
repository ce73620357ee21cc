#pragma once

#include <QWidget>

class BugController;
class QPushButton;
class SettingCard;

// The first view of the help and feedback tab: the help, bug report and suggestion
// cards side by side, each with its title and its "go" button.
class PageTitleView : public QWidget {
    Q_OBJECT
public:
    PageTitleView(BugController& controller, QWidget* parent = nullptr);

    // 0 help, 1 bug report, 2 suggestion.
    SettingCard* card(int index) const { return _cards[index]; }
    QPushButton* button(int index) const { return _buttons[index]; }

private:
    SettingCard* _cards[3] = {};
    QPushButton* _buttons[3] = {};
};
