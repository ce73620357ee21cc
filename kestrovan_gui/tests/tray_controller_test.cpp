// The tray menu controller against the stand-in daemon, with the poll on the test clock
// and a recording native side: the menu it builds, how it follows the statuses and the
// daemon's coming and going, its updates one at a time, and what its items do (Start
// and Stop by the status of the moment they are clicked).

#include "tray/tray_controller.h"

#include "actions/vm_action_buttons.h"
#include "grpc_test_support.h"
#include "shell/sidebar_state.h"
#include "shells/shell_ids.h"
#include "shells/terminal_notifier.h"
#include "support/recording_tray.h"
#include "tray_menu.h"
#include "vm_details/vm_details_state.h"
#include "vm_providers.h"

#include "common/test_clock.h"

#include <QWidget>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;
using tray_menu::test::RecordingTray;

// The whole About submenu in order: the first line carries the version given to the controller's
// constructor, the second the one the daemon answers. The list matches only once that answer has
// arrived, which is why SetUp waits for it.
const QStringList kAboutLines{"kestrovan version: 9.9.9", "kestrovand version: 1.15.0",
                              QString::fromUtf8("\u00A9 Velthorne. All rights reserved.")};

// Fixture for one tray over a running daemon. Each test starts from a settled menu listing builder
// as stopped and primary as running. Tests change the daemon's state, move the clock so that the
// change is polled, and read the outcome from the recording native side, which can also hold its
// replies to freeze an update midway.
class TrayMenuController : public DaemonTest {
protected:
    // The order matters: the base brings up the daemon the client talks to, the folder must exist
    // before the client gets a file in it, and the client must be provided before a controller
    // uses the providers. The window is shown first, so the first toggle hides it.
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        provideGrpcClient(providers, ownedClient(m_folder.filePath(QStringLiteral("pins.json"))));
        window.show();
        // The last argument is what Quit runs. Here it only counts its calls, so a test can click
        // Quit and carry on.
        controller = std::make_unique<TrayController>(
            providers, menu, sidebar, window, QStringLiteral("9.9.9"), [this] { ++destroyed; });
        ASSERT_TRUE(await(controller->setup()).has_value());
        // A finished set-up does not yet mean a full menu: the instances and the daemon's version
        // come with later answers. Without both waits a test could look up an entry that is not
        // there yet.
        ASSERT_TRUE(waitUntil([this] { return instanceEntries().size() == 2; }));
        ASSERT_TRUE(waitUntil([this] { return native.labels(about()) == kAboutLines; }));
    }

    // Lets a running update finish, then drops the controller while the daemon and the menu still
    // exist. Some tests have already dropped it, hence the null check. The result of the wait is
    // ignored, so an update that never ends still gets torn down.
    void TearDown() override {
        if (controller) waitUntil([this] { return !controller->updating(); });
        controller.reset();
        DaemonTest::TearDown();
    }

    // Polls until `done` holds (one poll, unless the channel is still reconnecting to a
    // daemon that came back), then until the menu has caught up.
    void poll(const std::function<bool()>& done) {
        // Up to 20 rounds, each moving the test clock by 2000 ms and then waiting for the
        // condition with a limit of 500. A round that reaches it ends the loop, so normally the
        // clock moves only once.
        bool reached = false;
        for (int attempt = 0; attempt < 20 && !reached; ++attempt) {
            clock.advance(2000ms);
            reached = waitUntil(done, 500);
        }
        // The ASSERT macros return without a value, so this helper has to stay void. A failure
        // here ends the helper, not the test that called it.
        ASSERT_TRUE(reached);
        ASSERT_TRUE(waitUntil([this] { return !controller->updating(); }));
    }
    // Reads the daemon's whole state, changes the one status and writes everything back, so
    // earlier changes survive. A name that is not listed changes nothing. The application learns
    // of it only at the next poll, so callers move the clock afterwards.
    void setStatus(const std::string& name, const std::string& status) {
        nlohmann::json state = daemon->state();
        for (auto& instance : state["instances"])
            if (instance["name"] == name) instance["status"] = status;
        daemon->setState(state);
    }
    // Looks at the statuses the application has polled, neither at the daemon nor at the menu.
    // True therefore does not mean that the menu shows the status yet; an instance not listed
    // gives false.
    bool polledAs(const QString& name, InstanceStatus_Status status) {
        const auto& statuses = vmStatusesProvider(providers).get();
        const auto found = statuses.find(name);
        return found != statuses.end() && found->second == status;
    }
    // Tells instance entries from the rest by the closing bracket of their status: "builder
    // (Stopped)" counts, while "Toggle window", "-" and "About" do not.
    QStringList instanceEntries() const {
        QStringList entries;
        for (const QString& label : native.labels())
            if (label.endsWith(u')')) entries.append(label);
        return entries;
    }
    int about() const { return native.handleOf(QStringLiteral("About")); }
    // Finds an entry by its present text, so "builder (Stopped)" is no longer found once the
    // instance runs. A test that needs the same item across a change takes the handle beforehand.
    int entry(const QString& text) const { return native.handleOf(text); }
    // Searches below the given entry only, because each instance has a "Start" and a "Stop" of its
    // own.
    int item(const QString& entryText, const QString& label) const {
        return native.handleOf(label, entry(entryText));
    }
    bool enabled(const QString& entryText, const QString& label) const {
        return native.node(item(entryText, label)).enabled;
    }

    TestClock clock;
    ProviderContainer providers;
    // The channel refers to the native side and the menu to the channel, so these three must be
    // declared in this order. The controller comes after everything it is given, and is destroyed
    // before it.
    RecordingTray native;
    tray_menu::TrayMenuChannel channel{native};
    tray_menu::TrayMenu menu{channel};
    SidebarState sidebar;
    QWidget window;
    int destroyed = 0;
    std::unique_ptr<TrayController> controller;

