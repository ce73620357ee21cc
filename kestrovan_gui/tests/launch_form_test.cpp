// The launch form against the stand-in daemon: it opens for the card's image with the
// defaults, shows the name rules while typing and then launches nothing, launches with
// every field it shows (the recorded request checked field by field), takes the
// generated name when the name is left empty, and collects mounts: an unsaved but
// valid editor joins the launch, an invalid one stops it, a removed mount keeps the
// others in order, and the second mount starts without the home directory.

#include "launch/launch_form.h"
#include "controls/confirmation_dialog.h"
#include "controls/switch_button.h"
#include "daemon_info.h"
#include "launch_screens_support.h"
#include "mounts/clipping_text_field.h"
#include "mounts/editable_mount_point.h"
#include "mounts/elided_label.h"
#include "mounts/mount_points_view.h"
#include "mounts/spec_input.h"
#include "size_controls/cpus_slider.h"
#include "size_controls/size_sliders.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>

namespace kestrovan::test {
namespace {

class LaunchFormTest : public LaunchScreensTest {
protected:
    // Builds a new catalogue page on each call, replacing the one held in screen, so a form from
    // an earlier call must not be used afterwards. The release has to be that of a card in the
    // catalogue, because the card found is used at once.
    LaunchForm& openForm(const std::string& release = "24.04 LTS") {
        openCatalogue();
        click(card(release)->settingsButton());
        EXPECT_NE(screen->launchForm(), nullptr);
        // The controls take the host's facts first.
        EXPECT_TRUE(waitUntil([this] { return daemonInfoProvider(providers).get().has_value(); }));
        // Lets whatever the arrival of the host's facts has queued run before a test reads the
        // controls.
        QCoreApplication::processEvents();
        return *screen->launchForm();
    }

    // Goes through key events, so the field reacts as it does to a user. The old text is selected
    // and deleted first, because typed keys are inserted at the cursor and would otherwise extend
    // it.
    static void retype(QLineEdit* field, const QString& text) {
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
    }

