// The instance page driven like a user against the stand-in daemon: the Shells/Details
// switch, the General figures, the Actions menu with its requests and notifications,
// the sections locked while one is edited, and the Resources section's saves.

#include "actions/delete_instance_dialog.h"
#include "actions/vm_action_buttons.h"
#include "daemon_info.h"
#include "instance_screens_support.h"
#include "mounts/bridged_details.h"
#include "size_controls/cpus_slider.h"
#include "size_controls/mapping_slider.h"
#include "size_controls/size_scale.h"
#include "size_controls/size_sliders.h"
#include "views/memory_usage.h"
#include "vm_details/disable_section.h"
#include "vm_details/general_details.h"
#include "vm_details/resources_details.h"
#include "vm_details/vm_details_header.h"
#include "vm_details/vm_details_screen.h"
#include "vm_details/vm_stat.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace kestrovan::test {
namespace {

// Opens real instance pages on a daemon and works them with clicks and keys, then checks three
// sides: what the page shows, what requests the daemon received and what notifications came up.
// Opening a page is the first step of a page test, and the other helpers act on the page opened
// last. An accepted call does not change the shown state by itself, so tests poll before they
// expect a new one. Settings arrive asynchronously as well, so the editing tests wait for the
// values before they start typing. The page is dropped before the base fixture is torn down.
class InstancePage : public InstanceScreensTest {
protected:
    // Opening again replaces the page, so references and pointers into the former one are dead
    // from then on. The failed-exposure check is an EXPECT because a fatal assertion cannot be
    // used in a function that returns a value.
    VmDetailsScreen& open(const QString& name) {
        page = std::make_unique<VmDetailsScreen>(providers, name);
        page->resize(1340, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }
    // Can be called again while the details are open: the click then leaves them as they are, and
    // tests rely on that when they keep a section and fetch another one later.
    VmDetails& details() {
        click(page->header()->locationButton(VmDetailsLocation::Details));
        EXPECT_NE(page->details(), nullptr);
        return *page->details();
    }
    ResourcesDetails& resources() { return *details().resources(); }
    // Uses popup() because exec() would block the test in the menu's own loop. The menu must be on
    // screen before the entry's position is used for the click. A fatal assertion here leaves just
    // this helper, not the calling test.
    void triggerAction(VmAction action) {
        VmActionButtons* actions = page->header()->actions();
        QMenu* menu = actions->actionsMenu();
        menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction* entry = actions->entry(action);
        ASSERT_TRUE(entry->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        EXPECT_FALSE(menu->isVisible()) << "the menu closes first";
    }
    // Reduces the recorded set requests to key and value, in the order the daemon holds them,
    // which need not be the order they were sent in.
    std::vector<std::pair<std::string, std::string>> setRequests() const {
        std::vector<std::pair<std::string, std::string>> writes;
        for (const auto& request : daemon->requests("set"))
            writes.emplace_back(request.as<SetRequest>()->key(), request.as<SetRequest>()->val());
        return writes;
    }
    // Replaces the text through key events, so that the field reacts as it does to a user;
    // setText() would not emit textEdited. The focus stays in the field afterwards, which matters
    // where a value is rewritten on losing it.
    void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    void TearDown() override {
        page.reset();
        InstanceScreensTest::TearDown();
    }

    // Null until a test opens a page.
    std::unique_ptr<VmDetailsScreen> page;
};

TEST_F(InstancePage, DetailsHideTheShellsWithoutClosingThem) {
    open("alpha");
    // Kept so that the way back can be compared with it: the same pointer means that the shells
    // were hidden and not built again.
    QWidget* shells = page->shells();
    EXPECT_TRUE(shells->isVisible()) << "a page opens on its shells";
    EXPECT_EQ(page->details(), nullptr);
    details();
    EXPECT_FALSE(shells->isVisible());
    EXPECT_TRUE(page->header()->locationButton(VmDetailsLocation::Details)->isChecked());
    click(page->header()->locationButton(VmDetailsLocation::Shells));
    EXPECT_EQ(page->shells(), shells);
    EXPECT_TRUE(shells->isVisible());
    EXPECT_EQ(page->details(), nullptr) << "the details are built afresh each time";
}

TEST_F(InstancePage, TheGeneralSectionShowsStateImageAddressesAndCreationInUtc) {
    struct Case {
        QString name;
        std::map<QString, QString> figures;
    };
    // Only the figures listed are compared, so beta's image and uptime are left open.
    const Case cases[] = {
        {"alpha",
         {{"STATE", "running"},
          {"IMAGE", "Lumora 24.04.1 LTS"},
          {"PRIVATE IP", "10.22.0.2"},
          {"PUBLIC IP", "192.168.1.20"},
          {"CREATED", "2024-05-01 10:00:00"},
          {"UPTIME", "up 2 hours"}}},
        {"beta",
         {{"STATE", "stopped"},
          {"PRIVATE IP", "-"},
          {"PUBLIC IP", "-"},
          {"CREATED", "2023-11-30 23:59:59"}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name.toStdString());
        open(row.name);
        GeneralDetails* general = details().general();
        for (const auto& [label, text] : row.figures)
            EXPECT_EQ(general->figure(label), text) << label.toStdString();
        // The daemon's texts are shown as they are, never read as rich text.
        for (const QLabel* figure : general->findChildren<QLabel*>()) {
            // Text that can be selected marks the labels to check; the others are passed over.
            if (figure->textInteractionFlags() & Qt::TextSelectableByMouse) {
                EXPECT_EQ(figure->textFormat(), Qt::PlainText) << figure->text().toStdString();
            }
        }
    }
    // A placeholder made from a launch request carries no creation time, and zero seconds since
    // the epoch is shown as a date like any other.
    LaunchRequest request;
    request.set_instance_name("delta");
    EXPECT_EQ(createdText(launchPlaceholder(request)), "1970-01-01 00:00:00");
}

TEST_F(InstancePage, TheActionsMenuFollowsTheStateAndRunsOneCallWithItsNotification) {
    open("alpha");
    VmActionButtons* actions = page->header()->actions();
    EXPECT_EQ(actions->toolTip(), "Show actions");
    EXPECT_FALSE(actions->entry(VmAction::Start)->isEnabled());
    EXPECT_TRUE(actions->entry(VmAction::Stop)->isEnabled());
    triggerAction(VmAction::Stop);
    // Both conditions are needed: before the call has got under way there may be no operation
    // running and no notification either.
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    EXPECT_EQ(notificationTexts(), QStringList{"Stopping alpha -> Stopped alpha"});
    EXPECT_EQ(requestedNames("stop"), (std::vector<QStringList>{{"alpha"}}));
    // The daemon's answer does not switch the entries; they change when a poll brings the new
    // state.
    pollUntil("alpha", InstanceStatus_Status_STOPPED);
    EXPECT_TRUE(actions->entry(VmAction::Start)->isEnabled()) << "the entries follow the poll";
    EXPECT_FALSE(actions->entry(VmAction::Stop)->isEnabled());

    // The instance is stopped by now, so Start is enabled and the refusal comes from the daemon.
    // Its message ends up behind the failure prefix and a colon.
    daemon->failMethod("start", grpc::StatusCode::INTERNAL, "no driver", 1);
    triggerAction(VmAction::Start);
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && notifications->get().size() == 2; }));
    EXPECT_EQ(notificationTexts().last(), "Starting alpha -> Failed to start alpha: no driver");

