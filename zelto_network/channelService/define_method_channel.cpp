#include "channelService/define_method_channel.h"

#include "channelService/native_app.h"
#include "common/clock.h"
#include "l10n/translation.h"
#include "platform/session_end.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QWindow>

#include <memory>

namespace {

// The main window's native handle (an HWND on Windows): the first top-level window that
// has one, shown or hidden to the tray; 0 without one.
std::uintptr_t mainWindowHandle() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Window && window->handle())
            return static_cast<std::uintptr_t>(window->winId());
    }
    return 0;
}

}  // namespace

void DefineMethodChannel::intNative() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Windows ending the session is the shell's "terminating".
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { onSessionEnd(); });
}

QCoro::Task<std::optional<bool>> DefineMethodChannel::handle(QString method, QVariant argument) {
    if (method != QLatin1String("onAppLifecycleChanged") ||
        argument.toString() != QLatin1String("terminating")) {
        co_return std::nullopt;
    }
    co_await NativeApp::onExit();
    co_return true;
}

bool DefineMethodChannel::onSessionEnd() {
    const platform::SessionEndBlock block(
        mainWindowHandle(),
        Translation::instance().text(QStringLiteral("exiting_app")).toStdU16String());
    auto sequence = []() -> QCoro::Task<> {
        auto exiting =
            handle(QStringLiteral("onAppLifecycleChanged"), QStringLiteral("terminating"));
        co_await std::move(exiting);
    };
    return waitInPlace(sequence(), kSessionEndLimit);
}

bool DefineMethodChannel::waitInPlace(QCoro::Task<> job, std::chrono::milliseconds limit) {
    QEventLoop loop;
    auto ended = std::make_shared<bool>(false);
    std::unique_ptr<ClockTimer> timer = Clock::instance().createTimer();
    QObject::connect(timer.get(), &ClockTimer::timeout, &loop, &QEventLoop::quit);
    timer->start(limit, false);
    // The job may outlive this call when the limit passes: it keeps only shared state.
    [](QCoro::Task<> inner, std::shared_ptr<bool> done,
       QPointer<QEventLoop> waiting) -> QCoro::Task<> {
        co_await std::move(inner);
        *done = true;
        if (waiting) waiting->quit();
    }(std::move(job), ended, QPointer<QEventLoop>(&loop));
    // The exit sequence may end the application's loops itself (its last step); then this
    // one returns too.
    if (!*ended) loop.exec();
    return *ended;
}
