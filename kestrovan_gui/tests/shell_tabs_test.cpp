// The shells view of an instance page against the stand-in daemon and a real sshd on
// loopback: the tab operations, the strip driven with the mouse, sessions that start
// with the page and stop with the instance, typed input and output on the terminal's
// screen, the running-shell mark of the sidebar, the tray's open item, and the failures.

#include "actions/vm_actions.h"
#include "instance_screens_support.h"
#include "shell/sidebar.h"
#include "shells/host_key_pins.h"
#include "shells/running_shells.h"
#include "shells/ssh_worker.h"
#include "shells/terminal_notifier.h"
#include "shells/terminal_tabs.h"
#include "shells/vm_terminal.h"
#include "sshd_fixture.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_view.h"

namespace kestrovan::test {
namespace {

// Limit for waits on the real sshd and the shell behind it; waits that need neither mostly use the
// helper's own default.
constexpr int kIoDeadlineMs = 30000;

// ---- the tab operations ----------------------------------------------------------

ShellIds tabs(std::vector<int> ids, int current) {
    // A default ShellIds already holds one tab with id 1, so the list is emptied before the wanted
    // ids go in.
    ShellIds state;
    state.ids.clear();
    // Every tab is built with autostart on; the table test relies on this when it checks that no
    // operation turned it off.
    for (int id : ids) state.ids.push_back(ShellId{id, true});
    state.currentIndex = current;
    return state;
}

// Leaves out autostart and the tab identity, so that a comparison covers the numbers and their
// order alone.
std::vector<int> idsOf(const ShellIds& state) {
    std::vector<int> ids;
    for (const ShellId& each : state.ids) ids.push_back(each.id);
    return ids;
}

TEST(ShellIdOperations, FollowTheTable) {
    struct Case {
        const char* what;
        ShellIds before;
        std::function<ShellIds(const ShellIds&)> operation;
        std::vector<int> ids;
        // An index into ids, not an id: for ids {1, 3, 2} the value 2 means the tab with id 2 at
        // the end.
        int current;
    };
    // A drop index counts places before the moved tab is taken out. Moving index 0 of {1, 2, 3} to
    // 3 therefore means past the end, giving {2, 3, 1} with the moved tab at index 2; moving it to
    // 2 means before tab 3, giving {2, 1, 3} with it at index 1. Each reorder row starts with the
    // moved tab selected and expects the selection to travel with it.
    const std::vector<Case> cases{
        {"add appends the smallest free id and selects it",
         tabs({1, 3}, 0),
         addShell,
         {1, 3, 2},
         2},
        {"remove before the selected one keeps the selection on its tab",
         tabs({1, 2, 3}, 2),
         [](const ShellIds& s) { return removeShell(s, 0); },
         {2, 3},
         1},
        {"remove the selected one selects its right neighbour",
         tabs({1, 2, 3}, 1),
         [](const ShellIds& s) { return removeShell(s, 1); },
         {1, 3},
         1},
        {"remove the selected last one selects the new last",
         tabs({1, 2, 3}, 2),
         [](const ShellIds& s) { return removeShell(s, 2); },
         {1, 2},
         1},
        {"remove after the selected one leaves it",
         tabs({1, 2, 3}, 0),
         [](const ShellIds& s) { return removeShell(s, 2); },
         {1, 2},
         0},
        {"reorder forward stands before the tab that was at the drop index",
         tabs({1, 2, 3}, 0),
         [](const ShellIds& s) { return reorderShells(s, 0, 3); },
         {2, 3, 1},
         2},
        {"reorder backward",
         tabs({1, 2, 3}, 2),
         [](const ShellIds& s) { return reorderShells(s, 2, 0); },
         {3, 1, 2},
         0},
        {"reorder onto the next place",
         tabs({1, 2, 3}, 0),
         [](const ShellIds& s) { return reorderShells(s, 0, 2); },
         {2, 1, 3},
         1},
        {"setCurrent",
         tabs({1, 2, 3}, 0),
         [](const ShellIds& s) { return selectShell(s, 2); },
         {1, 2, 3},
         2},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const ShellIds after = each.operation(each.before);
        EXPECT_EQ(idsOf(after), each.ids);
        EXPECT_EQ(after.currentIndex, each.current);
        // This also covers the tab that addShell makes itself: a tab added by the user starts its
        // session without a click.
        for (const ShellId& id : after.ids) EXPECT_TRUE(id.autostart);
    }
}

TEST(ShellIdOperations, ClosingTheOnlyTabLeavesAFreshOneThatDoesNotStartByItself) {
    const ShellIds first = ShellIds{};
    // Removing the last tab must not leave an empty list, because the current index needs a tab to
    // point at.
    const ShellIds after = removeShell(first, 0);
    ASSERT_EQ(after.ids.size(), 1u);
    EXPECT_EQ(after.ids[0].id, 1);
    EXPECT_FALSE(after.ids[0].autostart);
    EXPECT_EQ(after.currentIndex, 0);
    // Closing the fresh tab makes another tab again: the state is new, so its watchers
    // drop the closed tab's terminal and session.
    const ShellIds again = removeShell(after, 0);
    ASSERT_EQ(again.ids.size(), 1u);
    EXPECT_EQ(again.ids[0].id, 1);
    EXPECT_FALSE(again.ids[0].autostart);
    // Both states hold id 1 with autostart off, so a watcher that compared only those would see no
    // change. The tab identity takes part in the comparison and tells them apart.
    EXPECT_NE(again, after);
    EXPECT_NE(again.ids[0].tab, after.ids[0].tab);
    EXPECT_NE(after.ids[0].tab, first.ids[0].tab);
    // Moving and selecting keep every tab's identity.
    const ShellIds two = addShell(after);
    // Selects the second tab and moves it to the front, so the two identities must come out
    // swapped and otherwise unchanged.
    const ShellIds moved = reorderShells(selectShell(two, 1), 1, 0);
    EXPECT_EQ(moved.ids[0].tab, two.ids[1].tab);
    EXPECT_EQ(moved.ids[1].tab, two.ids[0].tab);
}

TEST(ShellIdOperations, AddWithAll999IdsInUseChangesNothing) {
    ShellIds full;
    full.ids.clear();
    // Takes every id from 1 up to the maximum, so the search for the smallest free one finds
    // nothing.
    for (int id = 1; id <= kMaxShellId; ++id) full.ids.push_back(ShellId{id, true});
    // The result is compared as a whole state, so the selection and the tab identities must also
    // stay as they were.
    EXPECT_EQ(addShell(full), full);
}

TEST(ShellIdOperations, TextForm) {
    EXPECT_EQ((ShellId{7, true}).text(), QStringLiteral("ShellId{7}"));
    // The state a new page begins with: one selected tab that starts by itself. Other tests count
    // on this when they open a page and wait for a session.
    const ShellIds initial;
    EXPECT_EQ(idsOf(initial), (std::vector<int>{1}));
    EXPECT_TRUE(initial.ids[0].autostart);
    EXPECT_EQ(initial.currentIndex, 0);
}

// ---- the views and sessions ------------------------------------------------------

class ShellTabs : public InstanceScreensTest {
protected:
    void SetUp() override {
        // Checked before the base class sets anything up. GoogleTest still calls TearDown after a
        // skip or a fatal failure here, so page can be null by then.
        if (!SshdFixture::available())
            GTEST_SKIP() << kSshdProgram << " is not installed (package openssh-server)";
        InstanceScreensTest::SetUp();
        // The same key goes to the server and, below, into the instance's SSH entry, so that the
        // details the daemon hands out fit the server that is running.
        const auto started = sshd.start(QByteArray::fromStdString(sshKey()));
        ASSERT_TRUE(started) << started.error().message.toStdString();
        nlohmann::json state = daemon->state();
        // Instance 0 is the one the tests call alpha; it is also the one stopAlpha changes.
        state["instances"][0]["ssh"] = sshd.sshEntry(QByteArray::fromStdString(sshKey()));
        daemon->setState(state);
        // Every test's server has a host key of its own.
        hostKeyPinsProvider(providers)->forget(QStringLiteral("alpha"));
        // The changed daemon state has to be polled before a page opens, or the page would work
        // from the earlier one.
        poll();
    }
    void TearDown() override {
        // The page was built on the providers, so it goes before the base class takes its part
        // down.
        page.reset();
        InstanceScreensTest::TearDown();
    }

