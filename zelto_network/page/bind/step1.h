#pragma once

#include <QWidget>

class BindController;
class RoundedContainerButton;
class QLineEdit;

// The e-mail page of the binding wizard. While something is bound already the known
// account shows read-only; otherwise the input starts empty. "Next" hands the trimmed
// input to the controller, which checks it.
class Step1 : public QWidget {
public:
    Step1(BindController& controller, bool editable, QWidget* parent = nullptr);

    QLineEdit* emailInput() const { return _input; }
    RoundedContainerButton* nextButton() const { return _next; }

private:
    BindController& _controller;
    QLineEdit* _input;
    RoundedContainerButton* _next;
};
