/*
 * Carries a user from an e-mail address to a bound PCDN agent and storage node, writing progress
 * into `_state`, which the page watches. `onCreateEmail` has a code sent and moves the wizard on;
 * `submitVerifyCode` logs in or registers, then `onHandBind` binds the agent, `bindT3` binds the
 * storage node, and `getPageInfoStatus` works out the new status. Network waits go through
 * `_owner`, where an empty result means the controller is ending, so the flow returns at once
 * without touching members. One attempt shares `_logBuffer` and `_secrets`: lines are buffered raw
 * and masked only when `log` writes them.
 */
#include "page/bind/bind_controller.h"

#include "common/clock.h"
#include "common/view_guard.h"
#include "config/app_config.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "plugins/agent_plugin.h"
#include "services/api_service.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/miner_bridge.h"
#include "services/miner_controller.h"
#include "services/pcdn_service.h"
#include "services/storage_service.h"
#include "utils/async.h"
#include "utils/logger_factory.h"
#include "utils/masking.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/string_extension.h"
#include "widgets/app_helper.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/storage_start_question.h"
#include "widgets/toast_helper.h"

#include <QApplication>
#include <QRegularExpression>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The text under `key` in the reply's data. A missing key, a value that is no string and data that
// is no JSON object all read as the empty text, so callers test only for emptiness.
QString dataText(const ApiResponse& reply, const char* key) {
    const auto it = reply.data.find(key);
    return it != reply.data.end() && it->is_string()
               ? QString::fromStdString(it->get<std::string>())
               : QString();
}

// The text under `key` of the signing reply: absent reads as the empty text; a value of
// another kind is a reply this client cannot read, an error of the storage binding.
Result<QString> signingText(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    // A JSON null counts as absent, so a reply with "msg": null still gives an empty text and not
    // an error.
    if (it == reply.end() || it->is_null()) return QString();
    if (!it->is_string())
        return fail(QStringLiteral("the signature reply's \"%1\" is no text: %2")
                        .arg(QLatin1String(key), QString::fromStdString(it->dump())));
    return QString::fromStdString(it->get<std::string>());
}

// Whether the reply's "exists" is true.
// A call that could not be sent (its address is not configured) reads as its failure.
QString apiReplyText(const Result<ApiResponse>& reply) {
    return reply ? reply->toString() : reply.error().message;
}

// The part of a reply meant for the user's toast; `apiReplyText` gives the fuller form that goes
// to the log.
QString replyMessage(const Result<ApiResponse>& reply) {
    return reply ? reply->msg : reply.error().message;
}

// True only when the call got a reply and that reply reports success; a failed Result is never
// dereferenced.
bool replyOk(const Result<ApiResponse>& reply) { return reply && reply->ok(); }

// The object check comes before `value`, which throws on JSON that is no object. A refused reply
// reads as an account that is not known.
bool accountKnown(const ApiResponse& reply) {
    return reply.ok() && reply.data.is_object() && reply.data.value("exists", false) == true;
}

// A port in the registry takes precedence over the plugin's own instance, so another
// implementation can be put in its place by registering it.
AgentPluginPort& agentPlugin() {
    if (auto* port = Registry::instance().find<AgentPluginPort>()) return *port;
    return AgentPlugin::instance();
}

}  // namespace

// Both services are kept as references and must outlive the controller.
BindController::BindController(GlobalService& global, MinerController& miner, QObject* parent)
    : QObject(parent), _global(global), _miner(miner) {}

// The account wait ends here, while everything its flow holds is still here; the flow
// then returns without touching the controller.
BindController::~BindController() { _owner.end(); }

BindController& BindController::findOrRegister() {
    Registry& registry = Registry::instance();
    if (auto* existing = registry.find<BindController>()) return *existing;
    auto& controller = registry.put(std::make_unique<BindController>(
        registry.get<GlobalService>(), registry.get<MinerController>()));
    // Runs only for a newly made controller, so the code boxes are connected once and one loading
    // is started, however often the page asks.
    controller.onInit();
    return controller;
}

void BindController::onInit() {
    for (int i = 0; i < BindPageState::kCodeLength; ++i)
        connect(&_state.codeDigits[i], &ObservableBase::changed, this,
                [this, i] { onCodeDigitChanged(i); });
    async::fireAndForget(init(), QStringLiteral("BindController.init"));
}

