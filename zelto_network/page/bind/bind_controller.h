#pragma once

#include "common/task_owner.h"
#include "common/view_guard.h"
#include "page/bind/bind_page_state.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ClockTimer;
class GlobalService;
class LoadingIndicator;
class MinerController;
class QWidget;

// The binding wizard: works out how far the binding has come, asks for the e-mail and its
// verification code, logs in or registers, binds the PCDN agent with the key the network
// issues, and binds the storage node with the user's storage code signed by the storage
// node. Registered by the wizard page when it is first built; lives on the UI thread.
//
// The lines of one attempt go to the component log as "[Bind]:" records; the verification
// code, the PCDN key and the storage binding code never appear in them.
class BindController : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BindController)
public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kAccountRetries = 5;

    BindController(GlobalService& global, MinerController& miner, QObject* parent = nullptr);
    ~BindController() override;

    // Registers the controller (an instance already registered is kept), starts its
    // loading when it is new, and gives it.
    static BindController& findOrRegister();

    BindPageState& state() { return _state; }

    // Starts the loading without waiting and wires the code boxes' focus rule.
    void onInit();

    // Loading: the storage revenue pulled, the storage account awaited (up to 5 s), the
    // status worked out.
    QCoro::Task<> init();
    QCoro::Task<> initValue(int retryCount = 0);
    QCoro::Task<> getPageInfoStatus();

    QString getPCDNKey() const;
    QString getZssAccount() const;
    bool zssBindStatus() const;

    // A page that becomes visible while everything is bound refreshes the status.
    void onVisibilityChanged(double visibleFraction);

    // The e-mail page's next button, with the trimmed input.
    QCoro::Task<> onCreateEmail(QWidget* context, QString email);
    static bool validateEmail(const QString& text);

    // The resend countdown: 60 down to 1, one a second on the clock, then resending allowed.
    void startTimer();
    void onAddStep();
    // Back to the e-mail page.
    void onClearStep();
    void resetVerifyCode();
    // Only while resending is allowed: the boxes emptied, the countdown again, a new code.
    void resendVerifyCode(QWidget* context);

    // The code page's login button.
    QCoro::Task<> submitVerifyCode(QWidget* context);

    // The wallet help pages in the UI language.
    void onViewOpen();
    void onViewOpenUSDC();

private:
    QCoro::Task<bool> sendEmailCode(QWidget* context);
    QCoro::Task<bool> startAction(QWidget* context, QString title, QString message);
    QCoro::Task<> onHandBind(QWidget* context, LoadingIndicator& overlay, QString key,
                             QString email);
    QCoro::Task<bool> bindT3(QWidget* context, QString bindingCode, QString email);
    QCoro::Task<> refreshAfterBinding();
    // An error of a flow shows only on its own view; once that has gone it is dropped.
    void onErrorMsg(async::ViewGuard<QWidget>& view, const QString& text);
    void onCodeDigitChanged(int index);
    void buffer(const QString& line);
    void log(const QString& text) const;
    // `text` with every secret of this attempt masked.
    QString masked(const QString& text) const;
    bool isChinese() const;

    BindPageState _state;
    GlobalService& _global;
    MinerController& _miner;
    QString _logBuffer;
    QStringList _secrets;  // values of this attempt that no log line may show
    std::unique_ptr<ClockTimer> _countdownTimer;
    // Owns every wait of the wizard's flows: it ends with the controller. A step of its own
    // (the overlay it hides lives in its caller) returns at once when the owner ends, and
    // its caller asks `ended()` before it goes on.
    async::TaskOwner _owner;
};
