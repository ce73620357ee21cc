/*
 * Runs the SSH session of one shell tab and publishes its terminal model as the cell's state. A
 * start passes through the exclusive action into `startSession`; `initShell` then asks for the SSH
 * data, makes the model and the worker, and joins the two by signals. The instance leaving
 * RUNNING, the remote end and a failed worker all lead to `stop`, which ends the worker before it
 * clears the model. `m_session` grows with each worker made and each one ended, so a late signal
 * can be told from one of the live session.
 */
#include "shells/terminal_notifier.h"

#include "grpc_client.h"
#include "logger.h"
#include "notifications/notifications_state.h"
#include "shells/host_key_pins.h"
#include "shells/running_shells.h"
#include "shells/ssh_worker.h"
#include "terminal/terminal_model.h"

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

const QString kTerminalProvider = u"terminalProvider"_s;

// Only the tab number and the instance name make the key: tab 3 of "alpha" gives "alpha", a line
// feed and "3". Shell ids that differ just in autostart therefore share one notifier.
QString familyArgument(const ShellId& shellId, const QString& vmName) {
    return vmName + u'\n' + QString::number(shellId.tab);
}

// The parent of the workers' handles that are still alive: the container's end drops
// them without waiting, and their threads end by themselves.
class SshWorkersCell : public QObject {};

QObject& workersParent(ProviderContainer& container) {
    return container.kept<SshWorkersCell>(u"sshWorkers"_s,
                                          [] { return std::make_unique<SshWorkersCell>(); });
}

// The whole error: for a gRPC status its code, the code's name and the message.
QString fullText(const RpcError& error) {
    if (!error.isGrpc()) return error.toString();
    // The two-string `arg` fills %2 and %3 in one pass, so a percent sequence inside the code's
    // name is not taken for a placeholder.
    return u"gRPC Error (code: %1, codeName: %2, message: %3)"_s.arg(error.code)
        .arg(error.codeName(), error.message);
}

}  // namespace

TerminalNotifier::TerminalNotifier(ProviderContainer& container, ShellId shellId, QString vmName)
    : m_container(container),
      m_shellId(shellId),
      m_vmName(std::move(vmName)),
      m_info(vmInfoProvider(container, m_vmName)),
      m_running(instanceRunning()),
      m_runningShells(runningShellsProvider(container, m_vmName)) {
    // Only the step from running to not running ends the session. Other changes of the instance's
    // information leave it alone, and a return to running is merely recorded: it starts nothing.
    connect(m_info.get(), &CellBase::changed, this, [this] {
        const bool running = instanceRunning();
        const bool left = m_running && !running;
        m_running = running;
        if (left) stop();
    });
    // If the instance is not running now, this attempt ends without a terminal and is not repeated
    // when the instance comes up.
    if (m_shellId.autostart) start();
}

// Does not go through `stop`, so no `changed` goes out from an object under destruction, yet the
// running count still comes down.
TerminalNotifier::~TerminalNotifier() { endWorker(); }

bool TerminalNotifier::instanceRunning() const {
    return statusOf(m_info->get()) == InstanceStatus_Status_RUNNING;
}

QString TerminalNotifier::keyText() const { return u"(%1, %2)"_s.arg(m_shellId.text(), m_vmName); }

void TerminalNotifier::start() {
    m_start.trigger([this] { return startSession(); });
}

QCoro::Task<> TerminalNotifier::startSession() {
    auto job = m_owner.wait(initShell(), u"Shell start of "_s + keyText());
    std::optional<std::shared_ptr<TerminalModel>> model = co_await std::move(job);
    // Empty when the wait ended without a result. A null model inside it is different: the start
    // finished but gave no terminal.
    if (!model) co_return;
    setModel(std::move(*model));
}

// Harmless without a session: `endWorker` finds no worker and `setModel` sees no change.
void TerminalNotifier::stop() {
    endWorker();
    setModel(nullptr);
}

void TerminalNotifier::setModel(std::shared_ptr<TerminalModel> model) {
    if (model == m_model) return;
    // The old terminal outlives the change, so views that showed it let go of it first.
    const std::shared_ptr<TerminalModel> old = std::exchange(m_model, std::move(model));
    Q_EMIT changed();
}

bool TerminalNotifier::endWorker() {
    if (!m_worker) return false;
    // Makes `live` false for signals of this worker that are still queued. Clearing `m_worker`
    // below then keeps a second call from lowering the count twice.
    ++m_session;
    m_worker->kill();
    m_worker = nullptr;
    m_runningShells->set(m_runningShells->get() - 1);
    return true;
}