void BindController::onCodeDigitChanged(int index) {
    // Only a box holding exactly one character moves the focus. The changes made by `clearCode`
    // leave boxes empty and are ignored here, so clearing does not send the focus along the row.
    if (_state.codeDigits[index]().size() != 1) return;
    // Box 0 passes the focus to box 1, and so on; the last box asks for -1, which is no box.
    _state.requestCodeFocus(index + 1 < BindPageState::kCodeLength ? index + 1 : -1);
}

// ------------------------------------------------------------------ status

QCoro::Task<> BindController::init() {
    // Stays false until the status is known, so the page shows its loading view and not a step
    // chosen from an unfinished status.
    _state.isLoaded = false;
    // The revenue pull runs on its own: the loading neither waits for it nor depends on its
    // outcome. Without a `MinerBridge` in the registry it is left out.
    if (auto* bridge = dynamic_cast<MinerBridge*>(Registry::instance().find<MinerBridgePort>()))
        async::fireAndForget(bridge->pullInfo(), QStringLiteral("MinerBridge.pullInfo"));
    auto waiting = initValue();
    co_await std::move(waiting);
    if (_owner.ended()) co_return;
    auto status = getPageInfoStatus();
    co_await std::move(status);
    if (_owner.ended()) co_return;
    _state.isLoaded = true;
}

// Polls once a second until the storage account appears. From a `retryCount` of 0 that is at most
// five pauses, from 3 only two. Running out of tries is no error: the caller simply finds the
// account still empty, so a user with no storage binding waits the full 5 s.
QCoro::Task<> BindController::initValue(int retryCount) {
    while (getZssAccount().isEmpty() && retryCount < kAccountRetries) {
        ++retryCount;
        auto pause = _owner.sleep(1s);
        // A false answer means the owner ended during the pause. The caller can't tell this return
        // from a normal one and must ask `_owner.ended()` itself.
        if (!co_await std::move(pause)) co_return;
    }
}

QString BindController::getPCDNKey() const { return PreferencesHelper::value(Prefs::bindKey); }

QString BindController::getZssAccount() const { return _miner.account(); }

// The storage node counts as bound exactly when the miner controller holds an account name; the
// server is not asked.
bool BindController::zssBindStatus() const { return !getZssAccount().isEmpty(); }

// Sets `bindStatus` from two facts, the storage account and the PCDN key. Both present give 0, the
// key alone with a user account behind it gives 1, storage alone gives 2, and the rest gives 3. An
// example: no storage account and a stored key whose user has an account gives 1, and the e-mail
// is taken from that user.
QCoro::Task<> BindController::getPageInfoStatus() {
    const bool storageBound = zssBindStatus();
    const QString key = getPCDNKey();
    // One question to the server serves both the account and the shown user information.
    std::optional<UserData> user;
    if (!key.isEmpty()) {
        auto asking = _owner.wait(ApiService::getUserInfo(key), QStringLiteral("user information"));
        const std::optional<Result<std::optional<UserData>>> answer = co_await std::move(asking);
        if (!answer) co_return;
        // Three layers are opened here: the wait that was not cut short, the call that succeeded,
        // and the user that was found. If the call failed or found no user, `user` stays empty.
        if (*answer && (*answer)->has_value()) user = ***answer;
    }
    if (storageBound) {
        // With storage bound, holding a key is enough for 0; the server's answer about that key
        // does not change the status.
        _state.bindStatus = key.isEmpty() ? 2 : 0;
        _state.email = getZssAccount();
    } else if (!key.isEmpty()) {
        const bool known = user && !user->account.isEmpty();
        // A failed question, a key without a user and a user without an account all end as 3 here.
        // The e-mail is then left alone, so an address entered earlier is kept.
        _state.bindStatus = known ? 1 : 3;
        if (known) _state.email = user->account;
    } else {
        _state.bindStatus = 3;
    }
    // Without an answer the user data shown before stays in place.
    if (user) _state.userData = *user;
}

