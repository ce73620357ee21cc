// The instances page driven like a user against the stand-in daemon: filters and
// search, sorting, selection and the select-all box, the bulk actions with their daemon
// requests and notifications, the delete question, the column chooser, resizing, the
// totals row and the empty state.

#include "actions/bulk_actions_bar.h"
#include "actions/delete_instance_dialog.h"
#include "controls/link_label.h"
#include "controls/switch_button.h"
#include "controls/tooltip.h"
#include "instance_screens_support.h"
#include "pending_changes.h"
#include "shell/theme.h"
#include "views/ip_addresses.h"
#include "views/usage_format.h"
#include "vm_table/header_selection.h"
#include "vm_table/vm_table_delegate.h"
#include "vm_table/vm_table_model.h"
#include "vm_table/vm_table_screen.h"
#include "vm_table/vm_table_state.h"
#include "vm_table/vm_table_view.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWidgetAction>

namespace kestrovan::test {
namespace {

// Shows the whole screen over the daemon's three instances: alpha is running, beta stopped and
// gamma suspended. The helpers turn names and columns into pixel positions at the moment of the
// call, because filters, sorting and hidden columns move both. Tests either press real widgets or
// set the providers the widgets read, then check the model, the selection and the requests the
// daemon received.
class InstancesPage : public InstanceScreensTest {
protected:
    void SetUp() override {
        InstanceScreensTest::SetUp();
        screen = std::make_unique<VmTableScreen>(providers, sidebar);
        // Wide enough for the columns at their first widths without a horizontal scroll bar, which
        // the test of the table's height takes as its starting point.
        screen->resize(1340, 800);
        screen->show();
        // Clicks, hovering and grabbed pictures need a window that is really shown, so the set-up
        // stops here if it is not.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        ASSERT_NE(screen->vms(), nullptr);
    }
    void TearDown() override {
        // The screen refers to the providers and the sidebar of the base class, so it has to go
        // before they are torn down.
        screen.reset();
        InstanceScreensTest::TearDown();
    }

    // Dereferences without a check: the screen has no such widget while the daemon has no
    // instances, and makes a new one when they return. Don't hold the reference across such a
    // change.
    Vms& vms() const { return *screen->vms(); }
    VmTableModel& model() const { return *vms().model(); }
    VmTableView& table() const { return *vms().table(); }
    QStringList shownNames() const { return rowNames(model().rows()); }
    // Gives -1 for a hidden column, and the index of a shown one shifts when a column before it is
    // hidden. Ask again after each change of the columns.
    int columnOf(const QString& name) const { return int(model().columnNames().indexOf(name)); }

