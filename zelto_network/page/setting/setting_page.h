#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class SettingController;
class SettingSideMenu;

// The settings shell (page 3 of the window): the side menu and, beside it, a new page
// of the selected tab each time the tab changes. Pages keep their state in their own
// controllers, so a fresh page shows where the last one left off.
class SettingPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingPage(QWidget* parent = nullptr);

    // Builds the page of one tab; the logs and help tabs are provided by their screens.
    using TabFactory = std::function<QWidget*()>;
    static void setTabPage(int index, TabFactory factory);

    SettingSideMenu* sideMenu() const { return _menu; }
    // The page of the current tab; an empty pane for an index without a tab.
    QWidget* content() const { return _content; }

private:
    void showTab(int index);
    void rebuildMenu();

    SettingController& _controller;
    QHBoxLayout* _row;
    SettingSideMenu* _menu = nullptr;
    QWidget* _content = nullptr;
};