void BindController::onVisibilityChanged(double visibleFraction) {
    // Limited to status 0, so showing the page in the middle of the wizard does not start a new
    // status check.
    if (visibleFraction > 0 && _state.bindStatus() == 0)
        async::fireAndForget(getPageInfoStatus(),
                             QStringLiteral("BindController.getPageInfoStatus"));
}

// ------------------------------------------------------------------ e-mail step

bool BindController::validateEmail(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)"));
    return pattern.match(text).hasMatch();
}

// The e-mail step. Its order matters: the storage node must be up, then the address is checked,
// and only then is a code requested. The wizard moves on only after the code was sent, so a
// failure leaves the user on the e-mail page.
QCoro::Task<> BindController::onCreateEmail(QWidget* context, QString email) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("onCreateEmail"));
    const bool storageBound = zssBindStatus();
    log(QStringLiteral("onCreateEmail: isBind:") + boolText(storageBound) +
        QStringLiteral("；isEdgeRunning=") + boolText(_global.isEdgeRunning()) +
        QStringLiteral(";isEdgeOnline=") + boolText(_global.isEdgeOnline()));
    // The storage node has to sign the storage code later, in `bindT3`, so an unbound node must be
    // running and online now. When storage is already bound that signing is not reached and the
    // check is skipped.
    if (!storageBound) {
        const auto runningAndOnline = [this] {
            return _global.isEdgeRunning() && _global.isEdgeOnline();
        };
        if (!runningAndOnline()) {
            auto asking = startAction(view.get(), QStringLiteral("msg_dialog_start_continue"),
                                      QStringLiteral("bind_no_start_node"));
            const bool started = co_await std::move(asking);
            if (_owner.ended() || !started) co_return;
        }
        // The state is asked again because a start that reports success does not by itself show
        // that the node is both running and online. If it is not, the flow stops with a log line.
        if (!runningAndOnline()) {
            log(QStringLiteral("onCreateEmail: _startAction:isEdgeRunning=") +
                boolText(_global.isEdgeRunning()) + QStringLiteral(";isEdgeOnline=") +
                boolText(_global.isEdgeOnline()));
            co_return;
        }
    }
    if (email.isEmpty()) {
        onErrorMsg(view, l10n::text("bind_email_empty_error"));
        co_return;
    }
    if (!validateEmail(email)) {
        onErrorMsg(view, l10n::text("bind_email_format_error"));
        co_return;
    }
    // Only for an accepted e-mail, and the service runs one automatic start at a time: taps
    // that are refused, or come while a start is under way, start nothing.
    if (_global.agentId.isEmpty()) {
        if (auto* pcdn = PCDNService::getInstance())
            async::fireAndForget(
                pcdn->startAutoEarningProcess(_global.pcdnStatus() == PcdnStatus::areaOpen),
                QStringLiteral("PCDNService.startAutoEarningProcess"));
    }
    // Must be set before the sending: `sendEmailCode` reads the address from the state, and so do
    // a resend and `submitVerifyCode`.
    _state.email = email;
    auto sending = sendEmailCode(view.get());
    const bool sent = co_await std::move(sending);
    if (_owner.ended() || !sent) co_return;
    onAddStep();
    startTimer();
}

// Asks the user and starts the storage node, giving true only when the start succeeded. Refusal,
// error and an ending controller all come back as false, and the caller stops in each case.
QCoro::Task<bool> BindController::startAction(QWidget* context, QString title, QString message) {
    MessageDialogConfig config;
    config.iconType = DialogIconType::error;
    config.title = title;
    config.message = message;
    config.buttonText = QStringLiteral("confirm");
    config.cancelButtonText = QStringLiteral("cancel");
    auto starting = _owner.wait(confirmAndStartStorage(this, context, std::move(config)),
                                QStringLiteral("storage start question"));
    const std::optional<Result<bool>> started = co_await std::move(starting);
    if (!started) co_return false;
    if (!*started) {
        log(QStringLiteral("_startAction error:") + started->error().message);
        co_return false;
    }
    // The first star opens the wait, the second the result; a failed result was already handled
    // above.
    co_return **started;
}