    // Presses 20 pixels inside the section's left edge, clear of the resize strip at its right
    // edge, where a press would start a drag instead of a sort.
    void pressHeader(const QString& column) {
        VmTableHeader* header = table().tableHeader();
        const int section = columnOf(column);
        click(header->viewport(),
              QPoint(header->sectionViewportPosition(section) + 20, header->height() / 2));
    }
    QRect cellRect(int row, const QString& column) const {
        return table().visualRect(model().index(row, columnOf(column)));
    }
    // The offset counts from the cell's top left corner, which lets a test aim at a part of the
    // cell such as its link.
    void clickCell(int row, const QString& column, QPoint offset) {
        const QRect cell = cellRect(row, column);
        click(table().viewport(), cell.topLeft() + offset);
    }
    void toggleRow(const QString& name) {
        // The row is looked up in the order shown now, so the helper works under any sort. A
        // failed assertion leaves only this helper, and the calling test goes on.
        const int row = int(shownNames().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect box = VmTableDelegate::checkboxRect(cellRect(row, kCheckboxColumn));
        click(table().viewport(), box.center());
    }
    void pressSelectAll() {
        VmTableHeader* header = table().tableHeader();
        click(header->viewport(), header->selectAllRect().center());
    }
    std::set<QString> selection() { return selectedVmsProvider(providers).get(); }
    QPushButton* bulk(VmAction action) const { return vms().bulkBar()->button(action); }
    // Null when no dialog is open. Closing one does not remove it at once, so a test waits until
    // this returns null before it opens the next.
    DeleteInstanceDialog* deleteDialog() const {
        return screen->findChild<DeleteInstanceDialog*>();
    }

    std::unique_ptr<VmTableScreen> screen;
};

TEST_F(InstancesPage, RowsFollowTheRunningOnlySwitchAndTheCaseSensitiveSearch) {
    struct Case {
        bool runningOnly;
        QString search;
        QStringList shown;
    };
    const Case cases[] = {
        {false, "", {"alpha", "beta", "gamma"}},
        {true, "", {"alpha"}},
        {false, "a", {"alpha", "beta", "gamma"}},
        {false, "mm", {"gamma"}},
        {false, "ALPHA", {}},
        {true, "beta", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.search.toStdString() + (row.runningOnly ? " running only" : ""));
        // A click toggles the switch, so it is pressed only when its state differs from the one
        // the case needs.
        if (vms().runningOnly()->isChecked() != row.runningOnly) click(vms().runningOnly());
        vms().search()->clear();
        QTest::keyClicks(vms().search(), row.search);
        EXPECT_EQ(searchNameProvider(providers).get(), row.search);
        EXPECT_EQ(shownNames(), row.shown);
        // The model counts the totals row as well: three shown instances make four rows, and no
        // match still leaves one.
        EXPECT_EQ(model().rowCount(), row.shown.size() + 1) << "the totals row comes last";
    }
}

TEST_F(InstancesPage, NameAndStateHeadersCycleAscendingDescendingAndNone) {
    // The list comes sorted by name; a state sort orders by the status name as text.
    struct Press {
        QString column;
        QStringList order;
        std::optional<bool> ascending;
    };
    // The presses follow each other on one table, so each starts from the sort left by the one
    // before. The last shows this: a press on CPU USAGE leaves the descending state sort in force.
    const Press presses[] = {
        {kNameColumn, {"alpha", "beta", "gamma"}, true},
        {kNameColumn, {"gamma", "beta", "alpha"}, false},
        {kNameColumn, {"alpha", "beta", "gamma"}, std::nullopt},
        {kStateColumn, {"alpha", "beta", "gamma"}, true},  // RUNNING < STOPPED < SUSPENDED
        {kStateColumn, {"gamma", "beta", "alpha"}, false},
        {kCpuColumn, {"gamma", "beta", "alpha"}, false},  // no sort key: nothing changes
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.column.toStdString());
        pressHeader(press.column);
        EXPECT_EQ(shownNames(), press.order);
        if (press.ascending) {
            // For the CPU press the expected index is still that of the state column, since a
            // column without a sort key does not take the sort over.
            EXPECT_EQ(model().sort().index,
                      columnOf(press.column == kCpuColumn ? kStateColumn : press.column));
            EXPECT_EQ(model().sort().ascending, *press.ascending);
        } else {
            EXPECT_FALSE(model().sort().index.has_value()) << "no arrow";
        }
    }
}

// The arrow at the sorted column's right edge: its head at the top while ascending, at
// the bottom while descending, and none without a sort.
TEST_F(InstancesPage, TheSortArrowPointsUpAscendingAndDownDescending) {
    VmTableHeader* header = table().tableHeader();
    // The dark pixels beside the shaft in the arrow's upper and lower halves: the head's
    // wings are at one end.
    const auto spread = [&]() -> std::pair<int, int> {
        const int section = columnOf(kNameColumn);
        const QImage picture = header->viewport()->grab().toImage();
        const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
        // The arrow's shaft is expected 8 pixels left of the resize strip at the section's right
        // edge. The samples are taken around this x, so a change to the arrow's place in the
        // header has to be made here too.
        const int tipX = right - 1 - VmTableHeader::kStripWidth - 8;
        const int middle = header->viewport()->height() / 2;
        int upper = 0;
        int lower = 0;
        // Samples 4 heights by 3 distances on both sides of the shaft, 24 pixels for each half.
        // Starting at a distance of 2 keeps the shaft itself out of the count, as it is dark in
        // both halves.
        for (int dy = 2; dy <= 5; ++dy)
            for (int dx = 2; dx <= 4; ++dx)
                for (const int side : {-1, 1}) {
                    // Lightness runs from 0 to 255, and anything below 160 counts as part of the
                    // arrow. The result is added as 0 or 1.
                    const auto dark = [&](int y) {
                        return picture.pixelColor(tipX + side * dx, y).lightness() < 160;
                    };
                    upper += dark(middle - dy);
                    lower += dark(middle + dy);
                }
        return {upper, lower};
    };
    EXPECT_EQ(spread(), std::make_pair(0, 0)) << "no sort, no arrow";
    pressHeader(kNameColumn);
    ASSERT_TRUE(model().sort().ascending);
    const auto [upAbove, upBelow] = spread();
    EXPECT_GT(upAbove, 0) << "ascending: the head at the top";
    EXPECT_EQ(upBelow, 0);
    pressHeader(kNameColumn);
    ASSERT_FALSE(model().sort().ascending);
    const auto [downAbove, downBelow] = spread();
    EXPECT_EQ(downAbove, 0);
    EXPECT_GT(downBelow, 0) << "descending: the head at the bottom";
}

// The sort stays with its column when another one is hidden, and ends when its own is
// (the column taking its place would show the arrow over rows it does not order).
TEST_F(InstancesPage, TheSortStaysWithItsColumnAndEndsWhenItIsHidden) {
    // Two presses bring the descending order, which differs from the order without a sort. A sort
    // lost on the way would therefore show in the names.
    pressHeader(kNameColumn);
    pressHeader(kNameColumn);
    ASSERT_EQ(shownNames(), (QStringList{"gamma", "beta", "alpha"}));
    setHeaderEnabled(providers, kStateColumn, false);
    EXPECT_EQ(model().sort().index, columnOf(kNameColumn));
    EXPECT_EQ(shownNames(), (QStringList{"gamma", "beta", "alpha"}));
    setHeaderEnabled(providers, kStateColumn, true);
    EXPECT_EQ(model().sort().index, columnOf(kNameColumn));
    // The third press of the cycle ends the sort. Had hiding and showing the other column reset
    // the cycle, this press would start an ascending sort instead.
    pressHeader(kNameColumn);
    ASSERT_FALSE(model().sort().index.has_value());

    pressHeader(kStateColumn);
    pressHeader(kStateColumn);
    ASSERT_EQ(shownNames(), (QStringList{"gamma", "beta", "alpha"}));
    // CPU USAGE now takes index 2, which STATE had. Keeping the bare index would leave the sort on
    // a column that has no sort key.
    setHeaderEnabled(providers, kStateColumn, false);
    EXPECT_FALSE(model().sort().index.has_value()) << "no arrow on the column in its place";
    EXPECT_EQ(shownNames(), (QStringList{"alpha", "beta", "gamma"}));
    // Showing the column again does not bring its old sort back.
    setHeaderEnabled(providers, kStateColumn, true);
    EXPECT_FALSE(model().sort().index.has_value());
    EXPECT_EQ(shownNames(), (QStringList{"alpha", "beta", "gamma"}));
}

TEST_F(InstancesPage, StateSortPlacesDelayedShutdownFirstAndKeepsNameOrderForTies) {
    // Built by hand, because this order needs a delayed shutdown and two instances with the same
    // state. sortedRows() is called directly, without the table.
    const VmInfos rows = {
        [] {
            DetailedInfoItem i;
            i.set_name("d");
            i.mutable_instance_status()->set_status(InstanceStatus_Status_SUSPENDED);
            return i;
        }(),
        [] {
            DetailedInfoItem i;
            i.set_name("a");
            i.mutable_instance_status()->set_status(InstanceStatus_Status_STOPPED);
            return i;
        }(),
        [] {
            DetailedInfoItem i;
            i.set_name("b");
            i.mutable_instance_status()->set_status(InstanceStatus_Status_DELAYED_SHUTDOWN);
            return i;
        }(),
        [] {
            DetailedInfoItem i;
            i.set_name("c");
            i.mutable_instance_status()->set_status(InstanceStatus_Status_STOPPED);
            return i;
        }(),
        [] {
            DetailedInfoItem i;
            i.set_name("e");
            i.mutable_instance_status()->set_status(InstanceStatus_Status_RUNNING);
            return i;
        }(),
    };
    // As text the states run DELAYED…, RUNNING, STOPPED, SUSPENDED, which gives b, e, then the tie
    // a and c, then d. The numeric values of the enum play no part.
    EXPECT_EQ(rowNames(sortedRows(rows, kStateColumn, true)),
              (QStringList{"b", "e", "a", "c", "d"}));
    // Descending is the exact reverse of ascending, ties included: the two stopped instances come
    // as c, a here and not as a, c.
    EXPECT_EQ(rowNames(sortedRows(rows, kStateColumn, false)),
              (QStringList{"d", "c", "a", "e", "b"}));
}

TEST_F(InstancesPage, TheSelectAllBoxSelectsTheVisibleNamesAndEmptiesAMixedSelection) {
    pressSelectAll();
    EXPECT_EQ(selection(), (std::set<QString>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(selectAllState(selection(), model().visibleNames()), SelectAllState::Checked);
    toggleRow("gamma");
    EXPECT_EQ(selection(), (std::set<QString>{"alpha", "beta"}));
    EXPECT_EQ(selectAllState(selection(), model().visibleNames()), SelectAllState::Mixed);
    // From a mixed state one press clears the selection and does not complete it, so selecting
    // everything again takes a second press.
    pressSelectAll();
    EXPECT_TRUE(selection().empty()) << "a press on a mixed box empties the selection";
    EXPECT_EQ(selectAllState(selection(), model().visibleNames()), SelectAllState::Unchecked);

    // With a filter, only the visible names are selected.
    QTest::keyClicks(vms().search(), "a");
    click(vms().runningOnly());
    pressSelectAll();
    EXPECT_EQ(selection(), (std::set<QString>{"alpha"}));
}

TEST_F(InstancesPage, FiltersPageChangesAndVanishedInstancesEmptyTheSelection) {
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"the running-only switch", [&] { click(vms().runningOnly()); }},
        {"typing a search", [&] { QTest::keyClicks(vms().search(), "a"); }},
        {"visiting another page", [&] { sidebar.setKey(kHelpKey); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Undoes what the step before left behind. This has to come before the row is ticked,
        // since a change of filter empties the selection and would hide the effect of the step
        // under test.
        runningOnlyProvider(providers).set(false);
        vms().search()->clear();
        toggleRow("alpha");
        ASSERT_FALSE(selection().empty());
        step.act();
        EXPECT_TRUE(selection().empty());
    }

    toggleRow("beta");
    toggleRow("gamma");
    nlohmann::json state = daemon->state();
    // Only the name that vanished leaves the selection. Beta stays, unlike after a change of
    // filter or page, which clears everything.
    state["instances"].erase(2);  // gamma is gone
    daemon->setState(state);
    poll();
    EXPECT_EQ(selection(), (std::set<QString>{"beta"}));
}

TEST_F(InstancesPage, BulkButtonsFollowTheSelectedStates) {
    struct Case {
        QStringList selected;
        std::set<VmAction> enabled;
    };
    // In a mixed selection an action is enabled as soon as one selected instance can take it:
    // alpha alone allows Stop, beta alone allows Start, and together they allow both.
    const Case cases[] = {
        {{}, {}},
        {{"alpha"}, {VmAction::Stop, VmAction::Suspend, VmAction::Delete}},
        {{"beta"}, {VmAction::Start, VmAction::Delete}},
        {{"gamma"}, {VmAction::Start, VmAction::Delete}},
        {{"alpha", "beta"}, {VmAction::Start, VmAction::Stop, VmAction::Suspend, VmAction::Delete}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.selected.join(u',').toStdString());
        // Sets the provider directly instead of ticking rows, so each case starts from exactly
        // this selection whatever the one before had.
        selectedVmsProvider(providers).set({row.selected.begin(), row.selected.end()});
        for (VmAction action : offeredActions())
            EXPECT_EQ(bulk(action)->isEnabled(), row.enabled.count(action) > 0)
                << actionTexts(action).label.toStdString();
    }
}

TEST_F(InstancesPage, AnActionHoldsOnlyItsOwnInstancesAndThemUntilThePollShowsItsOutcome) {
    // Keeps the stop unanswered for half a second of real time, long enough to look at the buttons
    // and start a second action meanwhile.
    daemon->delayMethod("stop", 500ms, 1);
    selectedVmsProvider(providers).set({"alpha"});
    click(bulk(VmAction::Stop));
    // Waits until the daemon has the request, so that the checks below run while the stop is under
    // way.
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("stop").empty(); }));
    for (VmAction action : offeredActions())
        EXPECT_FALSE(bulk(action)->isEnabled()) << actionTexts(action).label.toStdString();

