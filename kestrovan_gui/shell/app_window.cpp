#include "shell/app_window.h"

#include "controls/modal_barrier.h"
#include "hotkey.h"
#include "logger.h"
#include "notifications/notification_feed.h"
#include "notifications/notification_stack.h"
#include "notifications/notifications_state.h"
#include "notifications/update_notifier.h"
#include "settings/client_settings.h"
#include "shell/close_policy.h"
#include "shell/daemon_unavailable_overlay.h"
#include "shell/global_hotkey.h"
#include "shell/sidebar.h"
#include "shell/sidebar_state.h"
#include "shell/window_size.h"
#include "vm_providers.h"

#include <QCloseEvent>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace kestrovan {

namespace {
constexpr int kContentAnimationMs = 200;
}

AppWindow::AppWindow(ProviderContainer& providers, SidebarState& sidebarState, PageFactory pages,
                     QWidget* parent)
    : QWidget(parent), m_providers(providers), m_state(sidebarState), m_factory(std::move(pages)) {
    setObjectName(QStringLiteral("app-window"));
    setWindowTitle(QStringLiteral("Kestrovan"));
    setMinimumSize(kMinimumWindowSize);
    setAutoFillBackground(true);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("app-content"));
    m_stack = new QStackedLayout(m_content);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // Shown while the key names no page (an instance that is gone), so that no hidden page
    // stays the current one.
    m_noPage = new QWidget(m_content);
    m_noPage->setObjectName(QStringLiteral("no-page"));
    m_stack->addWidget(m_noPage);
    m_sidebar = new SideBar(m_state, m_providers, this);
    m_notifications = new NotificationStack(this);
    m_overlay = new DaemonUnavailableOverlay(m_providers, this);
    connect(m_overlay, &DaemonUnavailableOverlay::quitRequested, this, &AppWindow::destroyWindow);
    new NotificationFeed(notificationsProvider(m_providers), *m_notifications, m_notifications);
    // Update notices come with the daemon's replies from the start.
    updateProvider(m_providers);
    m_closePolicy = new ClosePolicy(
        m_providers, this, [this] { destroyWindow(); }, this);

    m_contentAnimation = new QVariantAnimation(this);
    m_contentAnimation->setDuration(kContentAnimationMs);
    connect(m_contentAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_contentLeft = value.toInt();
                placeLayers();
            });
    connect(&m_state, &SidebarState::keyChanged, this, &AppWindow::showKey);
    connect(&m_state, &SidebarState::expandedChanged, this, &AppWindow::moveContent);
    connect(&m_state, &SidebarState::pinnedChanged, this, &AppWindow::moveContent);
    connect(&vmNamesProvider(m_providers), &CellBase::changed, this, &AppWindow::namesChanged);
    connect(m_notifications, &NotificationStack::cardsChanged, this, &AppWindow::placeLayers);

    // The hot key follows its state; a new one replaces the registration.
    m_hotkey = new GlobalHotkey(this);
    HotkeyCell& hotkey = hotkeyProvider(m_providers);
    // A key the system refuses is told to the user; it would look set on the settings page.
    const auto registerHotkey = [this, &hotkey] {
        const Result<> registered = m_hotkey->set(hotkey.get());
        if (registered) return;
        if (!GlobalHotkey::desktopTakesHotkeys()) {
            Logger::info(registered.error().message);
            return;
        }
        notificationsProvider(m_providers)
            ->addError(registered.error().message, [](const QString& error) {
                return QString(QStringLiteral("Failed to set hotkey: ") + error);
            });
    };
    connect(&hotkey, &CellBase::changed, this, registerHotkey);
    registerHotkey();
    connect(m_hotkey, &GlobalHotkey::pressed, this, &AppWindow::goToPrimary);

    for (const QString& key : {kCatalogueKey, kInstancesKey, kHelpKey})
        if (QWidget* built = m_factory(key)) {
            m_pages.insert(key, built);
            m_stack->addWidget(built);
        }
    showKey(m_state.key());
    placeLayers();
}

AppWindow::~AppWindow() = default;

QStringList AppWindow::pageKeys() const {
    QStringList keys{kCatalogueKey, kInstancesKey, kSettingsKey, kHelpKey};
    for (const QString& name : names()) keys.append(instanceKey(name));
    return keys;
}

QStringList AppWindow::names() const {
    const std::set<QString>& names = vmNamesProvider(m_providers).get();
    return {names.begin(), names.end()};
}