    triggerAction(VmAction::Delete);
    // Delete opens a dialog first; the call follows the click on the dialog's action button.
    DeleteInstanceDialog* dialog = page->findChild<DeleteInstanceDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Delete instance");
    EXPECT_EQ(dialog->bodyText(), "You won't be able to recover this instance.");
    click(dialog->actionButton());
    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && notifications->get().size() == 3; }));
    EXPECT_EQ(notificationTexts().last(), "Deleting alpha -> Deleted alpha");
    EXPECT_EQ(requestedNames("delet"), (std::vector<QStringList>{{"alpha"}}));
}

TEST_F(InstancePage, AnActionHoldsOnlyItsInstancesMenuAndItUntilThePollShowsTheOutcome) {
    daemon->delayMethod("stop", 500ms, 1);
    open("alpha");
    VmActionButtons* actions = page->header()->actions();
    triggerAction(VmAction::Stop);
    // Waits until the daemon has the request, so that the entries are checked while the delayed
    // call is still unanswered.
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("stop").empty(); }));
    for (VmAction action : offeredActions())
        EXPECT_FALSE(actions->entry(action)->isEnabled())
            << actionTexts(action).label.toStdString();

    // Built from the same providers but without a page, so it sees the same running operations and
    // shows that the hold belongs to alpha alone.
    VmActionButtons other(providers, QStringLiteral("beta"));
    EXPECT_TRUE(other.entry(VmAction::Start)->isEnabled()) << "another instance's menu is free";
    EXPECT_TRUE(other.entry(VmAction::Delete)->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return operationsEnded() && !notifications->get().empty(); }));
    EXPECT_FALSE(actions->entry(VmAction::Stop)->isEnabled()) << "answered, but not yet polled";
    // A disabled QAction ignores even a direct trigger(), so no second stop may go out. The wait
    // below has a condition that never holds: it just gives a stray request time to arrive before
    // they are counted.
    actions->entry(VmAction::Stop)->trigger();
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(daemon->requests("stop").size(), 1u);
    pollUntil("alpha", InstanceStatus_Status_STOPPED);
    EXPECT_TRUE(actions->entry(VmAction::Start)->isEnabled());
    EXPECT_FALSE(actions->entry(VmAction::Stop)->isEnabled());
}

