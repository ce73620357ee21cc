/*
 * Drives the storage daemon through start, stop and restart flows, written as coroutines, and
 * tells the user the outcome with overlays and dialogs. Start and stop pass the daemon's answer to
 * handleDaemonResult, which picks the path down to showErrorDialog. onRestartAfter either checks a
 * running daemon through checkAndRestartDaemon or starts one, and falls back to onCloseAndStart.
 * The dialogs go through showOwnDialog, whose count tells a later success whether one of them is
 * there to close. Pauses run on `_owner`, and one that yields false ends its flow.
 */
#include "services/storage_service.h"

#include "channelService/native_app.h"
#include "common/result.h"
#include "config/error_code_config.h"
#include "l10n/translation.h"
#include "network/clock_deadline.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_reply.h"
#include "services/ui_port.h"
#include "utils/async.h"
#include "utils/console.h"

#include <QPointer>

#include <optional>

using namespace std::chrono_literals;

namespace {

using Record = nlohmann::ordered_json;

// Looked for as a case-sensitive part of the recorded IP error, so a change of wording here turns
// the IP limit warning into the general error dialog.
const QString kIpLimitText = QStringLiteral("The number of IPs exceeds the limit");

// A record as the console and the dialogs show it.
QString recordText(const Record& record) {
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // handler would throw while an error is being reported. The -1 keeps the record on one line.
    return QString::fromStdString(
        record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A text comes back bare, without JSON quotes, and other kinds as JSON: a false `bool` reads
// `false`, a missing one `null`.
QString memberText(const Record& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end()) return QStringLiteral("null");
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : recordText(*it);
}

// The record has neither `bool` nor `r`, so showErrorDialog finds no reply in it and shows the
// whole record, `{"error":"..."}`.
Record errorRecord(const QString& error) { return Record{{"error", error.toStdString()}}; }

// The library's code and message in the record's reply "r": none when there is no reply
// or it is no JSON object; a failure when its code is no integer or its message no text.
struct Parsed {
    qint64 code = 0;
    std::optional<QString> msg;
};

// Tells three outcomes apart: a parsed reply, no usable reply (an empty optional, for which the
// caller shows the raw record), and a failure for an object whose fields have the wrong kind. The
// reply may be JSON text or an object already decoded.
Result<std::optional<Parsed>> parseResult(const Record& result) {
    const auto reply = result.find("r");
    if (reply == result.end()) return std::optional<Parsed>();
    Record object;
    if (reply->is_string()) {
        Result<Record> decoded =
            storage_reply::decodeObject(QString::fromStdString(reply->get<std::string>()));
        // Text that does not decode counts as no reply, not as a failure, so the dialog still
        // shows the user what the record held.
        if (!decoded) return std::optional<Parsed>();
        object = std::move(*decoded);
    } else if (reply->is_object()) {
        object = *reply;
    } else {
        return std::optional<Parsed>();
    }
    const std::optional<qint64> code = storage_reply::codeOf(object);
    // A missing code ends here too: `{"msg":"x"}` is a failure, although its message is readable.
    if (!code) return fail(QStringLiteral("the reply's code is no integer"));
    Result<std::optional<QString>> msg = storage_reply::messageOf(object);
    if (!msg) return msg.error();
    return std::optional<Parsed>(Parsed{*code, std::move(*msg)});
}

QString parsedText(const std::optional<Parsed>& parsed) {
    if (!parsed) return QStringLiteral("null");
    return QStringLiteral("{code: %1, msg: %2}")
        .arg(parsed->code)
        .arg(parsed->msg.value_or(QStringLiteral("null")));
}

// What the restart check reads in a "state" reply: its code and, for code 0, the flags of
// its state (an absent flag counts as false).
struct StateLook {
    qint64 code = 0;
    // Keeps the code as it was received, for the console. A code sent as the text "7" logs as
    // `"7"` with its quotes, while `code` becomes -1.
    QString codeText;
    bool running = false;
    bool online = false;
};

Result<StateLook> lookAtState(const QString& reply) {
    const Result<Record> decoded = storage_reply::decodeObject(reply);
    if (!decoded) return decoded.error();
    StateLook look;
    const auto code = decoded->find("code");
    look.codeText =
        code == decoded->end() ? QStringLiteral("null") : QString::fromStdString(code->dump());
    look.code = storage_reply::codeOf(*decoded).value_or(-1);
    // The flags stay false for any other code, and `data` is not opened, so a refusal without data
    // is still a look and not a failure.
    if (look.code != 0) return look;
    const Result<Record> state = storage_reply::dataOf(*decoded);
    if (!state) return state.error();
    for (auto [key, flag] :
         {std::pair{"running", &look.running}, std::pair{"online", &look.online}}) {
        const auto it = state->find(key);
        // Absent and null both leave the flag false; a value of another kind makes the whole look
        // fail, which ends the restart check.
        if (it == state->end() || it->is_null()) continue;
        if (!it->is_boolean())
            return fail(QStringLiteral("the state's %1 is no boolean").arg(QLatin1String(key)));
        *flag = it->get<bool>();
    }
    return look;
}

}  // namespace

// Both services are held by reference and not owned, so they must outlive this one.
StorageService::StorageService(GlobalService& global, DaemonService& daemon, QObject* parent)
    : QObject(parent), _global(global), _daemon(daemon) {}

// A flow pausing ends here, while everything it holds is still here, and touches nothing
// on its way out.
StorageService::~StorageService() { _owner.end(); }

// The status goes to `starting` before the daemon is asked and to `startEnded` on a timeout, an
// error or an answer, so it cannot stay at `starting` once the bounded wait is over. The caller's
// overlay is hidden before a dialog is shown.
QCoro::Task<> StorageService::startEarningProcess(std::function<void()> hideLoading) {
    // Calling an empty std::function throws, and the caller may pass none. The capture by
    // reference holds across the awaits because the parameter lives in the coroutine's frame.
    const auto hide = [&hideLoading] {
        if (hideLoading) hideLoading();
    };
    _global.storageStatus.set(StorageStatus::starting);
    auto starting = _daemon.startDaemon();
    auto bounded = awaitWithin(std::move(starting), kSwitchLimit);
    const std::optional<Result<DaemonService::SwitchResult>> outcome = co_await std::move(bounded);
    // The outcome has two layers: an empty optional means the time limit passed, and a failure
    // inside it means the daemon service answered with an error. The order matters, as `*outcome`
    // may be read only after this test.
    if (!outcome) {
        _global.storageStatus.set(StorageStatus::startEnded);
        hide();
        auto warning = showWarningDialog(QStringLiteral("msg_dialog_startupError"),
                                         QStringLiteral("msg_dialog_start_timeout"));
        co_await std::move(warning);
        co_return;
    }
    if (!*outcome) {
        const QString error = outcome->error().message;
        printToConsole(QStringLiteral("startEarningProcess error:") + error);
        _global.storageStatus.set(StorageStatus::startEnded);
        hide();
        // A storage folder that cannot be held is the user's to change: said as a sentence.
        const QString refusal = _daemon.storageFolderRefusal();
        if (!refusal.isEmpty()) {
            auto warning = showWarningDialog(QStringLiteral("msg_dialog_startupError"), refusal);
            co_await std::move(warning);
            co_return;
        }
        auto showing = showErrorDialog(errorRecord(error), Kind::start);
        co_await std::move(showing);
        co_return;
    }
    _global.storageStatus.set(StorageStatus::startEnded);
    auto pause = _owner.sleep(2s);
    // False means the service is ending, so the flow leaves without hiding the overlay or touching
    // a member.
    if (!co_await std::move(pause)) co_return;
    hide();
    auto handling = handleDaemonResult((*outcome)->toJson(), Kind::start);
    co_await std::move(handling);
}

// The status is set to `idle` before the daemon is asked, and only a timeout moves it on, to
// `startEnded`. The overlay comes down before any dialog, and after an answer it stays up through
// the pause.
QCoro::Task<> StorageService::stopEarningProcess() {
    const std::function<void()> hideOverlay = showBusyOverlay(l10n::text("msg_dialog_waitStop"));
    _global.storageStatus.set(StorageStatus::idle);
    auto stopping = _daemon.stopDaemon();
    auto bounded = awaitWithin(std::move(stopping), kSwitchLimit);
    const std::optional<Result<DaemonService::SwitchResult>> outcome = co_await std::move(bounded);
    if (!outcome) {
        _global.storageStatus.set(StorageStatus::startEnded);
        hideOverlay();
        auto warning = showWarningDialog(QStringLiteral("msg_dialog_startupError"),
                                         QStringLiteral("msg_dialog_stop_timeout"));
        co_await std::move(warning);
        co_return;
    }
    if (!*outcome) {
        hideOverlay();
        auto showing = showErrorDialog(errorRecord(outcome->error().message), Kind::stop);
        co_await std::move(showing);
        co_return;
    }
    auto pause = _owner.sleep(3s);
    if (!co_await std::move(pause)) co_return;
    hideOverlay();
    auto handling = handleDaemonResult((*outcome)->toJson(), Kind::stop);
    co_await std::move(handling);
}

// A success closes a dialog of these flows still open (an earlier failure's, now out of
// date) and no other: a dialog another flow waits on keeps its answer; a failure is
// explained.
QCoro::Task<> StorageService::handleDaemonResult(Record result, Kind kind) {
    const auto done = result.find("bool");
    // The start and stop records carry no code of their own.
    const qint64 code = result.value("code", qint64{-1});
    // The `bool` member decides first. True is a success, false goes to handleStartupError, and a
    // record without it is an error unless its code is 0. Thus `{"bool":false}` and `{}` both read
    // code -1 but take different paths, and `{"code":0}` is only logged.
    if (done != result.end() && done->is_boolean() && done->get<bool>()) {
        if (_ownDialogsOpen > 0) dismissMessageDialog();
        co_return;
    }
    printToConsole(QStringLiteral("【startEarningProcess】：handleDaemonResult=") +
                   memberText(result, "bool") + QStringLiteral("....") + QString::number(code));
    if (done != result.end() && done->is_boolean()) {
        auto handling = handleStartupError(std::move(result), kind);
        co_await std::move(handling);
    } else if (done == result.end() && code != 0) {
        auto showing = showErrorDialog(std::move(result), kind);
        co_await std::move(showing);
    }
}

QCoro::Task<> StorageService::handleStartupError(Record result, Kind kind) {
    printToConsole(QStringLiteral("【startEarningProcess】：handleStartupError=") +
                   recordText(result) + QStringLiteral("....") +
                   QString::number(static_cast<int>(kind)));
    // The run state is read now and not taken from the record, so it reflects what the daemon has
    // become since it answered.
    if (_global.isEdgeRunning() && !_global.isEdgeOnline()) {
        auto handling = handleEdgeOfflineError(std::move(result), kind);
        co_await std::move(handling);
    } else {
        auto showing = showErrorDialog(std::move(result), kind);
        co_await std::move(showing);
    }
}

// A daemon that runs but stays offline: the IP limit has its own warning.
QCoro::Task<> StorageService::handleEdgeOfflineError(Record result, Kind kind) {
    const QString ipError = _global.ipError();
    printToConsole(QStringLiteral("【startEarningProcess】：handleEdgeOfflineError=") +
                   recordText(result) + QStringLiteral("....") +
                   QString::number(static_cast<int>(kind)) + QStringLiteral(".....") + ipError);
    if (!ipError.isEmpty() && ipError.contains(kIpLimitText)) {
        auto warning = showWarningDialog(QStringLiteral("msg_dialog_startup_prompt"),
                                         QStringLiteral("msg_dialog_ip_limit"));
        co_await std::move(warning);
        co_return;
    }
    // Taken before the call, since `result` is moved in that same call and the order in which
    // arguments are evaluated is not fixed. Passed as `myMsg`, it replaces the default text when
    // the reply's code is 0, so the user sees the record itself.
    const QString text = recordText(result);
    auto showing = showErrorDialog(std::move(result), kind, text);
    co_await std::move(showing);
}

// The library's code in corner brackets with the error table's message for it (or the
// library's own message); a code of 0 shows `myMsg`.
QCoro::Task<> StorageService::showErrorDialog(Record result, Kind kind, QString myMsg) {
    // Picks one of three texts: the parse failure, the whole record when it holds no reply, or the
    // reply's code with its message. With code 12, no table entry and the message "busy", the user
    // reads 【12】busy; with code 0 the message is left out and `myMsg` stands alone.
    const QString title = kind == Kind::start  ? QStringLiteral("msg_dialog_startupError")
                          : kind == Kind::stop ? QStringLiteral("msg_dialog_shutdownError")
                                               : QStringLiteral("restart_failed");
    QString message;
    const Result<std::optional<Parsed>> parsed = parseResult(result);
    if (!parsed) {
        printToConsole(QStringLiteral("【startEarningProcess】：showErrorDialog error=") +
                       parsed.error().message + QStringLiteral("....") +
                       QString::number(static_cast<int>(kind)));
        message = QStringLiteral("-1:An unexpected error occurred:") + parsed.error().message;
    } else {
        printToConsole(QStringLiteral("【startEarningProcess】：showErrorDialog=") +
                       parsedText(*parsed) + QStringLiteral("....") +
                       QString::number(static_cast<int>(kind)));
        if (!*parsed) {
            message = recordText(result);
        } else {
            const qint64 code = (*parsed)->code;
            // The user reads this text: a reply without a message shows the translated
            // unknown-error text, never its key.
            const QString msg = (*parsed)->msg.value_or(l10n::text("error_unknown"));
            // The table's text wins, and the library's message is used only where the table has
            // none for the code.
            const QString text = ErrorCodeConfig::getMessage(static_cast<int>(code)).value_or(msg);
            printToConsole(QStringLiteral("【startEarningProcess】：warning= ") +
                           QString::number(code) + QStringLiteral("....") + text +
                           QStringLiteral("...") + msg);
            message = code != 0 ? QStringLiteral("【") + QString::number(code) +
                                      QStringLiteral("】") + text
                                : myMsg;
        }
    }
    auto warning = showWarningDialog(title, message);
    co_await std::move(warning);
}

// There is no second button, so the choice is dropped; awaiting this means waiting until the user
// has dealt with the warning.
QCoro::Task<> StorageService::showWarningDialog(QString title, QString message) {
    auto showing = showOwnDialog({UiPort::Icon::warning, std::move(title), std::move(message),
                                  QStringLiteral("close"), std::nullopt});
    co_await std::move(showing);
}

// The count goes up before the dialog is asked for, so a success arriving while it is open finds
// it above zero and may dismiss it. The dialog can outlast the service, so the pointer is checked
// before the member is touched again.
QCoro::Task<UiPort::Choice> StorageService::showOwnDialog(UiPort::Message message) {
    QPointer<StorageService> self(this);
    ++_ownDialogsOpen;
    auto showing = showMessageDialog(std::move(message));
    const UiPort::Choice choice = co_await std::move(showing);
    if (self) --_ownDialogsOpen;
    co_return choice;
}

// A daemon that is running and online is checked first and restarted if needed; otherwise it is
// started. `action` runs only after the daemon has been found running and online, and with the
// overlay already hidden.
QCoro::Task<> StorageService::onRestartAfter(QObject* caller, std::function<void()> action) {
    const QPointer<QObject> view(caller);
    // Tells a caller that was never given from one that has since been destroyed, as the guarded
    // pointer is null in both cases. Without a caller the offer is still shown; with a destroyed
    // one it is not.
    const bool hadView = caller != nullptr;
    if (_global.isEdgeRunning() && _global.isEdgeOnline()) {
        const std::function<void()> hideOverlay = showBusyOverlay(l10n::text("restarting"));
        auto checking = checkAndRestartDaemon();
        const bool ok = co_await std::move(checking);
        // The check also returns false when one of its pauses was cut short by the service ending,
        // and this keeps that from being reported as a failed restart.
        if (_owner.ended()) co_return;
        if (ok) {
            auto pause = _owner.sleep(2s);
            if (!co_await std::move(pause)) co_return;
            hideOverlay();
            if (action) action();
            co_return;
        }
        hideOverlay();
        if (!hadView || view) {
            auto offering = onCloseAndStart();
            co_await std::move(offering);
        }
        co_return;
    }
    const std::function<void()> hideOverlay = showBusyOverlay(l10n::text("restarting"));
    // Bounded as a start is: the overlay covers the whole window, so an unanswered start
    // would leave the user nothing to do but wait. Its late result is dropped.
    auto starting = _daemon.startDaemon();
    auto bounded = awaitWithin(std::move(starting), kSwitchLimit);
    const std::optional<Result<DaemonService::SwitchResult>> outcome = co_await std::move(bounded);
    // Hidden before the outcome is looked at, so none of the dialogs below opens under an overlay
    // that covers the window.
    hideOverlay();
    if (!outcome) {
        printToConsole(QStringLiteral("restart: the start gave no answer within the limit"));
        auto offering = onCloseAndStart();
        co_await std::move(offering);
        co_return;
    }
    const Result<DaemonService::SwitchResult>& started = *outcome;
    if (!started && !_daemon.storageFolderRefusal().isEmpty()) {
        // Restarting the application would meet the same folder.
        auto warning =
            showWarningDialog(QStringLiteral("restart_failed"), _daemon.storageFolderRefusal());
        co_await std::move(warning);
        co_return;
    }
    if (!started) {
        auto offering = onCloseAndStart();
        co_await std::move(offering);
        co_return;
    }
    auto handling = handleDaemonResult(started->toJson(), Kind::restart);
    co_await std::move(handling);
    // The run state decides, not the start's record. It is read afresh because the handling above
    // may have waited on a dialog, during which the daemon can have come online or gone offline.
    if (_global.isEdgeRunning() && _global.isEdgeOnline()) {
        if (action) action();
        co_return;
    }
    auto offering = onCloseAndStart();
    co_await std::move(offering);
}

// Up to five looks at the daemon: a daemon that runs but is offline is restarted, with
// pauses that grow with each attempt.
QCoro::Task<bool> StorageService::checkAndRestartDaemon() {
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        printToConsole(
            QStringLiteral("尝试检查守护进程状态 (尝试 %1/%2)").arg(attempt).arg(kAttempts));
        auto asking = _daemon.daemonState();
        const Result<QString> reply = co_await std::move(asking);
        // A failed request and an unreadable reply become the same failure, which ends the loop at
        // once, unlike a readable reply with a non-zero code, which is tried again.
        const Result<StateLook> look =
            reply ? lookAtState(*reply) : Result<StateLook>(reply.error());
        if (!look) {
            printToConsole(QStringLiteral("检查守护进程时发生异常: ") + look.error().message);
            break;
        }
        if (look->code != 0) {
            printToConsole(QStringLiteral("守护进程状态检查失败，代码: ") + look->codeText);
            // The waits here are 4, 6, 8, 10 and 12 seconds for attempts 1 to 5, each two seconds
            // longer than the wait after a restart in the same attempt. A code that is no integer
            // also lands here, as -1.
            auto pause = _owner.sleep(std::chrono::seconds(2 * (attempt + 1)));
            if (!co_await std::move(pause)) co_return false;
            continue;
        }
        if (look->running && look->online) {
            printToConsole(QStringLiteral("守护进程运行正常"));
            co_return true;
        }
        // A daemon that is not running is not restarted from here; the loop ends, and the caller
        // offers to restart the application.
        if (!look->running) {
            printToConsole(QStringLiteral("守护进程未运行"));
            break;
        }
        printToConsole(QStringLiteral("守护进程运行但未在线，尝试重启..."));
        auto restarting = _daemon.restart();
        const Result<Record> restarted = co_await std::move(restarting);
        // Only a failed call is noticed here. Whether the restart brought the daemon online is
        // learned from the next attempt's look.
        if (!restarted) {
            printToConsole(QStringLiteral("检查守护进程时发生异常: ") + restarted.error().message);
            break;
        }
        // Gives the daemon time to come online before it is looked at again: 2 seconds after the
        // first restart, 4 after the second, up to 10 after the fifth.
        auto pause = _owner.sleep(std::chrono::seconds(2 * attempt));
        if (!co_await std::move(pause)) co_return false;
    }
    // The early breaks arrive here too, so this line also follows a daemon that was not running or
    // gave no readable state.
    printToConsole(QStringLiteral("守护进程重启失败：超过最大重试次数"));
    co_return false;
}

// The restart failed: offers to restart the whole application.
QCoro::Task<> StorageService::onCloseAndStart() {
    auto asking = showOwnDialog({UiPort::Icon::error, QStringLiteral("restart_failed"),
                                 QStringLiteral("restart_failed_continue"),
                                 QStringLiteral("confirm_continue"), QStringLiteral("cancel")});
    const UiPort::Choice choice = co_await std::move(asking);
    // Any other choice leaves the application as it is. The restart is not awaited, so this flow
    // ends without learning how it went.
    if (choice == UiPort::Choice::confirm) {
        async::fireAndForget(NativeApp::restartApplication(), QStringLiteral("restartApplication"));
    }
}