QCoro::Task<std::shared_ptr<TerminalModel>> TerminalNotifier::initShell() {
    // A session already in place is handed back as it is, so no second worker is made for the tab.
    if (m_model) co_return m_model;
    if (!instanceRunning()) co_return std::shared_ptr<TerminalModel>{};

    ProviderContainer& container = m_container;
    const QString key = keyText();
    auto call = m_owner.wait(grpcClientProvider(container).sshInfo(m_vmName),
                             u"SSH information for "_s + key);
    // The answer has three layers: the wait's optional, the call's result or error, and the
    // optional SSH data. Only a call error raises a notification; the other empty cases end the
    // start quietly.
    std::optional<RpcResult<std::optional<SSHInfo>>> answer = co_await std::move(call);
    if (!answer) co_return std::shared_ptr<TerminalModel>{};
    RpcResult<std::optional<SSHInfo>>& info = *answer;
    // The instance may have stopped while the daemon answered: its session would outlive
    // the stop that already ended the others.
    if (!instanceRunning()) co_return std::shared_ptr<TerminalModel>{};
    if (!info) {
        notificationsProvider(container)->add(
            errorNotification(u"Failed to get SSH information: "_s + fullText(info.error())));
        co_return std::shared_ptr<TerminalModel>{};
    }
    if (!*info) co_return std::shared_ptr<TerminalModel>{};

    auto model = std::make_shared<TerminalModel>();
    SshShellInfo start{model->columns(), model->rows(), **info, m_vmName,
                       hostKeyPinsProvider(container)};
    // The parent is not the notifier, so a killed worker's handle can outlast it until `finished`
    // deletes it.
    auto* worker = new SshWorker(std::move(start), &workersParent(container));
    // With `m_session` at 4 this worker gets 5 and is live until `endWorker` makes it 6.
    const quint64 session = ++m_session;
    const auto live = [this, session] { return session == m_session; };

    connect(worker, &SshWorker::output, this, [this, live](const QByteArray& chunk) {
        if (live() && m_model) m_model->feed(chunk);
    });
    connect(worker, &SshWorker::ended, this, [this, live] {
        if (live()) stop();
    });
    // Not tied to `live`, so the error of an ended session is logged too. The state is left to
    // `finished`.
    connect(worker, &SshWorker::failed, this, [key](const QString& error, const QString& stack) {
        Logger::error(u"Error from "_s + key + u" ssh isolate"_s, error, stack);
    });
    // The user has to learn why the shell will not open: the log alone would hide it.
    connect(worker, &SshWorker::hostKeyRefused, this, [this](const QString& message) {
        notificationsProvider(m_container)->add(errorNotification(message));
    });
    connect(worker, &SshWorker::finished, this, [this, live, key] {
        Logger::debug(u"Exited "_s + key + u" ssh isolate"_s);
        if (live()) stop();
    });
    connect(worker, &SshWorker::finished, worker, &QObject::deleteLater);
    // The input port: keyboard bytes as they are, a size change as four integers.
    connect(model.get(), &TerminalModel::input, worker,
            [worker](const QByteArray& bytes) { worker->post(bytes); });
    // As with the input above, the worker is the connection's context, so the captured pointer is
    // not used after its deletion.
    connect(model.get(), &TerminalModel::sizeChanged, worker,
            [worker](int columns, int rows, int pixelWidth, int pixelHeight) {
                worker->post(QVariantList{columns, rows, pixelWidth, pixelHeight});
            });

    // The worker starts after its signals are connected, so none is missed. The count raised here
    // is lowered by `endWorker`.
    m_worker = worker;
    worker->start();
    m_runningShells->set(m_runningShells->get() + 1);
    co_return model;
}

std::shared_ptr<TerminalNotifier> terminalProvider(ProviderContainer& container,
                                                   const ShellId& shellId, const QString& vmName) {
    return container.family<TerminalNotifier>(
        kTerminalProvider, familyArgument(shellId, vmName),
        [&] { return std::make_unique<TerminalNotifier>(container, shellId, vmName); });
}

std::shared_ptr<TerminalNotifier> existingTerminalProvider(ProviderContainer& container,
                                                           const ShellId& shellId,
                                                           const QString& vmName) {
    const QString argument = familyArgument(shellId, vmName);
    // Asked first because `terminalProvider` would make the notifier, and with autostart set that
    // would start a session.
    if (!container.hasFamilyMember(kTerminalProvider, argument)) return nullptr;
    return terminalProvider(container, shellId, vmName);
}

}  // namespace kestrovan
