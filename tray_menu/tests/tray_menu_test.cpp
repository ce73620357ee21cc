// The tray menu model against a recording native side: what it sends for each
// operation, the handles it learns, the duplicate-key refusal, inserting before and
// appending, and the routing of click reports to the callbacks.

#include "tray_menu.h"
#include "support/recording_tray.h"
#include "support/run_task.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace tray_menu::test {
namespace {

// Gives each test a fresh model on a recording native side. The members depend on one another in
// the order they are declared; destruction runs backwards, so the menu can still clear its handler
// on the native side.
class TrayMenuModel : public ::testing::Test {
protected:
    RecordingTray native;
    TrayMenuChannel channel{native};
    TrayMenu menu{channel};

    // The text is made from the key, so `quit` is shown as "quit text" and the tests can tell keys
    // and labels apart. A failed add is reported as a test failure and gives null.
    std::shared_ptr<MenuItemLabel> label(Menu& into, const QString& key,
                                         LabelOptions options = {}) {
        auto added = run(into.addLabel(key, key + QStringLiteral(" text"), std::move(options)));
        EXPECT_TRUE(added.has_value()) << (added ? "" : added.error().message.toStdString());
        return added ? *added : nullptr;
    }
    std::shared_ptr<MenuItemSubmenu> submenu(Menu& into, const QString& key) {
        auto added = run(into.addSubmenu(key, key + QStringLiteral(" text")));
        EXPECT_TRUE(added.has_value());
        return added ? *added : nullptr;
    }
};

// No test step has run yet, so the first call can only come from the model's constructor.
TEST_F(TrayMenuModel, MakingItSendsInitFirst) {
    ASSERT_FALSE(native.calls.empty());
    EXPECT_EQ(native.calls.front().method, QStringLiteral("init"));
}

TEST_F(TrayMenuModel, EachKindIsSentWithItsDescriptionAndKeepsTheNativeHandle) {
    auto quit = label(menu, QStringLiteral("quit"), {.enabled = false});
    auto about = submenu(menu, QStringLiteral("about"));
    auto line = run(menu.addSeparator(QStringLiteral("line")));
    ASSERT_TRUE(line.has_value());
    auto version = label(*about, QStringLiteral("version"));

    const auto adds = native.callsOf(QStringLiteral("addMenuItem"));
    // Four adds in the order they were made, whichever menu they went to.
    ASSERT_EQ(adds.size(), 4u);
    EXPECT_EQ(
        adds[0].argument.toMap(),
        (QVariantMap{{"type", "_MenuItemLabel"}, {"label", "quit text"}, {"enabled", false}}));
    EXPECT_EQ(
        adds[1].argument.toMap(),
        (QVariantMap{{"type", "_MenuItemSubmenu"}, {"label", "about text"}, {"enabled", true}}));
    // A separator has neither a label nor an enabled state to send.
    EXPECT_EQ(adds[2].argument.toMap(), (QVariantMap{{"type", "_MenuItemSeparator"}}));
    // Only an item inside a submenu carries `submenu`, the native handle of its parent; the three
    // at the top level are sent without it.
    EXPECT_EQ(adds[3].argument.toMap(), (QVariantMap{{"type", "_MenuItemLabel"},
                                                     {"label", "version text"},
                                                     {"enabled", true},
                                                     {"submenu", about->handle()}}));
    // The native side counts through all menus together, so `version` gets 104 although it is the
    // first item of its own menu.
    EXPECT_EQ(quit->handle(), 101);
    EXPECT_EQ(about->handle(), 102);
    EXPECT_EQ((*line)->handle(), 103);
    EXPECT_EQ(version->handle(), 104);
    // A menu lists just its own items, so `version` is missing here and is found under `about`.
    EXPECT_EQ(menu.keys(), (QStringList{"quit", "about", "line"}));
    EXPECT_EQ(about->keys(), QStringList{"version"});
    EXPECT_EQ(native.labels(about->handle()), QStringList{"version text"});
}

TEST_F(TrayMenuModel, AKeyTwiceInOneMenuFailsBeforeAnythingIsSent) {
    label(menu, QStringLiteral("same"));
    // Counted after the first add, so an equal count below shows that the second was refused
    // without a call.
    const size_t sent = native.calls.size();
    auto again = run(menu.addLabel(QStringLiteral("same"), QStringLiteral("other")));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, QStringLiteral("Key same already in use"));
    EXPECT_EQ(native.calls.size(), sent);

