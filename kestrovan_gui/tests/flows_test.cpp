// Every action of the screens that starts something that waits, tapped twice while its
// first flow waits on the stand-in daemon, then its view closed: one flow reaches the
// daemon, nothing runs on, no dialog stays, and an ending that lost its view is only
// written down.

#include "actions/bulk_actions_bar.h"
#include "actions/delete_instance_dialog.h"
#include "actions/vm_action_buttons.h"
#include "client_settings_support.h"
#include "controls/confirmation_dialog.h"
#include "controls/switch_button.h"
#include "instance_screens_support.h"
#include "mounts/editable_mount_point.h"
#include "mounts/mount_details.h"
#include "mounts/mount_points_view.h"
#include "mounts/spec_input.h"
#include "settings/gui_preference_store.h"
#include "settings_page/passphrase_field.h"
#include "settings_page/setting_dropdown.h"
#include "settings_page/setting_field.h"
#include "settings_page/settings_screen.h"
#include "settings_page/usage_settings.h"
#include "settings_page/virtualization_settings.h"
#include "shell/close_policy.h"
#include "shells/running_shells.h"
#include "shells/vm_terminal.h"
#include "vm_details/vm_details_header.h"
#include "vm_details/vm_details_screen.h"
#include "vm_table/vm_table_screen.h"
#include "vm_table/vm_table_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>

namespace kestrovan::test {
namespace {

// Puts a daemon with known instances, settings and mounts behind the screens, and holds the
// gestures the table below repeats: answering a delete or unmount question, picking from a list,
// reaching the Mounts section. The helpers look at the widgets once and don't wait, so a dialog or
// section has to be there as soon as the click before it returns.
class Flows : public InstanceScreensTest {
protected:
    // The 20 ms transition is far shorter than the 800 ms that run() waits, so a change of
    // instance state can settle before the checks.
    void customise(fake::FakeKestrovandOptions& options) override {
        options.stateJson = state().dump();
        options.transitionTime = 20ms;
    }
    // Built anew on each call, because run() gives it back to the daemon before each row. The
    // additions serve particular rows: a saved bridged network to change from, a mount to remove
    // and two networks to choose between.
    static nlohmann::json state() {
        nlohmann::json state = instancesState();
        state["settings"]["local.passphrase"] = "s3cret";
        state["settings"]["local.bridged-network"] = "Ethernet";
        // The unmount row opens "alpha" and asserts that its list has a row, so the mount has to
        // sit on that instance.
        state["instances"][0]["mounts"] = nlohmann::json::parse(
            R"([{"source": "C:\\Users\\user\\work", "target": "/home/ubuntu/work",
                 "uidMappings": [[1000, 1000]], "gidMappings": [[1000, 1000]]}])");
        state["networks"] = nlohmann::json::parse(
            R"([{"name": "Ethernet", "type": "ethernet"}, {"name": "Wi-Fi", "type": "wifi"}])");
        return state;
    }