private:
    QTemporaryDir m_folder;
};

// Pins down which status allows what: Start for the stopped instance, Stop for the running one,
// and Open for the running one too. The About lines are there to be read and stay disabled.
TEST_F(TrayMenuController, ListsTheInstancesBetweenToggleAndAboutWithTheirActions) {
    EXPECT_EQ(native.labels(), (QStringList{"Toggle window", "-", "builder (Stopped)",
                                            "primary (Running)", "-", "About", "Quit"}));
    for (const QString& entryText :
         {QStringLiteral("builder (Stopped)"), QStringLiteral("primary (Running)")})
        EXPECT_EQ(native.labels(entry(entryText)),
                  (QStringList{"Start", "Stop", "-", "Open in Kestrovan"}));
    EXPECT_TRUE(enabled("builder (Stopped)", "Start"));
    EXPECT_FALSE(enabled("builder (Stopped)", "Stop"));
    EXPECT_FALSE(enabled("primary (Running)", "Start"));
    EXPECT_TRUE(enabled("primary (Running)", "Stop"));
    EXPECT_TRUE(enabled("primary (Running)", "Open in Kestrovan"));
    for (const QString& line : kAboutLines)
        EXPECT_FALSE(native.node(native.handleOf(line, about())).enabled) << line.toStdString();
    EXPECT_TRUE(native.iconPath.endsWith(QStringLiteral("/icon.ico")));
    // The path must lead to a real file, not merely end in the right name.
    EXPECT_TRUE(QFile::exists(native.iconPath));
}

// The name alpha sorts before builder but is still expected last, so the order is that of arrival,
// not of the alphabet.
TEST_F(TrayMenuController, EntriesKeepTheirPlaceAndNewOnesComeLastAboveAbout) {
    // Taken before the status changes. Finding the same handle under "primary (Stopped)" later
    // shows that the item was relabelled, not removed and added again.
    const int primary = entry(QStringLiteral("primary (Running)"));
    nlohmann::json state = daemon->state();
    state["instances"].push_back({{"name", "alpha"}, {"status", "SUSPENDING"}});
    daemon->setState(state);
    setStatus("primary", "STOPPED");
    // Both changes are in the daemon before the clock moves, so an answer that contains alpha also
    // contains the stopped primary.
    poll([this] { return polledAs(QStringLiteral("alpha"), InstanceStatus::SUSPENDING); });

    EXPECT_EQ(native.labels(),
              (QStringList{"Toggle window", "-", "builder (Stopped)", "primary (Stopped)",
                           "alpha (Suspending)", "-", "About", "Quit"}));
    EXPECT_EQ(entry(QStringLiteral("primary (Stopped)")), primary);
    EXPECT_TRUE(enabled("primary (Stopped)", "Start"));
    EXPECT_FALSE(enabled("primary (Stopped)", "Stop"));
    // A status between stopped and running allows neither action, yet the instance can still be
    // opened.
    EXPECT_FALSE(enabled("alpha (Suspending)", "Start"));
    EXPECT_FALSE(enabled("alpha (Suspending)", "Stop"));
    EXPECT_TRUE(enabled("alpha (Suspending)", "Open in Kestrovan"));
}