    TerminalTabs& open(const QString& name) {
        // The new page is built before the old one is destroyed. A test that needs the old page
        // and its sessions gone first resets page itself. The returned reference holds until the
        // next open or reset.
        page = std::make_unique<TerminalTabs>(providers, name);
        page->resize(900, 560);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }
    int runningShells(const QString& name) { return runningShellsProvider(providers, name)->get(); }
    // A negative index means the selected tab. The result is null when there is no such terminal
    // or its notifier has no model. The pointer is borrowed from the notifier, so fetch it again
    // once a session has ended or a new one has started.
    TerminalModel* model(int index = -1) {
        VmTerminal* terminal = index < 0 ? page->currentTerminal() : page->terminal(index);
        return terminal && terminal->notifier()->model() ? terminal->notifier()->model().get()
                                                         : nullptr;
    }
    bool sessionShown() {
        // A terminal has a view only while it shows a session; otherwise it shows the placeholder
        // with the open button. This looks at the selected tab alone.
        return waitUntil([&] { return page->currentTerminal()->view() != nullptr; }, kIoDeadlineMs);
    }
    // Rows are joined with line breaks, so a search text that begins with one matches only at the
    // start of a row below the first. Tests use this to tell a command's output from its echo
    // after the prompt. Without a model the text is empty.
    QString screen() {
        QStringList rows;
        if (TerminalModel* terminal = model())
            for (int row = 0; row < terminal->rows(); ++row) rows.append(terminal->rowText(row));
        return rows.join(u'\n');
    }
    bool screenShows(const QString& text) {
        // The screen is read anew on each try, through whichever tab is selected at that moment.
        return waitUntil([&] { return screen().contains(text); }, kIoDeadlineMs);
    }
    void type(const QString& line) {
        TerminalView* view = page->currentTerminal()->view();
        // A fatal assertion in a helper leaves only the helper: the test records the failure but
        // runs on to its next line.
        ASSERT_NE(view, nullptr);
        QTest::keyClicks(view, line);
        QTest::keyClick(view, Qt::Key_Return);
    }
    // The first screen cell holding `text`, as (row, column).
    std::optional<QPoint> find(const QString& text) {
        TerminalModel* terminal = model();
        for (int row = 0; terminal && row < terminal->rows(); ++row) {
            const QString line = terminal->rowText(row);
            // A match counts only at the start of a row, so text that follows a prompt is passed
            // over.
            if (!line.startsWith(text)) continue;
            // x is the column and y the row, so callers take the row from y(); x is 0 because only
            // row starts match.
            return QPoint(0, row);
        }
        return std::nullopt;
    }
    void stopAlpha() {
        nlohmann::json state = daemon->state();
        state["instances"][0]["status"] = "STOPPED";
        daemon->setState(state);
        // The terminals and the sidebar have followed the new status by the time this returns;
        // callers check them without waiting.
        poll();
    }

