// The Qt native side of the tray: the model's operations become the actions of the
// tray's QMenu in their places, and a triggered action comes back as its callback.

#include "qt_tray_native.h"
#include "support/run_task.h"
#include "tray_menu.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace tray_menu::test {
namespace {

// Reduces a menu to its action texts in display order, so that contents and places can be compared
// with one list.
QStringList texts(const QMenu* menu) {
    QStringList result;
    for (const QAction* action : menu->actions())
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// Runs the real model against the real Qt side over one channel, so a mismatch in method names,
// map keys or handles between the two shows up here.
TEST(QtTrayNative, TheModelBuildsTheTraysMenuAndItsClicksComeBack) {
    QtTrayNative native;
    EXPECT_EQ(MethodChannel::find(kChannelName), &native);
    // The order of these declarations matters: the model is destroyed first, and its destructor
    // still clears the handler on the native side through the channel.
    TrayMenuChannel channel(native);
    TrayMenu menu(channel);
    QStringList clicked;
    auto record = [&clicked](const QString& key, MenuItemLabel&) { clicked.append(key); };

    ASSERT_TRUE(run(menu.addLabel(QStringLiteral("toggle"), QStringLiteral("Toggle window"),
                                  {.callback = record}))
                    .has_value());
    ASSERT_TRUE(run(menu.addSeparator(QStringLiteral("line"))).has_value());
    auto about = run(menu.addSubmenu(QStringLiteral("about"), QStringLiteral("About")));
    ASSERT_TRUE(about.has_value());
    auto version = run(
        (*about)->addLabel(QStringLiteral("version"), QStringLiteral("v1"), {.enabled = false}));
    ASSERT_TRUE(version.has_value());
    // Sent last but placed before the separator, so it ends up second of the four items.
    ASSERT_TRUE(run(menu.addLabel(QStringLiteral("early"), QStringLiteral("Early"),
                                  {.before = QStringLiteral("line"), .callback = record}))
                    .has_value());

    ASSERT_NE(native.menu(), nullptr);
    EXPECT_EQ(texts(native.menu()), (QStringList{"Toggle window", "Early", "-", "About"}));
    // The model keeps the handle that the native side gave out, so it finds the action directly.
    QMenu* aboutMenu = native.action((*about)->handle())->menu();
    ASSERT_NE(aboutMenu, nullptr);
    EXPECT_EQ(texts(aboutMenu), QStringList{"v1"});
    EXPECT_FALSE(aboutMenu->actions().at(0)->isEnabled());

    ASSERT_TRUE(run((*version)->setLabel(QStringLiteral("v2"))).has_value());
    ASSERT_TRUE(run((*version)->setEnabled(true)).has_value());
    EXPECT_EQ(aboutMenu->actions().at(0)->text(), QStringLiteral("v2"));
    EXPECT_TRUE(aboutMenu->actions().at(0)->isEnabled());

    // Triggered against the menu's order, second item first, so the recorded keys show that each
    // click found its own item.
    native.menu()->actions().at(1)->trigger();
    native.menu()->actions().at(0)->trigger();
    EXPECT_EQ(clicked, (QStringList{"early", "toggle"}));

    // This deletes the submenu's QMenu, so `aboutMenu` mustn't be used from here on.
    ASSERT_TRUE(run(menu.remove(QStringLiteral("about"))).has_value());
    EXPECT_EQ(texts(native.menu()), (QStringList{"Toggle window", "Early", "-"}));
}

// Handle 7 was never given out. Removing it, relabelling it and adding below it each reach their
// failure by a different path in the native side.
TEST(QtTrayNative, CallsOnUnknownHandlesAreErrorReplies) {
    QtTrayNative native;
    // Without this the calls would fail for want of a menu, and the test would say nothing about
    // handles.
    ASSERT_TRUE(run(native.invokeMethod(QStringLiteral("init"), {})).has_value());
    EXPECT_FALSE(run(native.invokeMethod(QStringLiteral("removeMenuItem"), 7)).has_value());
    EXPECT_FALSE(run(native.invokeMethod(QStringLiteral("setMenuItemLabel"),
                                         QVariantMap{{"handle", 7}, {"label", "x"}}))
                     .has_value());
    EXPECT_FALSE(run(native.invokeMethod(QStringLiteral("addMenuItem"),
                                         QVariantMap{{"type", "_MenuItemLabel"}, {"submenu", 7}}))
                     .has_value());
}

}  // namespace
}  // namespace tray_menu::test
