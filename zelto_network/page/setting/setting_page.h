#pragma once

#include <QWidget>

#include <functional>
#include <map>

class QHBoxLayout;
class SettingController;
class SettingSideMenu;

// The settings shell (page 3 of the window): the side menu and, beside it, a new page
// of the selected tab each time the tab changes. Pages keep their state in their own
// controllers, so a fresh page shows where the last one left off.
class SettingPage : public QWidget {
    Q_OBJECT
public:
    // Builds the page of one tab, by its index.
    using TabFactory = std::function<QWidget*()>;
    using TabFactories = std::map<int, TabFactory>;
    // The five tabs: 0 storage, 1 PCDN, 2 logs, 3 help and feedback, 4 About.
    static TabFactories productTabs();

    explicit SettingPage(TabFactories tabs, QWidget* parent = nullptr);

    SettingSideMenu* sideMenu() const { return _menu; }
    // The page of the current tab; an empty pane for an index without a tab.
    QWidget* content() const { return _content; }

private:
    void showTab(int index);
    void rebuildMenu();

    TabFactories _tabs;
    SettingController& _controller;
    QHBoxLayout* _row;
    SettingSideMenu* _menu = nullptr;
    QWidget* _content = nullptr;
};
