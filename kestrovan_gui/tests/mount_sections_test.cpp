// The Mounts and Bridged network sections of the instance page against the stand-in
// daemon: the phases, mounts added and removed with their requests, notifications and
// refusals, the question before a removal, and the bridged states and their one write;
// the sections' saves, the resources' too, tapped twice with the page closed meanwhile.

#include "controls/confirmation_dialog.h"
#include "daemon_info.h"
#include "instance_screens_support.h"
#include "mounts/bridged_details.h"
#include "mounts/clipping_text_field.h"
#include "mounts/editable_mount_point.h"
#include "mounts/elided_label.h"
#include "mounts/mount_details.h"
#include "mounts/mount_points_view.h"
#include "mounts/spec_input.h"
#include "vm_details/disable_section.h"
#include "vm_details/general_details.h"
#include "vm_details/resources_details.h"
#include "vm_details/vm_details_header.h"
#include "vm_details/vm_details_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace kestrovan::test {
namespace {

// Opens the instance page over a daemon whose state each test class can adjust. The list of mounts
// changes only when the test calls poll(), so the time between a daemon's answer and the next poll
// can be checked on its own.
class MountSections : public InstanceScreensTest {
protected:
    void customise(fake::FakeKestrovandOptions& options) override {
        nlohmann::json state = instancesState();
        // Gives the first instance, alpha, one mount. beta has none, and the two stand for the
        // filled and the empty list throughout the tests.
        state["instances"][0]["mounts"] = nlohmann::json::parse(
            R"([{"source": "C:\\Users\\user\\work", "target": "/home/ubuntu/work",
                 "uidMappings": [[1000, 1000]], "gidMappings": [[1000, 1000]]}])");
        state["networks"] = nlohmann::json::parse(
            R"([{"name": "Ethernet", "type": "ethernet", "description": "Intel"},
                {"name": "Wi-Fi", "type": "wifi", "description": "Wireless"}])");
        state["settings"]["local.bridged-network"] = "Ethernet";
        // Called after the defaults are in place and before the state is turned into text, so a
        // derived class can overwrite the networks and the chosen one, and its changes still reach
        // the daemon.
        customiseState(state);
        options.stateJson = state.dump();
        options.transitionTime = 20ms;
    }
    virtual void customiseState(nlohmann::json&) {}

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        // HOME has to be set before the base class sets up and before a page opens, because a new
        // mount's host field starts with the home directory.
        qputenv("HOME", home.path().toUtf8());
        InstanceScreensTest::SetUp();
    }
    void TearDown() override {
        // The page uses the providers of the base class, so it has to go before the base class
        // tears them down.
        page.reset();
        qputenv("HOME", oldHome);
        InstanceScreensTest::TearDown();
    }

    // Replaces the page of an earlier call and switches to the details, where the sections are.
    // Pointers into the previous page are dead afterwards.
    VmDetails& open(const QString& name) {
        page = std::make_unique<VmDetailsScreen>(providers, name);
        page->resize(1340, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        click(page->header()->locationButton(VmDetailsLocation::Details));
        EXPECT_NE(page->details(), nullptr);
        return *page->details();
    }
    // Looks the section up again on each call. The sections are destroyed when the page switches
    // to the shells, so a reference kept across such a switch would dangle.
    MountDetails& mounts() { return *page->details()->mounts(); }
    BridgedDetails& bridged() { return *page->details()->bridged(); }
    ActiveEditPage activeEdit(const QString& name) {
        return activeEditPageProvider(providers, name)->get();
    }
    // Uses the full texts of the labels, so the result does not depend on how much of a path fits
    // the window.
    static QStringList rowTexts(const MountPointsView& view) {
        QStringList texts;
        for (const auto& row : view.rows())
            texts.append(row.source->fullText() + QStringLiteral(" -> ") + row.target->fullText());
        return texts;
    }
    void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void typeSource(const QString& text) {
        ClippingTextField* source = mounts().editor()->sourceField();
        // The host field shows its clipped view until it is clicked, and its edit field can be
        // typed into after that.
        click(source->clippedView());
        typeInto(source->editor()->field(), text);
    }
    // Null while no question is open. The search starts at the page and not at the section, since
    // the question can outlive the section that asked it.
    ConfirmationDialog* unmountDialog() {
        return page->findChild<ConfirmationDialog*>(QStringLiteral("unmount-dialog"));
    }
    // Waits for at least this many notifications and for their operations to have ended, so the
    // texts read afterwards hold the outcome and not just the progress part.
    bool waitForNotifications(int count) {
        return waitUntil([&] {
            return static_cast<int>(notifications->get().size()) >= count && operationsEnded();
        });
    }

    QTemporaryDir home;
    QByteArray oldHome;
    std::unique_ptr<VmDetailsScreen> page;
};