TEST_F(InstancePage, EditingResourcesLocksTheOtherSectionsUntilTheInstanceLeavesStopped) {
    open("beta");
    ResourcesDetails& section = resources();
    // Holding the provider lets the test read the active edit, and later set it, apart from what
    // the page shows.
    auto activeEdit = activeEditPageProvider(providers, "beta");
    // The section's parent is the wrapper that dims it, and that is where the usable state is
    // kept.
    auto* general = qobject_cast<DisableSection*>(details().general()->parentWidget());
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->usable());
    click(section.configureButton());
    EXPECT_TRUE(section.editing());
    EXPECT_EQ(activeEdit->get(), ActiveEditPage::Resources);
    EXPECT_FALSE(general->usable()) << "the General section is dimmed while editing";

    // Started from elsewhere: the controls give way and everything is usable again.
    auto start = grpcClientProvider(providers).start({"beta"});
    EXPECT_TRUE(await(std::move(start)).has_value());
    pollUntil("beta", InstanceStatus_Status_RUNNING);
    EXPECT_EQ(activeEdit->get(), ActiveEditPage::None);
    EXPECT_FALSE(section.editing());
    EXPECT_TRUE(general->usable());
    EXPECT_FALSE(section.configureButton()->isEnabled());
    EXPECT_EQ(section.configureButton()->toolTip(), "Stop instance to configure");

    // The mounts' edit does not depend on the state.
    activeEdit->set(ActiveEditPage::Mounts);
    auto stop = grpcClientProvider(providers).stop({"beta"});
    EXPECT_TRUE(await(std::move(stop)).has_value());
    pollUntil("beta", InstanceStatus_Status_STOPPED);
    EXPECT_EQ(activeEdit->get(), ActiveEditPage::Mounts);
}

