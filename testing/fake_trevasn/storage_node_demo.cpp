// Drives the node client's storage side, as its screens will, against the storage
// library found in an install folder (the demo puts the stand-in there): the configuration
// prepared, the storage node started, a binding code signed, the income pulled from the
// maker's API and the node stopped. Dialogs and overlays are printed; a question is
// answered "no". Never shipped.
// usage: storage_node_demo <install folder>

#include "config/daemon_config.h"
#include "config/toml_config.h"
#include "l10n/app_locale.h"
#include "l10n/translation.h"
#include "platform/known_folders.h"
#include "services/daemon_service.h"
#include "services/ffi_service.h"
#include "services/global_service.h"
#include "services/miner_bridge.h"
#include "services/miner_controller.h"
#include "services/storage_service.h"
#include "services/ui_port.h"
#include "utils/async.h"
#include "utils/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

// Flushes after each line, so progress shows at once even when stdout is a pipe and the next step
// takes seconds.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// The screens, as console lines.
class ConsoleUiPort final : public UiPort {
public:
    // Completes without suspending, so a flow that asks goes straight on along its declined
    // branch.
    QCoro::Task<bool> confirm(Question question) override {
        say(QStringLiteral("  [question] ") + l10n::text(question.messageKey) +
            QStringLiteral(" -> no"));
        co_return false;
    }
    // The returned function is the caller's handle for taking the overlay down. It captures
    // nothing, so it may be kept longer than this object.
    std::function<void()> showOverlay(const QString& text) override {
        say(QStringLiteral("  [overlay] ") + text);
        return [] { say(QStringLiteral("  [overlay hidden]")); };
    }
    QCoro::Task<Choice> showMessage(Message message) override {
        say(QStringLiteral("  [dialog] ") + l10n::text(message.title) + QStringLiteral(": ") +
            l10n::text(message.message));
        // A message that offers a cancel key is cancelled, in line with the "no" to questions; one
        // without it can only be confirmed.
        co_return message.cancelKey ? Choice::cancel : Choice::confirm;
    }
    // Nothing is left open to dismiss, since showMessage() has its answer as soon as it has
    // printed.
    void dismissMessage() override {}
};