// Requests a verification code for the address in the state and reports whether it was sent. It
// changes neither the step nor the countdown, which lets `onCreateEmail` and `resendVerifyCode`
// share it. `codeSendStatus` goes to 1 while the request runs, then to 2 for sent or 3 for failed.
QCoro::Task<bool> BindController::sendEmailCode(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("sendEmailCode"));
    LoadingIndicator overlay;
    overlay.show(context, l10n::text("bind_code_snd"));
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const QString email = _state.email();
    auto checking = _owner.wait(ApiService::accountExists(email), QStringLiteral("account check"));
    const std::optional<Result<ApiResponse>> checked = co_await std::move(checking);
    if (!checked) co_return false;
    const Result<ApiResponse>& exists = *checked;
    log(QStringLiteral("_sendEmailCode: accountExistsRes:") + apiReplyText(exists));
    // The server is told whether the account exists. A failed check counts as not known, and the
    // code is requested all the same.
    const bool known = exists && accountKnown(*exists);
    _state.codeSendStatus = 1;
    auto requesting =
        _owner.wait(ApiService::emailVerifyCode(email, known), QStringLiteral("verification code"));
    const std::optional<Result<ApiResponse>> answered = co_await std::move(requesting);
    if (!answered) co_return false;
    const Result<ApiResponse>& sent = *answered;
    log(QStringLiteral("_sendEmailCode: emailVerifyCode:") + apiReplyText(sent));
    overlay.hide();
    if (replyOk(sent)) {
        _state.codeSendStatus = 2;
        co_return true;
    }
    _state.codeSendStatus = 3;
    _state.codeSendError = replyMessage(sent);
    onErrorMsg(view, replyMessage(sent));
    co_return false;
}

// ------------------------------------------------------------------ code step

void BindController::startTimer() {
    // The old timer goes first, so two timers can't both count the same field down.
    _countdownTimer.reset();
    _state.countdown = kCountdownSeconds;
    _state.canResend = false;
    _countdownTimer = Clock::instance().createTimer(this);
    connect(_countdownTimer.get(), &ClockTimer::timeout, this, [this] {
        if (_state.countdown() <= 1) {
            _countdownTimer->stop();
            _state.canResend = true;
        } else {
            _state.countdown = _state.countdown() - 1;
        }
    });
    _countdownTimer->start(1s, true);
}

// Capped at 4, the last step the page knows.
void BindController::onAddStep() { _state.currentStep = qMin(_state.currentStep() + 1, 4); }

void BindController::onClearStep() {
    _state.currentStep = 1;
    resetVerifyCode();
}

void BindController::resetVerifyCode() {
    _state.clearCode();
    startTimer();
    // The focus is asked for after the boxes were emptied, so typing starts again at the first
    // one.
    _state.requestCodeFocus(0);
}

void BindController::resendVerifyCode(QWidget* context) {
    if (!_state.canResend()) return;
    _state.clearCode();
    // Restarting the countdown withdraws `canResend` before the request goes out, so a second tap
    // is turned away by the check above while the first is still under way.
    startTimer();
    _state.requestCodeFocus(0);
    async::fireAndForget(sendEmailCode(context), QStringLiteral("BindController.sendEmailCode"));
}

