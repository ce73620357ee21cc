#pragma once

#include "widgets/message_dialog_config.h"

#include <QObject>

#include <deque>
#include <memory>

class QWidget;

namespace testing_support {

// Answers the client's message dialogs as the user would: each dialog that opens takes the
// next answer given, in turn, and is closed as it opens with the button of that choice
// (`noChoice`: dismissed from outside); what it showed is kept. A dialog with no answer
// left stays open. Once answers are given, a dialog asked for with no view of its own
// opens over the page of a hidden window's navigator when the test has none, so a flow
// without screens meets its dialogs as the client's would.
class DialogAnswers : public QObject {
public:
    DialogAnswers();
    ~DialogAnswers() override;

    // Adds the answer of the next dialog that has none yet.
    void answerNext(DialogChoice choice);
    // What the last dialog answered showed.
    const MessageDialogConfig& lastAnswered() const { return _lastAnswered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::deque<DialogChoice> _answers;
    MessageDialogConfig _lastAnswered;
    std::unique_ptr<QWidget> _window;  // the navigator's, made when the test had none
};

}  // namespace testing_support
