#pragma once

#include "models/account_models.h"
#include "utils/observable.h"

#include <QObject>
#include <QString>

#include <array>

// The binding wizard's state, which its pages show.
class BindPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    // Wizard step while not everything is bound: 1 e-mail, 2 verification code.
    Observable<int> currentStep{1};
    // -1 not yet worked out; 0 both nodes bound; 1 PCDN key with a known account, storage
    // not bound; 2 storage bound, no PCDN key; 3 nothing bound, or a key without an account.
    Observable<int> bindStatus{-1};
    Observable<QString> email{QString()};
    Observable<bool> isLoaded{false};
    // Verification-code request: 0 none, 1 sending, 2 sent, 3 failed.
    Observable<int> codeSendStatus{0};
    Observable<QString> codeSendError{QString()};
    Observable<UserData> userData{UserData()};
    // One character of the verification code per box.
    std::array<Observable<QString>, kCodeLength> codeDigits;
    Observable<int> countdown{60};
    Observable<bool> canResend{false};

    // The six boxes joined without separator.
    QString getVerifyCode() const;
    // No box is empty.
    bool isVerifyCodeComplete() const;
    // Empties every box.
    void clearCode();
    // Asks the code page to move the keyboard focus to box `index` (-1: away from the boxes).
    void requestCodeFocus(int index) { emit codeFocusRequested(index); }

signals:
    void codeFocusRequested(int index);
};
