#pragma once

#include <QWidget>

class IndexController;
class QLabel;
class QStackedWidget;
class SideMenu;

// The window shell: the side menu on the left and the selected page beside it, on the
// dark background. Its first build registers the one `IndexController` of the process
// and starts it; a later build uses the registered one. Needs `GlobalService` in the
// registry.
class IndexPage : public QWidget {
    Q_OBJECT
public:
    explicit IndexPage(QWidget* parent = nullptr);

    IndexController& controller() const { return _controller; }
    SideMenu* sideMenu() const { return _sideMenu; }
    // The page shown for the selected index.
    QWidget* currentPage() const;
    QWidget* page(int index) const;
    // What an index without a page shows: "debug" or "release".
    QLabel* buildKindLabel() const { return _buildKind; }

private:
    static IndexController& registeredController();
    void showSelected();

    IndexController& _controller;
    SideMenu* _sideMenu;
    QStackedWidget* _pages;
    QLabel* _buildKind;
};