    // While alpha's stop waits, the other instances take their own actions; alpha is left
    // out of them.
    selectedVmsProvider(providers).set({"alpha", "beta"});
    EXPECT_TRUE(bulk(VmAction::Start)->isEnabled());
    EXPECT_FALSE(bulk(VmAction::Stop)->isEnabled()) << "only alpha could stop";
    EXPECT_TRUE(bulk(VmAction::Delete)->isEnabled());
    click(bulk(VmAction::Start));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && notifications->get().size() == 2; }));
    // Alpha was selected too, but it is held by its own stop, so the request for starting names
    // beta alone.
    EXPECT_EQ(requestedNames("start"), (std::vector<QStringList>{{"beta"}}));
    EXPECT_EQ(notificationTexts(),
              (QStringList{"Stopping alpha -> Stopped alpha", "Starting beta -> Started beta"}));

    // Both answered, neither polled since: the statuses from before do not offer the same
    // action again.
    selectedVmsProvider(providers).set({"alpha"});
    // The daemon has answered, yet the polled status is still the one from before. If the buttons
    // went by the status alone, Stop would be offered a second time.
    EXPECT_EQ(vmStatusesProvider(providers).get().at("alpha"), InstanceStatus_Status_RUNNING);
    EXPECT_FALSE(bulk(VmAction::Stop)->isEnabled());
    selectedVmsProvider(providers).set({"beta"});
    EXPECT_FALSE(bulk(VmAction::Start)->isEnabled());
    poll();
    pollUntil(QStringLiteral("alpha"), InstanceStatus_Status_STOPPED);
    pollUntil(QStringLiteral("beta"), InstanceStatus_Status_RUNNING);
    EXPECT_TRUE(bulk(VmAction::Stop)->isEnabled()) << "beta, as the poll shows it";
    EXPECT_FALSE(bulk(VmAction::Start)->isEnabled());
    selectedVmsProvider(providers).set({"alpha"});
    EXPECT_TRUE(bulk(VmAction::Start)->isEnabled());
    // However often the selection changed in between, the daemon got a single stop.
    EXPECT_EQ(daemon->requests("stop").size(), 1u);
}

