#include "channelService/define_method_channel.h"

#include "channelService/native_app.h"
#include "utils/async.h"

#include <QGuiApplication>
#include <QSessionManager>

void DefineMethodChannel::intNative() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Windows ending the session is the shell's "terminating".
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager&) {
        async::fireAndForget(
            handle(QStringLiteral("onAppLifecycleChanged"), QStringLiteral("terminating")),
            QStringLiteral("onAppLifecycleChanged"));
    });
}

QCoro::Task<std::optional<bool>> DefineMethodChannel::handle(QString method, QVariant argument) {
    if (method != QLatin1String("onAppLifecycleChanged") ||
        argument.toString() != QLatin1String("terminating")) {
        co_return std::nullopt;
    }
    co_await NativeApp::onExit();
    co_return true;
}
