#pragma once

#include "common/exclusive_action.h"
#include "controllers/tray_menu_model.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class AppControllerPort;
class LocaleController;
class QMenu;
class QWidget;

// The node client's tray icon and its menu, rebuilt in the new language whenever the
// locale changes. A left click shows the window, a right click opens the menu.
class SystemTrayManager : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemTrayManager)
public:
    // Finds `LocaleController` and the update controller by type. `exitSequence` ends the
    // process; it runs once, with the window shown for its overlay.
    SystemTrayManager(QWidget* window, std::function<void()> exitSequence,
                      QObject* parent = nullptr);
    ~SystemTrayManager() override;

    // Sets the icon, tooltip, mouse handling and menu up and starts watching the locale.
    void initSystemTray();
    // The icon, tooltip and menu again in the current language.
    void updateSystemTray();

    // A mouse event of the tray icon: a click shows the window (the platform opens the
    // context menu on a right click).
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

    const QList<TrayMenuItem>& items() const { return _items; }
    QString toolTip() const;
    QMenu* menu() const { return _menu.get(); }
    QSystemTrayIcon* trayIcon() const { return _trayIcon.get(); }

private:
    void showWindow();
    void checkUpdate();
    void exit();

    std::unique_ptr<QSystemTrayIcon> _trayIcon;
    QList<TrayMenuItem> _items;
    LocaleController* _localeController;
    AppControllerPort* _appController;
    QPointer<QWidget> _window;
    std::function<void()> _exitSequence;
    bool _exiting = false;
    async::ExclusiveAction _checkingUpdate;
    std::unique_ptr<QMenu> _menu;
};
