#pragma once

// Desktop notifications as messages of the tray icon.

#include "notifications/update_notifier.h"

#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace kestrovan {

class TrayDesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT

public:
    explicit TrayDesktopNotifier(QSystemTrayIcon& icon, QObject* parent = nullptr);

    // A click on the message runs the `clicked` of the last one shown.
    void show(const QString& title, const QString& body, std::function<void()> clicked) override;

private:
    QPointer<QSystemTrayIcon> m_icon;
    std::function<void()> m_clicked;
};

}  // namespace kestrovan
