// The VM manager GUI: logging first, then the preferences, the provider container, the
// theme and the window; the daemon poll starts with the window's first watch.

#include "logger.h"
#include "providers.h"
#include "settings/gui_preference_store.h"
#include "shell/app_window.h"
#include "shell/help_screen.h"
#include "shell/sidebar_state.h"
#include "shell/theme.h"
#include "shell/window_size.h"

#include <QApplication>
#include <QScreen>

namespace {

// The pages of the screens that exist so far; the others are a blank white page.
QWidget* buildPage(const QString& key) {
    if (key == kestrovan::kHelpKey) return new kestrovan::HelpScreen;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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

    kestrovan::SidebarState sidebarState;
    kestrovan::AppWindow window(providers, sidebarState, buildPage);
    QObject::connect(&window, &kestrovan::AppWindow::windowDestroyed, &app, &QApplication::quit);
    const QScreen* screen = QGuiApplication::primaryScreen();
    window.resize(
        kestrovan::initialWindowSize(screen ? std::optional(screen->size()) : std::nullopt));
    if (screen) window.move(screen->geometry().center() - window.rect().center());
    window.show();
    window.activateWindow();
    return app.exec();
}
