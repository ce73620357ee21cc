/*
 * Turns the channel's method calls into operations on a QMenu and its tray icon, and sends clicks
 * back through the channel's handler. `init` has to come first, because the other methods are
 * refused until the menu exists. Adding an item hands out an integer handle, which later calls use
 * to reach its action.
 */
#include "qt_tray_native.h"

#include "tray_menu_channel.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tray_menu {

QtTrayNative::QtTrayNative(QObject* parent) : QObject(parent), MethodChannel(kChannelName) {
    registerChannel(this);
}

// The menu is made without a parent, so it has to be deleted here. The icon is a child of this
// object and goes with it.
QtTrayNative::~QtTrayNative() { delete m_menu.data(); }

QCoro::Task<Result<QVariant>> QtTrayNative::invokeMethod(QString method, QVariant argument) {
    co_return handle(method, argument);
}

QAction* QtTrayNative::actionOf(const QVariant& handle) const {
    // A variant that isn't a number converts to 0, which is no handle, and gives null. So does the
    // handle of an action that has been destroyed, through its QPointer.
    return m_actions.value(handle.toInt());
}

Result<QVariant> QtTrayNative::handle(const QString& method, const QVariant& argument) {
    if (method == QLatin1String("init")) {
        // A repeated `init` keeps the menu and the items already in it.
        if (!m_menu) {
            m_menu = new QMenu;
            m_menu->setObjectName(QStringLiteral("tray-menu"));
            m_icon = new QSystemTrayIcon(this);
            m_icon->setContextMenu(m_menu);
        }
        return QVariant();
    }
    if (!m_menu) return fail(QStringLiteral("The tray is not initialised"));
    if (method == QLatin1String("showTrayIcon")) {
        m_icon->setIcon(QIcon(argument.toString()));
        m_icon->setToolTip(QStringLiteral("Kestrovan"));
        m_icon->show();
        return QVariant();
    }
    if (method == QLatin1String("addMenuItem")) return add(argument.toMap());
    if (method == QLatin1String("removeMenuItem")) {
        QAction* action = actionOf(argument);
        if (!action)
            return fail(QStringLiteral("No menu item has the handle ") + argument.toString());
        // Deleting a submenu below destroys the actions inside it too. Their handles keep their
        // entries, but the QPointers in them turn null, so later calls on them fail as unknown.
        m_actions.remove(argument.toInt());
        // A submenu's action belongs to its menu and goes with it.
        if (QMenu* submenu = action->menu())
            delete submenu;
        else
            delete action;
        return QVariant();
    }
    const QVariantMap map = argument.toMap();
    QAction* action = actionOf(map.value(QStringLiteral("handle")));
    if (method == QLatin1String("setMenuItemEnabled") && action) {
        action->setEnabled(map.value(QStringLiteral("enabled")).toBool());
        return QVariant();
    }
    if (method == QLatin1String("setMenuItemLabel") && action) {
        action->setText(map.value(QStringLiteral("label")).toString());
        return QVariant();
    }
    if (!action) return fail(QStringLiteral("No menu item has that handle"));
    return fail(QStringLiteral("The tray has no method ") + method);
}

Result<QVariant> QtTrayNative::add(const QVariantMap& description) {
    QMenu* parentMenu = m_menu;
    if (description.contains(QStringLiteral("submenu"))) {
        QAction* owner = actionOf(description.value(QStringLiteral("submenu")));
        // A label or a separator has an action but no menu, so neither can be a parent.
        if (!owner || !owner->menu()) return fail(QStringLiteral("No submenu has that handle"));
        parentMenu = owner->menu();
    }
    // An absent or unknown `before` gives null, and QMenu then appends the item.
    QAction* before = description.contains(QStringLiteral("before"))
                          ? actionOf(description.value(QStringLiteral("before")))
                          : nullptr;
    const QString type = description.value(QStringLiteral("type")).toString();
    const QString label = description.value(QStringLiteral("label")).toString();
    QAction* action = nullptr;
    if (type == QLatin1String("_MenuItemSeparator")) {
        action = parentMenu->insertSeparator(before);
    } else if (type == QLatin1String("_MenuItemSubmenu")) {
        auto* submenu = new QMenu(label, parentMenu);
        action = parentMenu->insertMenu(before, submenu);
    } else if (type == QLatin1String("_MenuItemLabel")) {
        action = new QAction(label, parentMenu);
        action->setEnabled(description.value(QStringLiteral("enabled"), true).toBool());
        parentMenu->insertAction(before, action);
    } else {
        return fail(QStringLiteral("The tray has no menu item type ") + type);
    }
    // Taken only once the item exists, so a refused call uses up no handle.
    const int handle = m_nextHandle++;
    m_actions.insert(handle, action);
    // The handle is captured by value, so a click reports the number the caller was given.
    // Separators and submenus aren't connected and report nothing.
    if (type == QLatin1String("_MenuItemLabel"))
        connect(action, &QAction::triggered, this,
                [this, handle] { (void)deliver(kItemCallback, handle); });
    return QVariant(handle);
}

}  // namespace tray_menu
