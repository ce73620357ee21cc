// The hot key of the shell: its action (the primary instance's page, the window shown
// and restored; nothing without a matching instance), the clean skip without an X
// display, and the X11 grab against a real X server (Xvfb): the combination matched
// whatever the lock keys, auto-repeat presses left out, a combination another client
// holds refused.

#include "platform/global_hotkey.h"
#include "shell/global_hotkey.h"
#include "shell_test_support.h"

#include "ffi.h"
#include "settings/client_settings.h"

#include <QProcess>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <nlohmann/json.hpp>

namespace kestrovan::test {
namespace {

class PrimaryHotkey : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("fake_tarnel_ffi.json"));
        qputenv("FAKE_TARNEL_FFI_CONFIG", config.toUtf8());
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(nlohmann::json{
            {"settings_file", dir.filePath(QStringLiteral("client.json")).toStdString()},
            {"settings", {{"client.primary-name", "primary"}}}}
                                                 .dump()));
        file.close();
        provideTarnelFfi(shell.providers, library);
        shell.poll({instance("primary", InstanceStatus::RUNNING),
                    instance("builder", InstanceStatus::STOPPED)});
    }

    QTemporaryDir dir;
    ffi::TarnelFfi library{{std::filesystem::path(FAKE_TARNEL_FFI).parent_path()},
                           QStringLiteral("libtarnel_ffi.so")};
    ShellFixture shell;
};

TEST_F(PrimaryHotkey, OpensThePrimaryInstancesPageAndBringsTheWindowBack) {
    shell.window->showMinimized();
    shell.window->hide();
    shell.window->goToPrimary();
    EXPECT_EQ(shell.state.key(), QStringLiteral("vm-primary"));
    EXPECT_TRUE(shell.window->isVisible());
    EXPECT_FALSE(shell.window->windowState() & Qt::WindowMinimized);
}

TEST_F(PrimaryHotkey, DoesNothingWhenNoInstanceHasThePrimaryName) {
    shell.poll({instance("builder", InstanceStatus::STOPPED)});
    shell.window->hide();
    shell.window->goToPrimary();
    EXPECT_EQ(shell.state.key(), QStringLiteral("catalogue"));
    EXPECT_FALSE(shell.window->isVisible());
}

TEST_F(PrimaryHotkey, WithoutAnXDisplayNothingIsRegisteredAndTheShellGoesOn) {
    ASSERT_TRUE(
        hotkeyProvider(shell.providers).set(Hotkey{'K', true, false, true, false}).has_value());
    EXPECT_FALSE(shell.window->hotkey()->registered().has_value());
    const Result<> direct = shell.window->hotkey()->set(Hotkey{'K', true, false, false, false});
    ASSERT_FALSE(direct.has_value());
    EXPECT_TRUE(direct.error().message.contains(QStringLiteral("there is no X display")));
}

// A private X server for the grab, when Xvfb is installed.
class XServer : public ::testing::Test {
protected:
    void SetUp() override {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
        m_display = QStringLiteral(":%1").arg(90 + QCoreApplication::applicationPid() % 60);
        m_server.start(xvfb, {m_display, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(m_server.waitForStarted());
        for (int i = 0; i < 100 && !first; ++i) {
            first = connectOnce();
            if (!first) QThread::msleep(50);
        }
        ASSERT_NE(first, nullptr) << "Xvfb did not come up";
        second = connectOnce();
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override {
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
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return connection;
    }
    // The keycode the server gives the letter.
    xcb_keycode_t keycodeOf(char letter) {
        const xcb_setup_t* setup = xcb_get_setup(first);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* mapping = xcb_get_keyboard_mapping_reply(
            first, xcb_get_keyboard_mapping(first, setup->min_keycode, std::uint8_t(count)),
            nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && !found; ++code)
            if (syms[code * mapping->keysyms_per_keycode] == xcb_keysym_t(letter))
                found = xcb_keycode_t(setup->min_keycode + code);
        free(mapping);
        return found;
    }
    static xcb_key_press_event_t key(std::uint8_t type, xcb_keycode_t code, std::uint16_t state,
                                     xcb_timestamp_t time) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.state = state;
        event.time = time;
        return event;
    }

    xcb_connection_t* first = nullptr;
    xcb_connection_t* second = nullptr;

private:
    QString m_display;
    QProcess m_server;
};

TEST_F(XServer, TheGrabMatchesItsCombinationWhateverTheLocksAndLeavesRepeatsOut) {
    const platform::HotkeyDisplay display{first};
    ASSERT_EQ(platform::grabHotkey(display, 7, {'K', true, false, true, false}), "");
    const xcb_keycode_t k = keycodeOf('k');
    ASSERT_NE(k, 0);
    const std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    struct Case {
        const char* what;
        xcb_key_press_event_t event;
        int expected;
    };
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
    for (Case c : cases)
        EXPECT_EQ(platform::hotkeyPressed(display, &c.event), c.expected) << c.what;

    platform::releaseHotkey(display, 7);
    xcb_key_press_event_t press = key(XCB_KEY_PRESS, k, controlAlt, 80);
    EXPECT_EQ(platform::hotkeyPressed(display, &press), -1);
}

TEST_F(XServer, ACombinationAnotherClientHoldsIsRefused) {
    ASSERT_EQ(platform::grabHotkey({second}, 1, {'J', true, false, false, true}), "");
    EXPECT_EQ(platform::grabHotkey({first}, 2, {'J', true, false, false, true}),
              "the key combination is taken by another program");
    platform::releaseHotkey({second}, 1);
    EXPECT_EQ(platform::grabHotkey({first}, 2, {'J', true, false, false, true}), "");
}

}  // namespace
}  // namespace kestrovan::test
