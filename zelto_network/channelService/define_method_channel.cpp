#include "channelService/define_method_channel.h"

#include "channelService/native_app.h"
#include "common/clock.h"
#include "l10n/translation.h"
#include "platform/session_end.h"

#include <QAbstractNativeEventFilter>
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

std::unique_ptr<platform::SessionEndBlock> newBlock() {
    return std::make_unique<platform::SessionEndBlock>(
        mainWindowHandle(),
        Translation::instance().text(QStringLiteral("exiting_app")).toStdU16String());
}

// The reason shown between the query and Windows' answer.
std::unique_ptr<platform::SessionEndBlock>& queryBlock() {
    static std::unique_ptr<platform::SessionEndBlock> block;
    return block;
}

// Windows' answer after the query, seen before Qt's own handling (which quits on an end).
class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") return false;
        const platform::SessionEndMessage said = platform::sessionEndMessageOf(message);
        if (said != platform::SessionEndMessage::other)
            DefineMethodChannel::onSessionEndMessage(said);
        return false;
    }
};

}  // namespace

void DefineMethodChannel::intNative() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    // Windows ending the session is the shell's "terminating".
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { onSessionQuery(); });
    static SessionEndFilter filter;
    app->installNativeEventFilter(&filter);
}

void DefineMethodChannel::onSessionQuery() {
    if (!platform::sessionEndFollowsQuery()) {
        onSessionEnd();
        return;
    }
    queryBlock() = newBlock();
}

void DefineMethodChannel::onSessionEndMessage(platform::SessionEndMessage message) {
    // The reason goes first: the end's own block takes the same window.
    queryBlock().reset();
    // Every top-level window hears the end; the sequence runs once.
    static bool ended = false;
    if (message != platform::SessionEndMessage::ending || ended) return;
    ended = true;
    onSessionEnd();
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
    const std::unique_ptr<platform::SessionEndBlock> block = newBlock();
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