    // The client settings and the preferences file are prepared before the base SetUp(). The
    // preferences are handed to the providers after it, and the close action is set last because
    // it is written through those preferences.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The settings page reads the client settings through the stand-in library.
        ASSERT_TRUE(useStandInClientSettings(folder, "alpha"));
        auto preferences = GuiPreferenceStore::load(folder.filePath(QStringLiteral("gui.json")));
        ASSERT_TRUE(preferences);
        InstanceScreensTest::SetUp();
        provideGuiPreferences(providers, *preferences);
        // The window close row expects a "stop" request, which depends on this choice.
        ASSERT_TRUE(setGuiSetting(providers, kOnAppCloseKey, QStringLiteral("stop")));
    }
    // The variable belongs to the process and not to the fixture, so left set it would reach the
    // tests that run later.
    void TearDown() override {
        InstanceScreensTest::TearDown();
        qunsetenv("FAKE_TARNEL_FFI_CONFIG");
    }

    // Counts top-level dialogs that are shown; one that is hidden but not yet destroyed doesn't
    // count.
    static int visibleDialogs() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(widget) && widget->isVisible()) ++count;
        return count;
    }
    // The open delete question's Delete, when there is one.
    static void confirmDelete() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<DeleteInstanceDialog*>(widget))
                if (dialog->isVisible()) click(dialog->actionButton());
    }
    // A delete reaches the daemon after its question is answered, so the answer is part of the
    // same tap. Without a visible question confirmDelete() does nothing.
    static void trigger(QWidget& page, VmAction action) {
        page.findChild<VmActionButtons*>()->entry(action)->trigger();
        if (action == VmAction::Delete) confirmDelete();
    }
    // A pick in the list, as the user makes it: only while the list can be opened.
    static void pick(SettingDropdown* dropdown, const QString& value) {
        QComboBox* box = dropdown->comboBox();
        const int index = box->findData(value);
        // setCurrentIndex() works on a disabled box too, so the check is made by hand. A value the
        // list lacks gives index -1 and the pick does nothing, which run() then reports as a
        // request that never came.
        if (!box->isEnabled() || index < 0) return;
        box->setCurrentIndex(index);
        // Qt emits activated() for a user's choice and not for setCurrentIndex(), so it is emitted
        // here.
        Q_EMIT box->activated(index);
    }
    // The Mounts section of an instance page, its details shown first.
    static MountDetails* mountsOf(QWidget& page) {
        // The page must be a VmDetailsScreen, since the cast isn't checked. On the second tap the
        // details exist already and the location button is left alone.
        auto& screen = static_cast<VmDetailsScreen&>(page);
        if (!screen.details()) click(screen.header()->locationButton(VmDetailsLocation::Details));
        return screen.details()->mounts();
    }
    // The open unmount question's Delete, when there is one.
    static void confirmUnmount() {
        // The dialog is found by its object name and then cast unchecked, so that name must stay
        // reserved for a ConfirmationDialog.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("unmount-dialog") && widget->isVisible())
                click(static_cast<ConfirmationDialog*>(widget)->actionButton());
    }
    // A disabled button is passed over, as it would be for a user. The question is still looked
    // for, so one left open by the first tap would be confirmed by the second.
    static void clickBulk(QWidget& page, VmAction action) {
        QPushButton* button = page.findChild<BulkActionsBar*>()->button(action);
        if (button->isEnabled()) click(button);
        if (action == VmAction::Delete) confirmDelete();
    }

    QTemporaryDir folder;
    // Raised by the callback given to ClosePolicy; it must stay 0 when the window goes before the
    // stop has ended.
    int windowsDestroyed = 0;
};

// One line of the table. The tap runs twice on the same view, the second time with the first
// request unanswered, so it has to cope with disabled buttons and fields that are already filled.
struct Row {
    const char* what;
    // The daemon method the action calls (its reply comes late).
    std::string method;
    // Called by run() after the daemon's state is reset, so the view starts from fresh data.
    std::function<std::unique_ptr<QWidget>()> open;
    std::function<void(QWidget&)> tap;
    // What else must hold once the view went and the daemon answered.
    std::function<void(const LogWatch&)> after;
};

class FlowsTable : public Flows {
protected:
    void run(const Row& row);
    std::unique_ptr<QWidget> instancePage(const char* name) {
        return std::make_unique<VmDetailsScreen>(providers, QString::fromLatin1(name));
    }
    // The selection is set once the page exists, so the bulk bar has to follow the change. The set
    // is taken by value and moved into the provider.
    std::unique_ptr<QWidget> instancesPage(std::set<QString> selected) {
        auto page = std::make_unique<VmTableScreen>(providers, sidebar);
        selectedVmsProvider(providers).set(std::move(selected));
        return page;
    }
};

// Plays one row: reset, open, tap, wait for the request, tap again, destroy the view, let the late
// reply arrive, then check. A failed ASSERT leaves this function but not the loop that calls it,
// so the following rows still run.
void FlowsTable::run(const Row& row) {
    SCOPED_TRACE(row.what);
    // Earlier rows stop, delete and unmount things on the same daemon, so its state is put back
    // and polled. The requests are cleared after the poll, so the count further down belongs to
    // this row.
    daemon->setState(state());
    poll();
    daemon->clearRequests();
    selectedVmsProvider(providers).set({});
    // Watching starts before the view opens, so that row.after can find the line written when the
    // flow ends.
    const LogWatch log;
    daemon->delayMethod(row.method, 500ms, 1);
    std::unique_ptr<QWidget> view = row.open();
    view->resize(1200, 900);
    view->show();
    // Some taps ask isVisible() or set the focus, which needs a window that is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    row.tap(*view);
    // The second tap must fall while the daemon holds the first request, so its arrival is awaited
    // and not assumed.
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests(row.method).empty(); }));
    row.tap(*view);  // while the first flow waits
    view.reset();    // and its view goes
    // The condition is never true, so this spins the event loop for the full 800 ms. The reply is
    // due after 500 ms, which leaves about 300 ms for its ending, or for a wrongly queued second
    // request, to show up. The result is ignored on purpose.
    waitUntil([] { return false; }, 800);
    EXPECT_EQ(daemon->requests(row.method).size(), 1u) << "one flow ran";
    EXPECT_TRUE(operationsEnded()) << "nothing runs on";
    EXPECT_EQ(visibleDialogs(), 0) << "nothing stays shown";
    if (row.after) row.after(log);
}

