#pragma once

#include <QWidget>

class LoadingWidget;
class LogsController;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

// Tab 2 of the settings: the day's log records of one kind, the day picker, the upload
// of the day's files and the logs folder. The view keeps no state: what it shows lives
// in the registered controller's state, and the list shows the state's record model.
class LogsPage : public QWidget {
    Q_OBJECT
public:
    explicit LogsPage(QWidget* parent = nullptr);

    QPushButton* dateBox() const { return _dateBox; }
    QPushButton* sendButton() const { return _sendButton; }
    QPushButton* openFolderButton() const { return _openButton; }
    QList<QPushButton*> kindTabs() const { return _kindTabs; }
    QListView* recordList() const { return _list; }
    // What the panel under the tabs shows: the spinner, the records or "no data".
    QWidget* shownContent() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshDate();
    void rebuildTabs();
    void refreshContent();

    LogsController& _controller;
    QLabel* _dateText;
    QPushButton* _dateBox;
    QPushButton* _sendButton;
    QPushButton* _openButton;
    QHBoxLayout* _tabRow;
    QList<QPushButton*> _kindTabs;
    QStackedWidget* _stack;
    QWidget* _loading;
    QListView* _list;
    QWidget* _noData;
    int _wrapWidth = -1;        // the width the records' messages are broken for
    bool _shownBefore = false;  // the window has shown this tab (it is made at each visit)
};
