// Drives the node client's interactive PCDN start in its check dialog, as a user would,
// against the Windows stand-ins on a machine with nothing installed: each failed step's
// fix button is pressed, the restart after the VM manager's installation is confirmed (the
// stand-in restarts nothing) and the check opened again, until the agent runs and the
// dialog closes itself; then the PCDN side is stopped. Pictures of the dialog go into the
// screenshots folder. Never shipped.
// usage: pcdn_start_demo <stand-ins bin folder> <screenshots folder>

#include "command/command_runner.h"
#include "common/clock.h"
#include "config/toml_config.h"
#include "l10n/app_locale.h"
#include "l10n/translation.h"
#include "network/http_client_utils.h"
#include "platform/known_folders.h"
#include "plugins/kestrovan_plugin.h"
#include "plugins/virtualbox_plugin.h"
#include "services/global_service.h"
#include "services/pcdn_ports.h"
#include "services/pcdn_service.h"
#include "utils/async.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// main() fills a temporary folder with links and JSON files that make up the bare machine,
// registers the client's services and then runs demo() as a coroutine on Qt's event loop. demo()
// polls the global status and the dialog's steps through waitFor(), presses the button that
// fixButton() finds and turns the outcome into the exit code. The environment variables, known
// folders and configuration are set before the services are created. The Machine, the window and
// the exit code belong to main() and are used by reference until the event loop ends.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void writeJson(const QString& path, const Json& value) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::fromStdString(value.dump(2)));
}

// The screens, with every question answered "yes" (here only the Windows restart).
class DemoUiPort final : public DialogUiPort {
public:
    // Answers at once without putting a dialog on the screen, so the flow that asks never waits
    // for a click.
    QCoro::Task<bool> confirm(Question question) override {
        say(QStringLiteral("  [question] ") + l10n::text(question.messageKey) +
            QStringLiteral(" -> yes"));
        co_return true;
    }
};

// A machine with nothing installed: the stand-ins without VirtualBox and the VM manager,
// their installers in the install folder, the agent in its work folder coming up a second
// after it starts.
struct Machine {
    // Declared first because the paths below are built from it while the members are initialised
    // in order. Its destructor removes the whole folder, so the Machine has to outlive whatever
    // still uses those paths.
    QTemporaryDir root;
    QString bin = root.filePath(QStringLiteral("bin"));
    QString state = root.filePath(QStringLiteral("state"));
    QString install = root.filePath(QStringLiteral("install"));
    QString support = root.filePath(QStringLiteral("support"));
    QString work = support + QStringLiteral("/zelto_network_agent");

    bool prepare(const QString& standIns) {
        for (const QString& folder :
             {bin, state, install, work, root.filePath(QStringLiteral("documents")),
              root.filePath(QStringLiteral("zelto_network_agent"))})
            QDir().mkpath(folder);
        const QString program = QFileInfo(standIns + QStringLiteral("/tasklist")).symLinkTarget();
        if (program.isEmpty()) return false;
        for (const QString& name : QDir(standIns).entryList(QDir::Files | QDir::System)) {
            // Without these names a lookup in the new folder finds neither tool until something
            // adds it.
            if (name.startsWith(QStringLiteral("VBoxManage")) ||
                name == QStringLiteral("kestrovan"))
                continue;
            QFile::link(program, bin + QLatin1Char('/') + name);
        }
        QFile::link(program, work + QStringLiteral("/agent.exe"));
        // The machine's Windows folder, with its registry, among the stand-ins' state.
        const QString windows = state + QStringLiteral("/Windows");
        QDir().mkpath(windows + QStringLiteral("/System32/config"));
        qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
        qputenv("FAKE_WINDOWS_STATE", state.toUtf8());
        qputenv("ProgramFiles", "C:\\Program Files");
        qputenv("SystemRoot", windows.toUtf8());

        // No install record of VirtualBox or of the VM manager: their installers write them.
        writeJson(windows + QStringLiteral("/System32/config/registry.json"),
                  Json{{VirtualBoxPlugin::kEnvironmentKey, {{"Path", "C:\\Windows"}}}});
        writeJson(state + QStringLiteral("/services.json"), Json::object());
        writeJson(state + QStringLiteral("/kestrovan.json"),
                  Json{{"daemon", "up"}, {"settings", Json::object()}});
        writeJson(state + QStringLiteral("/install.json"), Json{{"binDir", bin.toStdString()}});
        writeJson(state + QStringLiteral("/rules.json"),
                  Json::array({{{"tool", "agent.exe"},
                                {"continue", true},
                                {"upAfterTicks", 10},
                                {"agentId", "demo-node-1"}}}));
        // VirtualBox's installer is a program the client starts (the stand-in registers
        // VirtualBox); the VM manager's a package for msiexec.
        if (!QFile::link(program, install + QLatin1Char('/') +
                                      QLatin1String(VirtualBoxPlugin::kInstallerName)))
            return false;
        // Opening the file for writing is enough to create the package; it stays empty.
        QFile package(install + QLatin1Char('/') + QLatin1String(KestroVanPlugin::kInstallerName));
        if (!package.open(QIODevice::WriteOnly)) return false;
        KnownFolders::setCurrent({support, root.filePath(QStringLiteral("documents")), install});
        return true;
    }
    // Counts one tool's records in the log; a log that can't be opened counts as 0. The marker
    // includes the opening brace and the closing quote, so it matches records that begin with the
    // tool key, written without blanks, and a search for net doesn't count netstat.
    int calls(const QString& tool) const {
        QFile log(state + QStringLiteral("/calls.jsonl"));
        if (!log.open(QIODevice::ReadOnly)) return 0;
        const QByteArray marker = QByteArray("{\"tool\":\"") + tool.toUtf8() + QByteArray("\"");
        return int(log.readAll().count(marker));
    }
};

