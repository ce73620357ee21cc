#pragma once

#include <QPointer>
#include <QStackedWidget>

// The root view's page stack. `navigatorKey()` reaches the one navigator of the
// application from anywhere; its current page is the application-wide view context
// for dialogs, toasts and overlays shown without a view of their own.
class AppNavigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit AppNavigator(QWidget* parent = nullptr);
    ~AppNavigator() override;

    // Puts `page` on top of the stack.
    void push(QWidget* page);
    // Replaces the current page with `page`; the old one is destroyed (no way back).
    void replace(QWidget* page);

signals:
    void currentPageChanged(QWidget* page);
};

// The application's navigator, or null while none exists.
AppNavigator* navigatorKey();
// The current page of the navigator, or null.
QWidget* navigatorContext();