    // Declared before page and so destroyed after it: the server outlives the sessions that are
    // connected to it.
    SshdFixture sshd;
    std::unique_ptr<TerminalTabs> page;
};

TEST_F(ShellTabs, AFreshPageHasOneTabWhoseSessionStartsWithoutAClickAndEchoesTypedInput) {
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_EQ(tabs.tabs().size(), 1u);
    EXPECT_EQ(tabs.tabs()[0]->title(), QStringLiteral("Shell 1"));
    EXPECT_TRUE(tabs.tabs()[0]->selected());
    ASSERT_TRUE(sessionShown());
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 1);
    // Qt reports a focus widget only for the active window, so the window is activated before the
    // focus is checked.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    EXPECT_EQ(QApplication::focusWidget(), page->currentTerminal()->view());

    // The shell works out the sum, so the echoed command never contains hi-42. Finding that at the
    // start of a row proves that the input reached the shell and its output came back.
    type(QStringLiteral("echo hi-$((40+2))"));
    EXPECT_TRUE(screenShows(QStringLiteral("\nhi-42"))) << screen().toStdString();
    EXPECT_TRUE(notificationTexts().isEmpty());
}

TEST_F(ShellTabs, ColoursWideCharactersAndTheViewsSizeReachTheScreen) {
    open(QStringLiteral("alpha"));
    ASSERT_TRUE(sessionShown());
    // The view fitted the model to its area, and the pseudo-terminal follows it.
    TerminalModel* terminal = model();
    // The model starts at 80 by 24; a change in either number shows that the view has fitted it to
    // its area.
    ASSERT_TRUE(waitUntil([&] { return terminal->columns() != 80 || terminal->rows() != 24; }));
    // Rows come first because stty size prints them in that order.
    const QString size = QStringLiteral("%1 %2").arg(terminal->rows()).arg(terminal->columns());
    // The prefix marks the answer: the echoed command has a slash after size=, never a number, so
    // it cannot match.
    type(QStringLiteral("stty size | sed 's/^/size=/'"));
    EXPECT_TRUE(screenShows(QStringLiteral("size=") + size)) << screen().toStdString();

    // The doubled backslashes leave single ones for the shell's printf to interpret. The octal
    // bytes 344 275 240 and 345 245 275 are the UTF-8 forms of U+4F60 and U+597D, so the typed
    // line is plain ASCII and the wide characters exist only in the output.
    type(
        QStringLiteral("printf 'RED\\033[31mX\\033[1;32mG\\033[0m\\n'; "
                       "printf 'CJK\\344\\275\\240\\345\\245\\275|\\n'"));
    ASSERT_TRUE(screenShows(QStringLiteral("\nCJK\u4f60\u597d|"))) << screen().toStdString();
    const auto red = find(QStringLiteral("REDXG"));
    ASSERT_TRUE(red);
    // RED fills columns 0 to 2, which puts X at 3 and G at 4; the escape sequences take up no
    // cells.
    const TerminalCell x = terminal->screenCell(red->y(), 3);
    EXPECT_EQ(x.foreground, 0xFFCD3131u);
    const TerminalCell g = terminal->screenCell(red->y(), 4);
    EXPECT_EQ(g.foreground, 0xFF0DBC79u);
    EXPECT_TRUE(g.has(TerminalCell::Bold));
    // The letters before the first escape must still be marked as using the default colour.
    EXPECT_TRUE(terminal->screenCell(red->y(), 0).has(TerminalCell::DefaultForeground));
    const auto cjk = find(QStringLiteral("CJK\u4f60"));
    ASSERT_TRUE(cjk);
    // CJK fills columns 0 to 2. The first wide character has its width of 2 at column 3 and an
    // empty follower of width 0 at column 4; the second takes 5 and 6, which leaves the bar at 7.
    EXPECT_EQ(terminal->screenCell(cjk->y(), 3).width, 2);
    EXPECT_EQ(terminal->screenCell(cjk->y(), 4).width, 0);
    EXPECT_EQ(terminal->screenCell(cjk->y(), 5).width, 2);
    EXPECT_EQ(terminal->screenCell(cjk->y(), 7).ch, U'|');

    // A smaller view: the new size reaches the server.
    page->resize(500, 300);
    ASSERT_TRUE(waitUntil([&] {
        return QStringLiteral("%1 %2").arg(terminal->rows()).arg(terminal->columns()) != size;
    }));
    const QString smaller = QStringLiteral("%1 %2").arg(terminal->rows()).arg(terminal->columns());
    // A different prefix from the first query, whose answer may still be on the screen.
    type(QStringLiteral("stty size | sed 's/^/now=/'"));
    EXPECT_TRUE(screenShows(QStringLiteral("now=") + smaller)) << screen().toStdString();
}

TEST_F(ShellTabs, StoppingTheInstanceTurnsEveryTerminalBackAndTheSidebarMarkGoes) {
    // Built on the same providers as the page, so its marks follow the sessions the page starts.
    SideBar sidebarView(sidebar, providers);
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_TRUE(sessionShown());
    click(tabs.addButton());
    ASSERT_EQ(tabs.tabs().size(), 2u);
    EXPECT_TRUE(tabs.tabs()[1]->selected());
    // Adding selected the new tab, so this waits for the second session, not the first.
    ASSERT_TRUE(sessionShown());
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 2);
    EXPECT_TRUE(sidebarView.entry(QStringLiteral("vm-alpha"))->shellMark());
    EXPECT_FALSE(sidebarView.entry(QStringLiteral("vm-beta"))->shellMark());