TEST_F(FlowsTable, EveryWaitingActionRunsOnceAndEndsWithItsView) {
    const auto onPage = [this](const char* name, VmAction action) {
        return Row{"",
                   "",
                   [this, name] { return instancePage(name); },
                   [action](QWidget& page) { trigger(page, action); },
                   {}};
    };
    // The set is captured by value because the rows run after the whole table is built.
    const auto onBulk = [this](std::set<QString> selected, VmAction action) {
        return Row{"",
                   "",
                   [this, selected] { return instancesPage(selected); },
                   [action](QWidget& page) { clickBulk(page, action); },
                   {}};
    };
    // Fills in the label and the method that onPage and onBulk leave empty; it changes its own
    // copy of the row.
    const auto named = [](Row row, const char* what, std::string method) {
        row.what = what;
        row.method = std::move(method);
        return row;
    };
    // The method must be spelled as the daemon records it, hence "delet". The bulk Start row
    // selects two instances and still expects one request, so the bar has to send both names
    // together.
    const std::vector<Row> rows{
        named(onPage("beta", VmAction::Start), "instance page: Start", "start"),
        named(onPage("alpha", VmAction::Stop), "instance page: Stop", "stop"),
        named(onPage("alpha", VmAction::Suspend), "instance page: Suspend", "suspend"),
        named(onPage("gamma", VmAction::Delete), "instance page: Delete, confirmed", "delet"),
        named(onBulk({"beta", "gamma"}, VmAction::Start), "bulk bar: Start", "start"),
        named(onBulk({"alpha"}, VmAction::Stop), "bulk bar: Stop", "stop"),
        named(onBulk({"alpha"}, VmAction::Suspend), "bulk bar: Suspend", "suspend"),
        named(onBulk({"beta"}, VmAction::Delete), "bulk bar: Delete, confirmed", "delet"),
        {"shell tab: Open shell", "ssh_info",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<VmTerminal>(providers, QStringLiteral("alpha"),
                                                 ShellId{1, false}, true);
         },
         [](QWidget& terminal) {
             QAbstractButton* open = static_cast<VmTerminal&>(terminal).openButton();
             if (open->isEnabled()) click(open);
         },
         [this](const LogWatch& log) {
             // The late SSH information must not open a shell: the count for "alpha" stays at 0
             // and the log tells that the ending was dropped.
             EXPECT_EQ(runningShellsProvider(providers, QStringLiteral("alpha"))->get(), 0);
             EXPECT_TRUE(log.text().contains(
                 QStringLiteral("SSH information for (ShellId{1}, alpha): "
                                "ended after its owner; the ending is dropped")))
                 << log.text().toStdString();
         }},
        {"settings: passphrase Save", "set",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<SettingsScreen>(providers);
         },
         [this](QWidget& page) {
             PassphraseField* field = static_cast<SettingsScreen&>(page).usage()->passphrase();
             auto* edit = field->findChild<QLineEdit*>(QStringLiteral("passphrase"));
             // Typing happens in the first tap alone. By the second, one "set" request is
             // recorded, so the tap goes straight to Save and a further write would come from the
             // button, not from new text.
             if (daemon->requests("set").empty()) {
                 edit->setFocus();
                 QTest::keyClicks(edit, QStringLiteral("n3w"));
                 clock.advance(100ms);
             }
             QToolButton* save = field->row()->saveButton();
             if (save->isVisible() && save->isEnabled()) click(save);
         },
         [this](const LogWatch&) {
             const auto writes = daemon->requests("set");
             // The size is asserted first because the next line reads element 0.
             ASSERT_EQ(writes.size(), 1u);
             EXPECT_EQ(writes[0].as<SetRequest>()->val(), "n3w") << "never the emptied field";
         }},
        {"settings: Allow privileged mounts",
         "set",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<SettingsScreen>(providers);
         },
         [](QWidget& page) {
             // A second click that got through would send another "set" and break the count of
             // one.
             SwitchButton* allow = static_cast<SettingsScreen&>(page).usage()->privilegedMounts();
             if (allow->isEnabled()) click(allow);
         },
         {}},
        {"settings: Driver picked",
         "set",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<SettingsScreen>(providers);
         },
         [](QWidget& page) {
             pick(static_cast<SettingsScreen&>(page).virtualization()->driver(),
                  QStringLiteral("hyperv"));
         },
         {}},
        {"settings: Bridged network picked",
         "set",
         [this]() -> std::unique_ptr<QWidget> {
             auto page = std::make_unique<SettingsScreen>(providers);
             QComboBox* networks = page->virtualization()->bridgedNetwork()->comboBox();
             // The networks arrive after the page is built. Picking before both are listed would
             // find no "Wi-Fi" and do nothing. EXPECT is used because an ASSERT can't return from
             // a lambda that gives back a value.
             EXPECT_TRUE(waitUntil([networks] { return networks->count() == 2; }));
             return page;
         },
         [](QWidget& page) {
             pick(static_cast<SettingsScreen&>(page).virtualization()->bridgedNetwork(),
                  QStringLiteral("Wi-Fi"));
         },
         {}},
        {"settings: two drivers picked one after the other", "set",
         [this]() -> std::unique_ptr<QWidget> {
             return std::make_unique<SettingsScreen>(providers);
         },
         [this](QWidget& page) {
             // The recorded requests tell the taps apart: none yet gives "hyperv", and one waiting
             // gives "virtualbox". The single write must carry the first choice, so the second
             // pick is neither sent nor kept for later.
             pick(static_cast<SettingsScreen&>(page).virtualization()->driver(),
                  daemon->requests("set").empty() ? QStringLiteral("hyperv")
                                                  : QStringLiteral("virtualbox"));
         },
         [this](const LogWatch&) {
             const auto writes = daemon->requests("set");
             ASSERT_EQ(writes.size(), 1u);
             EXPECT_EQ(writes[0].as<SetRequest>()->val(), "hyperv");
         }},
        {"instance page: unmount, confirmed",
         "umount",
         [this] { return instancePage("alpha"); },
         [](QWidget& page) {
             MountDetails* mounts = mountsOf(page);
             // The header button is pressed from the Idle phase alone, so the second tap doesn't
             // press it again while the section is in another phase.
             if (mounts->phase() == MountDetailsPhase::Idle) click(mounts->headerButton());
             // front() on an empty list is undefined, so the list is checked first.
             ASSERT_FALSE(mounts->list()->rows().empty());
             QToolButton* remove = mounts->list()->rows().front().remove;
             if (remove->isEnabled()) click(remove);
             confirmUnmount();
         },
         {}},
        {"instance page: mount saved", "mount", [this] { return instancePage("beta"); },
         [](QWidget& page) {
             MountDetails* mounts = mountsOf(page);
             if (mounts->phase() == MountDetailsPhase::Idle) click(mounts->headerButton());
             // Holds for both taps: the editor must stay open while its mount request waits.
             ASSERT_NE(mounts->editor(), nullptr);
             QLineEdit* target = mounts->editor()->targetField()->field();
             target->setFocus();
             // Both taps type, with no check for an earlier request, yet the one recorded request
             // must name "/data" and nothing longer.
             QTest::keyClicks(target, QStringLiteral("/data"));
             click(mounts->saveButton());
         },
         [this](const LogWatch&) {
             ASSERT_EQ(daemon->requests("mount").size(), 1u);
             EXPECT_EQ(
                 daemon->requests("mount")[0].as<MountRequest>()->target_paths(0).target_path(),
                 "/data");
         }},
        {"window close: stop every instance, then close", "stop",
         [this]() {
             auto window = std::make_unique<QWidget>();
             // findChild() in the tap finds the policy through the window, so it has to be the
             // window's child; it is then destroyed with it while the stop is still waiting.
             new ClosePolicy(
                 providers, window.get(), [this] { ++windowsDestroyed; }, window.get());
             return window;
         },
         [](QWidget& window) { window.findChild<ClosePolicy*>()->onWindowClose(); },
         [this](const LogWatch& log) {
             EXPECT_EQ(windowsDestroyed, 0) << "its window went first";
             EXPECT_TRUE(log.text().contains(
                 QStringLiteral("closing after the stop: its view has gone; the ending is "
                                "dropped")))
                 << log.text().toStdString();
         }},
    };
    // The rows share one daemon and one set of providers, so run() has to do the resetting between
    // them.
    for (const Row& row : rows) run(row);
}

}  // namespace
}  // namespace kestrovan::test
