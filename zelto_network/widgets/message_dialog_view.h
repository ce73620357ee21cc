#pragma once

#include "widgets/message_dialog_config.h"
#include "widgets/modal_barrier.h"

#include <QPixmap>

#include <coroutine>
#include <memory>
#include <optional>

class ClockAnimation;
class PillButton;
class QAbstractButton;
class QLabel;

// The end of one dialog, shared by its view and the caller that waits for it. The
// caller is resumed once, from the event loop, whatever path ended the dialog.
class DialogCompletion {
public:
    void complete(DialogChoice choice);
    bool isDone() const { return _choice.has_value(); }

    // co_await gives the choice.
    auto operator co_await() {
        struct Awaiter {
            DialogCompletion& completion;
            bool await_ready() const noexcept { return completion.isDone(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept {
                completion._waiter = waiter;
            }
            DialogChoice await_resume() const noexcept { return *completion._choice; }
        };
        return Awaiter{*this};
    }

private:
    std::optional<DialogChoice> _choice;
    std::coroutine_handle<> _waiter;
};

// The dialog's card on a dimmed, input-blocking layer over the window.
class MessageDialogView : public ModalBarrier {
    Q_OBJECT
public:
    MessageDialogView(MessageDialogConfig config, quint64 token,
                      std::shared_ptr<DialogCompletion> completion, QWidget* host);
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
    std::shared_ptr<DialogCompletion> _completion;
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
