// The settings page driven like a user against the stand-in daemon, the stand-in native
// library (client settings) and a GUI preferences file: each control's write, the
// revert of a refused one, the name rules, the hot-key recorder and the passphrase.

#include "client_settings_support.h"
#include "controls/switch_button.h"
#include "hotkey.h"
#include "instance_screens_support.h"
#include "notifications/update_notifier.h"
#include "settings/gui_preference_store.h"
#include "settings_page/general_settings.h"
#include "settings_page/hotkey_field.h"
#include "settings_page/hotkey_recorder.h"
#include "settings_page/passphrase_field.h"
#include "settings_page/primary_name_field.h"
#include "settings_page/setting_dropdown.h"
#include "settings_page/setting_field.h"
#include "settings_page/settings_screen.h"
#include "settings_page/update_available.h"
#include "settings_page/usage_settings.h"
#include "settings_page/virtualization_settings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QToolButton>

namespace kestrovan::test {
namespace {

// Drives a real settings screen with clicks and key strokes and checks where each change ends up:
// in a "set" request to the daemon, in the client settings file or in the GUI preferences store.
// SetUp prepares the client settings and the store, customise seeds the daemon's state, and open()
// builds the page and waits until it has settled; the accessors usage(), virtualization() and
// general() need that page. Timed behaviour such as the revert of a refused write runs on the test
// clock, so a test first waits for the event that starts a delay and then advances the clock.
class SettingsPage : public InstanceScreensTest {
public:
    using InstanceScreensTest::click;

    // Seeds two host networks and the four daemon settings the page edits. The bridged network
    // comes from a member read at the time of the call, so a derived fixture can change it first
    // and then call this version.
    void customise(fake::FakeKestrovandOptions& options) override {
        nlohmann::json state = instancesState();
        state["networks"] = nlohmann::json::parse(
            R"([{"name": "Ethernet", "type": "ethernet", "description": "Intel"},
                {"name": "Wi-Fi", "type": "wifi", "description": "Wireless"}])");
        // These are the starting values behind the "before" texts of kDaemonControls: "virtualbox"
        // shows as VirtualBox and "false" as a switch that is off, while the passphrase must not
        // show up in its editor at all.
        state["settings"] = {{"local.driver", "virtualbox"},
                             {"local.bridged-network", bridgedNetwork},
                             {"local.passphrase", "s3cret"},
                             {"local.privileged-mounts", "false"}};
        options.stateJson = state.dump();
        options.transitionTime = 20ms;
    }

    // The client settings and the store are made ready before the base SetUp; the store is handed
    // over after it, but before any test builds a page. A failed ASSERT here skips the test body,
    // yet TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(useStandInClientSettings(folder, "primary"));
        auto preferences = GuiPreferenceStore::load(folder.filePath(QStringLiteral("gui.json")));
        ASSERT_TRUE(preferences);
        // The fixture keeps its own share of the store so that tests can read what the page wrote
        // without going through the page.
        store = *preferences;
        InstanceScreensTest::SetUp();
        provideGuiPreferences(providers, store);
    }
    // The page goes first because it was built on the providers that the base fixture looks after.
    // Resetting is harmless when a test opened no page. The variable is cleared so that a later
    // test in the same process does not inherit this test's folder.
    void TearDown() override {
        page.reset();
        InstanceScreensTest::TearDown();
        qunsetenv("FAKE_TARNEL_FFI_CONFIG");
    }

    QString clientSettingsFile() const { return folder.filePath(QStringLiteral("client.json")); }

