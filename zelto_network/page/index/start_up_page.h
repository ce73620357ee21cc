#pragma once

#include <QWidget>

class QLabel;

// What the window shows while the first start-up phase runs, before the root view starts:
// the spinner and what the client is doing, in both languages (the chosen one is stored in
// the preferences, which this phase opens only later). A close asked for meanwhile cannot
// hide the window yet (there is no tray icon to bring it back): the page says so.
class StartUpPage : public QWidget {
    Q_OBJECT
public:
    explicit StartUpPage(QWidget* parent = nullptr);

    // The close the user asked for waits for the start: said under the spinner.
    void showCloseWaits();

    QLabel* waitingLabel() const { return _waiting; }
    QLabel* closeLabel() const { return _close; }

private:
    QLabel* _waiting;
    QLabel* _close;
};