    stopAlpha();
    // Both tabs are checked, the unselected one too: the stop has to reach terminals that are not
    // on show.
    for (int index : {0, 1}) {
        VmTerminal* terminal = tabs.terminal(index);
        EXPECT_EQ(terminal->view(), nullptr);
        // Disabled because the instance is stopped; after the shell's own exit, with the instance
        // still running, the button stays enabled.
        EXPECT_FALSE(terminal->openButton()->isEnabled());
    }
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 0);
    EXPECT_FALSE(sidebarView.entry(QStringLiteral("vm-alpha"))->shellMark());
}

TEST_F(ShellTabs, TheShellsOwnExitReturnsThePlaceholderAndLowersTheCountOnce) {
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_TRUE(sessionShown());
    // Watching begins before the exit is typed, so that the worker's closing record cannot be
    // missed.
    const LogWatch log;
    type(QStringLiteral("exit"));
    ASSERT_TRUE(
        waitUntil([&] { return tabs.currentTerminal()->view() == nullptr; }, kIoDeadlineMs));
    EXPECT_TRUE(tabs.currentTerminal()->openButton()->isEnabled());
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 0);
    ASSERT_TRUE(waitUntil([&] { return log.text().contains(QStringLiteral("ssh isolate")); }));
    EXPECT_TRUE(log.text().contains(QStringLiteral("DEBUG Exited (ShellId{1}, alpha) ssh isolate")))
        << log.text().toStdString();
    // Checked again after the worker's last record: if both the shell's end and the worker's end
    // lowered the count, it would no longer be 0 here.
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 0);
}