// Runs the whole scenario in order and gives the process's exit code. The folder is taken by value
// because a coroutine keeps its parameters in its own frame, where the string survives each
// suspension.
QCoro::Task<int> demo(QString install) {
    // Only the install folder is replaced; the other folders keep what the platform reports. This
    // is done before the configuration is loaded and the services are created.
    KnownFolders folders = KnownFolders::fromPlatform();
    folders.install = install;
    KnownFolders::setCurrent(folders);
    auto loading = TomlConfig::load();
    const QString error = co_await std::move(loading);
    // A non-empty text means the load failed; the run ends here with 1, before a service exists.
    if (!error.isEmpty()) {
        say(error);
        co_return 1;
    }
    auto translating = Translation::instance().loadTranslations();
    co_await std::move(translating);
    Translation::instance().useLocale(AppLocale::enUS());

    Registry& registry = Registry::instance();
    GlobalService& global = registry.put(std::make_unique<GlobalService>());
    auto daemonService = std::make_unique<DaemonService>();
    // The reference is taken before the pointer is moved into the registry. Moving a unique_ptr
    // leaves the object where it is, so the reference holds for as long as the registry keeps the
    // service.
    DaemonService& daemon = *daemonService;
    registry.put<DaemonServicePort>(std::move(daemonService));
    registry.put<UiPort>(std::make_unique<ConsoleUiPort>());
    MinerController& controller = registry.put(std::make_unique<MinerController>());
    // The bridge and the storage service live in this coroutine's frame and are destroyed when it
    // returns. That comes before main() clears the registry, so the services they were given
    // outlive them.
    MinerBridge bridge(controller, global);
    StorageService storage(global, daemon);

    say(QStringLiteral("library: ") + FFIService::libraryPath());
    auto initialising = daemon.init();
    co_await std::move(initialising);
    DaemonConfig* config = *DaemonConfig::getInstance();
    say(QStringLiteral("node: ") + config->nodeId() + QStringLiteral(" in area ") +
        config->areaId() + QStringLiteral(", repository ") +
        DaemonService::edgeHomeDir().value_or(QString()));

    QElapsedTimer elapsed;
    elapsed.start();
    say(QStringLiteral("starting the storage node"));
    auto starting = storage.startEarningProcess([] { say(QStringLiteral("  [loading hidden]")); });
    co_await std::move(starting);
    // Kept now because stopping the node changes this flag, and the exit code needs both states.
    const bool started = global.isEdgeRunning();
    say(QStringLiteral("  after %1 s: running %2, online %3, storage status %4")
            .arg(elapsed.elapsed() / 1000.0, 0, 'f', 1)
            .arg(yesNo(global.isEdgeRunning()), yesNo(global.isEdgeOnline()))
            .arg(toInt(global.storageStatus())));

    auto signing = daemon.sign(QStringLiteral("demo-binding-code"));
    const Result<QString> signedReply = co_await std::move(signing);
    // The reply is JSON whose "data" is a string holding JSON again, so it is parsed twice:
    // {"data":"{\"signature\":\"abc\"}"} gives abc. A failed call is read as "{}", and with
    // exceptions turned off malformed text becomes a value that is no object; both end as
    // "(none)".
    const auto reply = nlohmann::ordered_json::parse(
        signedReply.value_or(QStringLiteral("{}")).toStdString(), nullptr, false);
    const auto data =
        reply.is_object() && reply.contains("data") && reply["data"].is_string()
            ? nlohmann::ordered_json::parse(reply["data"].get<std::string>(), nullptr, false)
            : nlohmann::ordered_json();
    say(QStringLiteral("signed the binding code: ") +
        QString::fromStdString(data.is_object() ? data.value("signature", std::string("(none)"))
                                                : std::string("(none)"))
            .left(16) +
        QStringLiteral("…"));

    auto pulling = bridge.pullInfo();
    co_await std::move(pulling);
    // The figures are read from the controller, which the bridge was given, once the pull has
    // finished. With an empty chart the last placeholder becomes an empty text, because first()
    // must not be called on an empty list.
    say(QStringLiteral(
            "income: today %1, total %2, 7 days %3, month %4 %5; chart of %6 days from %7")
            .arg(controller.todayIncome())
            .arg(controller.totalIncome())
            .arg(controller.weekIncome())
            .arg(controller.monthIncome())
            .arg(controller.epochToken)
            .arg(controller.chartIncomeList().size())
            .arg(controller.chartIncomeList().isEmpty() ? QString()
                                                        : controller.chartIncomeList().first().x));

    // Restarted so that the second figure covers the stop alone.
    elapsed.restart();
    say(QStringLiteral("stopping the storage node"));
    auto stopping = storage.stopEarningProcess();
    co_await std::move(stopping);
    say(QStringLiteral("  after %1 s: running %2, online %3, storage status %4")
            .arg(elapsed.elapsed() / 1000.0, 0, 'f', 1)
            .arg(yesNo(global.isEdgeRunning()), yesNo(global.isEdgeOnline()))
            .arg(toInt(global.storageStatus())));
    // Success needs both halves: a node that never started gives 1, although it is not running at
    // the end either.
    co_return started && !global.isEdgeRunning() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <install folder>\n", argv[0]);
        return 2;
    }
    const QString install = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    int code = 1;
    // The lambda captures nothing and takes its data as parameters. Captures would live in the
    // temporary closure, which is gone after this statement while the coroutine may still be
    // suspended. The result may be a reference because main() stays in exec() until quit().
    async::fireAndForget(
        [](QString folder, int& result) -> QCoro::Task<> {
            auto running = demo(std::move(folder));
            result = co_await std::move(running);
            QCoreApplication::quit();
        }(install, code),
        QStringLiteral("storage node demo"));
    app.exec();
    // Releases the services while the application object still exists.
    Registry::instance().clear();
    return code;
}