int AppWindow::contentLeft() const { return m_contentLeft; }

bool AppWindow::keptAlive(const QString& key) const {
    if (key == kCatalogueKey || key == kInstancesKey || key == kHelpKey) return true;
    return sidebarVmName(key) && m_state.visited(key);
}

// The page shown takes the keyboard: the control that last had it there, else its first
// control that takes focus by Tab, else the page itself, so no key goes to a hidden page.
void AppWindow::focusInto(QWidget* page) {
    QWidget* target = page->focusWidget();
    const auto usable = [page](const QWidget* widget) {
        return widget && widget->isVisibleTo(page) && widget->isEnabled() &&
               (widget->focusPolicy() & Qt::TabFocus);
    };
    if (!usable(target)) target = nullptr;
    for (QWidget* next = page->nextInFocusChain(); !target && next != page;
         next = next->nextInFocusChain())
        if (page->isAncestorOf(next) && usable(next)) target = next;
    (target ? target : page)->setFocus(Qt::OtherFocusReason);
}

void AppWindow::showKey(const QString& key) {
    const QPointer<QWidget> before = m_stack->currentWidget();
    if (!m_shownKey.isEmpty() && m_shownKey != key && !keptAlive(m_shownKey))
        if (QPointer<QWidget> old = m_pages.take(m_shownKey)) delete old.data();
    m_shownKey = key;
    const bool known = pageKeys().contains(key);
    QPointer<QWidget> shown = m_pages.value(key);
    if (!shown && known) {
        shown = m_factory(key);
        if (shown) {
            m_pages.insert(key, shown);
            m_stack->addWidget(shown);
        }
    }
    QWidget* const current = shown && known ? shown.data() : m_noPage;
    m_stack->setCurrentWidget(current);
    // Removing the page shown makes the stack show another one first: compare with before.
    if (before != current) focusInto(current);
}

void AppWindow::namesChanged() {
    m_state.namesChanged(names());
    const QStringList keys = pageKeys();
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (!keys.contains(it.key())) {
            delete it.value().data();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    showKey(m_state.key());
}

void AppWindow::moveContent() {
    const int target =
        (m_state.pinned() && m_state.expanded()) ? kSidebarWideWidth : kSidebarNarrowWidth;
    m_contentAnimation->stop();
    m_contentAnimation->setStartValue(m_contentLeft);
    m_contentAnimation->setEndValue(target);
    m_contentAnimation->start();
}

void AppWindow::placeLayers() {
    m_content->setGeometry(m_contentLeft, 0, std::max(0, width() - m_contentLeft), height());
    m_sidebar->setFixedHeight(height());
    m_sidebar->move(0, 0);
    m_sidebar->raise();
    const QSize stackSize = m_notifications->sizeHint();
    const int stackHeight =
        std::min(height(), m_notifications->showsNothing() ? 0 : stackSize.height());
    m_notifications->setGeometry(width() - NotificationStack::kWidth, height() - stackHeight,
                                 NotificationStack::kWidth, stackHeight);
    m_notifications->raise();
    // An open dialog's barrier stays above the pages and cards: a card that comes or goes
    // while the dialog shows is dimmed with the rest of the window. The waiting overlay is
    // above everything of the window, the barrier included (the dialog itself is a window
    // of its own, above both, and keeps its way out).
    for (ModalBarrier* barrier : findChildren<ModalBarrier*>(Qt::FindDirectChildrenOnly))
        barrier->raise();
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLayers();
}

void showAndRestore(QWidget& window) {
    window.show();
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.raise();
    window.activateWindow();
}

void AppWindow::goToPrimary() {
    const std::shared_ptr<ClientSettingCell> primary =
        clientSettingProvider(m_providers, kPrimaryNameSetting);
    const SettingValue& name = primary->get();
    if (!name.hasText() || !vmNamesProvider(m_providers).get().contains(name.text)) return;
    m_state.setKey(instanceKey(name.text));
    showAndRestore(*this);
}

void AppWindow::destroyWindow() {
    m_destroying = true;
    close();
    Q_EMIT windowDestroyed();
}

void AppWindow::closeEvent(QCloseEvent* event) {
    if (m_destroying) {
        event->accept();
        return;
    }
    // Closing is always the policy's decision.
    event->ignore();
    m_closePolicy->onWindowClose();
}

}  // namespace kestrovan