    // Builds a new page on each call. The new screen is constructed before the assignment destroys
    // the old one, so a test that reopens the page resets it first. The checks are EXPECT and not
    // ASSERT because ASSERT cannot be used in a function that returns a value.
    SettingsScreen& open() {
        page = std::make_unique<SettingsScreen>(providers);
        page->resize(1100, 1000);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // The daemon's values and the host's networks have arrived.
        EXPECT_TRUE(waitUntil([&] {
            // Three conditions together: the driver's value has been read, the networks request
            // has reached the daemon, and no operation is still running. The driver stands for the
            // daemon settings as a whole.
            return virtualization()->driver()->value().has_value() &&
                   daemon->requests("networks").size() > 0 && operationsEnded();
        }));
        // The condition can never hold, so this is a plain 50 ms pause and its false result is
        // ignored. Other tests use the same form to give an unwanted late effect time to appear
        // before they check that it is absent.
        waitUntil([] { return false; }, 50);
        return *page;
    }
    UsageSettings* usage() const { return page->usage(); }
    VirtualizationSettings* virtualization() const { return page->virtualization(); }
    GeneralSettings* general() const { return page->general(); }

    // Chooses an entry by its stored value, not by its text: "hyperv" finds the entry shown as
    // Hyper-V. A value that is not in the list fails the assertion, which leaves this helper but
    // not the calling test.
    static void pick(SettingDropdown* dropdown, const QString& value) {
        QComboBox* box = dropdown->comboBox();
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        box->setCurrentIndex(index);
        // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is
        // sent by hand. It also goes out when the index did not change, which is how a test picks
        // the current entry again.
        Q_EMIT box->activated(index);
    }
    // Gives the recorded writes as "key=value", in the order of the daemon's list. An empty value
    // leaves the equals sign at the end, as in "local.passphrase=".
    std::vector<std::string> setRequests() const {
        std::vector<std::string> writes;
        for (const auto& request : daemon->requests("set"))
            writes.push_back(request.as<SetRequest>()->key() + "=" +
                             request.as<SetRequest>()->val());
        return writes;
    }
    // Sends real key events, so the text passes through the editor's own filtering as it would for
    // a user. Selecting everything and pressing Backspace makes an empty text work too: the field
    // is cleared and no further key is sent.
    void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Lets the 100 ms checks of the passphrase field run.
    void afterChecks() {
        // Advancing the clock fires the timers that are due; the event loop then gets a turn to
        // deliver whatever they queued.
        clock.advance(100ms);
        QCoreApplication::processEvents();
    }

    // Has to be set before customise builds the daemon's state; a later change does not reach the
    // daemon.
    std::string bridgedNetwork = "Ethernet";
    QTemporaryDir folder;
    std::shared_ptr<GuiPreferenceStore> store;
    // Declared last, so that it would be destroyed before the store and the folder even without
    // the reset in TearDown.
    std::unique_ptr<SettingsScreen> page;
};

// The daemon settings' controls: each writes its one key at once and, refused, shows the
// error and returns to the daemon's value 100 ms later.
struct DaemonControl {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* what;
    // The functions take the fixture as an argument because the table is built once, before any
    // test or page exists.
    std::function<void(SettingsPage&)> change;
    std::function<QString(SettingsPage&)> shown;
    std::string write;
    QString failurePrefix;
    // The texts the control shows, not the stored values. For the passphrase both are empty: the
    // stored one is not displayed, and saving clears the editor.
    QString before;
    QString after;
};

QString switchText(const SwitchButton* button) {
    return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
}

