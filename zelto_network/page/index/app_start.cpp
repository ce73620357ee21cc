#include "page/index/app_start.h"

#include "channelService/native_app.h"
#include "command/launch_before_command.h"
#include "page/index/my_app.h"
#include "services/global_service.h"
#include "utils/registry.h"
#include "utils/file_logger.h"
#include "widgets/app_navigator.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"

#include <QPointer>

#include <memory>

namespace {

// The exit sequence and the restarts reach the screens through these.
void installNativeHooks() {
    NativeApp::Hooks hooks;
    hooks.showOverlay = [](const QString& text) -> std::function<void()> {
        auto indicator = std::make_shared<LoadingIndicator>();
        indicator->showWithGet(text);
        return [indicator] { indicator->hide(); };
    };
    hooks.confirm = [](NativeApp::Hooks::Confirmation asked) -> QCoro::Task<bool> {
        MessageDialogConfig config;
        config.title = asked.titleKey;
        config.message = asked.messageKey;
        config.buttonText = asked.confirmKey;
        config.cancelButtonText = asked.cancelKey;
        config.iconType = DialogIconType::warning;
        const DialogChoice choice = co_await MessageDialog::show(std::move(config), navigatorContext());
        co_return choice == DialogChoice::confirm;
    };
    NativeApp::setHooks(std::move(hooks));
}

}  // namespace

QCoro::Task<> startNodeClient(MyApp& window) {
    QPointer<MyApp> guard(&window);
    const QString error = co_await LaunchBeforeCommand::setUp();
    if (!error.isEmpty()) FileLogger::log(QStringLiteral("setUp"), error);
    if (!guard) co_return;
    guard->initState();
    installNativeHooks();
}

QWidget* makeShellPage() {
    // The main loop runs from the moment the splash gives way.
    if (auto* global = Registry::instance().find<GlobalService>()) global->start();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ShellPage"));
    return page;
}
