#include "support/dialog_answers.h"

#include "support/navigator_host.h"
#include "widgets/app_navigator.h"
#include "widgets/message_dialog_view.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace testing_support {

DialogAnswers::DialogAnswers() { QCoreApplication::instance()->installEventFilter(this); }

DialogAnswers::~DialogAnswers() { QCoreApplication::instance()->removeEventFilter(this); }

void DialogAnswers::answerNext(DialogChoice choice) {
    _answers.push_back(choice);
    if (!navigatorKey() && !_window) {
        _window = std::make_unique<QWidget>();
        _window->resize(1400, 788);
        addNavigator(*_window);
    }
}

bool DialogAnswers::eventFilter(QObject* watched, QEvent* event) {
    // A dialog is shown once, whether or not its window is on screen.
    if (event->type() != QEvent::ShowToParent || _answers.empty()) return false;
    auto* view = qobject_cast<MessageDialogView*>(watched);
    if (!view) return false;
    const DialogChoice choice = _answers.front();
    _answers.pop_front();
    _lastAnswered = view->config();
    // Pressed as the dialog opens, so its caller goes on without waiting: a test that ends
    // soon after leaves no caller waiting on a dialog that only its window's end closes.
    QAbstractButton* button = nullptr;
    if (choice == DialogChoice::confirm) button = view->confirmButton();
    if (choice == DialogChoice::cancel) button = view->cancelButton();
    if (choice == DialogChoice::close) button = view->closeButton();
    if (button) {
        button->click();
    } else {
        if (choice != DialogChoice::noChoice)
            ADD_FAILURE() << "the dialog has no button for the answer";
        view->finish(DialogChoice::noChoice);
    }
    return false;
}

}  // namespace testing_support