// One row for each daemon setting on the page. A switch or dropdown writes as soon as it is
// changed, whereas the passphrase needs typing, its delayed check and a click on Save.
const DaemonControl kDaemonControls[] = {
    {"privileged_mounts", [](SettingsPage& t) { t.usage()->privilegedMounts()->click(); },
     [](SettingsPage& t) { return switchText(t.usage()->privilegedMounts()); },
     "local.privileged-mounts=true", QStringLiteral("Failed to set privileged mounts: "),
     QStringLiteral("off"), QStringLiteral("on")},
    {"driver",
     [](SettingsPage& t) {
         SettingsPage::pick(t.virtualization()->driver(), QStringLiteral("hyperv"));
     },
     [](SettingsPage& t) { return t.virtualization()->driver()->comboBox()->currentText(); },
     "local.driver=hyperv", QStringLiteral("Failed to set driver: "), QStringLiteral("VirtualBox"),
     QStringLiteral("Hyper-V")},
    {"bridged_network",
     [](SettingsPage& t) {
         SettingsPage::pick(t.virtualization()->bridgedNetwork(), QStringLiteral("Wi-Fi"));
     },
     [](SettingsPage& t) {
         return t.virtualization()->bridgedNetwork()->comboBox()->currentText();
     },
     "local.bridged-network=Wi-Fi", QStringLiteral("Failed to set bridged network: "),
     QStringLiteral("Ethernet"), QStringLiteral("Wi-Fi")},
    {"passphrase",
     [](SettingsPage& t) {
         t.typeInto(t.usage()->passphrase()->editor(), QStringLiteral("n3w-pass"));
         // The row notices the typed text when its check runs, so the clock has to move before
         // Save is clicked.
         t.afterChecks();
         // The lambda is no member of the fixture; it can call click because SettingsPage makes
         // that inherited helper public.
         SettingsPage::click(t.usage()->passphrase()->row()->saveButton());
     },
     [](SettingsPage& t) { return t.usage()->passphrase()->editor()->text(); },
     "local.passphrase=n3w-pass", QStringLiteral("Failed to set passphrase: "), QString(),
     QString()},
};

// The parameter pairs a control with whether the daemon refuses its write. Four controls times two
// outcomes give eight tests.
class DaemonSettingControls
    : public SettingsPage,
      public ::testing::WithParamInterface<std::tuple<DaemonControl, bool>> {};

// Both outcomes share the first half: the control changes at once and a single write is sent. An
// accepted write must then raise no notification, while a refused one must raise one and bring
// back the old display.
TEST_P(DaemonSettingControls, WriteAtOnceAndRevertWhenRefused) {
    const auto& [control, refused] = GetParam();
    // Starts before the page opens so that it covers the log of the whole test.
    const LogWatch log;
    open();
    EXPECT_EQ(control.shown(*this), control.before);
    // Set only once the page has loaded, and for a single call, so it meets the write made by this
    // control. Its message must turn up at the end of the notification.
    if (refused) daemon->failMethod("set", grpc::StatusCode::INVALID_ARGUMENT, "refused here", 1);
    control.change(*this);
    // No waiting before this check: the control has to show the new state without the daemon's
    // answer.
    EXPECT_EQ(control.shown(*this), control.after) << "shown at once";
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("set").empty(); }));
    // Comparing the whole list proves that one write was sent and that no other key was written
    // along with it.
    EXPECT_EQ(setRequests(), std::vector<std::string>{control.write});
    if (!refused) {
        EXPECT_TRUE(notifications->get().empty());
        return;
    }
    // The notification shows that the refusal has arrived. Advancing the clock any earlier could
    // come before the revert's timer exists, and the delay would then never run out.
    ASSERT_TRUE(waitUntil([&] { return !notifications->get().empty(); }));
    EXPECT_EQ(notificationTexts(),
              QStringList{control.failurePrefix + QStringLiteral("refused here")});
    clock.advance(kSettingRevertDelay);
    ASSERT_TRUE(waitUntil([&] { return control.shown(*this) == control.before; }))
        << control.shown(*this).toStdString();
    // This runs for every refused control but has meaning for the passphrase row, the one that
    // types this text.
    EXPECT_FALSE(log.text().contains(QStringLiteral("n3w-pass"))) << "a passphrase is never logged";
}

INSTANTIATE_TEST_SUITE_P(Controls, DaemonSettingControls,
                         ::testing::Combine(::testing::ValuesIn(kDaemonControls),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as driver_refused and driver_written, so a failing
                             // combination can be read from the test's name.
                             return std::string(std::get<0>(info.param).what) +
                                    (std::get<1>(info.param) ? "_refused" : "_written");
                         });

// Both picks choose the entry that is already selected. The two dropdowns differ on purpose here:
// the driver ignores such a pick, the bridged network writes it again.
TEST_F(SettingsPage, PickingTheCurrentDriverSendsNothingButTheCurrentNetworkIsSentAgain) {
    open();
    pick(virtualization()->driver(), QStringLiteral("virtualbox"));
    pick(virtualization()->bridgedNetwork(), QStringLiteral("Ethernet"));
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("set").empty(); }));
    // The wait above ends with the first request. This pause gives a write of the driver time to
    // show up as well, which the exact comparison below would then catch.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(setRequests(), std::vector<std::string>{"local.bridged-network=Ethernet"});
}

