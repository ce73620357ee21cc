/*
 * Turns the tray model's operations into named method calls on the message channel and the replies
 * into Results. Operations with no answer of their own go through call(), which keeps only success
 * or the error. addMenuItem alone reads the reply's value: the handle that the remove, enable and
 * label calls pass back later.
 */
#include "tray_menu_channel.h"

namespace tray_menu {

namespace {

// Started and left to run: nobody waits for the reply of "init".
QCoro::Task<> sendUnawaited(MethodChannel& channel, QString method) {
    auto call = channel.invokeMethod(std::move(method), {});
    (void)co_await std::move(call);
}

}  // namespace

// A QCoro task starts at the call and runs on after its Task object is dropped, so init() returns
// at the first suspension and an error in the reply goes unseen.
void TrayMenuChannel::init() { sendUnawaited(m_channel, QStringLiteral("init")); }

QCoro::Task<Result<>> TrayMenuChannel::call(QString method, QVariant argument) {
    auto call = m_channel.invokeMethod(std::move(method), std::move(argument));
    Result<QVariant> reply = co_await std::move(call);
    // The value of a good reply is dropped; callers learn only that the native side answered
    // without an error.
    if (!reply) co_return Unexpected{reply.error()};
    co_return Result<>{};
}

QCoro::Task<Result<>> TrayMenuChannel::showTrayIcon(QString iconPath) {
    return call(QStringLiteral("showTrayIcon"), iconPath);
}

QCoro::Task<Result<int>> TrayMenuChannel::addMenuItem(QVariantMap description) {
    auto call = m_channel.invokeMethod(QStringLiteral("addMenuItem"), description);
    Result<QVariant> reply = co_await std::move(call);
    if (!reply) co_return Unexpected{reply.error()};
    // An empty reply has neither type and fails here, where toInt() alone would turn it into
    // handle 0.
    if (reply->typeId() != QMetaType::Int && reply->typeId() != QMetaType::LongLong)
        co_return fail(QStringLiteral("The tray gave no handle for the new menu item"));
    co_return reply->toInt();
}

QCoro::Task<Result<>> TrayMenuChannel::removeMenuItem(int handle) {
    return call(QStringLiteral("removeMenuItem"), handle);
}

QCoro::Task<Result<>> TrayMenuChannel::setMenuItemEnabled(int handle, bool enabled) {
    return call(
        QStringLiteral("setMenuItemEnabled"),
        QVariantMap{{QStringLiteral("handle"), handle}, {QStringLiteral("enabled"), enabled}});
}

QCoro::Task<Result<>> TrayMenuChannel::setMenuItemLabel(int handle, QString label) {
    return call(QStringLiteral("setMenuItemLabel"),
                QVariantMap{{QStringLiteral("handle"), handle}, {QStringLiteral("label"), label}});
}

}  // namespace tray_menu
