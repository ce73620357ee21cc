#pragma once

// The tray's calls on the "tray_menu" channel, GUI to native side:
//   "init"               no argument                         no reply (not waited for)
//   "showTrayIcon"       the icon file path                  no reply
//   "addMenuItem"        {"type", "label", "enabled",        the new item's handle
//                         "submenu": enclosing handle,
//                         "before": handle to insert before}
//   "removeMenuItem"     the handle                          no reply
//   "setMenuItemEnabled" {"handle", "enabled"}               no reply
//   "setMenuItemLabel"   {"handle", "label"}                 no reply
// and native side to GUI: "itemCallback" with the clicked item's handle.

#include "method_channel.h"

#include <QVariantMap>

namespace tray_menu {

inline const QString kChannelName = QStringLiteral("tray_menu");
inline const QString kItemCallback = QStringLiteral("itemCallback");

class TrayMenuChannel {
public:
    explicit TrayMenuChannel(MethodChannel& channel) : m_channel(channel) {}

    void init();
    QCoro::Task<Result<>> showTrayIcon(QString iconPath);
    // A reply that is not an integer is a failure.
    QCoro::Task<Result<int>> addMenuItem(QVariantMap description);
    QCoro::Task<Result<>> removeMenuItem(int handle);
    QCoro::Task<Result<>> setMenuItemEnabled(int handle, bool enabled);
    QCoro::Task<Result<>> setMenuItemLabel(int handle, QString label);

    MethodChannel& channel() const { return m_channel; }

private:
    QCoro::Task<Result<>> call(QString method, QVariant argument);

    MethodChannel& m_channel;
};

}  // namespace tray_menu