class UnlistedNetwork : public SettingsPage {
protected:
    void customise(fake::FakeKestrovandOptions& options) override {
        // Must come before the base version runs, since that copies the member into the daemon's
        // state.
        bridgedNetwork = "Gone";
        SettingsPage::customise(options);
    }
};

TEST_F(UnlistedNetwork, AStoredNetworkTheHostDoesNotListShowsAsNoSelection) {
    open();
    EXPECT_TRUE(virtualization()->bridgedNetwork()->isVisible());
    // The two entries are Ethernet and Wi-Fi: the stored "Gone" is not added to the list, and the
    // value reads as none instead of passing the unknown name on.
    EXPECT_EQ(virtualization()->bridgedNetwork()->comboBox()->count(), 2);
    EXPECT_EQ(virtualization()->bridgedNetwork()->value(), std::nullopt);
}

TEST_F(SettingsPage, WithoutHostNetworksThereIsNoBridgedNetworkChoice) {
    // Set before the page exists, so that its very first read of the networks fails.
    daemon->failMethod("networks", grpc::StatusCode::UNAVAILABLE, "no driver", -1);
    page = std::make_unique<SettingsScreen>(providers);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("networks").empty(); }));
    // The daemon has seen the request, but its failure may still be on the way to the page; the
    // pause lets it arrive before the visibility is checked.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(virtualization()->bridgedNetwork()->isVisible());
}

TEST_F(SettingsPage, CloseActionReadsAskWhenUnsetAndStoresThePick) {
    open();
    EXPECT_EQ(general()->closeAction()->comboBox()->currentText(),
              QStringLiteral("Ask about running instances"));
    QStringList texts;
    for (int i = 0; i < general()->closeAction()->comboBox()->count(); ++i)
        texts.append(general()->closeAction()->comboBox()->itemText(i));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Ask about running instances"),
                                  QStringLiteral("Stop running instances"),
                                  QStringLiteral("Do not stop running instances")}));
    // The store receives the entry's value "stop", while the dropdown shows the longer sentence.
    pick(general()->closeAction(), QStringLiteral("stop"));
    EXPECT_EQ(store->value(QStringLiteral("onAppClose")), QStringLiteral("stop"));
    // The first page has to go so that the text below can come only from the stored value and not
    // from the earlier pick.
    page.reset();
    open();
    EXPECT_EQ(general()->closeAction()->comboBox()->currentText(),
              QStringLiteral("Stop running instances"));
}

// The switch shows whether the autostart entry really exists, so the test compares it with the
// file after each click and then makes the write impossible.
TEST_F(SettingsPage, StartAtLoginWritesTheEntryAndShowsTheStateReadBack) {
    const QString entry = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                              .filePath(QStringLiteral("autostart/kestrovan.desktop"));
    // Removes an entry left by an earlier run, because the test expects the switch to start off.
    QFile::remove(entry);
    open();
    SwitchButton* autostart = general()->autostartSwitch();
    EXPECT_FALSE(autostart->isChecked());
    autostart->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(autostart->isChecked());
    autostart->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostart->isChecked());
    // A folder the desktop cannot write: the error, and the switch shows the truth.
    const QString folderPath = QFileInfo(entry).absolutePath();
    // A plain file takes the place of the autostart folder, so no entry can be created below it.
    // Unlike a missing write permission, this also stops a user with full rights.
    QDir(folderPath).removeRecursively();
    QFile blocker(folderPath);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    autostart->click();
    EXPECT_FALSE(autostart->isChecked());
    // Exactly one notification for the whole test, so the two successful clicks before raised
    // none.
    ASSERT_EQ(notificationTexts().size(), 1);
    EXPECT_TRUE(notificationTexts()[0].startsWith(QStringLiteral("Failed to set autostart: ")))
        << notificationTexts()[0].toStdString();
    // Takes the blocking file away again so that later tests can create the folder.
    QFile::remove(folderPath);
}