TEST_F(MountSections, PhasesFollowTheButtonsAndLockTheOtherSections) {
    struct Case {
        QString name;
        bool hasMounts;
    };
    for (const Case& each :
         {Case{QStringLiteral("beta"), false}, Case{QStringLiteral("alpha"), true}}) {
        SCOPED_TRACE(each.name.toStdString());
        open(each.name);
        EXPECT_EQ(mounts().phase(), MountDetailsPhase::Idle);
        EXPECT_EQ(mounts().list()->hasHeader(), each.hasMounts) << "no header row without mounts";
        // Stops the test before the indexed reads of the first row when alpha's mount is missing.
        ASSERT_FALSE(mounts().list()->rows().empty() && each.hasMounts);
        if (each.hasMounts) {
            // Outside the configure phase a row has no delete button at all, which is different
            // from a disabled one.
            EXPECT_EQ(mounts().list()->rows()[0].remove, nullptr);
        }
        EXPECT_EQ(mounts().headerButton()->text(),
                  each.hasMounts ? QStringLiteral("Configure") : QStringLiteral("Add mount"));
        click(mounts().headerButton());
        // With nothing to configure, the header button of an empty list leads straight to the
        // form. With mounts it leads to the configure phase first, and the form needs a second
        // click on the add button.
        const MountDetailsPhase expected =
            each.hasMounts ? MountDetailsPhase::Configure : MountDetailsPhase::Adding;
        EXPECT_EQ(mounts().phase(), expected);
        EXPECT_EQ(activeEdit(each.name), ActiveEditPage::Mounts);
        EXPECT_EQ(mounts().headerButton()->text(), QStringLiteral("Cancel"));
        // The guard that locks a section is its parent widget, so the test reaches it from the
        // section.
        auto* resourcesSection =
            qobject_cast<DisableSection*>(page->details()->resources()->parentWidget());
        ASSERT_NE(resourcesSection, nullptr);
        EXPECT_FALSE(resourcesSection->usable());
        if (each.hasMounts) {
            EXPECT_NE(mounts().list()->rows()[0].remove, nullptr)
                << "delete buttons while configuring";
            ASSERT_NE(mounts().addButton(), nullptr);
            click(mounts().addButton());
            EXPECT_EQ(mounts().phase(), MountDetailsPhase::Adding);
        }
        ASSERT_NE(mounts().editor(), nullptr);
        ASSERT_NE(mounts().saveButton(), nullptr);
        // The header button is Cancel in both phases. From Adding it goes back to Idle in one
        // step, also when the form was reached through Configure, and releases the other sections.
        click(mounts().headerButton());
        EXPECT_EQ(mounts().phase(), MountDetailsPhase::Idle);
        EXPECT_EQ(activeEdit(each.name), ActiveEditPage::None);
        EXPECT_TRUE(resourcesSection->usable());
        EXPECT_EQ(mounts().editor(), nullptr);
    }
}

TEST_F(MountSections, TheKeyboardStaysOutOfADimmedSection) {
    open(QStringLiteral("beta"));
    // A widget has the keyboard focus only in an active window, so without this the focus checks
    // below would fail for the wrong reason.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QPushButton* bridgedConfigure = bridged().configureButton();
    ASSERT_NE(bridgedConfigure, nullptr);
    bridgedConfigure->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bridgedConfigure->hasFocus()) << "usable while nothing is edited";
    // Starts an edit in another section while the focus is still on the bridged button, so that
    // the focus has to be moved out as its section is locked.
    click(page->details()->resources()->configureButton());
    ASSERT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::Resources);
    EXPECT_FALSE(bridged().isAncestorOf(QApplication::focusWidget()))
        << "the focus leaves a section as it dims";
    auto* bridgedSection = qobject_cast<DisableSection*>(bridged().parentWidget());
    ASSERT_NE(bridgedSection, nullptr);
    // Round the whole focus chain both ways: no stop inside the dimmed sections.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // Sixty steps in each direction are meant to go round the page's focus chain, checking
        // after each key that the focus is in neither locked section.
        for (int step = 0; step < 60; ++step) {
            QWidget* focused = QApplication::focusWidget();
            // When no widget has the focus the key goes to the page, so the walk can go on from
            // there.
            if (!focused) focused = page.get();
            QTest::keyClick(focused, key);
            EXPECT_FALSE(bridged().isAncestorOf(QApplication::focusWidget())) << step;
            EXPECT_FALSE(mounts().isAncestorOf(QApplication::focusWidget())) << step;
        }
    }
    // Setting the focus from code must fail as well, not just tabbing. The key press sent straight
    // to the button then checks that a locked section cannot start a second edit.
    bridgedConfigure->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(bridgedConfigure->hasFocus());
    QTest::keyClick(bridgedConfigure, Qt::Key_Space);
    EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::Resources)
        << "only one section edits at a time";
    EXPECT_FALSE(bridgedSection->usable());
    click(page->details()->resources()->cancelButton());
    ASSERT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::None);
    bridgedConfigure->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(bridgedConfigure->hasFocus()) << "usable again once the edit is over";
}