// Keeps an object from being deleted later: a worker's handle that would go with its end.
class KeepAlive : public QObject {
public:
    // A filter that returns true swallows the event. deleteLater works through a DeferredDelete
    // event, so the object survives it, while other events pass through.
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::DeferredDelete;
    }
};

// A session ended and the next one started: whatever the first worker still sends after
// its end (output, its end, its last message) is dropped, and the new session runs on
// with the count of one.
TEST_F(ShellTabs, AnEndedWorkersLateMessagesAreDroppedAndTheNextSessionRunsOn) {
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_TRUE(sessionShown());
    QObject& workers = providers.kept<QObject>(QStringLiteral("sshWorkers"),
                                               [] { return std::make_unique<QObject>(); });
    // The workers are children of this kept object; with one session started there is exactly one,
    // and it is the one to hold on to.
    const QList<SshWorker*> first = workers.findChildren<SshWorker*>();
    ASSERT_EQ(first.size(), 1);
    KeepAlive keep;
    // Turns null if the worker is destroyed after all, which is checked before its signals are
    // sent.
    QPointer<SshWorker> old(first[0]);
    old->installEventFilter(&keep);

    TerminalNotifier& notifier = *tabs.currentTerminal()->notifier();
    // The test handles no events between the stop and the start, so the new session follows
    // directly on the old one.
    notifier.stop();
    notifier.start();
    ASSERT_TRUE(sessionShown());
    ASSERT_EQ(runningShells(QStringLiteral("alpha")), 1);
    ASSERT_FALSE(old.isNull());
    // The test sends the old worker's signals itself, so the late arrival does not depend on
    // timing. Processing events afterwards delivers whatever was queued.
    Q_EMIT old->output(QByteArrayLiteral("stale output"));
    Q_EMIT old->ended();
    Q_EMIT old->finished();
    QCoreApplication::processEvents();

    ASSERT_NE(tabs.currentTerminal()->view(), nullptr) << "the new session stays";
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 1);
    type(QStringLiteral("echo fresh-$((1+1))"));
    EXPECT_TRUE(screenShows(QStringLiteral("\nfresh-2"))) << screen().toStdString();
    // Checked after a full round trip through the new shell, when stale text would have had time
    // to appear.
    EXPECT_FALSE(screen().contains(QStringLiteral("stale output")));
    // The filter held back the worker's deferred deletion, so the test deletes it by hand.
    old->removeEventFilter(&keep);
    delete old.data();
}