TEST_F(InstancePage, ResourcesSaveOnlyWhatChangedAndReportARefusal) {
    open("beta");
    ResourcesDetails& section = resources();
    // U+2026 is the ellipsis that stands in a text while its value is still loading. Editing
    // before it is gone would start from values that have not arrived.
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    EXPECT_EQ(section.texts(), (QStringList{"CPUs 2", "Memory 2.0GiB", "Disk 5.0GiB"}));

    // Unchanged: nothing is written.
    click(section.configureButton());
    click(section.saveButton());
    EXPECT_FALSE(section.editing());
    // Gives a write that should not happen time to reach the daemon.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(setRequests().empty());

    // Memory changed to 3 GiB: only the memory is written, as a byte count and "B".
    click(section.configureButton());
    // 3 x 1024 x 1024 x 1024 = 3221225472, the number expected in the request.
    typeInto(section.ramControl()->numberField(), "3");
    click(section.saveButton());
    ASSERT_TRUE(waitUntil([&] { return !setRequests().empty(); }));
    EXPECT_EQ(
        setRequests(),
        (std::vector<std::pair<std::string, std::string>>{{"local.beta.memory", "3221225472B"}}));
    ASSERT_TRUE(waitUntil([&] { return section.texts().value(1) == "Memory 3.0GiB"; }));

    // Refused: an error notification, and the daemon's value comes back.
    daemon->failMethod("set", grpc::StatusCode::INVALID_ARGUMENT, "the instance is not stopped", 1);
    click(section.configureButton());
    typeInto(section.cpusControl()->numberField(), "4");
    click(section.saveButton());
    ASSERT_TRUE(waitUntil([&] { return !notifications->get().empty(); }));
    EXPECT_EQ(notificationTexts(), QStringList{"Failed to set CPUs : the instance is not stopped"});
    // The daemon's value returns after this delay on the test clock, so without the step the text
    // would not come back.
    clock.advance(kSettingRevertDelay);
    ASSERT_TRUE(waitUntil([&] { return section.texts().value(0) == "CPUs 2"; }));
}

TEST_F(InstancePage, ANewValueFromTheDaemonReplacesOnlyItsOwnControl) {
    open("beta");
    ResourcesDetails& section = resources();
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    click(section.configureButton());
    // Below the size it has: within the limits whether or not the host's are known yet.
    typeInto(section.ramControl()->numberField(), "1");
    // Leaving the field lets it put the typed value into its own form, so the text read below is
    // the one that has to survive.
    section.ramControl()->numberField()->clearFocus();
    RamSlider* ram = section.ramControl();
    DiskSlider* disk = section.diskControl();
    CpusSlider* cpus = section.cpusControl();
    const QString ramTyped = ram->numberField()->text();
    // 2 is the size that was loaded. If the field still showed it, the later check could not tell
    // kept input from a control built afresh.
    ASSERT_NE(ramTyped, "2");

    auto write = vmResourceProvider(providers, "beta", VmResource::Cpus)->write("3");
    // A new value builds a new control, so a changed pointer is the sign to wait for. The old
    // pointer is compared and never followed. The memory and disk pointers must stay equal for the
    // same reason.
    ASSERT_TRUE(waitUntil([&] { return section.cpusControl() != cpus; }));
    EXPECT_EQ(section.cpusControl()->numberField()->text(), "3");
    EXPECT_EQ(section.ramControl(), ram);
    EXPECT_EQ(section.ramControl()->numberField()->text(), ramTyped) << "what was typed stays";
    EXPECT_EQ(section.diskControl(), disk);
    // The write is kept and awaited at the end, so that its outcome is checked as well.
    ASSERT_TRUE(await(std::move(write)).has_value());
}

TEST_F(InstancePage, TheHeaderShowsMemoryAndDiskUseOverTheirTotals) {
    open("alpha");
    VmDetailsHeader* header = page->header();
    // 1.5 of 4 GiB is 0.375 and 3 of 10 GiB is 0.3. The memory text is waited for because the
    // figures come with the daemon's reply.
    ASSERT_TRUE(waitUntil([&] { return header->memoryUsage()->text() == "1.5GiB / 4.0GiB"; }))
        << header->memoryUsage()->text().toStdString();
    EXPECT_DOUBLE_EQ(header->memoryUsage()->ratio(), 0.375);
    EXPECT_EQ(header->diskUsage()->text(), "3.0GiB / 10.0GiB");
    EXPECT_DOUBLE_EQ(header->diskUsage()->ratio(), 0.3);

    open("beta");  // stopped: nothing in use
    poll();
    EXPECT_EQ(page->header()->memoryUsage()->text(), "-");
    EXPECT_EQ(page->header()->diskUsage()->text(), "-");
}

