#pragma once

// The GUI's start-up once the application object exists: logging first, then the
// release of earlier hot keys, the preferences, the provider container, the theme, the
// window, and the tray with the desktop notifications it shows; the daemon poll starts
// with the window's first watch. The program's `main` is this and the event
// loop; the idle benchmark runs the same start-up.

#include "providers.h"
#include "shell/sidebar_state.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace tray_menu {
class QtTrayNative;
}

namespace kestrovan {

class AppWindow;
class GuiPreferenceStore;
class KvApplication;
class TrayController;
class TrayDesktopNotifier;

class GuiRun {
public:
    explicit GuiRun(KvApplication& app);
    ~GuiRun();
    Q_DISABLE_COPY_MOVE(GuiRun)

    // Runs the start-up; false, with the reason logged, when the GUI cannot start.
    bool start();

    ProviderContainer& providers() { return m_providers; }
    SidebarState& sidebar() { return m_sidebar; }
    // The window, once started.
    AppWindow* window() const { return m_window.get(); }
    // The tray's native side, once started.
    tray_menu::QtTrayNative* trayNative() const { return m_trayNative.get(); }

private:
    KvApplication& m_app;
    std::shared_ptr<GuiPreferenceStore> m_preferences;
    ProviderContainer m_providers;
    SidebarState m_sidebar;
    std::unique_ptr<AppWindow> m_window;
    std::unique_ptr<tray_menu::QtTrayNative> m_trayNative;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<TrayDesktopNotifier> m_desktopNotifier;
};

}  // namespace kestrovan