// Going from two instances to none has to take one separator along: seven top-level items become
// four.
TEST_F(TrayMenuController, WithoutInstancesThereIsNoInstanceSeparator) {
    nlohmann::json state = daemon->state();
    state["instances"] = nlohmann::json::array();
    daemon->setState(state);
    poll([this] { return vmStatusesProvider(providers).get().empty(); });
    EXPECT_EQ(native.labels(), (QStringList{"Toggle window", "-", "About", "Quit"}));
}

TEST_F(TrayMenuController, TheDaemonGoingAwayShowsTheErrorAndItsReturnRebuildsTheEntries) {
    daemon->shutdown();
    poll([this] { return !daemonAvailableProvider(providers).get(); });
    // The error line takes the place of the instance entries, between the same two separators.
    EXPECT_EQ(native.labels(), (QStringList{"Toggle window", "-", "Failed retrieving instance data",
                                            "-", "About", "Quit"}));
    EXPECT_EQ(native.labels(about()).at(1), QStringLiteral("kestrovand version: loading..."));

    // Set while the daemon is down and for one call only, so it hits the first version request
    // after the return.
    daemon->failMethod("version", grpc::StatusCode::INTERNAL, "no version today", 1);
    ASSERT_TRUE(daemon->start());
    poll([this] { return daemonAvailableProvider(providers).get(); });
    EXPECT_EQ(native.labels(), (QStringList{"Toggle window", "-", "builder (Stopped)",
                                            "primary (Running)", "-", "About", "Quit"}));
    ASSERT_TRUE(waitUntil([this] {
        return native.labels(about()).at(1) ==
               QStringLiteral("kestrovand version: failed to get version");
    }));
    // One request from the fixture's set-up and one after the return: the failed one has not been
    // repeated.
    EXPECT_EQ(daemon->requests("version").size(), 2u);
}

// Clicks on two instances make two separate calls, each naming just its own instance.
TEST_F(TrayMenuController, StartAndStopSendTheOneNameAndNothingElseHappens) {
    ASSERT_TRUE(native.click(item(QStringLiteral("builder (Stopped)"), QStringLiteral("Start"))));
    ASSERT_TRUE(native.click(item(QStringLiteral("primary (Running)"), QStringLiteral("Stop"))));
    ASSERT_TRUE(waitUntil([this] {
        return daemon->requests("start").size() == 1 && daemon->requests("stop").size() == 1;
    }));
    EXPECT_EQ(daemon->requests("start")[0].json,
              R"({"instanceNames":{"instanceName":["builder"]}})");
    EXPECT_EQ(daemon->requests("stop")[0].json,
              R"({"instanceNames":{"instanceName":["primary"]}})");
}

// The poll shows the new status only later: a second click meanwhile sends nothing, also
// once the daemon answered, until the poll has shown the instance running.
TEST_F(TrayMenuController, ASecondClickBeforeThePollShowsTheOutcomeSendsNothing) {
    // Holding the reply for 300 ms leaves a stretch in which the call is under way and a second
    // click can be tried.
    daemon->delayMethod("start", 300ms, 1);
    const int start = item(QStringLiteral("builder (Stopped)"), QStringLiteral("Start"));
    ASSERT_TRUE(native.click(start));
    ASSERT_TRUE(waitUntil([this] { return daemon->requests("start").size() == 1; }));
    EXPECT_TRUE(waitUntil([this] { return !enabled("builder (Stopped)", "Start"); }))
        << "busy while the daemon answers";
    // The item is disabled by now, but the recording side still delivers the click. The refusal
    // must therefore come from behind the menu, not from the greyed item.
    ASSERT_TRUE(native.click(start));
    // A condition that never holds makes this a pause during which events still run. Its 600
    // outlasts the 300 ms delay, so the daemon has answered afterwards.
    waitUntil([] { return false; }, 600);
    ASSERT_TRUE(waitUntil([this] { return !controller->updating(); }));
    EXPECT_FALSE(enabled("builder (Stopped)", "Start"))
        << "answered, but the poll has not seen it run yet";
    ASSERT_TRUE(native.click(start));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(daemon->requests("start").size(), 1u);
    // The poll showing the instance running is what lifts the hold, and then Stop becomes
    // available instead of Start.
    poll([this] { return polledAs(QStringLiteral("builder"), InstanceStatus::RUNNING); });
    EXPECT_TRUE(waitUntil([this] { return enabled("builder (Running)", "Stop"); }));
    EXPECT_FALSE(enabled("builder (Running)", "Start"));
}

