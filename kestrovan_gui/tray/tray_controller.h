#pragma once

// The tray icon's menu: "Toggle window", one submenu per instance ("name (Running)"
// with Start, Stop and "Open in Kestrovan"), "Failed retrieving instance data" while the
// daemon is away, "About" with the two version lines, and "Quit". Built once at
// start-up, then kept in step with the instance statuses: each change queues one
// update, and the updates run one at a time in the order of the changes.
//
// Start and Stop act on the instance's status when they are clicked: an entry built
// while the instance was stopped does not start it once the poll has seen it run.

#include "common/result.h"
#include "common/task_owner.h"
#include "tray/tray_providers.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QWidget;

namespace tray_menu {
class TrayMenu;
}

namespace kestrovan {

class SidebarState;

inline const QString kVmEntryPrefix = QStringLiteral("vm-");

// "Running", "Stopped", ... "Delayed_shutdown": the status's name, first letter upper.
QString trayStatusWord(InstanceStatus_Status status);
// The tray icon file: the packaged icon written into the application-support folder.
Result<QString> trayIconFilePath();

class TrayController : public QObject {
    Q_OBJECT

public:
    // `guiVersion`: the version of the VM manager that the native library gives;
    // `destroyWindow` ends the program without the close policy.
    TrayController(ProviderContainer& providers, tray_menu::TrayMenu& menu, SidebarState& sidebar,
                   QWidget& window, QString guiVersion, std::function<void()> destroyWindow,
                   QObject* parent = nullptr);
    ~TrayController() override;

    // Builds the menu, shows the icon and starts following the state.
    QCoro::Task<Result<>> setup();
    // True while updates are queued or running.
    bool updating() const { return m_running; }

Q_SIGNALS:
    // The queue ran empty.
    void idle();

private:
    void dataChanged();
    QCoro::Task<> drain();
    QCoro::Task<Result<>> update(TrayMenuData previous, TrayMenuData next);
    QCoro::Task<Result<>> showInstances(std::map<QString, InstanceStatus_Status> previous,
                                        std::map<QString, InstanceStatus_Status> next);
    QCoro::Task<Result<>> showError();
    QCoro::Task<Result<>> addInstance(QString name, InstanceStatus_Status status);
    QCoro::Task<Result<>> updateInstance(QString name, InstanceStatus_Status status);
    void act(const QString& name, bool start);
    // An action on the instance waits for the daemon or for the poll to show its outcome.
    bool acting(const QString& name) const;
    void open(const QString& name);
    void toggleWindow();

    ProviderContainer& m_providers;
    tray_menu::TrayMenu& m_menu;
    SidebarState& m_sidebar;
    QPointer<QWidget> m_window;
    QString m_guiVersion;
    std::function<void()> m_destroyWindow;
    std::shared_ptr<TrayMenuDataCell> m_data;
    TrayMenuData m_last;
    std::deque<std::pair<TrayMenuData, TrayMenuData>> m_queue;
    bool m_running = false;
    // Last: going first, it ends every menu call's wait while the rest is still here, so
    // no set-up or update resumes into a controller that has gone.
    async::TaskOwner m_owner;
};

}  // namespace kestrovan
