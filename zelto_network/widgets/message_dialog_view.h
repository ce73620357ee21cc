#pragma once

#include "widgets/message_dialog_config.h"
#include "widgets/modal_barrier.h"

#include <QPixmap>

class ClockAnimation;
class PillButton;
class QAbstractButton;
class QLabel;

// Tells waiting callers that a dialog ended. It outlives every dialog view, so a view
// destroyed with its window still reaches its caller.
class MessageDialogEvents : public QObject {
    Q_OBJECT
public:
    static MessageDialogEvents& instance();
signals:
    void ended(quint64 token, DialogChoice choice);
};

// The dialog's card on a dimmed, input-blocking layer over the window.
class MessageDialogView : public ModalBarrier {
    Q_OBJECT
public:
    MessageDialogView(MessageDialogConfig config, quint64 token, QWidget* host);
    ~MessageDialogView() override;

    quint64 token() const { return _token; }
    const MessageDialogConfig& config() const { return _config; }
    QWidget* card() const { return _card; }
    QAbstractButton* confirmButton() const;
    QAbstractButton* cancelButton() const;
    QAbstractButton* closeButton() const;
    QLabel* titleLabel() const { return _title; }
    QLabel* messageLabel() const { return _message; }
    bool isEntering() const;

    // Ends the dialog with `choice`: the route closes and the waiting caller resumes.
    void finish(DialogChoice choice);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildCard();
    QWidget* buildPicture(QWidget* parent);
    void placeCard();

    MessageDialogConfig _config;
    quint64 _token;
    bool _finished = false;
    QWidget* _card = nullptr;
    QLabel* _title = nullptr;
    QLabel* _message = nullptr;
    PillButton* _confirm = nullptr;
    PillButton* _cancel = nullptr;
    QAbstractButton* _close = nullptr;
    ClockAnimation* _entrance = nullptr;
    QPixmap _cardPicture;
};
