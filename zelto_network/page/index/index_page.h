#pragma once

#include "page/index/index_controller.h"

#include <QWidget>

#include <array>

class QLabel;
class QStackedWidget;
class SideMenu;

// The window shell: the side menu on the left and the selected page beside it, on the
// dark background. Its first build registers the one `IndexController` of the process
// and starts it; a later build uses the registered one. Needs `GlobalService` in the
// registry. Each page is built when it is first selected, so that the controllers of a
// page (the task cards' area check, the binding status, the storage settings) start
// with that page and not with the shell; a built page is kept.
class IndexPage : public QWidget {
    Q_OBJECT
public:
    explicit IndexPage(QWidget* parent = nullptr);

    IndexController& controller() const { return _controller; }
    SideMenu* sideMenu() const { return _sideMenu; }
    // The page shown for the selected index.
    QWidget* currentPage() const;
    // The page of `index`, or null while it has not been selected yet.
    QWidget* page(int index) const;
    // What an index without a page shows: "debug" or "release".
    QLabel* buildKindLabel() const { return _buildKind; }

private:
    static IndexController& registeredController();
    void showSelected();
    QWidget* build(int index);

    IndexController& _controller;
    SideMenu* _sideMenu;
    QStackedWidget* _pages;
    std::array<QWidget*, IndexPageState::kSetting + 1> _built{};
    QLabel* _buildKind;
};