TEST_F(InstancesPage, AnInstanceWhoseOutcomeNoPollShowsIsFreeAgainAfterTenSeconds) {
    selectedVmsProvider(providers).set({"alpha"});
    click(bulk(VmAction::Suspend));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    // From here on the polls fail, so none can show the suspended state, and only the time limit
    // can free alpha.
    daemon->failMethod("info", grpc::StatusCode::INTERNAL, "busy", -1);
    poll();  // its failure keeps the list from before the suspend
    // Each turn moves the test clock by one poll interval and then gives the failing reply a
    // little real time to arrive, so the next turn meets a finished call.
    for (int turn = 0; turn < 3; ++turn) {
        clock.advance(2000ms);
        waitUntil([] { return false; }, 50);
    }
    EXPECT_FALSE(bulk(VmAction::Delete)->isEnabled()) << "held through the failing polls";
    // The 8000 ms are those already spent: 2000 for poll() and 3 times 2000 in the loop. With a
    // limit of ten seconds this step adds the remaining 2000 and lands exactly on the limit.
    clock.advance(PendingChanges::kShownWithin - 8000ms);
    ASSERT_TRUE(waitUntil([&] { return bulk(VmAction::Delete)->isEnabled(); }));
}

TEST_F(InstancesPage, ARefusedActionFreesItsInstancesAtOnce) {
    daemon->failMethod("suspend", grpc::StatusCode::FAILED_PRECONDITION, "the driver is busy", 1);
    selectedVmsProvider(providers).set({"alpha"});
    click(bulk(VmAction::Suspend));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    // No poll is asked for in between: the error alone ends the hold, and Suspend is offered again
    // because alpha is still running.
    EXPECT_TRUE(waitUntil([&] { return bulk(VmAction::Suspend)->isEnabled(); }))
        << "nothing changed, nothing to wait for";
}