TEST_F(SettingsPage, PrimaryNameRulesAndItsSave) {
    open();
    PrimaryNameField* field = usage()->primaryName();
    QLineEdit* edit = field->editor();
    EXPECT_EQ(edit->text(), QStringLiteral("primary"));
    EXPECT_FALSE(field->row()->changed());
    // What is typed, what the editor keeps of it after filtering, and the error shown for the kept
    // text.
    struct Case {
        QString typed;
        QString shown;
        std::optional<QString> error;
    };
    // Spaces and underscores are dropped while typing, so "a b_c" becomes the valid "abc". A lone
    // "1" is both too short and starts with a digit; the message about the first letter wins, so
    // that rule ranks above the length.
    const Case cases[] = {
        {QStringLiteral("a b_c"), QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("a"), QStringLiteral("a"),
         QStringLiteral("Name must be at least 2 characters")},
        {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Name must start with a letter")},
        {QStringLiteral("1ab"), QStringLiteral("1ab"),
         QStringLiteral("Name must start with a letter")},
        {QStringLiteral("ab-"), QStringLiteral("ab-"),
         QStringLiteral("Name must end in digit or letter")},
        {QStringLiteral("dev-2"), QStringLiteral("dev-2"), std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.typed.toStdString());
        typeInto(edit, each.typed);
        EXPECT_EQ(edit->text(), each.shown);
        EXPECT_EQ(field->errorText(), each.error);
        // Holds for invalid names too: the flag says that the text differs from the stored
        // "primary", not that it could be saved.
        EXPECT_TRUE(field->row()->changed());
    }
    // A name against the rules is not saved.
    typeInto(edit, QStringLiteral("ab-"));
    click(field->row()->saveButton());
    // Discard: the stored name again.
    click(field->row()->discardButton());
    EXPECT_EQ(edit->text(), QStringLiteral("primary"));
    EXPECT_FALSE(field->row()->changed());
    // The empty name is valid and saved as it is.
    typeInto(edit, QString());
    // The minimum of two characters does not apply to the empty name, though it does to the single
    // letter "a" above.
    EXPECT_EQ(field->errorText(), std::nullopt);
    click(field->row()->saveButton());
    // The stored name is read back after a delay on the test clock, so the clock has to move
    // before the row can settle.
    clock.advance(kClientSettingReread);
    ASSERT_TRUE(waitUntil([&] { return !field->row()->changed(); }));
    QFile file(clientSettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the file itself instead of asking the page. A missing key would give an undefined
    // value, which does not equal an empty string, so this proves that the empty name was really
    // written.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll())
                  .object()
                  .value(QStringLiteral("client.primary-name")),
              QString());
}

TEST_F(SettingsPage, RefusedPrimaryNameKeepsTheEdit) {
    open();
    // The library's client settings now take only these names.
    QFile config(qEnvironmentVariable("FAKE_TARNEL_FFI_CONFIG"));
    // Rewritten after open(), so the page has loaded "primary" normally and the list of valid
    // values is met by the coming save.
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(QByteArray::fromStdString(
        nlohmann::json{{"settings_file", clientSettingsFile().toStdString()},
                       {"settings", {{"client.primary-name", "primary"}}},
                       {"valid_values", {{"client.primary-name", {"primary", "builder"}}}}}
            .dump()));
    config.close();
    PrimaryNameField* field = usage()->primaryName();
    // "other" satisfies the field's own rules, so the refusal has to come from the library, whose
    // list holds only "primary" and "builder".
    typeInto(field->editor(), QStringLiteral("other"));
    const LogWatch log;
    click(field->row()->saveButton());
    // Moves past the time of a reread: had the failed save led to one that replaced the text, the
    // edit would be lost by now.
    clock.advance(kClientSettingReread);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(field->editor()->text(), QStringLiteral("other"));
    EXPECT_TRUE(field->row()->changed());
    EXPECT_TRUE(notificationTexts().isEmpty()) << "no notification for the client settings";
    EXPECT_TRUE(log.text().contains(QStringLiteral("Tarnel error"))) << log.text().toStdString();
}

// Takes one recorder through its states: idle, waiting, a key without a modifier, Shift with a
// key, modifiers alone, and a complete combination that is then saved.
TEST_F(SettingsPage, HotkeyRecorderTexts) {
    open();
    HotkeyRecorder* recorder = usage()->hotkey()->recorder();
    EXPECT_EQ(recorder->text(), QString()) << "no hot key stored";
    click(recorder);
    ASSERT_TRUE(recorder->hasFocus());
    EXPECT_EQ(recorder->text(), QStringLiteral("Input..."));
    QTest::keyPress(recorder, Qt::Key_T);
    EXPECT_EQ(recorder->text(), QStringLiteral("Input...")) << "T alone";
    QTest::keyRelease(recorder, Qt::Key_T);
    QTest::keyPress(recorder, Qt::Key_Shift);
    // Shift+T is displayed but not accepted, since the recorder keeps its focus. It takes another
    // modifier such as Ctrl to complete a combination.
    QTest::keyPress(recorder, Qt::Key_T, Qt::ShiftModifier);
    EXPECT_EQ(recorder->text(), QStringLiteral("Shift+T"));
    EXPECT_TRUE(recorder->hasFocus()) << "shift alone does not complete it";
    QTest::keyRelease(recorder, Qt::Key_T, Qt::ShiftModifier);
    QTest::keyRelease(recorder, Qt::Key_Shift);
    // The event for the Ctrl key carries no modifier flag here, so "Ctrl+..." has to come from the
    // pressed key itself. The next press adds Alt to the Ctrl that its flag reports.
    QTest::keyPress(recorder, Qt::Key_Control);
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+..."));
    QTest::keyPress(recorder, Qt::Key_Alt, Qt::ControlModifier);
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+Alt+..."));
    QTest::keyPress(recorder, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->hasFocus()) << "a complete combination ends the recording";
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+Alt+T"));
    // After the key the flags stand for Ctrl, Shift and Alt in that order; the fourth is false
    // throughout these tests. True, false, true, false with T is therefore Ctrl+Alt+T.
    EXPECT_EQ(usage()->hotkey()->pending(), (Hotkey{Qt::Key_T, true, false, true, false}));
    EXPECT_TRUE(usage()->hotkey()->row()->changed());
    click(usage()->hotkey()->row()->saveButton());
    // Saving reaches the provider and the store without any wait, the store holding the
    // combination as text.
    EXPECT_EQ(hotkeyProvider(providers).get(), (Hotkey{Qt::Key_T, true, false, true, false}));
    EXPECT_EQ(store->value(QStringLiteral("hotkey")),
              hotkeyText(Hotkey{Qt::Key_T, true, false, true, false}));
    EXPECT_FALSE(usage()->hotkey()->row()->changed());
}

// Switching to another program is not a click away: the stored hot key stays.
TEST_F(SettingsPage, SwitchingToAnotherProgramWhileRecordingKeepsTheHotKey) {
    const Hotkey stored{Qt::Key_K, true, false, true, false};
    // Stored before the page opens, so the recorder starts with a combination it could lose.
    ASSERT_TRUE(hotkeyProvider(providers).set(stored));
    open();
    HotkeyRecorder* recorder = usage()->hotkey()->recorder();
    QWidget* window = recorder->window();
    click(recorder);
    ASSERT_TRUE(recorder->hasFocus());
    EXPECT_EQ(recorder->text(), QStringLiteral("Input..."));
    // A second top-level window stands in for the other program: activating it takes the focus
    // from the recorder without a click inside the page.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // No key was pressed, and after a click elsewhere in the page the same state would leave no
    // hot key pending. The recorder must therefore tell the two ways of losing focus apart.
    EXPECT_EQ(usage()->hotkey()->pending(), stored);
    EXPECT_FALSE(usage()->hotkey()->row()->changed());
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+Alt+K"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Qt gives a window's focus back to the widget that last had it. The recorder must not get it
    // that way, or recording would start again unasked.
    EXPECT_FALSE(recorder->hasFocus()) << "coming back does not record";
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+Alt+K"));
    EXPECT_EQ(usage()->hotkey()->pending(), stored);
    EXPECT_EQ(hotkeyProvider(providers).get(), stored);
}

TEST_F(SettingsPage, RecorderKeepsADigitOfTheNumericPadApartFromTheTopRow) {
    open();
    HotkeyRecorder* recorder = usage()->hotkey()->recorder();
    struct Case {
        Qt::KeyboardModifiers pad;
        // The key together with the keypad flag, as one number. Key_5 is 0x35 and the flag
        // 0x20000000, so the pad's digit is 0x20000035 and the top row's stays 0x35.
        int key;
    };
    // The pad comes first, so in the second round the plain digit has to replace a stored key that
    // differs from it by the flag alone.
    for (const Case& each :
         {Case{Qt::KeypadModifier, (Qt::KeypadModifier | Qt::Key_5).toCombined()},
          Case{Qt::NoModifier, Qt::Key_5}}) {
        click(recorder);
        ASSERT_TRUE(recorder->hasFocus());
        QTest::keyPress(recorder, Qt::Key_Control);
        QTest::keyPress(recorder, Qt::Key_5, Qt::ControlModifier | each.pad);
        EXPECT_EQ(usage()->hotkey()->pending(), (Hotkey{each.key, true, false, false, false}));
        QTest::keyRelease(recorder, Qt::Key_5, Qt::ControlModifier | each.pad);
        QTest::keyRelease(recorder, Qt::Key_Control);
        click(usage()->hotkey()->row()->saveButton());
        // Parses the stored text again, so the difference must survive being written as text and
        // not just live in the recorder.
        EXPECT_EQ(parseHotkey(*store->value(QStringLiteral("hotkey"))),
                  (Hotkey{each.key, true, false, false, false}))
            << "stored and read back with the pad's flag";
    }
}

TEST_F(SettingsPage, AnotherUsageSettingChangingDropsAnUnsavedPrimaryName) {
    open();
    PrimaryNameField* field = usage()->primaryName();
    typeInto(field->editor(), QStringLiteral("builder"));
    ASSERT_TRUE(field->row()->changed());
    // Changes the hot key through its provider, as if from outside the page. The name field
    // belongs to the same group of settings and falls back from "builder" to the stored "primary".
    ASSERT_TRUE(hotkeyProvider(providers).set(Hotkey{Qt::Key_K, true, false, true, false}));
    EXPECT_EQ(field->editor()->text(), QStringLiteral("primary")) << "the stored name again";
    EXPECT_FALSE(field->row()->changed());
}

// Records Ctrl+J without saving it and then changes the stored hot key beneath it. Unlike an
// unsaved primary name, the pending combination survives; what is worked out again is whether it
// differs from the stored one.
TEST_F(SettingsPage, TheHotkeysChangedFlagIsWorkedOutAgainForANewStoredHotkey) {
    open();
    HotkeyField* field = usage()->hotkey();
    HotkeyRecorder* recorder = field->recorder();
    click(recorder);
    QTest::keyPress(recorder, Qt::Key_Control);
    QTest::keyPress(recorder, Qt::Key_J, Qt::ControlModifier);
    QTest::keyRelease(recorder, Qt::Key_J, Qt::ControlModifier);
    QTest::keyRelease(recorder, Qt::Key_Control);
    const Hotkey controlJ{Qt::Key_J, true, false, false, false};
    ASSERT_EQ(field->pending(), controlJ);
    ASSERT_TRUE(field->row()->changed());
    struct Case {
        Hotkey stored;
        bool changed;
    };
    // Storing Ctrl+J makes stored and pending equal, so the flag clears; storing Ctrl+K makes them
    // differ, so it returns. The order checks both directions.
    for (const Case& row :
         {Case{controlJ, false}, Case{{Qt::Key_K, true, false, false, false}, true}}) {
        ASSERT_TRUE(hotkeyProvider(providers).set(row.stored));
        EXPECT_EQ(field->pending(), controlJ) << "the pending hot key stays";
        EXPECT_EQ(field->row()->changed(), row.changed) << hotkeyText(row.stored).toStdString();
    }
}

TEST_F(SettingsPage, RecorderKeepsTheHotkeyForAHalfTypedOneAndClearsItForAClickAway) {
    ASSERT_TRUE(hotkeyProvider(providers).set(Hotkey{Qt::Key_K, true, true, false, false}));
    open();
    HotkeyField* field = usage()->hotkey();
    EXPECT_EQ(field->recorder()->text(), QStringLiteral("Ctrl+Shift+K"));
    // Keys without a complete combination, then away: the stored one shows again.
    click(field->recorder());
    // Ctrl alone is an unfinished combination; leaving now counts as giving up, not as a wish to
    // clear.
    QTest::keyPress(field->recorder(), Qt::Key_Control);
    click(usage()->passphrase()->editor());
    EXPECT_FALSE(field->recorder()->hasFocus());
    EXPECT_EQ(field->recorder()->text(), QStringLiteral("Ctrl+Shift+K"));
    EXPECT_FALSE(field->row()->changed());
    // In and away without a key: no hot key is pending; saving removes it.
    click(field->recorder());
    click(usage()->passphrase()->editor());
    // Nothing was pressed this time, so leaving means "no hot key". This is merely pending:
    // discarding it brings the stored combination back.
    EXPECT_EQ(field->pending(), std::nullopt);
    EXPECT_EQ(field->recorder()->text(), QString());
    EXPECT_TRUE(field->row()->changed());
    click(field->row()->discardButton());
    EXPECT_EQ(field->recorder()->text(), QStringLiteral("Ctrl+Shift+K"));
    // The same click in and away again, this time saved, so that the removal reaches the provider.
    click(field->recorder());
    click(usage()->passphrase()->editor());
    click(field->row()->saveButton());
    EXPECT_EQ(hotkeyProvider(providers).get(), std::nullopt);
}

// Focusing the empty editor is enough to offer a save while a passphrase is set, because saving
// the empty text is how it is removed.
TEST_F(SettingsPage, PassphraseStartsEmptyAndFocusWhileSetOffersAnEmptySave) {
    open();
    PassphraseField* field = usage()->passphrase();
    EXPECT_EQ(field->editor()->text(), QString()) << "the stored passphrase is never shown";
    EXPECT_EQ(field->editor()->echoMode(), QLineEdit::Password);
    click(field->editor());
    EXPECT_FALSE(field->row()->changed()) << "the check runs 100 ms later";
    afterChecks();
    EXPECT_TRUE(field->row()->changed());
    click(field->row()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("set").empty(); }));
    // One write with an empty value: the empty editor is sent as it stands and not treated as
    // nothing to save.
    EXPECT_EQ(setRequests(), std::vector<std::string>{"local.passphrase="});
    // Typed text, then discarded.
    typeInto(field->editor(), QStringLiteral("abc"));
    afterChecks();
    EXPECT_TRUE(field->row()->changed());
    click(field->row()->discardButton());
    EXPECT_EQ(field->editor()->text(), QString());
}

TEST_F(SettingsPage, UpdateNoticeShowsOnlyNewsWithAVersion) {
    open();
    // Without news there is no notice widget at all, as opposed to a hidden one.
    EXPECT_EQ(general()->updateNotice(), nullptr);
    UpdateInfo info;
    info.set_version("1.16.0");
    // Announced while the page is open, so the notice has to appear on the existing page without
    // reopening it.
    updateProvider(providers).announce(info);
    ASSERT_NE(general()->updateNotice(), nullptr);
    EXPECT_EQ(general()->updateNotice()->text(), QStringLiteral("Kestrovan 1.16.0 is available"));
}

}  // namespace
}  // namespace kestrovan::test
