#pragma once

#include <QWidget>

#include <array>

class BindController;
class PillButton;
class RoundedContainerButton;
class QAbstractButton;
class QLabel;
class QLineEdit;

// The verification-code page: the e-mail (with "change" only while nothing is bound), the
// state of the code request, six one-digit boxes, the resend button with its countdown and
// the login button. The boxes and the countdown follow the wizard's state.
class Step2 : public QWidget {
public:
    Step2(BindController& controller, bool editable, QWidget* parent = nullptr);

    QLineEdit* codeBox(int index) const { return _boxes.at(static_cast<size_t>(index)); }
    QLabel* emailText() const { return _email; }
    QLabel* statusLine() const { return _status; }
    PillButton* changeButton() const { return _change; }
    QAbstractButton* resendButton() const { return _resend; }
    RoundedContainerButton* loginButton() const { return _login; }

private:
    void showSendStatus();
    void showResend();
    void onBoxEdited(int index, const QString& text);
    void focusBox(int index);

    BindController& _controller;
    QLabel* _email;
    PillButton* _change = nullptr;
    QLabel* _status;
    std::array<QLineEdit*, 6> _boxes{};
    QAbstractButton* _resend;
    RoundedContainerButton* _login;
};