TEST_F(InstancesPage, EachBulkActionSendsTheWholeSelectionAndReportsIt) {
    toggleRow("alpha");
    toggleRow("beta");
    click(bulk(VmAction::Start));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    // Alpha is running already and is sent all the same. The button's state depends on what some
    // selected instance can do, but the request is not narrowed to those instances. Only instances
    // held by another action are left out.
    EXPECT_EQ(requestedNames("start"), (std::vector<QStringList>{{"alpha", "beta"}}))
        << "both names go, whatever their states";
    EXPECT_EQ(notificationTexts(), QStringList{"Starting 2 instances -> Started 2 instances"});
    EXPECT_EQ(selection(), (std::set<QString>{"alpha", "beta"})) << "an action keeps the selection";

    // The start holds its instances until a poll shows its outcome. Pressing Stop before that
    // would find them held.
    pollUntil(QStringLiteral("beta"), InstanceStatus_Status_RUNNING);
    click(bulk(VmAction::Stop));
    // The first notification stays in the list, so the second action is finished when there are
    // two.
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && notifications->get().size() == 2; }));
    EXPECT_EQ(requestedNames("stop"), (std::vector<QStringList>{{"alpha", "beta"}}));
    EXPECT_EQ(notificationTexts().last(), "Stopping 2 instances -> Stopped 2 instances");
}

TEST_F(InstancesPage, AFailedBulkActionOfOneInstanceNamesItAndTheDaemonsMessage) {
    daemon->failMethod("suspend", grpc::StatusCode::FAILED_PRECONDITION, "the driver is busy", 1);
    toggleRow("alpha");
    click(bulk(VmAction::Suspend));
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    // With a single instance the texts use its name, where several are given as a count, and the
    // daemon's message follows the colon unchanged.
    EXPECT_EQ(notificationTexts(),
              QStringList{"Suspending alpha -> Failed to suspend alpha: the driver is busy"});
    EXPECT_EQ(requestedNames("suspend"), (std::vector<QStringList>{{"alpha"}}));
}

TEST_F(InstancesPage, DeleteAsksFirstAndPurgesOnlyOnDelete) {
    struct Case {
        QStringList selected;
        QString title;
        QString body;
        QString ongoing;
    };
    const Case cases[] = {
        {{"beta"},
         "Delete instance",
         "You won't be able to recover this instance.",
         "Deleting beta"},
        {{"beta", "gamma"},
         "Delete instances",
         "You won't be able to recover these instances.",
         "Deleting 2 instances"},
    };
    // Each case opens the question anew and cancels it, so singular and plural wording are checked
    // without the daemon being asked to delete anything.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.title.toStdString());
        selectedVmsProvider(providers).set({row.selected.begin(), row.selected.end()});
        click(bulk(VmAction::Delete));
        DeleteInstanceDialog* dialog = deleteDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), row.title);
        EXPECT_EQ(dialog->bodyText(), row.body);
        click(dialog->inactionButton());
        // The dialog is gone after this wait and the pointer taken above must not be used again.
        // It also makes sure that the next round finds its own dialog.
        ASSERT_TRUE(waitUntil([&] { return deleteDialog() == nullptr; }));
        EXPECT_TRUE(daemon->requests("delet").empty()) << "Cancel deletes nothing";
    }

    selectedVmsProvider(providers).set({"beta", "gamma"});
    click(bulk(VmAction::Delete));
    ASSERT_NE(deleteDialog(), nullptr);
    click(deleteDialog()->actionButton());
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    EXPECT_EQ(notificationTexts(), QStringList{"Deleting 2 instances -> Deleted 2 instances"});
    const auto requests = daemon->requests("delet");
    ASSERT_EQ(requests.size(), 1u);
    // Both instances go in one request with the purge flag set. That is why they vanish from the
    // table at the next poll instead of staying as deleted ones.
    EXPECT_TRUE(requests[0].as<DeleteRequest>()->purge());
    EXPECT_EQ(requestedNames("delet"), (std::vector<QStringList>{{"beta", "gamma"}}));
    poll();
    EXPECT_EQ(shownNames(), QStringList{"alpha"});
    EXPECT_TRUE(selection().empty()) << "purged instances leave the selection";
}

