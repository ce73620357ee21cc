// The VM manager GUI: logging first, then the preferences, the provider container, the
// theme, the window and the tray; the daemon poll starts with the window's first watch.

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
#include "shell/sidebar_state.h"
#include "shell/theme.h"
#include "shell/window_size.h"
#include "tray/tray_controller.h"
#include "tray/tray_desktop_notifier.h"
#include "tray_menu.h"
#include "uncaught_errors.h"
#include "vm_details/vm_details_screen.h"
#include "vm_table/vm_table_screen.h"

#include <QApplication>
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

// The pages of the screens that exist so far; the others are a blank white page.
QWidget* buildPage(kestrovan::ProviderContainer& providers, kestrovan::SidebarState& sidebar,
                   const QString& key) {
    if (key == kestrovan::kCatalogueKey) return new kestrovan::CatalogueScreen(providers, sidebar);
    if (key == kestrovan::kHelpKey) return new kestrovan::HelpScreen;
    if (key == kestrovan::kInstancesKey) return new kestrovan::VmTableScreen(providers, sidebar);
    if (key == kestrovan::kSettingsKey) return new kestrovan::SettingsScreen(providers);
    if (const std::optional<QString> name = kestrovan::sidebarVmName(key))
        return new kestrovan::VmDetailsScreen(providers, *name);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    kestrovan::KvApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QApplication::setApplicationName(QStringLiteral("Kestrovan"));
    // Closing the window is the close policy's decision; it quits when it is done.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!kestrovan::setupLogger()) return 1;

    auto preferences =
        kestrovan::GuiPreferenceStore::load(kestrovan::GuiPreferenceStore::defaultFilePath());
    if (!preferences) {
        kestrovan::Logger::error(QStringLiteral("Failed to load the GUI preferences"),
                                 preferences.error().message);
        return 1;
    }
    kestrovan::ProviderContainer providers;
    kestrovan::provideGuiPreferences(providers, *preferences);
    if (const auto published = kestrovan::publishProviderContainer(&providers); !published) {
        kestrovan::Logger::error(QStringLiteral("Failed to publish the provider container"),
                                 published.error().message);
        return 1;
    }
    kestrovan::applyTheme(app);
    // No hot key of an earlier run stays registered.
    kestrovan::GlobalHotkey::releaseAll();

    kestrovan::SidebarState sidebarState;
    kestrovan::AppWindow window(providers, sidebarState, [&](const QString& key) {
        return buildPage(providers, sidebarState, key);
    });
    QObject::connect(&window, &kestrovan::AppWindow::windowDestroyed, &app, &QApplication::quit);
    const QScreen* screen = QGuiApplication::primaryScreen();
    window.resize(
        kestrovan::initialWindowSize(screen ? std::optional(screen->size()) : std::nullopt));
    if (screen) window.move(screen->geometry().center() - window.rect().center());
    window.show();
    window.activateWindow();

    tray_menu::QtTrayNative trayNative;
    kestrovan::TrayController tray(providers, tray_menu::TrayMenu::instance(), sidebarState, window,
                                   guiSideVersion(), [&window] { window.destroyWindow(); });
    kestrovan::startDetached(buildTray(tray));
    std::optional<kestrovan::TrayDesktopNotifier> desktopNotifier;
    if (trayNative.trayIcon()) {
        desktopNotifier.emplace(*trayNative.trayIcon());
        kestrovan::provideDesktopNotifier(providers, &*desktopNotifier);
    }
    return app.exec();
}