TEST_F(MountSections, AnEditLeftOpenForTheShellsIsOverWhenTheDetailsComeBack) {
    struct Case {
        const char* section;
        // A function and not a pointer, because the button exists only after the page for this
        // case has been opened.
        std::function<QAbstractButton*()> configure;
    };
    const Case cases[] = {
        {"resources", [&] { return page->details()->resources()->configureButton(); }},
        {"mounts", [&] { return mounts().headerButton(); }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.section);
        open(QStringLiteral("beta"));
        click(each.configure());
        ASSERT_NE(activeEdit(QStringLiteral("beta")), ActiveEditPage::None);
        // Going to the shells and back builds the details anew. The active edit is kept in a
        // provider outside the page, so it has to be reset, or the new sections would stay locked
        // by an edit that nobody can see.
        click(page->header()->locationButton(VmDetailsLocation::Shells));
        click(page->header()->locationButton(VmDetailsLocation::Details));
        ASSERT_NE(page->details(), nullptr);
        EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::None);
        EXPECT_FALSE(page->details()->resources()->editing());
        EXPECT_EQ(mounts().phase(), MountDetailsPhase::Idle);
        // Each section has its own guard, so all four are checked; one still locked would
        // otherwise go unnoticed.
        for (QWidget* section :
             {static_cast<QWidget*>(page->details()->general()),
              static_cast<QWidget*>(page->details()->resources()),
              static_cast<QWidget*>(&bridged()), static_cast<QWidget*>(&mounts())}) {
            auto* guard = qobject_cast<DisableSection*>(section->parentWidget());
            ASSERT_NE(guard, nullptr);
            EXPECT_TRUE(guard->usable()) << section->metaObject()->className();
        }
    }
}

TEST_F(MountSections, MountIsOneRequestWithItsNotificationAndShowsAfterThePoll) {
    open(QStringLiteral("beta"));
    click(mounts().headerButton());
    typeSource(QStringLiteral("C:\\data"));
    typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/data"));
    click(mounts().saveButton());
    // Checked directly after the click with no wait, so the form closes on the save itself and the
    // outcome is left to the notification.
    EXPECT_EQ(mounts().phase(), MountDetailsPhase::Idle) << "without waiting for the daemon";
    EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::None);
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral(
                  "Mounting C:\\data into beta:/data -> Mounted C:\\data into beta:/data")});
    const auto requests = daemon->requests("mount");
    ASSERT_EQ(requests.size(), 1u);
    const auto request = requests[0].as<MountRequest>();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->source_path(), "C:\\data");
    ASSERT_EQ(request->target_paths_size(), 1);
    // The editor leaves the instance name empty, and the section fills it in before the request is
    // sent.
    EXPECT_EQ(request->target_paths(0).instance_name(), "beta");
    EXPECT_EQ(request->target_paths(0).target_path(), "/data");
    ASSERT_EQ(request->mount_maps().uid_mappings_size(), 1);
    EXPECT_EQ(request->mount_maps().uid_mappings(0).instance_id(), 1000);
    EXPECT_TRUE(mounts().list()->rows().empty()) << "the list waits for the poll";
    // The answer of the daemon alone does not change the list. With the first row present the
    // header button turns from "Add mount" into "Configure".
    poll();
    EXPECT_EQ(rowTexts(*mounts().list()), QStringList{QStringLiteral("C:\\data -> /data")});
    EXPECT_EQ(mounts().headerButton()->text(), QStringLiteral("Configure"));
}

