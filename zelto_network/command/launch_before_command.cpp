#include "command/launch_before_command.h"

#include "command/launch_step.h"
#include "common/result.h"
#include "config/toml_config.h"
#include "controllers/locale_choice_store.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/index/app_update_screens.h"
#include "platform/device_id.h"
#include "platform/known_folders.h"
#include "platform/package_info.h"
#include "services/app_controller.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/miner_bridge.h"
#include "services/miner_controller.h"
#include "services/notice_controller.h"
#include "services/pcdn_ports.h"
#include "services/pcdn_service.h"
#include "services/storage_service.h"
#include "utils/async.h"
#include "utils/earlier_folder_import.h"
#include "utils/file_helper.h"
#include "utils/file_logger.h"
#include "utils/log_service.h"
#include "utils/logger_factory.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"

#include <QDir>
#include <QFile>

namespace {

// The phase's notes, logged together at its end.
PhaseNotes beforePhase;

QCoro::Task<> applyLanguageFile() {
    const QString path =
        QDir(FileHelper::getCurrentPath()).filePath(LaunchBeforeCommand::kLanguageFile);
    QFile file(path);
    if (!file.exists()) co_return;
    if (!file.open(QIODevice::ReadOnly)) {
        beforePhase.note(QStringLiteral("init load language error:") + file.errorString());
        co_return;
    }
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    beforePhase.note(QStringLiteral("init load language :") + text);
    auto* global = Registry::instance().find<GlobalService>();
    if (LocaleController* locale = global ? global->localeController() : nullptr) {
        if (text == QLatin1String("zh")) {
            async::fireAndForget(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")),
                                 QStringLiteral("userlanguage"));
        } else {
            async::fireAndForget(locale->changeLocale(QStringLiteral("en"), QStringLiteral("US")),
                                 QStringLiteral("userlanguage"));
        }
    }
    if (!QFile::remove(path))
        beforePhase.note(QStringLiteral("init load language error:") +
                         QStringLiteral("cannot delete ") + path);
}

// The first controllers: the locale, the update controller, the run state and the
// ports of the main loop. The window shell needs them, so they are registered even when
// the phase ends early.
void registerFirstControllers() {
    Registry& registry = Registry::instance();
    registry.put(std::make_unique<LocaleController>(std::make_shared<PreferencesChoiceStore>()));
    registry.put<AppControllerPort>(std::make_unique<AppController>());
    // The loop makes a notice or update controller it finds missing.
    registry.put(std::make_unique<GlobalService>(
        GlobalService::ControllerFactories{[] { return std::make_unique<NoticeController>(); },
                                           [] { return std::make_unique<AppController>(); }}));
    registry.put<UiPort>(std::make_unique<DialogUiPort>());
    registry.put<AppUpdateDialogs>(std::make_unique<AppUpdateScreens>());
    // The storage side: the main loop's storage node and income ports and the storage
    // flows; the lazy ones are made at their first use. The second phase starts the
    // storage node service and registers the income controller.
    auto daemon = std::make_unique<DaemonService>();
    DaemonService* daemonService = daemon.get();
    registry.put<DaemonServicePort>(std::move(daemon));
    registry.putLazy<MinerBridgePort>([] {
        Registry& found = Registry::instance();
        return std::make_unique<MinerBridge>(found.get<MinerController>(),
                                             found.get<GlobalService>());
    });
    registry.putLazy<StorageService>([daemonService] {
        return std::make_unique<StorageService>(Registry::instance().get<GlobalService>(),
                                                *daemonService);
    });
    // The PCDN side: the main loop's ports over the agent plugin and the PCDN service,
    // which is made at its first use.
    registry.put<AgentPluginPort>(std::make_unique<AgentPluginPortAdapter>());
    registry.put<PCDNServicePort>(std::make_unique<PCDNServicePortAdapter>());
    registry.putLazy<PCDNService>(
        [] { return std::make_unique<PCDNService>(Registry::instance().get<GlobalService>()); });
    beforePhase.note(QStringLiteral("init controller complete"));
}

QCoro::Task<> registerWhatTheShellNeeds() {
    beforePhase.guarded(QStringLiteral("init controller error:"), registerFirstControllers);
    auto loading = Translation::instance().loadTranslations();
    const QString error = co_await loading;
    beforePhase.note(error.isEmpty() ? QStringLiteral("init load translations complete")
                                     : QStringLiteral("init load translations error:") + error);
}

}  // namespace

