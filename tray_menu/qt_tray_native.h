#pragma once

// The native side of the tray on a desktop that Qt serves: a QSystemTrayIcon whose
// context menu is a QMenu, driven by the calls of the "tray_menu" channel and
// reporting clicks back on it. Handles count up from 1 for the life of the object.

#include "method_channel.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace tray_menu {

class QtTrayNative : public QObject, public MethodChannel {
    Q_OBJECT

public:
    explicit QtTrayNative(QObject* parent = nullptr);
    ~QtTrayNative() override;

    QCoro::Task<Result<QVariant>> invokeMethod(QString method, QVariant argument) override;

    // The menu as the tray shows it (made by "init").
    QMenu* menu() const { return m_menu; }
    // The icon (made by "init"); desktop notifications are shown through it.
    QSystemTrayIcon* trayIcon() const { return m_icon; }
    // The action of a handle, for tests and pictures.
    QAction* action(int handle) const { return m_actions.value(handle); }

private:
    Result<QVariant> handle(const QString& method, const QVariant& argument);
    Result<QVariant> add(const QVariantMap& description);
    QAction* actionOf(const QVariant& handle) const;

    QPointer<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
    QHash<int, QPointer<QAction>> m_actions;
    int m_nextHandle = 1;
};

}  // namespace tray_menu
