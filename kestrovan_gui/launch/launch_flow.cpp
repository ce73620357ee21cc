/*
 * Runs one launch from request to outcome and turns its stream into a phase, a status line or an
 * error text for the notification. Starting it creates the operation, adds the notification and
 * selects the new page. The operation deletes itself after two events that may come in either
 * order: the end of the stream and the loss of its notification.
 */
#include "launch/launch_flow.h"

#include "providers.h"
#include "shell/sidebar_state.h"
#include "vm_providers.h"

namespace kestrovan {

namespace {

QString errorTextOf(const RpcError& error) {
    return error.isGrpc() && !error.message.isEmpty() ? error.message : error.toString();
}

}  // namespace

LaunchOperation::LaunchOperation(ProviderContainer& container, SidebarState& sidebar,
                                 LaunchRequest request, std::vector<MountRequest> mounts)
    : QObject(&container),
      m_container(&container),
      m_sidebar(&sidebar),
      m_name(QString::fromStdString(request.instance_name())) {
    // Needs the request whole, so it comes before the next line moves it away; m_name was copied
    // out earlier for the same reason.
    addLaunchingVm(container, request);
    m_stream = grpcClientProvider(container).launch(std::move(request), std::move(mounts));
    connect(m_stream.get(), &LaunchStream::event, this, &LaunchOperation::received);
    connect(m_stream.get(), &LaunchStream::finished, this, &LaunchOperation::ended);
}

LaunchOperation::~LaunchOperation() = default;

void LaunchOperation::cancel() {
    if (m_stream) m_stream->cancelLaunch();
}

void LaunchOperation::selectInstancePage() {
    if (m_sidebar) m_sidebar->setKey(instanceKey(m_name));
}

void LaunchOperation::release() {
    m_released = true;
    disposeWhenDone();
}

void LaunchOperation::received(const LaunchEvent& event) {
    // After an error the rest of the stream is not shown.
    if (m_phase != Phase::Running) return;
    if (const auto* error = std::get_if<RpcError>(&event)) {
        m_phase = Phase::Failed;
        m_errorText = errorTextOf(*error);
    } else if (const auto* reply = std::get_if<LaunchReply>(&event)) {
        m_statusLine = launchStatusLine(*reply);
    } else {
        m_statusLine = launchStatusLine(std::get<MountReply>(event));
    }
    Q_EMIT changed();
}

void LaunchOperation::ended() {
    m_streamEnded = true;
    if (m_container) removeLaunchingVm(*m_container, m_name);
    // Success is the absence of an error: a stream that ends while still Running had none. After a
    // failure the phase and its text stay.
    if (m_phase == Phase::Running) {
        m_phase = Phase::Succeeded;
        Q_EMIT changed();
    }
    disposeWhenDone();
}

void LaunchOperation::disposeWhenDone() {
    // Closing the card early therefore leaves the launch running. Deletion is deferred because
    // ended() runs inside a signal of m_stream, which this object owns.
    if (m_streamEnded && m_released) deleteLater();
}

LaunchingNotification::~LaunchingNotification() {
    if (operation) operation->release();
}

LaunchOperation* initiateLaunchFlow(ProviderContainer& container, SidebarState& sidebar,
                                    LaunchRequest request, std::vector<MountRequest> mounts) {
    // Copied first, as the request is moved into the operation below.
    const QString name = QString::fromStdString(request.instance_name());
    auto* operation =
        new LaunchOperation(container, sidebar, std::move(request), std::move(mounts));
    notificationsProvider(container)->add(std::make_shared<const LaunchingNotification>(operation));
    sidebar.setKey(instanceKey(name));
    return operation;
}

}  // namespace kestrovan