// The code step. It checks the input, asks whether the account exists, logs in or registers with
// the code, and hands the key it receives to `onHandBind`. The "exit" numbers in the log tell
// which stage ended the attempt.
QCoro::Task<> BindController::submitVerifyCode(QWidget* context) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("submitVerifyCode"));
    if (!_state.isVerifyCodeComplete()) {
        onErrorMsg(view, l10n::text("bind_code_empty_error"));
        co_return;
    }
    _logBuffer.clear();
    const QString code = _state.getVerifyCode();
    // Replaces the previous attempt's secrets along with its buffer. A secret has to be in this
    // list before `log` is called, not before `buffer`, because masking happens at writing.
    _secrets = {code};
    buffer(QStringLiteral("bind smsCode:") + code);
    if (code.size() != BindPageState::kCodeLength) {
        onErrorMsg(view, l10n::text("bind_email_length_error"));
        co_return;
    }
    // Created after the input checks, so refused input shows no overlay.
    LoadingIndicator overlay;
    overlay.show(context, l10n::text("bind_loading"));
    const QString email = _state.email();
    auto checking = _owner.wait(ApiService::accountExists(email), QStringLiteral("account check"));
    const std::optional<Result<ApiResponse>> checked = co_await std::move(checking);
    if (!checked) co_return;
    const Result<ApiResponse>& exists = *checked;
    buffer(QStringLiteral("accountExists:") + apiReplyText(exists));
    // Unlike in `sendEmailCode`, a failed check ends the flow here: without a clear answer there
    // is no telling login from registration.
    if (!replyOk(exists)) {
        overlay.hide();
        onErrorMsg(view, replyMessage(exists));
        log(QStringLiteral("exit 1:") + _logBuffer);
        co_return;
    }
    const bool known = accountKnown(*exists);
    // The same code serves both calls: a known account logs in with it, a new one is registered
    // with it.
    auto entering = _owner.wait(
        known ? ApiService::accountLogin(email, code) : ApiService::register_(email, code),
        QStringLiteral("login"));
    const std::optional<Result<ApiResponse>> answered = co_await std::move(entering);
    if (!answered) co_return;
    const Result<ApiResponse>& entered = *answered;
    const QString key = entered ? dataText(*entered, "key") : QString();
    // Noted before the reply is buffered and before the failure branch logs, so the key is masked
    // on that path as well.
    if (!key.isEmpty()) _secrets << key;
    buffer((known ? QStringLiteral("accountLogin:") : QStringLiteral("register:")) +
           apiReplyText(entered));
    if (!replyOk(entered)) {
        overlay.hide();
        onErrorMsg(view, replyMessage(entered));
        log((known ? QStringLiteral("exit 2:") : QStringLiteral("exit 3:")) + _logBuffer);
        co_return;
    }
    // The overlay lives in this coroutine and is passed by reference, so the binding must be
    // awaited here and not started on its own.
    auto binding = onHandBind(view.get(), overlay, key, email);
    co_await std::move(binding);
}

// ------------------------------------------------------------------ binding

QCoro::Task<> BindController::onHandBind(QWidget* context, LoadingIndicator& overlay, QString key,
                                         QString email) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("onHandBind"));
    const bool storageBound = zssBindStatus();
    buffer(QStringLiteral("start bing: ") + key + QStringLiteral("; ") + email +
           QStringLiteral(";") + boolText(storageBound));
    auto agentBinding = _owner.wait(agentPlugin().bindKey(key), QStringLiteral("agent key"));
    const std::optional<StatusResult> agent = co_await std::move(agentBinding);
    if (!agent) co_return;
    // The agent's outcome is only recorded in the log; the flow goes on to the storage part either
    // way.
    buffer(QStringLiteral("bind bindT4: ") + agent->toString());
    if (storageBound) {
        buffer(QStringLiteral("T3 is already bound exit"));
        log(QStringLiteral("exit 4:") + _logBuffer);
        // The status is worked out while the overlay still covers the page, so the user next sees
        // the finished result.
        auto refreshing = refreshAfterBinding();
        co_await std::move(refreshing);
        if (_owner.ended()) co_return;
        overlay.hide();
        co_return;
    }
    // An error in the steps from here on.
    const auto stepFailed = [&](const QString& error) {
        overlay.hide();
        onErrorMsg(view, QStringLiteral("error:") + error);
        log(QStringLiteral("exit 8:") + _logBuffer);
    };
    try {
        auto querying = _owner.wait(ApiService::queryT3Key(email), QStringLiteral("storage key"));
        const std::optional<Result<ApiResponse>> answer = co_await std::move(querying);
        if (!answer) co_return;
        const Result<ApiResponse>& asked = *answer;
        if (!asked) {
            stepFailed(asked.error().message);
            co_return;
        }
        const ApiResponse& query = *asked;
        QString bindingCode = dataText(query, "code");
        if (!bindingCode.isEmpty()) _secrets << bindingCode;
        buffer(QStringLiteral("queryT3Key:") + query.toString());
        if (!query.ok()) {
            overlay.hide();
            onErrorMsg(view, query.msg);
            log(QStringLiteral("exit 5:") + _logBuffer);
            co_return;
        }
        // An accepted reply without a code means that no storage code exists for this e-mail yet,
        // so one is registered. With a code present, the registration is skipped.
        if (bindingCode.isEmpty()) {
            auto registering =
                _owner.wait(ApiService::registerT3(email), QStringLiteral("storage registration"));
            const std::optional<Result<ApiResponse>> answered = co_await std::move(registering);
            if (!answered) co_return;
            const Result<ApiResponse>& sent = *answered;
            if (!sent) {
                stepFailed(sent.error().message);
                co_return;
            }
            const ApiResponse& registered = *sent;
            bindingCode = dataText(registered, "code");
            if (!bindingCode.isEmpty()) _secrets << bindingCode;
            buffer(QStringLiteral("registerT3:") + registered.toString());
            if (!registered.ok()) {
                overlay.hide();
                onErrorMsg(view, registered.msg);
                log(QStringLiteral("exit 6:") + _logBuffer);
                co_return;
            }
        }
        auto storageBinding = bindT3(view.get(), bindingCode, email);
        const bool bound = co_await std::move(storageBinding);
        if (_owner.ended()) co_return;
        log(QStringLiteral("bindT3 status:") + _logBuffer);
        // `bindT3` has already shown its own error, so only the overlay is left to hide.
        if (!bound) {
            overlay.hide();
            co_return;
        }
        auto refreshing = refreshAfterBinding();
        co_await std::move(refreshing);
        if (_owner.ended()) co_return;
        overlay.hide();
    } catch (...) {
        const QString error = currentExceptionFailure().message;
        // Once the owner has ended, the controller's members must not be touched, which
        // `stepFailed` would do. The overlay belongs to the caller's frame and can still be
        // hidden.
        if (_owner.ended()) {
            overlay.hide();
            co_return;
        }
        stepFailed(error);
    }
}

