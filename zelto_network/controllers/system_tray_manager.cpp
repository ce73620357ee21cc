#include "controllers/system_tray_manager.h"

#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "platform/package_info.h"
#include "services/main_loop_ports.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/registry.h"
#include "widgets/app_images.h"

#include <QMenu>
#include <QWidget>

SystemTrayManager::SystemTrayManager(QWidget* window, std::function<void()> exitSequence,
                                     QObject* parent)
    : QObject(parent),
      _localeController(Registry::instance().find<LocaleController>()),
      _appController(Registry::instance().find<AppControllerPort>()),
      _window(window),
      _exitSequence(std::move(exitSequence)),
      _checkingUpdate(QStringLiteral("tray checkUpdate")) {}

SystemTrayManager::~SystemTrayManager() = default;

void SystemTrayManager::initSystemTray() {
    updateSystemTray();
    connect(_trayIcon.get(), &QSystemTrayIcon::activated, this,
            &SystemTrayManager::handleActivation);
    if (_localeController) {
        // Queued: the texts switch language right after the locale value changes.
        connect(
            &_localeController->currentLocale, &ObservableBase::changed, this,
            [this] {
                printToConsole(QStringLiteral("监听语言变化:") +
                               _localeController->currentLocale().key());
                updateSystemTray();
            },
            Qt::QueuedConnection);
    }
}

void SystemTrayManager::updateSystemTray() {
    if (!_trayIcon) _trayIcon = std::make_unique<QSystemTrayIcon>();
    _trayIcon->setIcon(AppImages::icon(QStringLiteral("app_icon")));
    _trayIcon->setToolTip(l10n::text(QStringLiteral("appTitle")));

    if (!_appController) _appController = Registry::instance().find<AppControllerPort>();
    const QString version = _appController ? _appController->localVersion() : packageVersion();
    _items = buildTrayMenu(
        version, {[this] { showWindow(); }, [this] { checkUpdate(); }, [this] { exit(); }});
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : std::as_const(_items)) {
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        if (item.action) connect(action, &QAction::triggered, this, item.action);
    }
    // The exit runs once: its entry stays unavailable once the sequence began.
    if (_exiting) menu->actions().constLast()->setEnabled(false);
    // The platform opens the context menu itself on a right click. The old menu goes
    // only after the icon holds the new one.
    _trayIcon->setContextMenu(menu.get());
    _menu = std::move(menu);
    if (QSystemTrayIcon::isSystemTrayAvailable()) _trayIcon->show();
}

QString SystemTrayManager::toolTip() const { return _trayIcon ? _trayIcon->toolTip() : QString(); }

void SystemTrayManager::handleActivation(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            showWindow();
            break;
        default:
            break;
    }
}

void SystemTrayManager::showWindow() {
    if (!_window) return;
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void SystemTrayManager::checkUpdate() {
    if (!_appController) _appController = Registry::instance().find<AppControllerPort>();
    if (!_appController) return;
    // Once at a time: a second tap while the check runs asks nothing more.
    _checkingUpdate.trigger([this] {
        return [](QCoro::Task<Result<>> check) -> QCoro::Task<> {
            const Result<> outcome = co_await std::move(check);
            if (!outcome) printToConsole(QStringLiteral("checkUpdate: ") + outcome.error().message);
        }(_appController->onCheckVer(false));
    });
}

void SystemTrayManager::exit() {
    // Once: the sequence ends the process, and a second one would stop everything again
    // beside it. The window stays in front, so that the sequence's overlay is seen.
    if (_exiting) return;
    _exiting = true;
    if (_menu) _menu->actions().constLast()->setEnabled(false);
    showWindow();
    if (_exitSequence) _exitSequence();
}
