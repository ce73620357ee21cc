#pragma once

// The one window: every page in one stack that shows the page of the sidebar's key,
// the sidebar above the pages, the notification stack at the bottom right and the
// waiting-for-daemon overlay above everything. Closing goes through the close policy.
//
// Pages kept while hidden: "catalogue", "vms", "help", and an instance page once it
// has been shown; the settings page is built afresh each time it is shown.

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;
class QVariantAnimation;

namespace kestrovan {

// Shows the window, then brings it back from the minimised state.
void showAndRestore(QWidget& window);

class ClosePolicy;
class GlobalHotkey;
class DaemonUnavailableOverlay;
class NotificationStack;
class ProviderContainer;
class SideBar;
class SidebarState;

class AppWindow : public QWidget {
    Q_OBJECT

public:
    // Builds the page of a key.
    using PageFactory = std::function<QWidget*(const QString& key)>;

    AppWindow(ProviderContainer& providers, SidebarState& sidebarState, PageFactory pages,
              QWidget* parent = nullptr);
    ~AppWindow() override;

    // Page keys in order: "catalogue", "vms", "settings", "help", then "vm-<name>".
    QStringList pageKeys() const;
    // The page built for a key, if it exists now.
    QWidget* page(const QString& key) const { return m_pages.value(key); }
    int contentLeft() const;

    SideBar* sidebar() const { return m_sidebar; }
    NotificationStack* notifications() const { return m_notifications; }
    DaemonUnavailableOverlay* overlay() const { return m_overlay; }
    ClosePolicy* closePolicy() const { return m_closePolicy; }

    // Ends the window for good (the close policy's last step).
    void destroyWindow();
    // The hot key's action: the page of the primary instance ("client.primary-name"),
    // the window shown and restored; nothing when no instance has that name.
    void goToPrimary();
    GlobalHotkey* hotkey() const { return m_hotkey; }

Q_SIGNALS:
    void windowDestroyed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool keptAlive(const QString& key) const;
    void showKey(const QString& key);
    void focusInto(QWidget* page);
    void namesChanged();
    void placeLayers();
    void moveContent();

    QStringList names() const;

    ProviderContainer& m_providers;
    SidebarState& m_state;
    PageFactory m_factory;
    QWidget* m_content = nullptr;
    QStackedLayout* m_stack = nullptr;
    QHash<QString, QPointer<QWidget>> m_pages;
    QWidget* m_noPage = nullptr;
    QString m_shownKey;
    SideBar* m_sidebar = nullptr;
    NotificationStack* m_notifications = nullptr;
    DaemonUnavailableOverlay* m_overlay = nullptr;
    ClosePolicy* m_closePolicy = nullptr;
    GlobalHotkey* m_hotkey = nullptr;
    QVariantAnimation* m_contentAnimation = nullptr;
    int m_contentLeft = 60;
    bool m_destroying = false;
};

}  // namespace kestrovan