QCoro::Task<> BindController::refreshAfterBinding() {
    auto waiting = initValue();
    co_await std::move(waiting);
    if (_owner.ended()) co_return;
    auto status = getPageInfoStatus();
    co_await std::move(status);
}

// Has the storage node sign the code, looks up the code's owner, and sends code, signature, node
// and area to the server. The account is stored locally only after the server accepted, so a
// failure at an earlier stage leaves the stored binding as it was.
QCoro::Task<bool> BindController::bindT3(QWidget* context, QString bindingCode, QString email) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("bindT3"));
    // Ends a failed stage in one place: buffers, logs, shows the toast and gives false for the
    // caller to return.
    const auto failWith = [&](const QString& error) {
        buffer(QStringLiteral("binding:exit 11 binging error:") + error);
        log(_logBuffer);
        onErrorMsg(view, QStringLiteral("error: ") + error);
        return false;
    };
    buffer(QStringLiteral("bindT3 bindingCode:") + bindingCode);
    auto* daemon = dynamic_cast<DaemonService*>(Registry::instance().find<DaemonServicePort>());
    // Null both when no service is registered and when the registered one is not a
    // `DaemonService`.
    if (!daemon) co_return failWith(QStringLiteral("the storage node service is missing"));
    auto signing = _owner.wait(daemon->sign(bindingCode), QStringLiteral("storage signature"));
    const std::optional<Result<QString>> signReply = co_await std::move(signing);
    if (!signReply) co_return false;
    const Result<QString>& signedText = *signReply;
    if (!signedText) co_return failWith(signedText.error().message);
    buffer(QStringLiteral("bindT3 sign:") + *signedText);
    // Parsing with exceptions off turns bad text into a value that is no object, which the next
    // check catches.
    const Json reply = Json::parse(signedText->toStdString(), nullptr, false);
    if (!reply.is_object())
        co_return failWith(QStringLiteral("the signature reply is no JSON map"));
    // A missing "code" counts as 0, success. Any other value is the node's refusal: code 5 with
    // the msg "busy" is shown as "[5]busy".
    const Json code = reply.value("code", Json(0));
    if (code != Json(0)) {
        const Result<QString> msg = signingText(reply, "msg");
        if (!msg) co_return failWith(msg.error().message);
        onErrorMsg(view, QStringLiteral("[") + QString::fromStdString(code.dump()) +
                             QStringLiteral("]") + *msg);
        co_return false;
    }
    const Result<QString> dataField = signingText(reply, "data");
    if (!dataField) co_return failWith(dataField.error().message);
    // The "data" field is itself JSON written as text, so it needs a second parse. An empty or
    // missing field fails the check below.
    const Json data = Json::parse(dataField->toStdString(), nullptr, false);
    if (!data.is_object() || !data.value("signature", Json()).is_string())
        co_return failWith(QStringLiteral("the signature reply has no signature"));
    const QString signature = QString::fromStdString(data["signature"].get<std::string>());
    // Listed as a secret because the raw signature reply is already in the buffer and would
    // otherwise be logged in full.
    _secrets << signature;

    auto querying =
        _owner.wait(ApiService::queryT3Code(bindingCode), QStringLiteral("storage code owner"));
    const std::optional<Result<ApiResponse>> answer = co_await std::move(querying);
    if (!answer) co_return false;
    const Result<ApiResponse>& asked = *answer;
    if (!asked) co_return failWith(asked.error().message);
    const ApiResponse& owner = *asked;
    buffer(QStringLiteral("bindT3 queryT3Code:") + owner.toString());
    QString userId;
    QString wallet;
    if (owner.ok()) {
        userId = dataText(owner, "user_id");
        // An owner without a user id goes by the e-mail, so the account stored below is not empty
        // in that case.
        if (userId.isEmpty()) userId = email;
        wallet = dataText(owner, "wallet_address");
    }

    const Result<DaemonConfig*> config = DaemonConfig::getInstance();
    if (!config) co_return failWith(config.error().message);
    const QString nodeId = (*config)->nodeId();
    const QString areaId = (*config)->areaId();
    buffer(QStringLiteral("nodeId:") + nodeId + QStringLiteral("-areaId= ") + areaId);
    auto binding = _owner.wait(ApiService::binding(bindingCode, nodeId, signature, areaId),
                               QStringLiteral("storage binding"));
    const std::optional<Result<ApiResponse>> answered = co_await std::move(binding);
    if (!answered) co_return false;
    const Result<ApiResponse>& sent = *answered;
    if (!sent) co_return failWith(sent.error().message);
    const ApiResponse& bound = *sent;
    buffer(QStringLiteral("binding:") + bound.toString());
    if (!bound.ok()) {
        log(QStringLiteral("exit 7 binging error:") + _logBuffer);
        onErrorMsg(view, QStringLiteral("[") + QString::number(bound.code) + QStringLiteral("]") +
                             bound.msg);
        co_return false;
    }
    // The code and user id go to the preferences, and the same values to the miner controller.
    // `zssBindStatus` reads the latter, so `refreshAfterBinding` sees the new account at once.
    PreferencesHelper::setString(QLatin1String(Prefs::userCode.key), bindingCode);
    PreferencesHelper::setString(QLatin1String(Prefs::userAddress.key), userId);
    _miner.account = userId;
    _miner.walletAddress = wallet;
    _miner.userCode = bindingCode;
    co_return true;
}