TEST_F(MountSections, RefusedMountsAndInvalidForms) {
    open(QStringLiteral("alpha"));
    click(mounts().headerButton());
    click(mounts().addButton());
    // The editor's rules: nothing reaches the daemon.
    typeSource(QStringLiteral("   "));
    // Both fields are wrong at once, a blank source and alpha's existing target, and both errors
    // must show together. Stopping at the first would hide the second from the user.
    typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/home/ubuntu/work"));
    click(mounts().saveButton());
    EXPECT_EQ(mounts().phase(), MountDetailsPhase::Adding);
    EXPECT_EQ(mounts().editor()->sourceField()->errorText(),
              QStringLiteral("Source cannot be empty"));
    EXPECT_EQ(mounts().editor()->targetField()->errorText(),
              QStringLiteral("This path is used by another mount"));
    EXPECT_TRUE(daemon->requests("mount").empty());
    // The daemon's refusal becomes the notification's failure text; the list stays.
    daemon->failMethod("mount", grpc::StatusCode::FAILED_PRECONDITION, "mount helper missing", 1);
    // The refused form is still open, so the same editor is corrected and saved again.
    typeSource(QStringLiteral("C:\\data"));
    typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/data"));
    click(mounts().saveButton());
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral("Mounting C:\\data into alpha:/data -> Failed to mount "
                                         "C:\\data into alpha:/data: mount helper missing")});
    poll();
    // The failed mount must leave no trace: after the poll the list shows just the mount that
    // alpha had before.
    EXPECT_EQ(rowTexts(*mounts().list()),
              QStringList{QStringLiteral("C:\\Users\\user\\work -> /home/ubuntu/work")});
}

TEST_F(MountSections, EditorStartsAtHomeUnlessHomeIsMounted) {
    open(QStringLiteral("beta"));
    click(mounts().headerButton());
    // The home directory is offered as the source because beta has not mounted it yet.
    EXPECT_EQ(mounts().editor()->sourceField()->text(), home.path());
    EXPECT_EQ(mounts().editor()->defaultTarget(),
              QStringLiteral("/home/ubuntu/") + QFileInfo(home.path()).fileName());
    // Saved with the guest field left blank, so the mount goes to /home/ubuntu followed by the
    // name of the home folder.
    click(mounts().saveButton());  // the home directory at its default target
    ASSERT_TRUE(waitForNotifications(1));
    poll();
    // Closes the page so that the new one reads its mounts from the polled state. As beta now has
    // a mount, the form is behind the configure phase and needs the second click below.
    page.reset();
    open(QStringLiteral("beta"));
    click(mounts().headerButton());
    click(mounts().addButton());
    EXPECT_EQ(mounts().editor()->sourceField()->text(), QString()) << "home is mounted already";
}

TEST_F(MountSections, UnmountAsksFirstAndIsOneRequest) {
    open(QStringLiteral("alpha"));
    click(mounts().headerButton());
    // Fetches the button from the list each time, as the rows may have been rebuilt since the last
    // click.
    const auto removeButton = [this] { return mounts().list()->rows().at(0).remove; };
    // Cancel and the close icon send nothing.
    for (const char* answer : {"confirmation-inaction", "confirmation-close"}) {
        click(removeButton());
        ConfirmationDialog* dialog = unmountDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Delete mount"));
        const auto* question = dialog->findChild<QLabel*>(QStringLiteral("unmount-question"));
        ASSERT_NE(question, nullptr);
        // The question is rich text. Converting it to plain text compares the words the user reads
        // without depending on the markup.
        EXPECT_EQ(QTextDocumentFragment::fromHtml(question->text()).toPlainText(),
                  QStringLiteral("Are you sure you want to remove the mount\n"
                                 "C:\\Users\\user\\work \u2B62 /home/ubuntu/work from alpha?"));
        EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("Delete"));
        click(dialog->findChild<QAbstractButton*>(QString::fromLatin1(answer)));
        // Waits until the dialog has been destroyed and not merely hidden, so the next round
        // cannot find the old one.
        ASSERT_TRUE(waitUntil([&] { return unmountDialog() == nullptr; }));
    }
    EXPECT_TRUE(daemon->requests("umount").empty());
    // Delete: one request, its notification; the phase stays.
    click(removeButton());
    click(unmountDialog()->actionButton());
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral("Unmounting '/home/ubuntu/work' from alpha -> Unmounted "
                                         "'/home/ubuntu/work' from alpha")});
    const auto requests = daemon->requests("umount");
    ASSERT_EQ(requests.size(), 1u);
    const auto request = requests[0].as<UmountRequest>();
    ASSERT_EQ(request->target_paths_size(), 1);
    EXPECT_EQ(request->target_paths(0).instance_name(), "alpha");
    EXPECT_EQ(request->target_paths(0).target_path(), "/home/ubuntu/work");
    // Removing a mount does not end the configure phase, so several can be removed in a row.
    EXPECT_EQ(mounts().phase(), MountDetailsPhase::Configure);
    poll();
    EXPECT_TRUE(mounts().list()->rows().empty());
}

