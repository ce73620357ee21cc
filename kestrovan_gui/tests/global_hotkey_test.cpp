// The hot key of the shell: its action (the primary instance's page, the window shown
// and restored; nothing without a matching instance), the clean skip without an X
// display, and the X11 grab against a real X server (Xvfb): the combination matched
// whatever the lock keys, auto-repeat presses left out, a combination another client
// holds refused, and the shell telling the user of that refusal.

#include "platform/global_hotkey.h"
#include "client_settings_support.h"
#include "platform/windows_virtual_keys.h"
#include "shell/global_hotkey.h"
#include "shell_test_support.h"

#include "ffi.h"
#include "notifications/notifications_state.h"
#include "settings/client_settings.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <nlohmann/json.hpp>

namespace kestrovan::test {
namespace {

// Gives the shell two instances and client settings that name "primary" as the primary one, so
// goToPrimary() has a page to open. The tests then change the window, the instance list or the hot
// key.
class PrimaryHotkey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The settings are in place before the library is handed to the shell's providers and
        // before the first poll.
        ASSERT_TRUE(useStandInClientSettings(dir, "primary"));
        provideTarnelFfi(shell.providers, library);
        shell.poll({instance("primary", InstanceStatus::RUNNING),
                    instance("builder", InstanceStatus::STOPPED)});
    }

    QTemporaryDir dir;
    // Declared before the shell, so it is built first and destroyed after the shell whose
    // providers receive it.
    ffi::TarnelFfi library{{std::filesystem::path(FAKE_TARNEL_FFI).parent_path()},
                           QStringLiteral("libtarnel_ffi.so")};
    ShellFixture shell;
};

TEST_F(PrimaryHotkey, OpensThePrimaryInstancesPageAndBringsTheWindowBack) {
    // Minimized and hidden are separate states, and the hot key has to undo both; the two
    // expectations at the end check them one by one.
    shell.window->showMinimized();
    shell.window->hide();
    shell.window->goToPrimary();
    EXPECT_EQ(shell.state.key(), QStringLiteral("vm-primary"));
    EXPECT_TRUE(shell.window->isVisible());
    EXPECT_FALSE(shell.window->windowState() & Qt::WindowMinimized);
}

TEST_F(PrimaryHotkey, DoesNothingWhenNoInstanceHasThePrimaryName) {
    // This poll replaces the list from SetUp(). The settings still name "primary", but no instance
    // matches, so the page stays on the catalogue and the hidden window stays hidden.
    shell.poll({instance("builder", InstanceStatus::STOPPED)});
    shell.window->hide();
    shell.window->goToPrimary();
    EXPECT_EQ(shell.state.key(), QStringLiteral("catalogue"));
    EXPECT_FALSE(shell.window->isVisible());
}

TEST_F(PrimaryHotkey, WithoutAnXDisplayNothingIsRegisteredAndTheShellGoesOn) {
    // Saving the choice succeeds even though the desktop can't take it; the failure shows in
    // registered() being empty. Of the four flags the first is Ctrl and the third Alt, as the
    // expected texts and modifier masks of these tests show.
    ASSERT_TRUE(
        hotkeyProvider(shell.providers).set(Hotkey{'K', true, false, true, false}).has_value());
    EXPECT_FALSE(shell.window->hotkey()->registered().has_value());
    // Calling set() directly gives the error itself, which the provider's result doesn't carry.
    const Result<> direct = shell.window->hotkey()->set(Hotkey{'K', true, false, false, false});
    ASSERT_FALSE(direct.has_value());
    EXPECT_TRUE(direct.error().message.contains(QStringLiteral("there is no X display")));
    // The refusal names the key as the settings page shows it.
    EXPECT_TRUE(
        direct.error().message.startsWith(QStringLiteral("Cannot register the hot key Ctrl+K:")))
        << direct.error().message.toStdString();
}