TEST_F(ShellTabs, ClosingTheOnlyTabLeavesAnOpenShellButtonAndPressingItTwiceStartsOneSession) {
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_TRUE(sessionShown());
    click(tabs.tabs()[0]->closeButton());
    ASSERT_TRUE(waitUntil([&] { return runningShells(QStringLiteral("alpha")) == 0; }));
    ASSERT_EQ(tabs.tabs().size(), 1u);
    EXPECT_EQ(tabs.tabs()[0]->title(), QStringLiteral("Shell 1"));
    VmTerminal* fresh = tabs.currentTerminal();
    EXPECT_FALSE(fresh->notifier()->model());
    // The condition never holds, so this is a plain pause of 300 ms, in which a session that
    // wrongly started by itself could show up.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(fresh->view(), nullptr);
    ASSERT_TRUE(fresh->openButton()->isEnabled());

    // The second press follows at once, without waiting for the session the first one asked for.
    click(fresh->openButton());
    click(fresh->openButton());
    ASSERT_TRUE(sessionShown());
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 1);
    EXPECT_EQ(daemon->requests("ssh_info").size(), 2u);  // the first tab's and this one

    // Closing the fresh tab in its turn ends its session and leaves another fresh tab.
    const quint64 freshTab = fresh->shellId().tab;
    click(tabs.tabs()[0]->closeButton());
    ASSERT_TRUE(waitUntil([&] { return runningShells(QStringLiteral("alpha")) == 0; }));
    ASSERT_EQ(tabs.tabs().size(), 1u);
    VmTerminal* again = tabs.currentTerminal();
    EXPECT_NE(again->shellId().tab, freshTab);
    EXPECT_EQ(again->view(), nullptr);
    EXPECT_TRUE(again->openButton()->isEnabled());
}

