#pragma once

#include <QWidget>

class BugController;
class PictureGrid;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The bug report form and the suggestion form, one layout: the node id and account, the
// Telegram id, the description, the pictures and the send button. A bug report is sent
// at once; a suggestion first asks for its type. The form keeps no state of its own:
// its fields are bound to the controller's state.
class FeedbackForm : public QWidget {
    Q_OBJECT
public:
    enum class Kind { bugReport, suggestion };

    explicit FeedbackForm(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    QLabel* identity() const { return _identity; }
    QLineEdit* telegramField() const { return _telegram; }
    QPlainTextEdit* descriptionField() const { return _description; }
    PictureGrid* pictures() const { return _pictures; }
    QPushButton* sendButton() const { return _send; }

private:
    void refreshIdentity();
    void openSend();

    Kind _kind;
    BugController& _controller;
    QLabel* _identity;
    QLineEdit* _telegram;
    QPlainTextEdit* _description;
    PictureGrid* _pictures;
    QPushButton* _send;
};