// The Windows virtual key of every key the recorder can record, on a US layout.
TEST(WindowsHotkeyKeys, EveryRecordableKeyHasItsVirtualKey) {
    // Takes the place of the system's layout lookup, so the test gives the same answer on any
    // machine. Characters that share a key give the same code: '=' and '+' both give 0xBB, and '!'
    // gives '1' because it is typed with that key. 0 means that no key types the character.
    const platform::LayoutKey usLayout = [](char16_t character) -> unsigned {
        switch (character) {
            case u';':
                return 0xBA;
            case u'=':
            case u'+':
                return 0xBB;
            case u',':
                return 0xBC;
            case u'-':
                return 0xBD;
            case u'.':
                return 0xBE;
            case u'/':
                return 0xBF;
            case u'`':
                return 0xC0;
            case u'[':
                return 0xDB;
            case u'\\':
                return 0xDC;
            case u']':
                return 0xDD;
            case u'\'':
                return 0xDE;
            case u'!':
                return '1';
            default:
                return 0;
        }
    };
    struct Row {
        // May carry the keypad flag beside the key, which is why the numeric pad rows use
        // toCombined().
        int qtKey;
        unsigned virtualKey;
    };
    // The keypad flag changes the answer for digits: Key_7 alone is '7' (0x37), with the flag it
    // is 0x67, that is 0x60 + 7. Function keys count up from 0x70, so F12 is 0x70 + 11 = 0x7B and
    // F24 is 0x87. The asterisk is absent from the layout above, so it falls back to the keypad's
    // 0x6A. The last value doesn't fit in one char16_t and must give 0, not the key of a cut-off
    // character.
    const Row rows[] = {
        {Qt::Key_K, 'K'},
        {Qt::Key_7, '7'},
        // The numeric pad's own keys, as the recorder keeps them (with the keypad flag).
        {(Qt::KeypadModifier | Qt::Key_0).toCombined(), 0x60},
        {(Qt::KeypadModifier | Qt::Key_7).toCombined(), 0x67},
        {(Qt::KeypadModifier | Qt::Key_9).toCombined(), 0x69},
        {(Qt::KeypadModifier | Qt::Key_Asterisk).toCombined(), 0x6A},
        {(Qt::KeypadModifier | Qt::Key_Plus).toCombined(), 0x6B},
        {(Qt::KeypadModifier | Qt::Key_Minus).toCombined(), 0x6D},
        {(Qt::KeypadModifier | Qt::Key_Period).toCombined(), 0x6E},
        {(Qt::KeypadModifier | Qt::Key_Slash).toCombined(), 0x6F},
        {(Qt::KeypadModifier | Qt::Key_Enter).toCombined(), 0x0D},
        {(Qt::KeypadModifier | Qt::Key_Left).toCombined(), 0x25},
        {Qt::Key_Space, 0x20},
        {Qt::Key_F1, 0x70},
        {Qt::Key_F12, 0x7B},
        {Qt::Key_F24, 0x87},
        {Qt::Key_Escape, 0x1B},
        {Qt::Key_Tab, 0x09},
        {Qt::Key_Backtab, 0x09},
        {Qt::Key_Backspace, 0x08},
        {Qt::Key_Return, 0x0D},
        {Qt::Key_Enter, 0x0D},
        {Qt::Key_Insert, 0x2D},
        {Qt::Key_Delete, 0x2E},
        {Qt::Key_Pause, 0x13},
        {Qt::Key_Print, 0x2C},
        {Qt::Key_Clear, 0x0C},
        {Qt::Key_Home, 0x24},
        {Qt::Key_End, 0x23},
        {Qt::Key_Left, 0x25},
        {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},
        {Qt::Key_Down, 0x28},
        {Qt::Key_PageUp, 0x21},
        {Qt::Key_PageDown, 0x22},
        {Qt::Key_CapsLock, 0x14},
        {Qt::Key_NumLock, 0x90},
        {Qt::Key_ScrollLock, 0x91},
        {Qt::Key_Menu, 0x5D},
        {Qt::Key_VolumeDown, 0xAE},
        {Qt::Key_VolumeMute, 0xAD},
        {Qt::Key_VolumeUp, 0xAF},
        {Qt::Key_MediaPlay, 0xB3},
        {Qt::Key_MediaStop, 0xB2},
        {Qt::Key_MediaPrevious, 0xB1},
        {Qt::Key_MediaNext, 0xB0},
        {Qt::Key_MediaPause, 0xB3},
        {Qt::Key_MediaTogglePlayPause, 0xB3},
        // Punctuation is the key that types it on the layout.
        {Qt::Key_Semicolon, 0xBA},
        {Qt::Key_Equal, 0xBB},
        {Qt::Key_Comma, 0xBC},
        {Qt::Key_Minus, 0xBD},
        {Qt::Key_Period, 0xBE},
        {Qt::Key_Slash, 0xBF},
        {Qt::Key_QuoteLeft, 0xC0},
        {Qt::Key_BracketLeft, 0xDB},
        {Qt::Key_Backslash, 0xDC},
        {Qt::Key_BracketRight, 0xDD},
        {Qt::Key_Apostrophe, 0xDE},
        {Qt::Key_Exclam, '1'},
        {Qt::Key_Plus, 0xBB},
        // The numeric pad's operator that the layout has nowhere else.
        {Qt::Key_Asterisk, 0x6A},
        // No key of Windows.
        {Qt::Key_unknown, 0},
        {Qt::Key_Launch0, 0},
        {0x1F600, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::windowsVirtualKey(row.qtKey, usLayout), row.virtualKey)
            << QKeySequence(row.qtKey).toString().toStdString() << " (0x" << std::hex << row.qtKey
            << ")";
}

// A private X server for the grab, when Xvfb is installed.
class XServer : public ::testing::Test {
protected:
    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        // A skip here keeps the test body from running, but TearDown() still runs, with both
        // connections null and no server started.
        if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
        // The number lies between 90 and 149, so test processes running side by side usually get
        // different displays. Process 12345, for example, gives 12345 % 60 = 45 and display :135.
        m_display = QStringLiteral(":%1").arg(90 + QCoreApplication::applicationPid() % 60);
        m_server.start(xvfb, {m_display, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted());
        // waitForStarted() tells that the process runs, not that it accepts connections yet, so
        // connecting is tried up to 100 times with 50 ms between tries, about five seconds in all.
        for (int i = 0; i < 100 && !first; ++i) {
            first = connectOnce();
            if (!first) QThread::msleep(50);
        }
        ASSERT_NE(first, nullptr) << "Xvfb did not come up";
        // X counts each connection as a client of its own, so this one can play the other program
        // that holds a combination.
        second = connectOnce();
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override {
        // The hot keys are released while the connection still exists, since releasing them needs
        // it. The server is stopped last, after its clients have left.
        if (first) {
            platform::releaseAllHotkeys({first});
            xcb_disconnect(first);
        }
        if (second) xcb_disconnect(second);
        m_server.terminate();
        m_server.waitForFinished();
    }
    xcb_connection_t* connectOnce() {
        xcb_connection_t* connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        // xcb_connect() returns an object even on failure, so the error has to be asked for, and
        // the failed object still has to be freed with xcb_disconnect().
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return connection;
    }
    // The keycode the server gives the letter.
    xcb_keycode_t keycodeOf(char letter) {
        const xcb_setup_t* setup = xcb_get_setup(first);
        // Keycodes start at 8 or higher in X and end at 255 at most, so the count is 248 or less
        // and fits the 8-bit argument below.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* mapping = xcb_get_keyboard_mapping_reply(
            first, xcb_get_keyboard_mapping(first, setup->min_keycode, std::uint8_t(count)),
            nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t found = 0;
        // The table holds keysyms_per_keycode entries for each keycode, and the first of them is
        // the symbol without Shift. The letter must therefore be lower case: 'k' is found, 'K'
        // would not be. When nothing matches the result stays 0, which is no valid keycode.
        for (int code = 0; code < count && !found; ++code)
            if (syms[code * mapping->keysyms_per_keycode] == xcb_keysym_t(letter))
                found = xcb_keycode_t(setup->min_keycode + code);
        // The symbols lie inside the reply, so it is freed after the search; the caller of xcb
        // owns it.
        free(mapping);
        return found;
    }
    // Builds an event by hand, with the remaining fields zero, so modifiers and timestamps are
    // exact and no key has to be pressed on the server.
    static xcb_key_press_event_t key(std::uint8_t type, xcb_keycode_t code, std::uint16_t state,
                                     xcb_timestamp_t time) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.state = state;
        event.time = time;
        return event;
    }

    // Null until the server answers, and again what TearDown() checks before it releases anything.
    xcb_connection_t* first = nullptr;
    xcb_connection_t* second = nullptr;

    QString m_display;

private:
    QProcess m_server;
};

TEST_F(XServer, TheGrabMatchesItsCombinationWhateverTheLocksAndLeavesRepeatsOut) {
    const platform::HotkeyDisplay display{first};
    // An empty text means success. The 7 is the id that hotkeyPressed() must give back for this
    // combination.
    ASSERT_EQ(platform::grabHotkey(display, 7, {'K', true, false, true, false}), "");
    const xcb_keycode_t k = keycodeOf('k');
    ASSERT_NE(k, 0);
    const std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    struct Case {
        const char* what;
        xcb_key_press_event_t event;
        int expected;
    };
    // The order matters, because the release is remembered for the press that follows. X sends an
    // auto-repeat as a release and a press with the same time, so the press at 60 after the
    // release at 60 gives -1, while the one at 70 is a new press and gives 7. Caps Lock and Num
    // Lock are left out of the comparison, but Shift is not.
    const std::vector<Case> cases = {
        {"the combination", key(XCB_KEY_PRESS, k, controlAlt, 10), 7},
        {"with Caps Lock and Num Lock",
         key(XCB_KEY_PRESS, k, controlAlt | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, 20), 7},
        {"control alone", key(XCB_KEY_PRESS, k, XCB_MOD_MASK_CONTROL, 30), -1},
        {"with shift too", key(XCB_KEY_PRESS, k, controlAlt | XCB_MOD_MASK_SHIFT, 40), -1},
        {"another key", key(XCB_KEY_PRESS, xcb_keycode_t(k + 1), controlAlt, 50), -1},
        {"the release", key(XCB_KEY_RELEASE, k, controlAlt, 60), -1},
        {"the auto-repeat press after it", key(XCB_KEY_PRESS, k, controlAlt, 60), -1},
        {"a new press", key(XCB_KEY_PRESS, k, controlAlt, 70), 7},
    };
    // Copied because hotkeyPressed() takes a pointer to an event that isn't const, and the table
    // is const.
    for (Case c : cases)
        EXPECT_EQ(platform::hotkeyPressed(display, &c.event), c.expected) << c.what;

    platform::releaseHotkey(display, 7);
    // Time 80 differs from the last release at 60, so the -1 comes from the released hot key and
    // not from the auto-repeat rule.
    xcb_key_press_event_t press = key(XCB_KEY_PRESS, k, controlAlt, 80);
    EXPECT_EQ(platform::hotkeyPressed(display, &press), -1);
}

TEST_F(XServer, ACombinationAnotherClientHoldsIsRefused) {
    ASSERT_EQ(platform::grabHotkey({second}, 1, {'J', true, false, false, true}), "");
    EXPECT_EQ(platform::grabHotkey({first}, 2, {'J', true, false, false, true}),
              "the key combination is taken by another program");
    platform::releaseHotkey({second}, 1);
    // The same id and combination succeed once the other client lets go, so the refused attempt
    // must leave nothing behind that blocks a retry.
    EXPECT_EQ(platform::grabHotkey({first}, 2, {'J', true, false, false, true}), "");
}

// The shell on a real X display (the case below runs again in a child process on the
// xcb platform): a hot key that another client holds is told to the user.
TEST_F(XServer, AHotkeyTheDesktopRefusesIsToldToTheUser) {
    ASSERT_EQ(platform::grabHotkey({second}, 1, {'J', true, false, true, false}), "");
    // xcb keeps requests in a buffer of this process. The child is a separate client, so the grab
    // has to be sent to the server before the child tries its own.
    xcb_flush(second);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt chooses its platform when the application object is created, so this process can't switch
    // to xcb and a child has to be started.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test program, limited by the filter to the one case; renaming that case
    // means changing the filter too.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OnXDisplay.ARefusedHotkeyPostsAnError")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is also 0 when the case is skipped, so the count of passed tests is checked as
    // well: a skip would report 0 tests here.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(OnXDisplay, ARefusedHotkeyPostsAnError) {
    // In an ordinary run on another platform this case ends here; the parent test above supplies
    // the display and the client that holds Ctrl+Alt+J.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in a child process of an X display's test";
    ShellFixture shell;
    ASSERT_TRUE(GlobalHotkey::desktopTakesHotkeys());
    // The setting is accepted although the grab is then refused, so the user's notice is the sign
    // of the failure besides registered().
    ASSERT_TRUE(hotkeyProvider(shell.providers).set(Hotkey{'J', true, false, true, false}));
    EXPECT_FALSE(shell.window->hotkey()->registered().has_value());
    QStringList texts;
    // Other kinds of notification are passed over by the cast; among the simple ones exactly one
    // is expected, so the refusal must not be told twice.
    for (const auto& entry : notificationsProvider(shell.providers)->get())
        if (const auto* card = dynamic_cast<const SimpleNotification*>(entry.get()))
            texts.append(card->text);
    ASSERT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts[0], QStringLiteral("Failed to set hotkey: Cannot register the hot key "
                                       "Ctrl+Alt+J: the key combination is taken by another "
                                       "program"));
}

}  // namespace
}  // namespace kestrovan::test