QString LaunchBeforeCommand::logBuffer() { return beforePhase.text; }

QCoro::Task<QString> LaunchBeforeCommand::setUp() {
    beforePhase.text.clear();

    beforePhase.guarded(QStringLiteral("init packageInfo error:"), [] {
        beforePhase.note(QStringLiteral("init packageInfo :") + packageVersion());
    });

    {
        // Before anything reads the preference store or the storage node's repository: what
        // an earlier version left in the user's folder, taken once.
        const KnownFolders folders = KnownFolders::current();
        auto importing = async::runInWorker(
            [folders] { return earlier_folder_import::run(folders.earlier, folders.appSupport); });
        const QString imported = co_await std::move(importing);
        if (!imported.isEmpty()) beforePhase.note(imported);
    }

    {
        // The client runs the install folder's scripts and installers and loads its libraries:
        // said in the record when users other than administrators can change it.
        auto checking = async::runInWorker([] { return FileHelper::installFolderRefusal(); });
        const QString refusal = co_await std::move(checking);
        if (!refusal.isEmpty())
            beforePhase.note(QStringLiteral("install folder open to other users: ") + refusal);
    }

    {
        const Result<QString> workDir = co_await FileHelper::initializeWorkDir();
        beforePhase.text += workDir ? *workDir : workDir.error().message;
    }

    {
        const QString error = co_await TomlConfig::load();
        beforePhase.note(error.isEmpty() ? QStringLiteral("init TomlConfig complete:")
                                         : QStringLiteral("init load error:") + error);
    }

    beforePhase.guarded(QStringLiteral("update ConfigToml error:"), [] {
        async::fireAndForget(TomlConfig::updateConfigToml(), QStringLiteral("updateConfigToml"));
        beforePhase.note(QStringLiteral("update ConfigToml"));
    });

    // The plain-text log takes the failures of everything after it; without it the
    // phase ends here, after what the window shell cannot do without.
    if (const Result<QString> log = FileLogger::init(); !log.has_value()) {
        auto registering = registerWhatTheShellNeeds();
        co_await registering;
        co_return log.error().message;
    }

    beforePhase.guarded(QStringLiteral("catch:"),
                        [] { Registry::instance().put(std::make_unique<LogService>()).init(); });

    if (const Result<> opened = PreferencesHelper::init(); opened) {
        beforePhase.note(QStringLiteral("init sp complete"));
    } else {
        beforePhase.note(QStringLiteral("init sp error: ") + opened.error().message);
        FileHelper::deletePrefsFileIfExists();
        if (const Result<> again = PreferencesHelper::init(); !again) {
            auto registering = registerWhatTheShellNeeds();
            co_await registering;
            co_return again.error().message;
        }
    }

    beforePhase.guarded(QStringLiteral("init deviceInfo error:"), []() -> Result<> {
        const std::optional<std::string> raw = platform::readDeviceId();
        if (!raw) return fail(QStringLiteral("no device id"));
        const QString asRead = QString::fromStdString(*raw);
        QString id = asRead;
        id.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        if (!PreferencesHelper::setString(QString::fromLatin1(Prefs::deviceId.key), id.trimmed())) {
            return fail(QStringLiteral("the preference store refused the device id"));
        }
        beforePhase.note(QStringLiteral("deviceId:") + asRead);
        return {};
    });

    {
        const Result<QString> dirs = FileHelper::initAllZeltoDirs();
        beforePhase.note(dirs.has_value()
                             ? QStringLiteral("init zelto dirs:") + dirs.value()
                             : QStringLiteral("init zelto dirs error:") + dirs.error().message);
    }

    auto registering = registerWhatTheShellNeeds();
    co_await registering;

    co_await applyLanguageFile();

    static const Logger& logger = LoggerFactory::createLogger(LoggerName::t3);
    logger.info(QStringLiteral("[BeforeCommand]") + beforePhase.text);
    co_return QString();
}
