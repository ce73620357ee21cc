#pragma once

// The one way an instance is launched, from an image card or from the launch form: a
// placeholder joins the instance list, the daemon's launch stream runs with the mounts
// after it, a notification follows the stream, and the window shows the new instance's
// page. The placeholder leaves when the stream ends, for whatever reason.

#include "generated/protocol.h"
#include "launch/launch_rules.h"
#include "launch_stream.h"
#include "notifications/notifications_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace kestrovan {

class ProviderContainer;
class SidebarState;

// One launch as its notification shows it. Owned by the provider container; it goes
// once its stream has ended and its notification is gone.
class LaunchOperation : public QObject {
    Q_OBJECT

public:
    enum class Phase { Running, Succeeded, Failed };

    LaunchOperation(ProviderContainer& container, SidebarState& sidebar, LaunchRequest request,
                    std::vector<MountRequest> mounts);
    ~LaunchOperation() override;

    const QString& instanceName() const { return m_name; }
    Phase phase() const { return m_phase; }
    // While running: the line of the latest item (empty before the first).
    const LaunchStatusLine& statusLine() const { return m_statusLine; }
    // When failed: the daemon's message, or the error's text form without one.
    const QString& errorText() const { return m_errorText; }

    // Cancels the launch call; the stream still ends as it does after any error.
    void cancel();
    // Shows the instance's page.
    void selectInstancePage();
    // Its notification is gone.
    void release();

Q_SIGNALS:
    void changed();

private:
    void received(const LaunchEvent& event);
    void ended();
    void disposeWhenDone();

    QPointer<ProviderContainer> m_container;
    QPointer<SidebarState> m_sidebar;
    QString m_name;
    std::unique_ptr<LaunchStream> m_stream;
    Phase m_phase = Phase::Running;
    LaunchStatusLine m_statusLine;
    QString m_errorText;
    bool m_streamEnded = false;
    bool m_released = false;
};

// The notification of a launch in the window's stack.
class LaunchingNotification : public Notification {
public:
    explicit LaunchingNotification(QPointer<LaunchOperation> operation)
        : operation(std::move(operation)) {}
    ~LaunchingNotification() override;
    const QPointer<LaunchOperation> operation;
};

// Starts the launch of `request` (its instance name set) with `mounts` after it.
LaunchOperation* initiateLaunchFlow(ProviderContainer& container, SidebarState& sidebar,
                                    LaunchRequest request, std::vector<MountRequest> mounts = {});

}  // namespace kestrovan
