#pragma once

#include <QWidget>

#include <chrono>

class BugController;
class QAbstractButton;
class QLabel;
class QVBoxLayout;

// Tab 3 of the settings, help and feedback: a header panel over the view that the
// controller's state selects (the three cards, one of the two forms, or the list of
// the records sent). The view keeps no state of its own.
class BugPage : public QWidget {
    Q_OBJECT
public:
    // How long a new view takes to fade in.
    static constexpr std::chrono::milliseconds kViewChange{300};

    explicit BugPage(QWidget* parent = nullptr);

    QWidget* header() const { return _header; }
    QWidget* content() const { return _content; }
    // The sub-header's back arrow and title, and the history button of the forms; null
    // where the view has none.
    QAbstractButton* backArrow() const { return _backArrow; }
    QAbstractButton* headerTitle() const { return _headerTitle; }
    QAbstractButton* historyButton() const { return _historyButton; }

private:
    void rebuild();
    QWidget* buildMainHeader();
    QWidget* buildSubHeader(const QString& title, bool withHistory);
    QWidget* buildContent();
    void fadeIn(QWidget* view);

    BugController& _controller;
    QVBoxLayout* _column;
    QWidget* _header = nullptr;
    QWidget* _content = nullptr;
    QAbstractButton* _backArrow = nullptr;
    QAbstractButton* _headerTitle = nullptr;
    QAbstractButton* _historyButton = nullptr;
};