// The daemon holds the unmount's answer: the row is not offered again, also once the
// daemon answered, until the poll shows the mount gone.
TEST_F(MountSections, AnUnmountOnItsWayIsNotOfferedAgain) {
    daemon->delayMethod("umount", 500ms, 1);
    open(QStringLiteral("alpha"));
    click(mounts().headerButton());
    click(mounts().list()->rows().at(0).remove);
    click(unmountDialog()->actionButton());
    // The request has arrived but its answer is held back, which is the moment the checks below
    // are about.
    ASSERT_TRUE(waitUntil([&] { return daemon->requests("umount").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return unmountDialog() == nullptr; }));
    EXPECT_FALSE(mounts().list()->rows().at(0).remove->isEnabled());
    // The button is disabled, so the click has to go nowhere. A second question here could lead to
    // a second request for the same mount.
    click(mounts().list()->rows().at(0).remove);
    EXPECT_EQ(unmountDialog(), nullptr) << "not asked again";
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_FALSE(mounts().list()->rows().at(0).remove->isEnabled()) << "answered, not polled";
    // The row leaves with the poll. Until then its button has to stay locked, because the list
    // still shows a mount the daemon has already removed.
    poll();
    EXPECT_TRUE(mounts().list()->rows().empty());
    EXPECT_EQ(daemon->requests("umount").size(), 1u);
}

// The daemon holds the mount's answer: an editor opened meanwhile refuses its target,
// which the list shows only after the next poll.
TEST_F(MountSections, AMountOnItsWayTakesItsTargetFromTheNextEditor) {
    daemon->delayMethod("mount", 500ms, 1);
    open(QStringLiteral("beta"));
    click(mounts().headerButton());
    typeSource(QStringLiteral("C:\\data"));
    typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/data"));
    click(mounts().saveButton());
    ASSERT_TRUE(waitUntil([&] { return daemon->requests("mount").size() == 1; }));
    ASSERT_EQ(mounts().phase(), MountDetailsPhase::Idle);
    click(mounts().headerButton());
    // beta's list is still empty, so the header button leads to the form again and not to the
    // configure phase.
    ASSERT_EQ(mounts().phase(), MountDetailsPhase::Adding) << "the list is still empty";
    typeSource(QStringLiteral("C:\\other"));
    typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/data"));
    // The list knows nothing of /data yet, so the refusal has to come from the mount that is still
    // on its way.
    click(mounts().saveButton());
    EXPECT_EQ(mounts().phase(), MountDetailsPhase::Adding);
    EXPECT_EQ(mounts().editor()->targetField()->errorText(),
              QStringLiteral("This path is used by another mount"));
    ASSERT_TRUE(waitForNotifications(1));
    // Tries the same target again once the daemon has answered. The target must stay taken until
    // the poll, or it would be free for the short time in which neither the pending mount nor the
    // list holds it.
    typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/data"));
    click(mounts().saveButton());
    EXPECT_EQ(mounts().editor()->targetField()->errorText(),
              QStringLiteral("This path is used by another mount"))
        << "answered, not yet polled";
    poll();
    EXPECT_EQ(rowTexts(*mounts().list()), QStringList{QStringLiteral("C:\\data -> /data")});
    // Two more saves were tried, and neither of them may have reached the daemon.
    EXPECT_EQ(daemon->requests("mount").size(), 1u);
}

// The tray's open item shows the shells while the question is open: the section that
// asked is gone, and the answer still unmounts.
TEST_F(MountSections, TheUnmountQuestionOutlivesItsSection) {
    open(QStringLiteral("alpha"));
    click(mounts().headerButton());
    click(mounts().list()->rows().at(0).remove);
    ConfirmationDialog* dialog = unmountDialog();
    ASSERT_NE(dialog, nullptr);
    // Turns null when the section is destroyed, which lets the test show that the section went
    // before the answer was given.
    const QPointer<MountDetails> section(&mounts());
    vmScreenLocationProvider(providers, QStringLiteral("alpha"))->set(VmDetailsLocation::Shells);
    ASSERT_TRUE(section.isNull());
    // The same dialog is still open, so it was neither closed with the section nor opened a second
    // time.
    ASSERT_EQ(unmountDialog(), dialog);
    // The answer has to work without the section: the instance and the path must come from what
    // the question kept, and the notification still appears.
    click(dialog->actionButton());
    ASSERT_TRUE(waitUntil([&] { return unmountDialog() == nullptr; }));
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(daemon->requests("umount").size(), 1u);
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral("Unmounting '/home/ubuntu/work' from alpha -> Unmounted "
                                         "'/home/ubuntu/work' from alpha")});
}