TEST_F(InstancePage, AClickOnADimmedSectionDoesNothing) {
    open("beta");
    ResourcesDetails& section = resources();
    click(section.configureButton());
    ASSERT_EQ(activeEditPageProvider(providers, "beta")->get(), ActiveEditPage::Resources);
    page->resize(1340, 1600);  // every section in sight
    QApplication::processEvents();
    BridgedDetails* bridged = details().bridged();
    ASSERT_TRUE(bridged->configureButton()->isVisible());
    // Without this check the click could land outside the window or beside the button, and the
    // test would pass without having tried anything.
    ASSERT_TRUE(page->rect().contains(bridged->configureButton()->mapTo(page.get(), QPoint(8, 8))));
    // Through the window, as a pointer does: what lies at that spot takes the click.
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {},
                      bridged->configureButton()->mapTo(page.get(), QPoint(8, 8)));
    EXPECT_FALSE(bridged->editing());
    EXPECT_EQ(activeEditPageProvider(providers, "beta")->get(), ActiveEditPage::Resources);
    EXPECT_TRUE(section.editing());
}

TEST_F(InstancePage, CancelDropsWhatWasTypedAndWritesNothing) {
    open("beta");
    ResourcesDetails& section = resources();
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    click(section.configureButton());
    typeInto(section.ramControl()->numberField(), "3");
    typeInto(section.cpusControl()->numberField(), "4");
    click(section.cancelButton());
    EXPECT_FALSE(section.editing());
    // Cancelling also gives up the active edit, which would otherwise keep the other sections
    // locked.
    EXPECT_EQ(activeEditPageProvider(providers, "beta")->get(), ActiveEditPage::None);
    EXPECT_EQ(section.texts(), (QStringList{"CPUs 2", "Memory 2.0GiB", "Disk 5.0GiB"}));
    click(section.configureButton());
    EXPECT_EQ(section.ramControl()->numberField()->text(), "2") << "the form starts afresh";
    EXPECT_EQ(section.cpusControl()->numberField()->text(), "2");
    // Saving straight away shows that the typed values are gone from the form itself and not just
    // from the fields: with nothing changed, nothing may be written.
    click(section.saveButton());
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(setRequests().empty());
}

// One edit on a freshly read page: the memory or disk size goes to the daemon as a byte
// count with "B", or, refused, comes back as the notification that names the size.
TEST_F(InstancePage, ASizeIsWrittenInBytesAndARefusalNamesTheSize) {
    struct Row {
        const char* what;
        bool disk;
        bool refused;
        const char* typed;
        std::pair<std::string, std::string> write;
        const char* failure;
    };
    // Fractions of a GiB come out as whole bytes: 1.5 x 1073741824 = 1610612736 and 6.5 x
    // 1073741824 = 6979321856.
    const Row rows[] = {
        {"memory written", false, false, "1", {"local.beta.memory", "1073741824B"}, ""},
        {"memory refused",
         false,
         true,
         "1.5",
         {"local.beta.memory", "1610612736B"},
         "Failed to set memory size: no room"},
        // The disk only grows (beta's is 5 GiB): the refusal first, so that it starts there.
        {"disk refused",
         true,
         true,
         "6.5",
         {"local.beta.disk", "6979321856B"},
         "Failed to set disk size: no room"},
        {"disk written", true, false, "7", {"local.beta.disk", "7516192768B"}, ""},
    };
    // Outside the loop on purpose: the networks are read once, for the first page, and the later
    // rows have to find that same line in the log.
    const LogWatch loading;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        open("beta");
        ResourcesDetails& section = resources();
        ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
        // The page has read all it asks for (the host networks, read once, come last).
        ASSERT_TRUE(
            waitUntil([&] { return loading.text().contains("NetworksRequest{} is done"); }));
        // Cleared after the page has loaded, so that what is counted below is this row's save and
        // nothing from an earlier row.
        daemon->clearRequests();
        if (row.refused)
            daemon->failMethod("set", grpc::StatusCode::RESOURCE_EXHAUSTED, "no room", 1);
        click(section.configureButton());
        typeInto(
            row.disk ? section.diskControl()->numberField() : section.ramControl()->numberField(),
            row.typed);
        click(section.saveButton());
        ASSERT_TRUE(waitUntil([&] { return !setRequests().empty(); }));
        EXPECT_EQ(setRequests(), (std::vector<std::pair<std::string, std::string>>{row.write}));
        if (row.refused) {
            ASSERT_TRUE(waitUntil([&] {
                return notificationTexts().contains(QString::fromUtf8(row.failure));
            })) << notificationTexts().join(" | ").toStdString();
        }
        // Lets a refused value return to the daemon's before the next row opens its page;
        // otherwise that row could start from the refused size.
        clock.advance(kSettingRevertDelay);
    }
}

