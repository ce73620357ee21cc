#pragma once

// The GUI side of the tray icon and its menu. The caller names every item by a text
// key of its own; the native side gives each added item an integer handle, unique
// across the tray, and reports clicks by handle, which the model turns back into the
// callback registered with the item. Keys are unique within one menu: the top level
// and every submenu have their own.
//
// All operations run on the UI event loop. An add waits for the native side's handle
// before it touches the maps, so the adds and removes that a caller issues one after
// another take effect in that order; concurrent callers serialise themselves.

#include "tray_menu_channel.h"

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tray_menu {

class MenuItemLabel;

class MenuItem {
public:
    explicit MenuItem(int handle) : m_handle(handle) {}
    virtual ~MenuItem() = default;
    int handle() const { return m_handle; }

private:
    int m_handle;
};

class MenuItemSeparator : public MenuItem {
public:
    using MenuItem::MenuItem;
};

// Called with the clicked item's key (in its own menu) and the item.
using ItemCallback = std::function<void(const QString& key, MenuItemLabel& item)>;

class MenuItemLabel : public MenuItem {
public:
    MenuItemLabel(int handle, TrayMenuChannel& channel, ItemCallback callback)
        : MenuItem(handle), m_channel(channel), m_callback(std::move(callback)) {}

    // Both complete when the native side has answered.
    QCoro::Task<Result<>> setEnabled(bool enabled);
    QCoro::Task<Result<>> setLabel(QString label);

    const ItemCallback& callback() const { return m_callback; }

private:
    TrayMenuChannel& m_channel;
    ItemCallback m_callback;
};

struct LabelOptions {
    bool enabled = true;
    // The key of an item of the same menu to insert before; absent or unknown: append.
    QString before = {};
    ItemCallback callback = {};
};

class MenuItemSubmenu;

// The behaviour of the top level and of every submenu.
class Menu {
public:
    explicit Menu(TrayMenuChannel& channel) : m_channel(channel) {}
    virtual ~Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    QCoro::Task<Result<std::shared_ptr<MenuItemLabel>>> addLabel(QString key, QString label,
                                                                 LabelOptions options = {});
    QCoro::Task<Result<std::shared_ptr<MenuItemSubmenu>>> addSubmenu(QString key, QString label,
                                                                     QString before = {});
    QCoro::Task<Result<std::shared_ptr<MenuItemSeparator>>> addSeparator(QString key,
                                                                         QString before = {});
    // An unknown key does nothing; a submenu's children go with it.
    QCoro::Task<Result<>> remove(QString key);

    // The item under `key` when it is a `T`.
    template <class T>
    std::shared_ptr<T> get(const QString& key) const {
        for (const auto& [itemKey, item] : m_items)
            if (itemKey == key) return std::dynamic_pointer_cast<T>(item);
        return nullptr;
    }
    // In insertion order.
    QStringList keys() const;

    // The key and the item of a handle: this menu's own first, then its submenus',
    // in insertion order, depth first.
    std::optional<std::pair<QString, std::shared_ptr<MenuItem>>> findHandle(int handle) const;

protected:
    // The handle of the submenu this menu is; nothing for the top level.
    virtual std::optional<int> ownHandle() const = 0;
    TrayMenuChannel& channel() const { return m_channel; }

private:
    // Checks the key, sends the description and gives the native side's handle.
    QCoro::Task<Result<int>> addItem(const QString& key, QVariantMap description,
                                     const QString& before);
    void store(const QString& key, std::shared_ptr<MenuItem> item);

    TrayMenuChannel& m_channel;
    std::vector<std::pair<QString, std::shared_ptr<MenuItem>>> m_items;
    std::vector<std::pair<int, QString>> m_keysByHandle;
};

class MenuItemSubmenu : public MenuItemLabel, public Menu {
public:
    MenuItemSubmenu(int handle, TrayMenuChannel& channel)
        : MenuItemLabel(handle, channel, {}), Menu(channel) {}

protected:
    std::optional<int> ownHandle() const override { return handle(); }
};

// The top level. Making it sends "init" (without waiting) and takes the native side's
// click reports.
class TrayMenu : public Menu {
public:
    explicit TrayMenu(TrayMenuChannel& channel);
    ~TrayMenu() override;

    // The process's one tray menu, over the channel registered as "tray_menu"; made at
    // its first use (the native side registers itself before).
    static TrayMenu& instance();

    // Shows the tray icon with the image of `iconPath`.
    QCoro::Task<Result<>> show(QString iconPath);

protected:
    std::optional<int> ownHandle() const override { return std::nullopt; }

private:
    Result<QVariant> handleCall(const QString& method, const QVariant& argument);
};

}  // namespace tray_menu