TEST_F(InstancesPage, TheColumnChooserHidesColumnsAndTheTotalsKeepTheirColumns) {
    HeaderSelection* chooser = vms().columns();
    QStringList listed;
    for (QAction* action : chooser->chooserMenu()->actions())
        listed.append(
            qobject_cast<QCheckBox*>(static_cast<QWidgetAction*>(action)->defaultWidget())->text());
    // The checkbox column and NAME are not offered, so they cannot be hidden from here. The other
    // seven can.
    EXPECT_EQ(listed, (QStringList{"STATE", "CPU USAGE", "MEMORY USAGE", "DISK USAGE", "IMAGE",
                                   "PRIVATE IP", "PUBLIC IP"}));
    QMenu* menu = chooser->chooserMenu();
    // popup() returns at once, where exec() would block until the menu closes and the test could
    // not click its entries.
    menu->popup(chooser->mapToGlobal(QPoint(0, chooser->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    click(chooser->entry(kMemoryColumn));
    EXPECT_TRUE(menu->isVisible()) << "toggling a column leaves the menu open";
    EXPECT_EQ(model().columnNames(),
              (QStringList{"checkbox", "NAME", "STATE", "CPU USAGE", "DISK USAGE", "IMAGE",
                           "PRIVATE IP", "PUBLIC IP"}));
    // Eight named columns are left after hiding MEMORY USAGE, and the filler makes nine. The
    // filler has no entry in columnNames().
    EXPECT_EQ(model().columnCount(), 9) << "and the empty filler column";
    EXPECT_FALSE(chooser->entry(kMemoryColumn)->isChecked());
    // Disk used: alpha's 3 GiB (the others are not running); totals 10 + 5 + 5 GiB.
    EXPECT_EQ(model().totals().diskUsed, "3221225472");
    EXPECT_EQ(model().totals().diskTotal, "21474836480");
    // The instances take rows 0 to 2, so row 3 is the totals row. Its label sits in the NAME
    // column, which is looked up by name.
    EXPECT_EQ(model().index(3, columnOf(kNameColumn)).data().toString(), "Total");
    click(chooser->entry(kMemoryColumn));
    // The column returns to its old place, after checkbox, NAME, STATE and CPU USAGE, and is not
    // added at the end.
    EXPECT_EQ(columnOf(kMemoryColumn), 4);
    // Entry after entry, on and off: the menu stays open through all of them.
    for (const QString& column : listed) {
        click(chooser->entry(column));
        EXPECT_TRUE(menu->isVisible()) << column.toStdString();
        click(chooser->entry(column));
        EXPECT_TRUE(menu->isVisible()) << column.toStdString();
    }
    EXPECT_EQ(model().columnCount(), 10) << "every column back";
    menu->close();
}

TEST_F(InstancesPage, TotalsAddUpTheShownRowsOnly) {
    const UsageTotals all = model().totals();
    EXPECT_EQ(all.memoryUsed, "1610612736");
    // 4, 2 and 1 GiB for the three instances. The LL suffix keeps the sum in 64 bits on platforms
    // where long is shorter.
    EXPECT_EQ(all.memoryTotal, QString::number(4294967296LL + 2147483648LL + 1073741824LL));
    QTest::keyClicks(vms().search(), "zzz");
    EXPECT_EQ(model().rowCount(), 1) << "the totals row only";
    // With no instance shown there is nothing to add up, and the text is a dash instead of a zero
    // usage.
    EXPECT_EQ(usageText(model().totals().memoryUsed, model().totals().memoryTotal), "-");
    EXPECT_EQ(usageText(model().totals().diskUsed, model().totals().diskTotal), "-");
}

TEST_F(InstancesPage, DraggingAResizeStripStopsAtTheMinimumAndTheWidthOutlivesThePage) {
    VmTableHeader* header = table().tableHeader();
    const int name = columnOf(kNameColumn);
    const QRect strip = header->stripRect(name);
    QWidget* surface = header->viewport();
    QTest::mousePress(surface, Qt::LeftButton, {}, strip.center());
    // The event is built by hand so that it reports the left button as held: no button changed
    // with this event, but LeftButton is among the pressed ones, which marks the move as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(strip.center() + QPoint(60, 0)),
                     surface->mapToGlobal(QPointF(strip.center() + QPoint(60, 0))), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(surface, &move);
    // The strip is grabbed at its centre, and that distance from its left edge goes into the new
    // width. Grabbed 2 pixels in, the column would be 115 + 60 + 2 = 177 wide.
    const int grabbedAt = strip.center().x() - strip.left();
    EXPECT_EQ(header->sectionSize(name), 115 + 60 + grabbedAt)
        << "the base width, the move and the offset at which the strip was grabbed";
    EXPECT_NE(table().resizeHover(), 0) << "the resize pointer while dragging";
    // 400 pixels to the left is far more than the whole width of 115, so without a lower limit the
    // width would become negative.
    QMouseEvent far(QEvent::MouseMove, QPointF(strip.center() - QPoint(400, 0)),
                    surface->mapToGlobal(QPointF(strip.center() - QPoint(400, 0))), Qt::NoButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(surface, &far);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, strip.center() - QPoint(400, 0));
    EXPECT_EQ(header->sectionSize(name), 70) << "NAME stops at its minimum";
    // The width is kept in the provider and not only in the header. This is what lets a new table
    // start with it.
    EXPECT_EQ(tableColumnsProvider(providers).find(kNameColumn)->width, 70);

    // Back from a time without instances: a new table, the same width.
    nlohmann::json state = daemon->state();
    // A copy, so emptying the instances in the other object leaves this one whole for putting them
    // back.
    nlohmann::json kept = state;
    state["instances"] = nlohmann::json::array();
    daemon->setState(state);
    poll();
    EXPECT_EQ(screen->vms(), nullptr);
    daemon->setState(kept);
    poll();
    ASSERT_NE(screen->vms(), nullptr);
    // The table is fetched again because the old one went with the instances. The header and
    // viewport pointers from above belong to the old table and must not be used here.
    EXPECT_EQ(screen->vms()->table()->tableHeader()->sectionSize(name), 70);
}

TEST_F(InstancesPage, TheTablesHeightMakesRoomForAHorizontalBarThatAWiderColumnBrings) {
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 3; }));
    const int withoutBar = table().maximumHeight();
    ASSERT_EQ(table().horizontalScrollBar()->maximum(), 0);
    // 2400 pixels is more than the 1340 of the window, so the columns no longer fit and the bar
    // has to appear.
    table().tableHeader()->resizeSection(columnOf(kNameColumn), 2400);
    ASSERT_TRUE(waitUntil([&] { return table().horizontalScrollBar()->isVisible(); }));
    // The table's height is capped to fit its rows. A bar takes its space from inside the table,
    // so the cap has to grow by the bar's height or the last row would be covered.
    EXPECT_EQ(table().maximumHeight(), withoutBar + table().horizontalScrollBar()->height())
        << "the last row stays above the bar";
    table().tableHeader()->resizeSection(columnOf(kNameColumn), 120);
    ASSERT_TRUE(waitUntil([&] { return !table().horizontalScrollBar()->isVisible(); }));
    // The extra height is taken back when the bar goes, so no empty band stays below the rows.
    EXPECT_EQ(table().maximumHeight(), withoutBar);
}