    // Keeps the order in which the daemon recorded the requests, which the tests rely on when they
    // check them by index.
    std::vector<MountRequest> mountRequests() const {
        std::vector<MountRequest> result;
        for (const auto& recorded : daemon->requests("mount"))
            result.push_back(*recorded.as<MountRequest>());
        return result;
    }
};

// Writes each pending mount as "source -> target" in the form's order, so one comparison checks
// content and order together. Only the first target is read, so each pending mount must have one.
QStringList paths(const LaunchForm& form) {
    QStringList result;
    for (const MountRequest& mount : form.pendingMounts())
        result.append(QString::fromStdString(mount.source_path()) + " -> " +
                      QString::fromStdString(mount.target_paths(0).target_path()));
    return result;
}

TEST_F(LaunchFormTest, OpensForTheCardsImageWithTheDefaults) {
    LaunchForm& form = openForm("Core 24");
    EXPECT_EQ(launchingImageProvider(providers).get().release(), "Core 24");
    EXPECT_EQ(form.imageNameText(), "Lumora Core 24") << "a core image's name has no codename";
    EXPECT_EQ(form.nameInput()->text(), "");
    // The generated name is only the placeholder here; the text itself stays empty until something
    // is typed.
    EXPECT_EQ(form.nameInput()->field()->placeholderText(), "steady-otter");
    EXPECT_EQ(form.cpus()->value(), 1);
    // Sizes are held in bytes: 1073741824 is 1024 * 1024 * 1024, or 1 GiB, and the minimum below
    // is half of that.
    EXPECT_EQ(form.memory()->value(), 1073741824);
    EXPECT_EQ(form.memory()->limits().min, 536870912);
    // 5 * 1073741824 bytes, so 5 GiB, with a minimum of 1 GiB.
    EXPECT_EQ(form.disk()->value(), 5368709120);
    EXPECT_EQ(form.disk()->limits().min, 1073741824);
    EXPECT_FALSE(form.bridgedSwitch()->isChecked());
    EXPECT_TRUE(form.bridgedSwitch()->isEnabled());
    EXPECT_NE(form.addMountButton(), nullptr);
    EXPECT_EQ(form.mountEditor(), nullptr);
    EXPECT_FALSE(form.mountsView()->hasHeader());
    EXPECT_TRUE(waitUntil([&] { return form.nameInput()->field()->hasFocus(); }))
        << "the name field has the keyboard focus";
}

TEST_F(LaunchFormTest, WithoutAGeneratedNameAnEmptyNameLaunchesNothing) {
    // Replaces the whole configuration written in SetUp, before the form is opened. The only name
    // left on offer is "alpha", which an instance already has, so no name can be generated. The
    // mount root and the ids go with the old contents, which doesn't matter here as no mount is
    // made.
    QFile config(QString::fromUtf8(qgetenv("FAKE_TARNEL_FFI_CONFIG")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"petnames": ["alpha"]})");
    config.close();
    LaunchForm& form = openForm();
    EXPECT_EQ(form.nameInput()->field()->placeholderText(), "");
    click(form.launchButton());
    EXPECT_EQ(screen->launchForm(), &form);
    EXPECT_TRUE(daemon->requests("launch").empty());
    // The failure is reported as a notification. The count is asserted first because the text is
    // then read by index.
    ASSERT_EQ(notifications->get().size(), 1u);
    EXPECT_TRUE(notificationTexts()[0].startsWith("Failed to generate an instance name: "))
        << notificationTexts()[0].toStdString();
}

TEST_F(LaunchFormTest, TheNameRulesShowWhileTypingAndKeepLaunchFromDoingAnything) {
    LaunchForm& form = openForm();
    struct Case {
        const char* typed;
        const char* error;
    };
    // Each text breaks one rule. "alpha" belongs to an existing instance, while "gone" is the one
    // that catalogueState() adds with the status DELETED, hence the different message.
    for (const Case each :
         {Case{"a", "Name must be at least 2 characters"},
          Case{"my_vm", "Name must contain only letters, numbers and dashes"},
          Case{"2vm", "Name must start with a letter"},
          Case{"vm-", "Name must end in digit or letter"}, Case{"alpha", "Name is already in use"},
          Case{"gone", "Name is already in use by a deleted instance"}}) {
        retype(form.nameInput()->field(), QString::fromUtf8(each.typed));
        EXPECT_EQ(form.nameInput()->errorText(), QString::fromUtf8(each.error)) << each.typed;
        click(form.launchButton());
        EXPECT_EQ(screen->launchForm(), &form) << each.typed;
    }
    // One check after the loop is enough, as the daemon keeps its records across all the clicks
    // above.
    EXPECT_TRUE(daemon->requests("launch").empty());
    // A letter first, a digit last and the dash in between satisfy every rule above, and the error
    // then is absent rather than an empty text.
    retype(form.nameInput()->field(), "dev-2");
    EXPECT_EQ(form.nameInput()->errorText(), std::nullopt);
}

TEST_F(LaunchFormTest, LaunchSendsEveryFieldOfTheForm) {
    LaunchForm& form = openForm("28");
    retype(form.nameInput()->field(), "cloud-box");
    // Numbers are typed in the units on show, and memory and disk are sent in bytes: 2 becomes 2 *
    // 1073741824 = 2147483648, and 12 becomes 12884901888.
    retype(form.cpus()->numberField(), "3");
    retype(form.memory()->numberField(), "2");
    retype(form.disk()->numberField(), "12");
    click(form.bridgedSwitch());
    ASSERT_TRUE(form.bridgedSwitch()->isChecked());
    click(form.launchButton());

    EXPECT_EQ(screen->launchForm(), nullptr) << "the panel closes";
    // The sidebar moves to the new instance's page, whose key is "vm-" followed by the name.
    EXPECT_EQ(sidebar.key(), "vm-cloud-box");
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    const LaunchRequest request = launchRequest();
    EXPECT_EQ(request.instance_name(), "cloud-box");
    // The card was found by its release "28", but the request carries the image's own name and its
    // remote.
    EXPECT_EQ(request.image(), "nextcloud");
    EXPECT_EQ(request.remote_name(), "appliance");
    EXPECT_EQ(request.num_cores(), 3);
    EXPECT_EQ(request.mem_size(), "2147483648B");
    EXPECT_EQ(request.disk_space(), "12884901888B");
    ASSERT_EQ(request.network_options_size(), 1);
    EXPECT_EQ(request.network_options(0).id(), "bridged");
    EXPECT_EQ(request.network_options(0).mode(), LaunchRequest_NetworkOptions::AUTO);
    EXPECT_EQ(request.network_options(0).mac_address(), "");
    // Fields at their default value are left out of the JSON, so the AUTO mode and the empty MAC
    // address appear only in the checks above. Comparing the whole text also shows that no further
    // field was set.
    EXPECT_EQ(daemon->requests("launch")[0].json,
              R"({"instanceName":"cloud-box","image":"nextcloud","numCores":3,)"
              R"("memSize":"2147483648B","diskSpace":"12884901888B","remoteName":"appliance",)"
              R"("networkOptions":[{"id":"bridged"}]})");
    EXPECT_EQ(launches()[0]->phase(), LaunchOperation::Phase::Succeeded);
}

TEST_F(LaunchFormTest, AnEmptyNameLaunchesUnderTheGeneratedName) {
    LaunchForm& form = openForm("22.04 LTS");
    click(form.launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    const LaunchRequest request = launchRequest();
    EXPECT_EQ(request.instance_name(), "steady-otter");
    EXPECT_EQ(request.image(), "22.04");
    EXPECT_EQ(request.num_cores(), 1);
    EXPECT_EQ(request.mem_size(), "1073741824B");
    EXPECT_EQ(request.disk_space(), "5368709120B");
    // With the switch off there is no network entry at all, not an entry with empty fields.
    EXPECT_EQ(request.network_options_size(), 0);
}

TEST_F(LaunchFormTest, CloseCancelAndEscapeCloseThePanelWithoutLaunching) {
    LaunchForm& form = openForm();
    click(form.closeButton());
    EXPECT_EQ(screen->launchForm(), nullptr);
    // Opened again on the same page instead of through openForm(), which would build a new page
    // and so could not show whether anything was left over from the first opening.
    click(card("22.04 LTS")->settingsButton());
    ASSERT_NE(screen->launchForm(), nullptr);
    EXPECT_EQ(screen->launchForm()->nameInput()->text(), "") << "each opening starts afresh";
    click(screen->launchForm()->cancelButton());
    EXPECT_EQ(screen->launchForm(), nullptr);
    click(card("22.04 LTS")->settingsButton());
    ASSERT_NE(screen->launchForm(), nullptr);
    // Nothing has been changed in this form, so Escape closes it without the question that a
    // changed form asks.
    QTest::keyClick(screen->launchForm()->nameInput()->field(), Qt::Key_Escape);
    EXPECT_EQ(screen->launchForm(), nullptr) << "Escape closes it too";
    EXPECT_TRUE(daemon->requests("launch").empty());
}

TEST_F(LaunchFormTest, EscapeClosesTheOpenMountEditorFirstAndKeepsTheFormsContents) {
    LaunchForm& form = openForm();
    retype(form.nameInput()->field(), "dev");
    click(form.addMountButton());
    ASSERT_NE(form.mountEditor(), nullptr);
    // The key has to come from inside the editor, so that the editor is the first to deal with it.
    form.mountEditor()->targetField()->field()->setFocus();
    QTest::keyClick(form.mountEditor()->targetField()->field(), Qt::Key_Escape);
    ASSERT_EQ(screen->launchForm(), &form) << "the editor goes, not the form";
    EXPECT_EQ(form.mountEditor(), nullptr);
    EXPECT_NE(form.addMountButton(), nullptr);
    // An untouched editor is valid and could have been saved, so an empty list shows that Escape
    // dropped it.
    EXPECT_TRUE(form.pendingMounts().empty()) << "its contents dropped, as its Cancel does";
    EXPECT_EQ(form.nameInput()->text(), "dev");
}

// Each change of the form, then Escape from wherever the focus is: the form asks first;
// "Keep editing" keeps it as it was, "Discard" closes it without launching.
TEST_F(LaunchFormTest, EscapeAsksBeforeAChangedFormIsThrownAway) {
    struct Case {
        const char* what;
        std::function<void(LaunchForm&)> change;
    };
    const Case cases[] = {
        {"a name typed", [](LaunchForm& form) { retype(form.nameInput()->field(), "dev"); }},
        {"more CPUs", [](LaunchForm& form) { form.cpus()->slider()->setValue(2); }},
        {"the bridged network", [](LaunchForm& form) { click(form.bridgedSwitch()); }},
        {"a mount added",
         [](LaunchForm& form) {
             // Saved with its defaults, the mount is pending and the editor is closed, so the next
             // Escape reaches the form itself.
             click(form.addMountButton());
             click(form.saveMountButton());
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        LaunchForm& form = openForm();
        row.change(form);
        QWidget* focused = form.nameInput()->field();
        focused->setFocus();
        // Three rounds on the same form: "Keep editing", then the dialog's close button, then the
        // null entry that stands for "Discard". Discard has to come last because it ends the form.
        // The first two rounds also show that the question comes back after being declined.
        for (const char* answer : std::initializer_list<const char*>{
                 "confirmation-inaction", "confirmation-close", nullptr}) {
            QTest::keyClick(focused, Qt::Key_Escape);
            ASSERT_EQ(screen->launchForm(), &form) << "asked first";
            ConfirmationDialog* question = form.discardDialog();
            ASSERT_NE(question, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
            EXPECT_EQ(question->title(), "Discard changes");
            EXPECT_EQ(question->actionButton()->text(), "Discard");
            EXPECT_EQ(question->inactionButton()->text(), "Keep editing");
            if (!answer) {
                click(question->actionButton());
                break;
            }
            click(question->findChild<QAbstractButton*>(QString::fromLatin1(answer)));
            // The old question must be gone before the next Escape, or discardDialog() could still
            // return it in the next round.
            ASSERT_TRUE(waitUntil([&] { return form.discardDialog() == nullptr; }));
            ASSERT_EQ(screen->launchForm(), &form) << answer << " keeps the form";
        }
        EXPECT_EQ(screen->launchForm(), nullptr);
        EXPECT_TRUE(daemon->requests("launch").empty());
    }
}

TEST_F(LaunchFormTest, AnUnsavedButValidMountJoinsTheLaunchAndItsMountFollows) {
    LaunchForm& form = openForm("22.04 LTS");
    retype(form.nameInput()->field(), "dev");
    click(form.addMountButton());
    ASSERT_NE(form.mountEditor(), nullptr);
    EXPECT_EQ(form.mountEditor()->sourceField()->text(), "/home/tester") << "the home directory";
    // While an editor is open there is no button to add another, so only one mount is edited at a
    // time.
    EXPECT_EQ(form.addMountButton(), nullptr);
    clock.advance(LaunchForm::kScrollDelay);
    click(form.launchButton());
    // The launch counts as ended only once its mounts have been dealt with, so the mount requests
    // can be read right after this.
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));

    EXPECT_EQ(launchRequest().instance_name(), "dev");
    const std::vector<MountRequest> mounts = mountRequests();
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].source_path(), "/home/tester");
    ASSERT_EQ(mounts[0].target_paths_size(), 1);
    // The target is the mount root plus the last part of the source: /home/ubuntu and "tester".
    EXPECT_EQ(mounts[0].target_paths(0).target_path(), "/home/ubuntu/tester");
    EXPECT_EQ(mounts[0].target_paths(0).instance_name(), "dev");
    EXPECT_EQ(mounts[0].mount_maps().uid_mappings(0).host_id(), 1001);
    EXPECT_EQ(mounts[0].mount_maps().gid_mappings(0).host_id(), 1002);
    EXPECT_EQ(mounts[0].mount_maps().uid_mappings(0).instance_id(), 1000);
    EXPECT_EQ(launches()[0]->phase(), LaunchOperation::Phase::Succeeded);
}

TEST_F(LaunchFormTest, AnInvalidMountEditorKeepsLaunchFromDoingAnything) {
    LaunchForm& form = openForm();
    click(form.addMountButton());
    ASSERT_NE(form.mountEditor(), nullptr);
    // The name is left empty too, but that alone would launch under the generated name, so it is
    // the editor that holds the launch back.
    form.mountEditor()->sourceField()->setText(QString());
    click(form.launchButton());
    EXPECT_EQ(screen->launchForm(), &form);
    EXPECT_TRUE(daemon->requests("launch").empty());
    EXPECT_TRUE(form.pendingMounts().empty());
}

TEST_F(LaunchFormTest, MountsAreCollectedRemovedInPlaceAndTheSecondStartsWithoutHome) {
    LaunchForm& form = openForm();
    click(form.addMountButton());
    click(form.saveMountButton());
    ASSERT_EQ(form.mountEditor(), nullptr) << "a valid editor saves and closes";
    EXPECT_EQ(paths(form), (QStringList{"/home/tester -> /home/ubuntu/tester"}));

    click(form.addMountButton());
    ASSERT_NE(form.mountEditor(), nullptr);
    EXPECT_EQ(form.mountEditor()->sourceField()->text(), "") << "home is mounted already";
    click(form.saveMountButton());
    ASSERT_NE(form.mountEditor(), nullptr) << "an empty source does not save";

    // Each pass saves one mount and opens the next editor, so an empty editor is still open after
    // the loop. It has to be cancelled below, as an invalid editor would stop the launch.
    for (const char* source : {"/srv/data", "/srv/logs"}) {
        form.mountEditor()->sourceField()->setText(QString::fromLatin1(source));
        click(form.saveMountButton());
        ASSERT_EQ(form.mountEditor(), nullptr) << source;
        click(form.addMountButton());
    }
    click(form.cancelMountButton());
    EXPECT_EQ(form.mountEditor(), nullptr);
    ASSERT_EQ(form.mountsView()->rows().size(), 3u);
    EXPECT_TRUE(form.mountsView()->hasHeader());

    // The rows are home, data and logs in that order, so index 1 removes /srv/data from the
    // middle.
    click(form.mountsView()->rows()[1].remove);
    EXPECT_EQ(paths(form), (QStringList{"/home/tester -> /home/ubuntu/tester",
                                        "/srv/logs -> /home/ubuntu/logs"}));
    click(form.launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    const std::vector<MountRequest> mounts = mountRequests();
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].source_path(), "/home/tester");
    EXPECT_EQ(mounts[1].source_path(), "/srv/logs");
    for (const MountRequest& mount : mounts)
        EXPECT_EQ(mount.target_paths(0).instance_name(), "steady-otter");
}

TEST_F(LaunchFormTest, AGuestDirectoryOfAPendingMountIsRefused) {
    LaunchForm& form = openForm();
    click(form.addMountButton());
    click(form.saveMountButton());
    click(form.addMountButton());
    // A different source whose last part is again "tester", so the suggested target is
    // /home/ubuntu/tester, which the first mount already has.
    form.mountEditor()->sourceField()->setText(QStringLiteral("/srv/tester"));
    click(form.saveMountButton());
    ASSERT_NE(form.mountEditor(), nullptr);
    EXPECT_EQ(form.mountEditor()->targetField()->errorText(), "This path is used by another mount");
    EXPECT_EQ(form.pendingMounts().size(), 1u);
}

TEST_F(LaunchFormTest, AFailedMountAfterTheLaunchShowsItsErrorAndThePageStays) {
    // Only the mount call fails. The launch itself goes through, which is why the instance is
    // RUNNING below while the operation as a whole ends as Failed.
    daemon->failMethod("mount", grpc::StatusCode::FAILED_PRECONDITION, "mounts are disabled");
    LaunchForm& form = openForm("22.04 LTS");
    retype(form.nameInput()->field(), "dev");
    click(form.addMountButton());
    click(form.launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    EXPECT_EQ(daemon->instanceStatus("dev"), "RUNNING");
    ASSERT_EQ(launchCards().size(), 1u);
    EXPECT_EQ(launchCards()[0]->text(), "mounts are disabled");
    EXPECT_EQ(launches()[0]->phase(), LaunchOperation::Phase::Failed);
    EXPECT_EQ(sidebar.key(), "vm-dev");
}

TEST_F(LaunchFormTest, AddMountScrollsTheEditorIntoViewAfterAPause) {
    LaunchForm& form = openForm();
    // Lower than the 800 the page opens with, so that the form with its editor no longer fits and
    // there is something to scroll.
    screen->resize(1200, 500);
    QScrollBar* bar = form.scrollArea()->verticalScrollBar();
    click(form.addMountButton());
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0) << "not before the pause";
    // The pause runs on the test's clock, so it ends only here, however long the lines above take.
    clock.advance(LaunchForm::kScrollDelay);
    // The editor's bottom edge in view once the scroll has run.
    QWidget* viewport = form.scrollArea()->viewport();
    EditableMountPoint* editor = form.mountEditor();
    ASSERT_TRUE(waitUntil(
        [&] {
            // The editor's bottom edge is measured in the viewport's coordinates: in a viewport
            // 400 high, an edge at 650 needs 250 more of scrolling. The bar must also have left 0,
            // so the check can't pass without a scroll.
            return bar->value() > 0 &&
                   editor->mapTo(viewport, QPoint(0, editor->height())).y() <= viewport->height();
        },
        2000));
}

}  // namespace
}  // namespace kestrovan::test