// An action from the window holds the instance's entries too, and only that instance's.
TEST_F(TrayMenuController, AnActionFromTheWindowHoldsTheInstancesEntriesOnly) {
    daemon->delayMethod("stop", 300ms, 1);
    // These buttons share nothing with the tray but the providers, so the hold on the instance has
    // to travel through them.
    VmActionButtons menuOfItsPage(providers, QStringLiteral("primary"));
    ASSERT_TRUE(waitUntil([&] { return menuOfItsPage.entry(VmAction::Stop)->isEnabled(); }));
    menuOfItsPage.entry(VmAction::Stop)->trigger();
    ASSERT_TRUE(waitUntil([this] { return daemon->requests("stop").size() == 1; }));
    EXPECT_TRUE(waitUntil([this] { return !enabled("primary (Running)", "Stop"); }));
    EXPECT_TRUE(enabled("builder (Stopped)", "Start"));
    ASSERT_TRUE(native.click(item(QStringLiteral("primary (Running)"), QStringLiteral("Stop"))));
    // Longer than the delayed reply, so a second stop request would have had time to show up.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(daemon->requests("stop").size(), 1u);
}

// Start and Stop each clicked twice while the daemon holds the reply, then the tray
// controller gone: one call each, and the replies write nothing into the menu.
TEST_F(TrayMenuController, EachActionClickedTwiceWithTheControllerGoneRunsOnce) {
    daemon->delayMethod("start", 500ms, 1);
    daemon->delayMethod("stop", 500ms, 1);
    const int start = item(QStringLiteral("builder (Stopped)"), QStringLiteral("Start"));
    const int stop = item(QStringLiteral("primary (Running)"), QStringLiteral("Stop"));
    for (const int action : {start, stop}) ASSERT_TRUE(native.click(action));
    ASSERT_TRUE(waitUntil([this] {
        return daemon->requests("start").size() == 1 && daemon->requests("stop").size() == 1;
    }));
    for (const int action : {start, stop}) ASSERT_TRUE(native.click(action));
    // Lets the busy update finish first, so that the controller goes while only the two daemon
    // replies are outstanding.
    waitUntil([this] { return !controller->updating(); });
    controller.reset();
    // Counted after the controller is gone and before the replies, which are held for 500 ms. The
    // pause of 800 then covers both arriving.
    const size_t calls = native.calls.size();
    waitUntil([] { return false; }, 800);
    TestClock::settle();
    EXPECT_EQ(daemon->requests("start").size(), 1u);
    EXPECT_EQ(daemon->requests("stop").size(), 1u);
    EXPECT_EQ(native.calls.size(), calls) << "nothing reaches the menu after its controller";
}

TEST_F(TrayMenuController, StartAndStopActOnTheStatusOfTheMomentTheyAreClicked) {
    // The handle must be taken now, while the entry can still be found under its old text.
    const int start = item(QStringLiteral("builder (Stopped)"), QStringLiteral("Start"));
    // The poll sees the instance run while the menu still shows it stopped.
    native.hold();
    setStatus("builder", "RUNNING");
    clock.advance(2000ms);
    ASSERT_TRUE(
        waitUntil([this] { return polledAs(QStringLiteral("builder"), InstanceStatus::RUNNING); }));
    // The menu still says stopped, but the polled status is running, so this Start must send
    // nothing.
    ASSERT_TRUE(native.click(start));
    native.release();
    ASSERT_TRUE(waitUntil([this] { return !controller->updating(); }));
    EXPECT_TRUE(enabled("builder (Running)", "Stop"));
    ASSERT_TRUE(native.click(item(QStringLiteral("builder (Running)"), QStringLiteral("Start"))));
    ASSERT_TRUE(native.click(item(QStringLiteral("builder (Running)"), QStringLiteral("Stop"))));
    // The Stop was clicked after both Start clicks, so its arrival is the signal to check that no
    // start request came.
    ASSERT_TRUE(waitUntil([this] { return daemon->requests("stop").size() == 1; }));
    EXPECT_TRUE(daemon->requests("start").empty());
}