TEST_F(MountSections, RefusedUnmountKeepsTheList) {
    daemon->failMethod("umount", grpc::StatusCode::NOT_FOUND, "not mounted", 1);
    open(QStringLiteral("alpha"));
    click(mounts().headerButton());
    click(mounts().list()->rows().at(0).remove);
    click(unmountDialog()->actionButton());
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(notificationTexts(),
              QStringList{QStringLiteral("Unmounting '/home/ubuntu/work' from alpha -> Failed to "
                                         "unmount '/home/ubuntu/work' from alpha: not mounted")});
    poll();
    // After the refusal the daemon still reports the mount, so its row must be there after the
    // poll and not be dropped as if the request had worked.
    EXPECT_EQ(mounts().list()->rows().size(), 1u);
}

// Each waiting save of the details sections, tapped twice while the daemon holds its
// reply, then the page closed: one request, nothing runs on, nothing stays open. Each
// save ends its edit at once and hands its call to the notifications, so the second tap
// meets no control (the mount's form and the question are gone, the edits closed).
TEST_F(MountSections, EachSaveTappedTwiceWithThePageClosedRunsOnceAndShowsNothing) {
    // One kind of save: the daemon method it calls, the instance it runs on, the steps that lead
    // to it, and how to find its control. The last two are functions because the page is opened
    // anew for each row.
    struct Row {
        const char* what;
        std::string method;
        const char* instance;
        // Brings the section to its save.
        std::function<void()> prepare;
        // The save's control while the page shows it.
        std::function<QAbstractButton*()> control;
    };
    // Gives the button back only while a user could press it. A null result makes the second tap
    // do nothing, as for a user who finds the control gone.
    const auto shown = [](QAbstractButton* button) {
        return button && button->isVisible() && button->isEnabled() ? button : nullptr;
    };
    const std::vector<Row> rows{
        {"mounts: Save of a new mount", "mount", "beta",
         [this] {
             click(mounts().headerButton());
             typeSource(QStringLiteral("C:\\data"));
             typeInto(mounts().editor()->targetField()->field(), QStringLiteral("/data"));
         },
         [&, this] { return shown(mounts().saveButton()); }},
        {"mounts: the removal question's Delete", "umount", "alpha",
         [this] {
             click(mounts().headerButton());
             click(mounts().list()->rows().at(0).remove);
             ASSERT_NE(unmountDialog(), nullptr);
         },
         [&, this] { return unmountDialog() ? shown(unmountDialog()->actionButton()) : nullptr; }},
        {"bridged: Save of a ticked box", "set", "beta",
         [this] {
             click(bridged().configureButton());
             // The box is disabled until the host's networks and the chosen one are known. A click
             // before that would not tick it, and the save would then write nothing.
             ASSERT_TRUE(waitUntil([&] { return bridged().checkBox()->isEnabled(); }));
             bridged().checkBox()->click();
         },
         [&, this] { return shown(bridged().saveButton()); }},
        {"resources: Save of a new memory size", "set", "beta",
         [this] {
             ResourcesDetails& section = *page->details()->resources();
             // The sizes take the host's facts first.
             ASSERT_TRUE(waitUntil([&] {
                 // The section is ready when the daemon's facts have arrived and its three texts
                 // no longer contain the ellipsis that stands for a value not yet known.
                 return daemonInfoProvider(providers).get().has_value() &&
                        section.texts().size() == 3 &&
                        !section.texts().join("").contains(QChar(0x2026));
             }));
             click(section.configureButton());
             typeInto(section.ramControl()->numberField(), QStringLiteral("3"));
         },
         [&, this] { return shown(page->details()->resources()->saveButton()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        open(QString::fromLatin1(row.instance));
        row.prepare();
        // Comes after the preparation, so the count below covers the save alone. It also matters
        // between rows, as two of them use the same method.
        daemon->clearRequests();
        daemon->delayMethod(row.method, 500ms, 1);
        const auto tap = [&] {
            if (QAbstractButton* control = row.control()) click(control);
        };
        tap();
        // The second tap has to meet a call that is under way, so the test first waits for the
        // request to reach the daemon.
        ASSERT_TRUE(waitUntil([&] { return !daemon->requests(row.method).empty(); }));
        tap();  // while the first call waits
        // Closes the page while the daemon still holds its answer, so the reply arrives when the
        // section that sent the request no longer exists.
        page.reset();
        // The condition is never true, so this runs the event loop for the whole 800 ms. That is
        // longer than the 500 ms the daemon holds its answer, which leaves time for a late second
        // request to show.
        waitUntil([] { return false; }, 800);
        EXPECT_EQ(daemon->requests(row.method).size(), 1u) << "one call";
        EXPECT_TRUE(waitUntil([&] { return operationsEnded(); })) << "nothing runs on";
        // With the page gone a leftover dialog would be a window of its own, so the application's
        // top-level windows are searched.
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible()) << "nothing stays";
        // Brings the lists up to date with this row's change before the next row opens its page.
        poll();
    }
}

// The bridged section's states; `bridged` is per instance, the networks and the
// chosen one are the host's.
class BridgedSection : public MountSections {
protected:
    void customiseState(nlohmann::json& state) override {
        state["instances"][2]["bridged"] = true;  // gamma
        state["instances"][2]["status"] = "STOPPED";
    }
    bool waitForForm() {
        return waitUntil([&] { return bridged().subtitle()->text() != QString(); });
    }
};

TEST_F(BridgedSection, StatusAndConfigureFollowTheInstance) {
    struct Case {
        QString name;
        QString status;
        bool configureShown;
        bool configureEnabled;
        QString tooltip;
    };
    // alpha can be configured only once it is stopped, so its button is visible but disabled and
    // the tooltip says why. beta can be configured now. gamma is connected already and shows no
    // button, because a connection cannot be undone from here.
    const Case cases[] = {
        {QStringLiteral("alpha"), QStringLiteral("Status: not connected"), true, false,
         QStringLiteral("Stop instance to configure")},
        {QStringLiteral("beta"), QStringLiteral("Status: not connected"), true, true, QString()},
        {QStringLiteral("gamma"), QStringLiteral("Status: connected"), false, true, QString()},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name.toStdString());
        open(each.name);
        // The status comes from the daemon and may arrive after the page is shown, so the checks
        // on the button wait for it.
        ASSERT_TRUE(waitUntil([&] { return bridged().statusLine()->text() == each.status; }));
        EXPECT_EQ(bridged().configureButton()->isVisible(), each.configureShown);
        EXPECT_EQ(bridged().configureButton()->isEnabled(), each.configureEnabled);
        EXPECT_EQ(bridged().configureButton()->toolTip(), each.tooltip);
    }
}

TEST_F(BridgedSection, SavingATickedBoxConnectsOnce) {
    open(QStringLiteral("beta"));
    click(bridged().configureButton());
    EXPECT_TRUE(bridged().editing());
    EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::Bridge);
    ASSERT_TRUE(waitUntil([&] { return bridged().checkBox()->isEnabled(); }));
    EXPECT_EQ(bridged().subtitle()->text(),
              QStringLiteral("Once connection is established, you won't be able to unset it."));
    EXPECT_FALSE(bridged().checkBox()->isChecked());
    // An unticked box writes nothing.
    click(bridged().saveButton());
    EXPECT_FALSE(bridged().editing());
    EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::None);
    click(bridged().configureButton());
    bridged().checkBox()->click();
    click(bridged().saveButton());
    EXPECT_FALSE(bridged().editing());
    EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::None)
        << "the other sections are usable again";
    // The status changes after the save without a poll by the test.
    ASSERT_TRUE(waitUntil(
        [&] { return bridged().statusLine()->text() == QStringLiteral("Status: connected"); }));
    EXPECT_FALSE(bridged().configureButton()->isVisible()) << "never disconnected from here";
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("set").empty(); }));
    // Collects each write since the daemon started, so a write from the unticked save would appear
    // here too.
    std::vector<std::string> writes;
    for (const auto& request : daemon->requests("set"))
        writes.push_back(request.as<SetRequest>()->key() + "=" + request.as<SetRequest>()->val());
    EXPECT_EQ(writes, std::vector<std::string>{"local.beta.bridged=true"});
}