TEST_F(InstancesPage, NoInstanceShowsTheEmptyStateWhoseLinkLeadsToTheCatalogue) {
    nlohmann::json state = daemon->state();
    state["instances"] = nlohmann::json::array();
    daemon->setState(state);
    sidebar.setKey(kInstancesKey);
    poll();
    EXPECT_EQ(screen->vms(), nullptr);
    ASSERT_TRUE(screen->noVms()->isVisible());
    LinkLabel* line = screen->noVms()->catalogueLine();
    EXPECT_TRUE(line->text().contains("Catalogue"));
    // Emitting the signal takes the place of a click, which would need the position of the link
    // within the text.
    Q_EMIT line->linkActivated(QStringLiteral("span:0"));
    EXPECT_EQ(sidebar.key(), kCatalogueKey);
}

TEST_F(InstancesPage, ANameLinkOpensTheInstancesPage) {
    // Row 1 is beta. The point lies 8 pixels past the margin at half the row's height, which is on
    // the text, as the rest of the cell is not a link.
    clickCell(1, kNameColumn, QPoint(VmTableDelegate::kMargin + 8, VmTableModel::kRowHeight / 2));
    EXPECT_EQ(sidebar.key(), "vm-beta");
    click(vms().findChild<QPushButton*>("vms-launch"));
    EXPECT_EQ(sidebar.key(), kCatalogueKey);
}

// The pixels of a region that are clearly blue.
int bluePixels(const QImage& image, const QRect& region) {
    // Black, white and the greys between them have equal parts and are not counted. A pixel counts
    // when its blue is more than 80 above red and more than 40 above green. The region must lie
    // inside the image.
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.blue() > pixel.red() + 80 && pixel.blue() > pixel.green() + 40) ++count;
        }
    return count;
}