// ------------------------------------------------------------------ links, toasts, log

bool BindController::isChinese() const {
    return LocaleController::isChinese(Registry::instance().find<LocaleController>());
}

void BindController::onViewOpen() {
    // Languages other than Chinese get the English page.
    AppHelper::openUrl(isChinese() ? AppConfig::walletUrlCn() : AppConfig::walletUrlEn());
}

void BindController::onViewOpenUSDC() {
    AppHelper::openUrl(isChinese() ? AppConfig::usdcWalletUrlCn() : AppConfig::usdcWalletUrlEn());
}

void BindController::onErrorMsg(async::ViewGuard<QWidget>& view, const QString& text) {
    // The view is asked anew for each toast, because the widget may have been closed during a
    // wait; null means there is nowhere left to show it.
    QWidget* shown = view.land();
    if (!shown) return;
    ToastHelper::show(shown, ToastConfig::warning(), text, l10n::text("msg_dialog_error"));
}

// Collects the lines of one attempt, parted by line breaks, so that they are logged as one record.
// The text is kept unmasked and must leave only through `log`.
void BindController::buffer(const QString& line) {
    if (!_logBuffer.isEmpty()) _logBuffer += QLatin1Char('\n');
    _logBuffer += line;
}

QString BindController::masked(const QString& text) const {
    QString out = text;
    for (const QString& secret : _secrets)
        if (!secret.isEmpty()) out.replace(secret, QLatin1String(masking::kMask));
    return masking::maskSecrets(out);
}

void BindController::log(const QString& text) const {
    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[Bind]:") + masked(text));
}