// The instance stops while the daemon is still answering the SSH details: no session
// starts for it afterwards.
TEST_F(ShellTabs, ASessionDoesNotStartForAnInstanceThatStoppedWhileItsDetailsCame) {
    daemon->delayMethod("ssh_info", 1000ms, 1);
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    // Once the request is recorded the daemon has been asked but is still holding back its answer,
    // which is the moment the stop has to fall into.
    ASSERT_TRUE(waitUntil([&] { return daemon->requests("ssh_info").size() == 1; }));
    stopAlpha();
    // Meant to run out: 3 seconds outlast the 1 second delay, so the late answer arrives within
    // the wait and must start nothing.
    EXPECT_FALSE(waitUntil([&] { return runningShells(QStringLiteral("alpha")) > 0; }, 3000));
    EXPECT_EQ(tabs.currentTerminal()->view(), nullptr);
    EXPECT_FALSE(tabs.currentTerminal()->openButton()->isEnabled());
    EXPECT_TRUE(notificationTexts().isEmpty());
}

TEST_F(ShellTabs, TheStripsMouseRules) {
    // beta is stopped: its tabs start no session.
    TerminalTabs& tabs = open(QStringLiteral("beta"));
    click(tabs.addButton());
    click(tabs.addButton());
    ASSERT_EQ(idsOf(tabs.shellIds()->get()), (std::vector<int>{1, 2, 3}));
    // Closing tab 2 and adding gives the new tab the id 2, last and selected.
    click(tabs.tabs()[1]->closeButton());
    ASSERT_TRUE(waitUntil([&] { return tabs.tabs().size() == 2; }));
    click(tabs.addButton());
    EXPECT_EQ(idsOf(tabs.shellIds()->get()), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(tabs.shellIds()->get().currentIndex, 2);
    EXPECT_EQ(tabs.tabs()[2]->title(), QStringLiteral("Shell 2"));
    EXPECT_FALSE(tabs.terminal(0)->openButton()->isEnabled());

    // A click selects; dragging the first tab onto the third place puts it there.
    click(tabs.tabs()[1]);
    EXPECT_EQ(tabs.shellIds()->get().currentIndex, 1);
    VmTerminal* first = tabs.terminal(0);
    Tab* dragged = tabs.tabs()[0];
    QTest::mousePress(dragged, Qt::LeftButton, {}, QPoint(40, 15));
    // The press alone selects the tab, before any movement.
    EXPECT_EQ(tabs.shellIds()->get().currentIndex, 0);
    // While dragged, a mark shows where the tab goes: behind the third tab.
    QMouseEvent move(QEvent::MouseMove, QPointF(2 * Tab::kWidth + 60, 15),
                     dragged->mapToGlobal(QPointF(2 * Tab::kWidth + 60, 15)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // Positions are relative to the dragged tab, which stands first, so two tab widths and 60
    // pixels lie over the third tab.
    QApplication::sendEvent(dragged, &move);
    EXPECT_TRUE(tabs.dropMark()->isVisible());
    EXPECT_EQ(tabs.dropMark()->x(), 3 * Tab::kWidth - 1);
    QTest::mouseRelease(dragged, Qt::LeftButton, {}, QPoint(2 * Tab::kWidth + 60, 15));
    // The order was {1, 3, 2}. The drop counts as index 3, past the end, so tab 1 goes behind 2
    // and stands at index 2, still selected.
    EXPECT_EQ(idsOf(tabs.shellIds()->get()), (std::vector<int>{3, 2, 1}));
    EXPECT_FALSE(tabs.dropMark()->isVisible());
    EXPECT_EQ(tabs.shellIds()->get().currentIndex, 2);
    EXPECT_TRUE(tabs.tabs()[2]->selected());
    // The tab keeps its terminal where it goes.
    EXPECT_EQ(tabs.terminal(2), first);
    EXPECT_EQ(tabs.currentTerminal(), first);
}

TEST_F(ShellTabs, FailuresToGetTheSshDetails) {
    // The daemon fails: a notification with the whole error; the placeholder stays.
    daemon->failMethod("ssh_info", grpc::StatusCode::UNAVAILABLE, "daemon busy", 1);
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([&] { return !notificationTexts().isEmpty(); }, kIoDeadlineMs));
    // 14 is gRPC's number for UNAVAILABLE; the text must carry the code, its name and the daemon's
    // message.
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral("Failed to get SSH information: gRPC Error (code: 14, "
                                         "codeName: UNAVAILABLE, message: daemon busy)")});
    EXPECT_EQ(tabs.currentTerminal()->view(), nullptr);
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 0);
    // "Open shell" may be pressed again.
    click(tabs.currentTerminal()->openButton());
    // The failure was set for one call, so this second request gets its details and the session
    // starts.
    EXPECT_TRUE(sessionShown());

    // No entry for the instance: nothing shown, no notification.
    nlohmann::json state = daemon->state();
    state["instances"][0].erase("ssh");
    daemon->setState(state);
    // Taken before the click, so that the wait below sees the new request and not the earlier
    // ones.
    const size_t asked = daemon->requests("ssh_info").size();
    click(tabs.addButton());
    ASSERT_TRUE(waitUntil([&] { return daemon->requests("ssh_info").size() > asked; }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(tabs.currentTerminal()->view(), nullptr);
    // The one session is the first tab's, which runs on although the instance's entry is gone.
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 1);
    EXPECT_EQ(notificationTexts().size(), 1);
}