    // Every submenu has a key space of its own.
    auto inner = submenu(menu, QStringLiteral("inner"));
    EXPECT_NE(label(*inner, QStringLiteral("same")), nullptr);
}

TEST_F(TrayMenuModel, BeforeAKnownKeyInsertsThereAndAnUnknownOneAppends) {
    label(menu, QStringLiteral("first"));
    label(menu, QStringLiteral("last"));
    label(menu, QStringLiteral("middle"), {.before = QStringLiteral("last")});
    label(menu, QStringLiteral("end"), {.before = QStringLiteral("nowhere")});

    const auto adds = native.callsOf(QStringLiteral("addMenuItem"));
    // `last` was the second item added and so has the handle 102; the key itself isn't sent.
    EXPECT_EQ(adds[2].argument.toMap().value("before"), QVariant(102));
    // The model leaves out a `before` it can't resolve, and the native side then appends.
    EXPECT_FALSE(adds[3].argument.toMap().contains("before"));
    EXPECT_EQ(native.labels(), (QStringList{"first text", "middle text", "last text", "end text"}));
    // The model's keys keep the order of insertion; the native side shows the places.
    EXPECT_EQ(menu.keys(), (QStringList{"first", "last", "middle", "end"}));
}

TEST_F(TrayMenuModel, GetGivesAnItemOnlyAsTheKindItIs) {
    ASSERT_TRUE(run(menu.addSeparator(QStringLiteral("line"))).has_value());
    label(menu, QStringLiteral("text"));
    // Null stands both for an item of another kind and, as the last check shows, for a key that
    // isn't there.
    EXPECT_EQ(menu.get<MenuItemLabel>(QStringLiteral("line")), nullptr);
    EXPECT_NE(menu.get<MenuItemSeparator>(QStringLiteral("line")), nullptr);
    EXPECT_NE(menu.get<MenuItemLabel>(QStringLiteral("text")), nullptr);
    EXPECT_EQ(menu.get<MenuItemSubmenu>(QStringLiteral("text")), nullptr);
    EXPECT_EQ(menu.get<MenuItem>(QStringLiteral("absent")), nullptr);
}

TEST_F(TrayMenuModel, RemoveSendsTheHandleAndAnUnknownKeyNothing) {
    auto gone = label(menu, QStringLiteral("gone"));
    ASSERT_TRUE(run(menu.remove(QStringLiteral("gone"))).has_value());
    // An unknown key counts as success, and the single recorded call below shows that nothing was
    // sent for it.
    ASSERT_TRUE(run(menu.remove(QStringLiteral("never"))).has_value());
    const auto removes = native.callsOf(QStringLiteral("removeMenuItem"));
    ASSERT_EQ(removes.size(), 1u);
    // The test's own pointer keeps the item alive after the menu has dropped it, so its handle can
    // still be read.
    EXPECT_EQ(removes[0].argument, QVariant(gone->handle()));
    EXPECT_TRUE(menu.keys().isEmpty());
    // The key is free again.
    EXPECT_NE(label(menu, QStringLiteral("gone")), nullptr);
}

