/*
 * Mirrors the native tray menu as a tree of keyed items and keeps the two in step over the
 * channel. An add checks the key, sends a description, waits for the native handle and stores the
 * item only when that has arrived. Each menu has its own items and its own table from handles to
 * keys. Clicks come the other way: the native side reports a handle, and the tree is searched from
 * the top for the label whose callback is to run.
 */
#include "tray_menu.h"

#include <QMetaType>

#include <algorithm>

namespace tray_menu {

namespace {

const QString kType = QStringLiteral("type");
const QString kLabel = QStringLiteral("label");
const QString kEnabled = QStringLiteral("enabled");

QVariantMap labelDescription(const QString& type, const QString& label, bool enabled) {
    return {{kType, type}, {kLabel, label}, {kEnabled, enabled}};
}

}  // namespace

// The new state is only sent on; the item itself keeps no copy of it here.
QCoro::Task<Result<>> MenuItemLabel::setEnabled(bool enabled) {
    return m_channel.setMenuItemEnabled(handle(), enabled);
}

QCoro::Task<Result<>> MenuItemLabel::setLabel(QString label) {
    return m_channel.setMenuItemLabel(handle(), std::move(label));
}

QStringList Menu::keys() const {
    QStringList result;
    for (const auto& entry : m_items) result.append(entry.first);
    return result;
}

// Completes the description and gives the native handle, but stores nothing: the caller does that
// after a success. `key` and `before` are references, which hold because the add methods keep
// their own copies for as long as they wait.
QCoro::Task<Result<int>> Menu::addItem(const QString& key, QVariantMap description,
                                       const QString& before) {
    if (std::any_of(m_items.begin(), m_items.end(),
                    [&](const auto& entry) { return entry.first == key; }))
        co_return fail(QStringLiteral("Key ") + key + QStringLiteral(" already in use"));
    // A menu without a handle of its own is the top level, and its items are sent without
    // `submenu`.
    if (const std::optional<int> submenu = ownHandle())
        description.insert(QStringLiteral("submenu"), *submenu);
    // The native side knows handles and not keys, so the key is translated here. One that isn't in
    // this menu adds no entry, and the item goes to the end.
    if (!before.isEmpty())
        for (const auto& [itemKey, item] : m_items)
            if (itemKey == before) description.insert(QStringLiteral("before"), item->handle());
    auto add = m_channel.addMenuItem(std::move(description));
    co_return co_await std::move(add);
}

void Menu::store(const QString& key, std::shared_ptr<MenuItem> item) {
    // Both lists have to be filled together, since a click goes from handle to key and then from
    // key to item. The handle is read first because the next line moves `item` away.
    m_keysByHandle.emplace_back(item->handle(), key);
    m_items.emplace_back(key, std::move(item));
}

QCoro::Task<Result<std::shared_ptr<MenuItemLabel>>> Menu::addLabel(QString key, QString label,
                                                                   LabelOptions options) {
    auto add =
        addItem(key, labelDescription(QStringLiteral("_MenuItemLabel"), label, options.enabled),
                options.before);
    const Result<int> handle = co_await std::move(add);
    // Leaving before `store` keeps the key free for another try.
    if (!handle) co_return Unexpected{handle.error()};
    auto item = std::make_shared<MenuItemLabel>(*handle, m_channel, std::move(options.callback));
    store(key, item);
    co_return item;
}

QCoro::Task<Result<std::shared_ptr<MenuItemSubmenu>>> Menu::addSubmenu(QString key, QString label,
                                                                       QString before) {
    auto add =
        addItem(key, labelDescription(QStringLiteral("_MenuItemSubmenu"), label, true), before);
    const Result<int> handle = co_await std::move(add);
    if (!handle) co_return Unexpected{handle.error()};
    auto item = std::make_shared<MenuItemSubmenu>(*handle, m_channel);
    store(key, item);
    co_return item;
}

QCoro::Task<Result<std::shared_ptr<MenuItemSeparator>>> Menu::addSeparator(QString key,
                                                                           QString before) {
    auto add = addItem(key, QVariantMap{{kType, QStringLiteral("_MenuItemSeparator")}}, before);
    const Result<int> handle = co_await std::move(add);
    if (!handle) co_return Unexpected{handle.error()};
    auto item = std::make_shared<MenuItemSeparator>(*handle);
    store(key, item);
    co_return item;
}

QCoro::Task<Result<>> Menu::remove(QString key) {
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found == m_items.end()) co_return Result<>{};
    // Read before the erase, which can destroy the item.
    const int handle = found->second->handle();
    // The item leaves the model before the native side is asked, so its key is free and its clicks
    // find nothing even while the reply is pending or if it is a failure.
    m_items.erase(found);
    std::erase_if(m_keysByHandle, [&](const auto& entry) { return entry.first == handle; });
    auto call = m_channel.removeMenuItem(handle);
    co_return co_await std::move(call);
}

std::optional<std::pair<QString, std::shared_ptr<MenuItem>>> Menu::findHandle(int handle) const {
    // This menu's own handles come first, then each submenu is searched in the same way, depth
    // first. The key returned is the one in the menu that holds the item, so it needn't be unique
    // in the whole tree.
    for (const auto& [itemHandle, key] : m_keysByHandle)
        if (itemHandle == handle) return std::pair{key, get<MenuItem>(key)};
    for (const auto& entry : m_items)
        if (auto submenu = std::dynamic_pointer_cast<MenuItemSubmenu>(entry.second))
            if (auto found = submenu->findHandle(handle)) return found;
    return std::nullopt;
}

TrayMenu::TrayMenu(TrayMenuChannel& channel) : Menu(channel) {
    // Has to be sent before any item, because the Qt side refuses other methods until it has had
    // this one.
    channel.init();
    channel.channel().setMethodCallHandler([this](const QString& method, const QVariant& argument) {
        return handleCall(method, argument);
    });
}

// The handler captures `this`, so it has to be gone from the channel before the object is.
TrayMenu::~TrayMenu() { channel().channel().setMethodCallHandler({}); }

TrayMenu& TrayMenu::instance() {
    // A native side must be registered before the first call, or the program ends here. The
    // channel and the menu are made once and never deleted, so neither is torn down at exit.
    static TrayMenuChannel* channel = [] {
        MethodChannel* native = MethodChannel::find(kChannelName);
        if (native == nullptr) qFatal("No native side is registered on the tray_menu channel");
        return new TrayMenuChannel(*native);
    }();
    static TrayMenu* menu = new TrayMenu(*channel);
    return *menu;
}

QCoro::Task<Result<>> TrayMenu::show(QString iconPath) {
    return channel().showTrayIcon(std::move(iconPath));
}

Result<QVariant> TrayMenu::handleCall(const QString& method, const QVariant& argument) {
    if (method != kItemCallback) return QVariant();
    // Checked by type, because `toInt` would turn an unreadable text into 0 without an error.
    if (argument.typeId() != QMetaType::Int && argument.typeId() != QMetaType::LongLong)
        return fail(QStringLiteral("itemCallback takes the item's handle, an integer"));
    const auto found = findHandle(argument.toInt());
    // The item may have been removed since the click, so an unknown handle is no failure.
    if (!found) return QVariant();
    // `found` and `label` share ownership of the item, so a callback may remove its own item from
    // the menu while it runs.
    if (auto label = std::dynamic_pointer_cast<MenuItemLabel>(found->second))
        if (label->callback()) label->callback()(found->first, *label);
    return QVariant();
}

}  // namespace tray_menu