TEST_F(BridgedSection, CancelLeavesWithoutWritingAndARefusalIsNotified) {
    open(QStringLiteral("beta"));
    click(bridged().configureButton());
    ASSERT_TRUE(waitUntil([&] { return bridged().checkBox()->isEnabled(); }));
    bridged().checkBox()->click();
    click(bridged().cancelButton());
    EXPECT_FALSE(bridged().editing());
    // Enters the edit again straight away. The tick of the cancelled edit must be gone, or the
    // next save would connect an instance that the user had decided to leave alone.
    click(bridged().configureButton());
    EXPECT_FALSE(bridged().checkBox()->isChecked()) << "cancel resets the form";
    daemon->failMethod("set", grpc::StatusCode::FAILED_PRECONDITION, "the driver cannot bridge", 1);
    bridged().checkBox()->click();
    click(bridged().saveButton());
    ASSERT_TRUE(waitForNotifications(1));
    EXPECT_EQ(
        notificationTexts(),
        QStringList{QStringLiteral("Failed to set bridged network: the driver cannot bridge")});
    // Moves the test's clock forward instead of waiting. After the refusal the status has to
    // return to the daemon's value, since the connection was not made.
    clock.advance(kSettingRevertDelay);  // the store reads the daemon's value again
    ASSERT_TRUE(waitUntil(
        [&] { return bridged().statusLine()->text() == QStringLiteral("Status: not connected"); }));
}