// Held replies stop the first update at its first native call, and a second change arrives
// meanwhile. The recorded calls then show whether the two updates mix.
TEST_F(TrayMenuController, UpdatesRunOneAtATimeInTheOrderOfTheChanges) {
    native.hold();
    const size_t before = native.calls.size();
    setStatus("builder", "STARTING");
    clock.advance(2000ms);
    ASSERT_TRUE(waitUntil(
        [this] { return polledAs(QStringLiteral("builder"), InstanceStatus::STARTING); }));
    const size_t firstUpdateStarted = native.calls.size();
    EXPECT_EQ(firstUpdateStarted, before + 1);  // waiting for its first reply
    setStatus("builder", "RUNNING");
    clock.advance(2000ms);
    ASSERT_TRUE(
        waitUntil([this] { return polledAs(QStringLiteral("builder"), InstanceStatus::RUNNING); }));
    EXPECT_EQ(native.calls.size(), firstUpdateStarted);  // the second waits for the first
    EXPECT_TRUE(controller->updating());

    native.release();
    ASSERT_TRUE(waitUntil([this] { return !controller->updating(); }));
    QStringList labels;
    // Only relabelling since the hold counts. Each update writes both entries, giving four labels.
    // The first still writes "builder (Starting)" although the instance already runs by then, so
    // changes are worked off one by one, not merged.
    for (size_t i = before; i < native.calls.size(); ++i)
        if (native.calls[i].method == QLatin1String("setMenuItemLabel"))
            labels.append(native.calls[i].argument.toMap().value("label").toString());
    EXPECT_EQ(labels, (QStringList{"builder (Starting)", "primary (Running)", "builder (Running)",
                                   "primary (Running)"}));
    EXPECT_EQ(instanceEntries(), (QStringList{"builder (Running)", "primary (Running)"}));
}

TEST_F(TrayMenuController, ToggleHidesAndShowsTheWindowAndQuitEndsWithoutStopping) {
    const int toggle = native.handleOf(QStringLiteral("Toggle window"));
    ASSERT_TRUE(native.click(toggle));
    EXPECT_FALSE(window.isVisible());
    // Leaves the window hidden and minimized at once. Showing it alone would keep it minimized, so
    // the toggle must clear that state as well.
    window.showMinimized();
    window.hide();
    ASSERT_TRUE(native.click(toggle));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);

    ASSERT_TRUE(native.click(native.handleOf(QStringLiteral("Quit"))));
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(daemon->requests("stop").empty());
}

