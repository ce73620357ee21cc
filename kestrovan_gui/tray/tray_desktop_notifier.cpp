/*
 * Shows notifications through the tray icon and keeps a single click callback, since the icon's
 * click signal does not say which message was clicked.
 */
#include "tray/tray_desktop_notifier.h"

#include <QSystemTrayIcon>

namespace kestrovan {

TrayDesktopNotifier::TrayDesktopNotifier(QSystemTrayIcon& icon, QObject* parent)
    : QObject(parent), m_icon(&icon) {
    connect(&icon, &QSystemTrayIcon::messageClicked, this, [this] {
        if (m_clicked) m_clicked();
    });
}

void TrayDesktopNotifier::show(const QString& title, const QString& body,
                               std::function<void()> clicked) {
    // Replaced even by an empty callback, so an earlier one never lingers.
    m_clicked = std::move(clicked);
    if (m_icon) m_icon->showMessage(title, body, QSystemTrayIcon::Information);
}

}  // namespace kestrovan