TEST_F(BridgedSection, StartingTheInstanceEndsTheEdit) {
    open(QStringLiteral("beta"));
    click(bridged().configureButton());
    ASSERT_TRUE(bridged().editing());
    ASSERT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::Bridge);
    // Starts the instance through the client and not through the page, as another program could,
    // so the section learns of it from the poll alone.
    auto start = grpcClientProvider(providers).start({QStringLiteral("beta")});
    ASSERT_TRUE(await(std::move(start)));
    pollUntil(QStringLiteral("beta"), InstanceStatus_Status_RUNNING);
    // A running instance cannot be configured, so the edit has to end by itself. The active edit
    // must be released with it, or the other sections would stay locked.
    EXPECT_FALSE(bridged().editing());
    EXPECT_EQ(activeEdit(QStringLiteral("beta")), ActiveEditPage::None);
}

// The box's subtitle and whether it can be ticked, by the host's networks and the chosen one.
TEST_F(BridgedSection, AnEditEndedByTheInstanceStartingLeavesNoTickForTheNextEntry) {
    open(QStringLiteral("beta"));
    click(bridged().configureButton());
    ASSERT_TRUE(waitUntil([&] { return bridged().checkBox()->isEnabled(); }));
    bridged().checkBox()->click();
    ASSERT_TRUE(bridged().checkBox()->isChecked());
    auto start = grpcClientProvider(providers).start({QStringLiteral("beta")});
    ASSERT_TRUE(await(std::move(start)));
    // The start ends the edit without Cancel or Save, so the form has to be reset on this way out
    // too.
    pollUntil(QStringLiteral("beta"), InstanceStatus_Status_RUNNING);
    ASSERT_FALSE(bridged().editing());
    // Stops the instance again because the configure button is disabled while it runs.
    auto stop = grpcClientProvider(providers).stop({QStringLiteral("beta")});
    ASSERT_TRUE(await(std::move(stop)));
    pollUntil(QStringLiteral("beta"), InstanceStatus_Status_STOPPED);
    click(bridged().configureButton());
    ASSERT_TRUE(bridged().editing());
    EXPECT_FALSE(bridged().checkBox()->isChecked()) << "one save would connect for good";
    // With the box unticked this save must send nothing. A tick left over from the first edit
    // would show up here as a write.
    click(bridged().saveButton());
    poll();
    EXPECT_TRUE(daemon->requests("set").empty());
}

// One combination of host state and the form it leads to. With noNetworks set the daemon reports
// an empty list; an empty chosen means that no network has been picked.
struct BridgedChoice {
    bool noNetworks;
    std::string chosen;
    QString subtitle;
    bool enabled;
};

class BridgedChoices : public MountSections, public ::testing::WithParamInterface<BridgedChoice> {
protected:
    // Overwrites the "Ethernet" that the base class has chosen, and empties the network list where
    // the row asks for it. The base list keeps both networks otherwise.
    void customiseState(nlohmann::json& state) override {
        if (GetParam().noNetworks) state["networks"] = nlohmann::json::array();
        state["settings"]["local.bridged-network"] = GetParam().chosen;
    }
};

TEST_P(BridgedChoices, SubtitleAndBox) {
    open(QStringLiteral("beta"));
    click(bridged().configureButton());
    // The text depends on answers from the daemon, so the test waits for it and prints the text it
    // found if it does not come. The box is checked after that, when the form has settled.
    ASSERT_TRUE(waitUntil([&] { return bridged().subtitle()->text() == GetParam().subtitle; }))
        << bridged().subtitle()->text().toStdString();
    EXPECT_EQ(bridged().checkBox()->isEnabled(), GetParam().enabled);
}

// The first two rows differ only in whether networks exist: having none is reported before the
// missing choice. In the third, "Wi-Fi" is in the host's list, so the box can be ticked and the
// warning about the lasting connection shows.
INSTANTIATE_TEST_SUITE_P(
    HostNetworks, BridgedChoices,
    ::testing::Values(
        BridgedChoice{true, "", QStringLiteral("No networks found."), false},
        BridgedChoice{false, "", QStringLiteral("No valid bridged network is set."), false},
        BridgedChoice{
            false, "Wi-Fi",
            QStringLiteral("Once connection is established, you won't be able to unset it."),
            true}));

}  // namespace
}  // namespace kestrovan::test