TEST_F(ShellTabs, AChangedHostKeyIsRefusedWithItsMessageAndADeletedInstancesPinIsGone) {
    // Kept as a copy, because the restart gives the server another key.
    const QString first = sshd.hostKeyFingerprint();
    const auto pins = hostKeyPinsProvider(providers);
    open(QStringLiteral("alpha"));
    ASSERT_TRUE(sessionShown());
    // The pin is waited for separately, as the view appearing does not by itself show that the key
    // has been stored.
    ASSERT_TRUE(waitUntil([&] { return pins->pinned(QStringLiteral("alpha")).has_value(); },
                          kIoDeadlineMs));
    EXPECT_EQ(pins->pinned(QStringLiteral("alpha")), first);
    // Ends the first session before its server is restarted.
    page.reset();

    const auto restarted = sshd.restartWithNewHostKey();
    ASSERT_TRUE(restarted) << restarted.error().message.toStdString();
    const LogWatch log;
    TerminalTabs& tabs = open(QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([&] { return !notificationTexts().isEmpty(); }, kIoDeadlineMs));
    const QString refusal = notificationTexts().value(0);
    // The message must give the user both fingerprints and the file that holds the pin.
    for (const QString& part : {first, sshd.hostKeyFingerprint(), pins->filePath()})
        EXPECT_TRUE(refusal.contains(part)) << refusal.toStdString();
    ASSERT_TRUE(waitUntil([&] { return log.text().contains(QStringLiteral("Exited")); }));
    EXPECT_TRUE(
        log.text().contains(QStringLiteral("ERROR Error from (ShellId{1}, alpha) ssh isolate")))
        << log.text().toStdString();
    EXPECT_EQ(tabs.currentTerminal()->view(), nullptr);
    EXPECT_EQ(runningShells(QStringLiteral("alpha")), 0);

    // Deleting an instance forgets its pin; a failed delete keeps it.
    ASSERT_TRUE(pins->check(QStringLiteral("beta"), "beta's key"));
    daemon->failMethod("delet", grpc::StatusCode::INTERNAL, "no", 1);
    runAction(providers, VmAction::Delete, {QStringLiteral("beta")}, QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded(); }));
    EXPECT_TRUE(pins->pinned(QStringLiteral("beta")));
    // The failure covered one call, so this delete goes through and takes the pin with it.
    runAction(providers, VmAction::Delete, {QStringLiteral("beta")}, QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded(); }));
    EXPECT_FALSE(pins->pinned(QStringLiteral("beta")));
    // Neither the refused key nor beta's deletion may touch alpha's pin: it is still the first
    // server's.
    EXPECT_EQ(pins->pinned(QStringLiteral("alpha")), first);
}

}  // namespace
}  // namespace kestrovan::test