TEST_F(TrayMenuModel, LabelChangesAreSentAsHandleMaps) {
    auto item = label(menu, QStringLiteral("item"));
    ASSERT_TRUE(run(item->setEnabled(false)).has_value());
    ASSERT_TRUE(run(item->setLabel(QStringLiteral("renamed"))).has_value());
    // These two checks cover what was sent; the last two cover what the native tree made of it.
    EXPECT_EQ(native.callsOf(QStringLiteral("setMenuItemEnabled")).at(0).argument.toMap(),
              (QVariantMap{{"handle", item->handle()}, {"enabled", false}}));
    EXPECT_EQ(native.callsOf(QStringLiteral("setMenuItemLabel")).at(0).argument.toMap(),
              (QVariantMap{{"handle", item->handle()}, {"label", "renamed"}}));
    EXPECT_EQ(native.node(item->handle()).label, QStringLiteral("renamed"));
    EXPECT_FALSE(native.node(item->handle()).enabled);
}

TEST_F(TrayMenuModel, ShowSendsTheIconPath) {
    ASSERT_TRUE(run(menu.show(QStringLiteral("/tmp/icon.ico"))).has_value());
    EXPECT_EQ(native.iconPath, QStringLiteral("/tmp/icon.ico"));
}

TEST_F(TrayMenuModel, ANativeErrorReachesTheCallerAndLeavesTheMapsAsTheyWere) {
    // Set after the fixture has sent `init`, so only the add fails.
    native.failMethod(QStringLiteral("addMenuItem"));
    auto added = run(menu.addLabel(QStringLiteral("item"), QStringLiteral("text")));
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().message, QStringLiteral("native side failed addMenuItem"));
    // An item is stored only when its handle has arrived, so a refused add leaves nothing to undo.
    EXPECT_TRUE(menu.keys().isEmpty());
}

// What a callback was given, kept so that it can be checked after all the clicks.
struct Click {
    QString key;
    int handle = 0;
};

TEST_F(TrayMenuModel, ClicksReachTheCallbackOfTheirItemAtAnyDepth) {
    std::vector<Click> clicks;
    auto record = [&clicks](const QString& key, MenuItemLabel& item) {
        clicks.push_back({key, item.handle()});
    };
    auto top = label(menu, QStringLiteral("top"), {.callback = record});
    auto outer = submenu(menu, QStringLiteral("outer"));
    auto inner = submenu(*outer, QStringLiteral("inner"));
    // Two submenus down, so its handle is found only by searching `outer` and then `inner`.
    auto deep = label(*inner, QStringLiteral("deep"), {.callback = record});
    auto silent = label(menu, QStringLiteral("silent"));

    EXPECT_TRUE(native.click(deep->handle()).has_value());
    EXPECT_TRUE(native.click(top->handle()).has_value());
    // A label without a callback and a submenu have nothing to run, but the report still succeeds.
    // The four clicks therefore leave two records.
    EXPECT_TRUE(native.click(silent->handle()).has_value());
    EXPECT_TRUE(native.click(outer->handle()).has_value());
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].key, QStringLiteral("deep"));
    EXPECT_EQ(clicks[0].handle, deep->handle());
    EXPECT_EQ(clicks[1].key, QStringLiteral("top"));

    // A removed item's handle finds nothing.
    ASSERT_TRUE(run(menu.remove(QStringLiteral("top"))).has_value());
    // The report is accepted and dropped, so a click that crosses a removal is no error for the
    // native side.
    EXPECT_TRUE(native.click(top->handle()).has_value());
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(TrayMenuModel, AClickReportWithoutAnIntegerFailsBackOnTheChannel) {
    label(menu, QStringLiteral("item"));
    // The text would convert to 101, the handle of `item`, but the model goes by the variant's
    // type and refuses it.
    EXPECT_FALSE(native.deliver(kItemCallback, QStringLiteral("101")).has_value());
    // Other methods from the native side are ignored.
    EXPECT_TRUE(native.deliver(QStringLiteral("somethingElse"), 101).has_value());
    EXPECT_EQ(menu.keys(), QStringList{"item"});
}

}  // namespace
}  // namespace tray_menu::test