// Polls about ten times a second without blocking the event loop, so the dialog and the services
// go on working meanwhile. The condition is tested before the deadline: one that already holds
// returns true without a pause, and one that comes true during the last sleep still counts.
// Whatever the condition captures by reference has to outlive the wait.
QCoro::Task<bool> waitFor(std::function<bool()> condition, std::chrono::seconds limit) {
    const qint64 end = nowMs() + std::chrono::milliseconds(limit).count();
    while (!condition()) {
        if (nowMs() > end) co_return false;
        co_await sleepFor(100ms);
    }
    co_return true;
}

// Looks the widgets up anew by object name, step0 for index 0, because the dialog can close
// between calls. Null means that there is no dialog, no such row or no fix button in the row.
QAbstractButton* fixButton(int index) {
    EnvCheckDialog* dialog = EnvCheckDialog::current();
    QWidget* row =
        dialog ? dialog->findChild<QWidget*>(QStringLiteral("step%1").arg(index)) : nullptr;
    return row ? row->findChild<QAbstractButton*>(QStringLiteral("fix")) : nullptr;
}

QCoro::Task<int> demo(const Machine& machine, QString screenshots, QWidget& window) {
    Registry& registry = Registry::instance();
    GlobalService& global = registry.get<GlobalService>();
    EnvController& controller = registry.get<EnvController>();
    const EnvState& state = controller.state();
    const auto picture = [&](const QString& name) {
        const QString path =
            screenshots + QStringLiteral("/pcdn_start_") + name + QStringLiteral(".png");
        window.grab().save(path);
        say(QStringLiteral("  [picture] ") + path);
    };
    // Gives the index of the first step that is active, has a status that tests false and shows a
    // fix button, or -1. Unless the global status is checkFailed the answer is -1 at once, so a
    // step still being checked isn't taken for a failed one.
    const auto failedStep = [&]() -> int {
        if (global.pcdnStatus() != PcdnStatus::checkFailed) return -1;
        for (int i = 0; i < state.steps().size(); ++i) {
            const Steps& step = state.steps().at(i);
            if (step.isActive && !step.status && fixButton(i)) return i;
        }
        return -1;
    };

    global.pcdnStatus = PcdnStatus::areaOpen;
    global.start();
    // The first opening normally ends at the VM manager's restart and the second carries on to the
    // running agent. If the agent already runs during the first, the second is skipped.
    for (int opening = 1; opening <= 2; ++opening) {
        say(QStringLiteral("opening the environment check (%1)").arg(opening));
        auto starting = EnvCheckDialog::startCheck(controller, global, nullptr);
        co_await std::move(starting);
        if (opening == 1) {
            co_await sleepFor(500ms);
            picture(QStringLiteral("checking"));
        }
        for (;;) {
            // Each pass ends at a step to fix or at the running agent, with up to four minutes for
            // the work in between.
            auto waiting = waitFor(
                [&] { return failedStep() >= 0 || global.pcdnStatus() == PcdnStatus::running; },
                240s);
            if (!co_await std::move(waiting)) {
                say(QStringLiteral("the check made no progress"));
                co_return 1;
            }
            if (global.pcdnStatus() == PcdnStatus::running) break;
            // This can't be -1: the wait succeeded, the running state was ruled out above, and the
            // event loop got no turn in between.
            const int index = failedStep();
            // The reference is used only before the click, because pressing the button can change
            // the steps.
            const Steps& step = state.steps().at(index);
            say(QStringLiteral("  step %1 %2: %3 (%4)")
                    .arg(index)
                    .arg(l10n::text(step.title), l10n::text(step.subtitle),
                         l10n::text(step.des.value_or(QString()).trimmed())));
            if (index == 0) picture(QStringLiteral("failed_step"));
            say(QStringLiteral("  pressing \"%1\"").arg(l10n::text(step.txt.value_or(QString()))));
            // Counted before the click so that the wait below can tell a new restart from an
            // earlier one: 0 before and 1 after means that this fix asked for it.
            const int restarts = machine.calls(QStringLiteral("shutdown"));
            fixButton(index)->click();
            // Only the fix of step 1 is followed by a restart. For the other steps a different
            // answer from failedStep() is enough, either -1 or another index. If nothing changes
            // within two minutes, the loop goes round and presses the button again.
            if (index != 1) {
                auto fixing = waitFor([&] { return failedStep() != index; }, 120s);
                co_await std::move(fixing);
                continue;
            }
            // A fresh VM manager needs Windows restarted before the check goes on.
            auto restarting =
                waitFor([&] { return machine.calls(QStringLiteral("shutdown")) > restarts; }, 120s);
            if (!co_await std::move(restarting)) co_return 1;
            say(QStringLiteral(
                "  Windows restarted (stand-in); the check is closed and opened again"));
            EnvCheckDialog::current()
                ->findChild<QAbstractButton*>(QStringLiteral("close"))
                ->click();
            break;
        }
        if (global.pcdnStatus() == PcdnStatus::running) break;
    }
    say(QStringLiteral("PCDN status %1: the agent runs").arg(toInt(global.pcdnStatus())));
    co_await sleepFor(200ms);
    picture(QStringLiteral("done"));
    // Nothing here closes the dialog; whether it goes away by itself within ten seconds counts
    // towards the exit code.
    auto closing = waitFor([] { return EnvCheckDialog::current() == nullptr; }, 10s);
    const bool closed = co_await std::move(closing);
    say(QStringLiteral("the dialog closed itself: ") +
        (closed ? QStringLiteral("yes") : QStringLiteral("no")));
    // The wait only gives the id time to arrive before it is printed; its result doesn't affect
    // the exit code.
    auto identified = waitFor([&] { return global.isAgentIdKnown; }, 10s);
    co_await std::move(identified);
    say(QStringLiteral("agent id: ") + global.agentId);

    auto stopping = PCDNService::getInstance()->onStop();
    const Result<> stopped = co_await std::move(stopping);
    say(QStringLiteral("stopped: ") +
        (stopped ? QStringLiteral("nothing left running") : stopped.error().message));
    say(QStringLiteral("PCDN status %1").arg(toInt(global.pcdnStatus())));
    co_return stopped&& closed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // As the client quits: what still runs (the agent's watch, a check's command) ends,
    // and its flow returns before the services go.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        CommandRunner::endAll();
        HttpClientUtils::endAll();
    });
    if (argc != 3) {
        say(QStringLiteral("usage: pcdn_start_demo <stand-ins bin folder> <screenshots folder>"));
        return 2;
    }
    Machine machine;
    if (!machine.prepare(QString::fromLocal8Bit(argv[1]))) {
        say(QStringLiteral("cannot prepare the stand-ins from ") + QString::fromLocal8Bit(argv[1]));
        return 1;
    }
    const QString screenshots = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(screenshots);
    // Both server settings name this machine itself, so the run depends on no outside server for
    // them.
    TomlConfig::loadText(
        QStringLiteral("[Network]\nWebServerURLT4 = \"https://127.0.0.1:18443\"\n"
                       "AgentServerURLT4 = \"https://127.0.0.1:18443\"\n"));
    if (!PreferencesHelper::init()) say(QStringLiteral("the preference store did not open"));

    QWidget window;
    window.resize(1000, 720);
    // The window owns the navigator as its Qt parent. No layout sizes it, so it is given the
    // window's area by hand.
    auto* navigator = new AppNavigator(&window);
    navigator->setGeometry(window.rect());
    navigator->push(new QWidget);
    window.show();

    Registry& registry = Registry::instance();
    // Registered first because PCDNService and EnvController are built with a reference to it.
    GlobalService& global = registry.put(std::make_unique<GlobalService>());
    // Stored under the interface's type, so that a lookup of UiPort finds the demo's answers.
    registry.put<UiPort>(std::make_unique<DemoUiPort>());
    registry.put<AgentPluginPort>(std::make_unique<AgentPluginPortAdapter>());
    registry.put(std::make_unique<PCDNService>(global));
    registry.put(std::make_unique<EnvController>(global));

    // Stays 1 if the event loop ends before the demo has delivered its result, for example because
    // the window was closed.
    int code = 1;
    // Nothing is captured, since the lambda object is gone after this statement while its
    // coroutine goes on; the references point to variables of main() that outlive app.exec(). The
    // call returns at the first suspension and the rest runs inside the event loop. demo() sleeps
    // before it returns, so exit() is called while the loop is running, as it must be to have an
    // effect.
    [](const Machine& m, QString s, QWidget& w, int& out) -> QCoro::Task<> {
        auto translating = Translation::instance().loadTranslations();
        co_await std::move(translating);
        Translation::instance().useLocale(AppLocale::enUS());
        auto running = demo(m, std::move(s), w);
        out = co_await std::move(running);
        QCoreApplication::exit(out);
    }(machine, screenshots, window, code);
    app.exec();
    // The services go while the application object and the window still exist.
    Registry::instance().clear();
    return code;
}