TEST_F(InstancePage, TheSizeFieldShowsTheValueInItsOwnFormOnceItLosesTheFocus) {
    open("beta");
    ResourcesDetails& section = resources();
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    click(section.configureButton());
    struct Row {
        const char* typed;
        const char* shown;
    };
    for (const Row& row : {Row{"1.0", "1"}}) {
        QLineEdit* field = section.ramControl()->numberField();
        typeInto(field, row.typed);
        // Rewriting while the user types would turn 1.0 into 1 before another digit could follow,
        // so the text must stay as typed as long as the field has the focus.
        EXPECT_EQ(field->text(), row.typed) << "typing is left alone";
        typeInto(section.cpusControl()->numberField(), "2");  // the focus moves on
        EXPECT_EQ(field->text(), row.shown) << row.typed;
    }
}

TEST(InstanceStats, TheBoxesGrowWithTheApplicationsTextSize) {
    const QFont before = QApplication::font();
    struct Row {
        double points;  // 96 dots per inch: 3/4 of the pixel size
        QSize box;
    };
    // In pixels the sizes are 12, 21 and 28. The boxes grow by 1.5 and 2 for the last two, which
    // makes 14 pixels the base; 12 is below it and leaves the box at 100 x 50, so the boxes do not
    // shrink with smaller text.
    for (const Row& row : {Row{9, {100, 50}}, Row{15.75, {150, 75}}, Row{21, {200, 100}}}) {
        QFont font = before;
        font.setPointSizeF(row.points);
        QApplication::setFont(font);
        VmStat stat(QStringLiteral("STATE"), new QLabel(QStringLiteral("Running")), 100, 50);
        EXPECT_EQ(stat.size(), row.box) << row.points << " pt";
    }
    // The font belongs to the whole application, so tests that run later would inherit the last
    // size.
    QApplication::setFont(before);
}

// At a large text size the figures' rows step by their grown height: no row overlaps the
// one above it.
TEST_F(InstancePage, TheGeneralRowsMakeRoomForFiguresGrownWithTheTextSize) {
    const QFont before = QApplication::font();
    QFont font = before;
    font.setPointSizeF(21);  // twice the base size
    // Set before the page is opened, so that its boxes are built at the grown size.
    QApplication::setFont(font);
    open("alpha");
    GeneralDetails* general = details().general();
    // A narrow width with exactly the height the section asks for at that width, so a height
    // worked out from ungrown boxes would leave the last row sticking out.
    general->resize(450, general->heightForWidth(450));
    const QList<VmStat*> stats = general->findChildren<VmStat*>();
    // With fewer boxes the pairwise check below would prove little, and with none it would pass
    // empty.
    ASSERT_GT(stats.size(), 2);
    for (const VmStat* a : stats) {
        for (const VmStat* b : stats) {
            if (a == b) continue;
            EXPECT_FALSE(a->geometry().intersects(b->geometry()));
        }
        EXPECT_LE(a->geometry().bottom(), general->height());
    }
    QApplication::setFont(before);
}

TEST_F(InstancePage, ARunningInstanceCannotBeConfigured) {
    open("alpha");
    ResourcesDetails& section = resources();
    EXPECT_FALSE(section.configureButton()->isEnabled());
    EXPECT_EQ(section.configureButton()->toolTip(), "Stop instance to configure");
    // The button is disabled, so the click must not open the form.
    click(section.configureButton());
    EXPECT_FALSE(section.editing());
}

TEST_F(InstancePage, AnInstanceBeingLaunchedShowsTheStateLaunching) {
    LaunchRequest request;
    request.set_instance_name("fresh");
    request.set_num_cores(1);
    // The daemon has no instance of this name; the placeholder alone gives the page something to
    // show.
    addLaunchingVm(providers, request);
    open("fresh");
    EXPECT_EQ(details().general()->figure("STATE"), "launching");
    removeLaunchingVm(providers, "fresh");
    // Read without a poll or a wait in between, so the figure has to follow the placeholder's
    // removal at once.
    EXPECT_NE(details().general()->figure("STATE"), "launching") << "it follows the placeholder";
}

