#include "shell/gui_run.h"

#include "catalogue/catalogue_screen.h"
#include "ffi.h"
#include "logger.h"
#include "notifications/update_notifier.h"
#include "providers.h"
#include "qt_tray_native.h"
#include "settings/gui_preference_store.h"
#include "settings_page/settings_screen.h"
#include "shell/app_window.h"
#include "shell/global_hotkey.h"
#include "shell/help_screen.h"
#include "shell/theme.h"
#include "shell/window_size.h"
#include "tray/tray_controller.h"
#include "tray/tray_desktop_notifier.h"
#include "tray_menu.h"
#include "uncaught_errors.h"
#include "vm_details/vm_details_screen.h"
#include "vm_table/vm_table_screen.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <optional>

namespace {

// The VM manager's version as the native library tells it, for the tray's About.
QString guiSideVersion() {
    const auto version = kestrovan::ffi::tarnelFfi().kestrovanVersion();
    if (version) return *version;
    kestrovan::Logger::error(QStringLiteral("Failed to read the VM manager's version"),
                             version.error().text());
    return QStringLiteral("unknown");
}

// Started at start-up and not waited for; a failure is logged.
QCoro::Task<> buildTray(kestrovan::TrayController& tray) {
    auto setup = tray.setup();
    if (const Result<> built = co_await std::move(setup); !built)
        kestrovan::Logger::error(QStringLiteral("Failed to set up the tray menu"),
                                 built.error().message);
}

// The page of a key; the window asks only for the keys of its page map.
QWidget* buildPage(kestrovan::ProviderContainer& providers, kestrovan::SidebarState& sidebar,
                   const QString& key) {
    if (key == kestrovan::kCatalogueKey) return new kestrovan::CatalogueScreen(providers, sidebar);
    if (key == kestrovan::kHelpKey) return new kestrovan::HelpScreen;
    if (key == kestrovan::kInstancesKey) return new kestrovan::VmTableScreen(providers, sidebar);
    if (key == kestrovan::kSettingsKey) return new kestrovan::SettingsScreen(providers);
    if (const std::optional<QString> name = kestrovan::sidebarVmName(key))
        return new kestrovan::VmDetailsScreen(providers, *name);
    return nullptr;
}

}  // namespace

namespace kestrovan {

GuiRun::GuiRun(KvApplication& app) : m_app(app) {}

GuiRun::~GuiRun() = default;

bool GuiRun::start() {
    if (!setupLogger()) return false;
    // No hot key of an earlier run stays registered.
    GlobalHotkey::releaseAll();

    // The preferences come before the window: its hot key, its close policy and its pages
    // read them as they are built, and a file that cannot be read then leaves no empty
    // window behind the message.
    auto preferences = GuiPreferenceStore::load(GuiPreferenceStore::defaultFilePath());
    if (!preferences) {
        Logger::error(QStringLiteral("Failed to load the GUI preferences"),
                      preferences.error().message);
        // The program has no console on Windows: without this the GUI would just not start.
        QMessageBox::critical(
            nullptr, QStringLiteral("Kestrovan"),
            QStringLiteral("Kestrovan cannot start: ") + preferences.error().message);
        return false;
    }
    m_preferences = *preferences;
    provideGuiPreferences(m_providers, m_preferences);
    applyTheme(m_app);

    m_window = std::make_unique<AppWindow>(m_providers, m_sidebar, [this](const QString& key) {
        return buildPage(m_providers, m_sidebar, key);
    });
    QObject::connect(m_window.get(), &AppWindow::windowDestroyed, &m_app, &QApplication::quit);
    const QScreen* screen = QGuiApplication::primaryScreen();
    m_window->resize(initialWindowSize(screen ? std::optional(screen->size()) : std::nullopt));
    if (screen) {
        // The whole window is centred, its frame too: the frame's size is known once the
        // native window exists.
        m_window->winId();
        m_window->move(m_window->pos() + screen->geometry().center() -
                       m_window->frameGeometry().center());
    }
    m_window->show();
    m_window->activateWindow();

    m_trayNative = std::make_unique<tray_menu::QtTrayNative>();
    m_tray = std::make_unique<TrayController>(m_providers, tray_menu::TrayMenu::instance(),
                                              m_sidebar, *m_window, guiSideVersion(),
                                              [this] { m_window->destroyWindow(); });
    startDetached(buildTray(*m_tray));
    // Desktop notifications are the tray icon's messages: they come with the tray.
    if (m_trayNative->trayIcon()) {
        m_desktopNotifier = std::make_unique<TrayDesktopNotifier>(*m_trayNative->trayIcon());
        provideDesktopNotifier(m_providers, m_desktopNotifier.get());
    }
    return true;
}

}  // namespace kestrovan