TEST_F(TrayMenuController, OpenSelectsTheInstancesPageAndShowsTheWindow) {
    window.hide();
    ASSERT_TRUE(native.click(
        item(QStringLiteral("primary (Running)"), QStringLiteral("Open in Kestrovan"))));
    // The key is the instance's name behind "vm-", so primary gives "vm-primary".
    EXPECT_EQ(sidebar.key(), QStringLiteral("vm-primary"));
    EXPECT_TRUE(sidebar.visited(QStringLiteral("vm-primary")));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(TrayMenuController, OpenShowsTheShellsAndStartsTheCurrentTabsSessionOnlyWhenItIsBuilt) {
    const auto location = vmScreenLocationProvider(providers, QStringLiteral("primary"));
    // Starts from the other location, so that the switch to the shells is visible as a change.
    location->set(VmDetailsLocation::Details);
    // One tab that does not start by itself, as after closing the only tab.
    const auto tabs = shellIdsProvider(providers, QStringLiteral("primary"));
    tabs->remove(0);
    // The ASSERT inside needs a function returning nothing, which this lambda is.
    const auto open = [&] {
        ASSERT_TRUE(native.click(
            item(QStringLiteral("primary (Running)"), QStringLiteral("Open in Kestrovan"))));
    };
    open();
    EXPECT_EQ(location->get(), VmDetailsLocation::Shells);
    // Gives an unwanted session request time to reach the daemon before its absence is checked.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(daemon->requests("ssh_info").empty());

    // With the tab's terminal built, its session starts.
    const auto terminal = terminalProvider(providers, tabs->current(), QStringLiteral("primary"));
    // The terminal has to know that its instance runs before the second open, which is then
    // expected to start exactly one session.
    ASSERT_TRUE(waitUntil([&] { return terminal->instanceRunning(); }));
    open();
    EXPECT_TRUE(waitUntil([&] { return daemon->requests("ssh_info").size() == 1; }));
}

// The fixture's tray has made the version cell and seen its answer, so this one starts
// with a version known and no change to come.
TEST_F(TrayMenuController,
       ATrayStartingLateShowsTheKnownVersionAtOnceAndInstancesOnTheFirstChange) {
    // A second tray with its own native side and menu, but with the fixture's providers, sidebar
    // and window.
    RecordingTray lateNative;
    tray_menu::TrayMenuChannel lateChannel{lateNative};
    tray_menu::TrayMenu lateMenu{lateChannel};
    TrayController late(providers, lateMenu, sidebar, window, QStringLiteral("9.9.9"), [] {});
    ASSERT_TRUE(await(late.setup()).has_value());
    // The statuses are already known here, yet no instance is listed: entries are built on a
    // change, not from what is there at the start.
    EXPECT_EQ(lateNative.labels(), (QStringList{"Toggle window", "-", "About", "Quit"}));
    EXPECT_EQ(lateNative.labels(lateNative.handleOf(QStringLiteral("About"))), kAboutLines);

    setStatus("builder", "SUSPENDED");
    poll([this] { return polledAs(QStringLiteral("builder"), InstanceStatus::SUSPENDED); });
    // The poll helper waits only for the fixture's controller, so this one needs a wait of its
    // own. Only builder changed, but primary is listed too, as the first change brings in all
    // instances.
    ASSERT_TRUE(waitUntil([&] { return !late.updating(); }));
    EXPECT_EQ(lateNative.labels(), (QStringList{"Toggle window", "-", "builder (Suspended)",
                                                "primary (Running)", "-", "About", "Quit"}));
}

// A tray that goes while the native side holds a reply ends its flows there: the set-up
// answers that the menu went away, an update stops, and nothing more reaches the menu.
TEST_F(TrayMenuController, GoingWhileASetUpCallWaitsEndsTheSetUpAndCallsNothingMore) {
    RecordingTray lateNative;
    tray_menu::TrayMenuChannel lateChannel{lateNative};
    tray_menu::TrayMenu lateMenu{lateChannel};
    auto late = std::make_unique<TrayController>(providers, lateMenu, sidebar, window,
                                                 QStringLiteral("9.9.9"), [] {});
    lateNative.hold();
    // The task starts running at the call and stops at the first held reply, so a native call is
    // already recorded on the next line. It is kept apart from the controller because it has to
    // outlive it.
    QCoro::Task<Result<>> setup = late->setup();
    const size_t calls = lateNative.calls.size();
    ASSERT_GE(calls, 1u);
    late.reset();
    // The held reply arrives only now, with the controller gone. The set-up must resume into an
    // error and must not go on to its next menu call.
    lateNative.release();
    const Result<> done = await(std::move(setup));
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message, "The tray menu went away");
    TestClock::settle();
    EXPECT_EQ(lateNative.calls.size(), calls);
}

TEST_F(TrayMenuController, GoingWhileAnUpdateWaitsEndsTheUpdateAndCallsNothingMore) {
    native.hold();
    setStatus("builder", "STARTING");
    clock.advance(2000ms);
    ASSERT_TRUE(waitUntil(
        [this] { return polledAs(QStringLiteral("builder"), InstanceStatus::STARTING); }));
    // Makes sure an update really is waiting on a held reply; otherwise dropping the controller
    // would prove nothing.
    ASSERT_TRUE(controller->updating());
    const size_t calls = native.calls.size();
    controller.reset();
    native.release();
    TestClock::settle();
    EXPECT_EQ(native.calls.size(), calls);
}

// Needs no daemon, so it does without the fixture. Only the first letter stays upper case and
// underscores are kept: DELAYED_SHUTDOWN becomes "Delayed_shutdown".
TEST(TrayStatusWord, IsTheStatusNameWithOnlyItsFirstLetterUpper) {
    const std::vector<std::pair<InstanceStatus_Status, QString>> cases = {
        {InstanceStatus::RUNNING, "Running"},
        {InstanceStatus::STOPPED, "Stopped"},
        {InstanceStatus::SUSPENDED, "Suspended"},
        {InstanceStatus::STARTING, "Starting"},
        {InstanceStatus::RESTARTING, "Restarting"},
        {InstanceStatus::DELETED, "Deleted"},
        {InstanceStatus::SUSPENDING, "Suspending"},
        {InstanceStatus::UNKNOWN, "Unknown"},
        {InstanceStatus::DELAYED_SHUTDOWN, "Delayed_shutdown"},
    };
    for (const auto& [status, word] : cases) EXPECT_EQ(trayStatusWord(status), word);
}

}  // namespace
}  // namespace kestrovan::test