TEST_F(InstancePage, MoreCoresThanTheHostHasAreMarkedAsOverProvisioning) {
    // The host has one core; beta has two.
    nlohmann::json state = daemon->state();
    state["daemonInfo"]["cpus"] = 1;
    daemon->setState(state);
    open("beta");
    ResourcesDetails& section = resources();
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    click(section.configureButton());
    CpusSlider* cpus = section.cpusControl();
    ASSERT_NE(cpus, nullptr);
    // The warning compares the control with the host's core count, so the daemon's information has
    // to be there before the warning is judged.
    ASSERT_TRUE(
        waitUntil([&] { return daemonInfoReply(daemonInfoProvider(providers)).has_value(); }));
    EXPECT_FALSE(cpus->warning()->isHidden());
    // Compares the last three words, which leaves room for something in front of them in the same
    // label.
    EXPECT_EQ(cpus->warning()->text().section(u' ', -3), "Over-provisioning of cores");
    typeInto(cpus->numberField(), "1");
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also depend
    // on the widgets around it.
    EXPECT_TRUE(cpus->warning()->isHidden()) << "within the host's cores";
}

TEST_F(InstancePage, OneSaveWritesAllThreeResourcesInTheOrderCpusMemoryDisk) {
    open("beta");
    ResourcesDetails& section = resources();
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    // The host's sizes bound what can be typed.
    ASSERT_TRUE(
        waitUntil([&] { return daemonInfoReply(daemonInfoProvider(providers)).has_value(); }));
    click(section.configureButton());
    typeInto(section.cpusControl()->numberField(), "3");
    typeInto(section.ramControl()->numberField(), "3");
    typeInto(section.diskControl()->numberField(), "6");
    // Started after the typing, so that the lines it collects belong to the save.
    const LogWatch log;
    click(section.saveButton());
    // Waits for all three requests, since the log lines are complete once they have been sent.
    ASSERT_TRUE(waitUntil([&] { return setRequests().size() == 3; }));
    // The order they are sent in (the daemon may take them in any order).
    QStringList sent;
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("INFO Sent SetRequest"))) sent.append(line);
    // The typed 3 and 6 GiB appear as 3221225472 and 6442450944 bytes, while the core count goes
    // out as the plain number.
    EXPECT_EQ(sent, (QStringList{"INFO Sent SetRequest{key: local.beta.cpus, val: 3}",
                                 "INFO Sent SetRequest{key: local.beta.memory, val: 3221225472B}",
                                 "INFO Sent SetRequest{key: local.beta.disk, val: 6442450944B}"}));
}

TEST_F(InstancePage, TheDiskControlStartsAt1GiBWithoutADiskSizeAndAtTheFirstSizeForNone) {
    open("beta");
    ResourcesDetails& section = resources();
    ASSERT_TRUE(waitUntil([&] { return !section.texts().join("").contains(QChar(0x2026)); }));
    click(section.configureButton());
    // The test sets this provider itself, which puts the control in front of values the daemon
    // does not report for beta.
    auto disk = vmResourceProvider(providers, "beta", VmResource::Disk);
    struct Case {
        SettingValue value;
        qint64 minimum;
        int lowestPosition;
    };
    const Case cases[] = {
        {SettingValue::failed(QStringLiteral("no such key")), kGibi, 168},
        {SettingValue::of(QStringLiteral("0B")), 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.minimum);
        disk->set(row.value);
        // Fetched again for each row, because a new value can replace the control.
        DiskSlider* control = section.diskControl();
        ASSERT_NE(control, nullptr);
        // A disk size that could not be read gives a lower limit of 1 GiB, while a size of zero
        // bytes lowers it to 0. The slider counts in positions and not in bytes, so each limit is
        // checked in both forms.
        EXPECT_EQ(control->limits().min, row.minimum);
        EXPECT_EQ(control->slider()->minimum(), row.lowestPosition);
    }
}

}  // namespace
}  // namespace kestrovan::test