TEST_F(InstancesPage, ANameIsALinkOnlyUnderThePointerOverItsTextAndAPageChangeEndsIt) {
    const QRect cell = cellRect(1, kNameColumn);
    const QRect text = VmTableDelegate::nameLinkRect(cell, "beta", table().font());
    QWidget* surface = table().viewport();
    // Repaints first so that the picture shows the current hover state, and leaves out a pixel on
    // each side so that the cell's border is not counted.
    const auto blueInCell = [&] {
        surface->repaint();
        return bluePixels(surface->grab().toImage(), cell.adjusted(1, 1, -1, -1));
    };
    const auto hovered = [&] { return hoveredLinkProvider(providers, sidebar)->get(); };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool linkShown;
    };
    // The steps build on each other: the change of page has to find the link hovered by the step
    // before it. The step after that moves one pixel aside, because the pointer already rests on
    // the centre and needs a real move to be noticed.
    const Step steps[] = {
        {"the pointer elsewhere: black", [&] { QTest::mouseMove(surface, QPoint(2, 2)); }, false},
        {"in the cell, right of the text",
         [&] { QTest::mouseMove(surface, QPoint(cell.right() - 2, cell.center().y())); }, false},
        {"over the text", [&] { QTest::mouseMove(surface, text.center()); }, true},
        {"another page", [&] { sidebar.setKey(kHelpKey); }, false},
        {"back on the text", [&] { QTest::mouseMove(surface, text.center() + QPoint(1, 0)); },
         true},
        {"off the text", [&] { QTest::mouseMove(surface, QPoint(cell.right() - 2, 2)); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(hovered().has_value(), step.linkShown);
        if (step.linkShown) {
            // The hovered link is identified by a span made from the instance's name, so the link
            // stays with the instance and not with a row number.
            EXPECT_EQ(hovered(), VmTableDelegate::nameSpan("beta"));
            EXPECT_EQ(surface->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_EQ(VmTableDelegate::nameLink("beta", hovered()).style->underline, true);
            EXPECT_GT(blueInCell(), 0);
        } else {
            EXPECT_NE(surface->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_EQ(blueInCell(), 0);
        }
    }
    // The other names stay black while beta's link is hovered.
    QTest::mouseMove(surface, text.center());
    surface->repaint();
    EXPECT_EQ(
        bluePixels(surface->grab().toImage(), cellRect(0, kNameColumn).adjusted(1, 1, -1, -1)), 0);
}

TEST_F(InstancesPage, ANamesTipShowsTheWholeNameInTheGuisTooltipWhileThePointerIsInItsCell) {
    const QRect cell = cellRect(2, kNameColumn);
    QWidget* surface = table().viewport();
    // Sent directly, which asks for the tip at once and spares the test the delay that a resting
    // pointer would need.
    QHelpEvent help(QEvent::ToolTip, cell.center(), surface->mapToGlobal(cell.center()));
    QApplication::sendEvent(surface, &help);
    ASSERT_NE(Tooltip::shown(), nullptr);
    EXPECT_EQ(Tooltip::shown()->text(), "gamma");
    EXPECT_FALSE(QToolTip::isVisible()) << "not the platform's tooltip";
    // A move of 3 pixels within the cell must not close the tip. Only leaving for another cell
    // does.
    QTest::mouseMove(surface, cell.center() + QPoint(3, 0));
    EXPECT_NE(Tooltip::shown(), nullptr) << "still in the cell";
    QTest::mouseMove(surface, cellRect(1, kNameColumn).center());
    EXPECT_EQ(Tooltip::shown(), nullptr) << "another cell";
}

// A button's fill, away from its label, and its label's colour.
struct ButtonLook {
    QColor fill;
    bool whiteText = false;
};
ButtonLook lookOf(QPushButton* button) {
    // The fill is read 3 pixels in from the corner, where no label reaches. The label is searched
    // along the middle row, and a lightness above 230 counts as white, so the finding means
    // something only on a darker fill.
    const QImage image = button->grab().toImage();
    ButtonLook look{image.pixelColor(3, 3)};
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, image.height() / 2);
        if (pixel.lightness() > 230) look.whiteText = true;
    }
    return look;
}

TEST_F(InstancesPage, LaunchIsAPrimaryButtonAndDeleteAndItsQuestionAreFilledInTheThemesRed) {
    // Delete is enabled only with a selection, and opening its question gives the test the third
    // button to look at.
    selectedVmsProvider(providers).set({"beta"});
    click(bulk(VmAction::Delete));
    ASSERT_NE(deleteDialog(), nullptr);
    struct Row {
        const char* what;
        QPushButton* button;
        QColor fill;
    };
    const Row rows[] = {
        {"Launch", vms().findChild<QPushButton*>("vms-launch"), kThemeGreen},
        {"the bulk Delete", bulk(VmAction::Delete), kThemeRed},
        {"the question's Delete", deleteDialog()->actionButton(), kThemeRed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(row.button, nullptr);
        const ButtonLook look = lookOf(row.button);
        EXPECT_EQ(look.fill, row.fill) << look.fill.name().toStdString();
        EXPECT_TRUE(look.whiteText);
    }
    // Pins the colour itself. The rows above compare with the constant, so they would still pass
    // if the constant changed.
    EXPECT_EQ(kThemeGreen, QColor(0x0E, 0x86, 0x20));
    click(deleteDialog()->inactionButton());
}

TEST_F(InstancesPage, TheAddressMenuButtonListsTheFurtherAddresses) {
    const QRect cell = cellRect(0, kPublicIpColumn);
    // Alpha's addresses after the first. They must match what the daemon reports for alpha,
    // because the button's place is computed from this list.
    const QStringList further{"192.168.1.20", "192.168.1.21"};
    // PUBLIC IP shows the addresses after the first: one more, behind the button.
    const QRect button = IpAddresses::menuButtonRect(
        cell.adjusted(VmTableDelegate::kMargin, 0, -VmTableDelegate::kMargin, 0), further,
        table().font());
    ASSERT_FALSE(button.isNull());
    click(table().viewport(), button.center());
    auto* menu = table().viewport()->findChild<QMenu*>("ip-addresses-menu");
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* action : menu->actions()) entries.append(action->text());
    // The first of the further addresses is already visible in the cell, so the menu lists only
    // the ones after it, below a heading.
    EXPECT_EQ(entries, (QStringList{"Other IP addresses", "192.168.1.21"}));
    menu->close();
}

TEST_F(InstancesPage, AddressCellsSplitTheFirstAddressFromTheOthers) {
    const QStringList ipv4{"10.22.0.2", "192.168.1.20", "192.168.1.21"};
    // The position in the list decides, not the address range: the first address goes to PRIVATE
    // IP and the rest to PUBLIC IP, even when they are 192.168 addresses. A single address leaves
    // PUBLIC IP empty.
    EXPECT_EQ(VmTableDelegate::columnAddresses(kPrivateIpColumn, ipv4), QStringList{"10.22.0.2"});
    EXPECT_EQ(VmTableDelegate::columnAddresses(kPublicIpColumn, ipv4),
              (QStringList{"192.168.1.20", "192.168.1.21"}));
    EXPECT_TRUE(VmTableDelegate::columnAddresses(kPublicIpColumn, {"10.0.0.1"}).isEmpty());
}

}  // namespace
}  // namespace kestrovan::test
