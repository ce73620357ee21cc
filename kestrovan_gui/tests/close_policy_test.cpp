// Closing the window against the stand-in daemon: when it closes at once, when it asks,
// what the answers store, and that it stops every instance and closes only after the
// daemon answered (and stays open, with the failure shown, when the stop fails).

#include "shell/close_policy.h"
#include "grpc_test_support.h"
#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "providers.h"
#include "settings/gui_preference_store.h"
#include "shell/app_window.h"
#include "shell/before_quit_dialog.h"
#include "shell/daemon_unavailable_overlay.h"
#include "shell/sidebar_state.h"
#include "vm_providers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// Closes a real window over a local daemon with one running instance, and watches three things:
// whether the window was destroyed, what the preferences hold and which stop requests the daemon
// received. Each test sets the stored answer or a fault first, then closes the window and, where
// it is asked, presses the dialog's buttons by object name. Checks made right after a press cover
// what has to happen at once; waitUntil covers what depends on the daemon. The preferences live in
// a temporary folder, so a test can read the file or make it impossible to write.
class ClosingTheWindow : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        provideGrpcClient(providers, ownedClient(m_folder.filePath(QStringLiteral("pins.json"))));
        auto store =
            GuiPreferenceStore::load(m_folder.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(store.has_value());
        preferences = *store;
        // Provided before the window is built, so that the window works with this test's
        // preferences.
        provideGuiPreferences(providers, preferences);
        window = std::make_unique<AppWindow>(providers, state,
                                             [](const QString&) { return new QWidget; });
        QObject::connect(window.get(), &AppWindow::windowDestroyed, [this] { destroyed = true; });
        window->resize(1024, 576);
        window->show();
        // The window closes at once while it knows of no running instance, so the tests have to
        // wait until the list has arrived.
        ASSERT_TRUE(waitUntil([this] {
            return vmNamesProvider(providers).get().count(QStringLiteral("primary")) == 1;
        }));
    }

    // The window goes first, while the providers and the daemon it works with still exist.
    void TearDown() override {
        window.reset();
        DaemonTest::TearDown();
    }

    // Null while nothing has been asked, which a test uses to show that no question came up.
    BeforeQuitDialog* dialog() const { return window->closePolicy()->dialog(); }
    void press(const char* name) {
        auto* button = dialog()->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // Clicks near the left edge, because a check box reacts only over its box and label and
        // the middle of a wide one may lie outside both.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Reads the store in memory; the tests about saving open the file instead.
    std::optional<QString> stored() const { return preferences->value(kOnAppCloseKey); }
    QStringList cardTexts() const {
        QStringList texts;
        for (NotificationCard* card : window->notifications()->cards()) texts.append(card->text());
        return texts;
    }
    void noInstanceRuns() {
        nlohmann::json next = defaultState();
        next["instances"][0]["status"] = "STOPPED";
        daemon->setState(next);
        // The change reaches the GUI through its own updates of the instance list, hence the
        // longer limit of 8 seconds.
        ASSERT_TRUE(waitUntil(
            [this] {
                return vmStatusesProvider(providers).get().at(QStringLiteral("primary")) ==
                       InstanceStatus_Status_STOPPED;
            },
            8000));
    }

    ProviderContainer providers;
    std::shared_ptr<GuiPreferenceStore> preferences;
    SidebarState state;
    std::unique_ptr<AppWindow> window;
    bool destroyed = false;

private:
    QTemporaryDir m_folder;
};

TEST_F(ClosingTheWindow, AsksWhenUnsetAndStopsEverythingClosingOnlyAfterTheDaemonReplied) {
    // Holds the reply for 400 ms, so the window can be seen to stay open while the stop is under
    // way.
    daemon->delayMethod("stop", 400ms);
    window->close();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_FALSE(destroyed);
    press("before-quit-remember");
    press("before-quit-stop");
    EXPECT_EQ(stored(), QStringLiteral("stop"));
    EXPECT_EQ(cardTexts(), QStringList{QStringLiteral("Stopping all instances")});
    EXPECT_FALSE(destroyed);
    ASSERT_TRUE(waitUntil([this] { return destroyed; }));
    const auto stops = daemon->requests("stop");
    ASSERT_EQ(stops.size(), 1u);
    // The request names no instance, which is how it addresses all of them.
    EXPECT_EQ(stops.front().as<StopRequest>()->instance_names().instance_name_size(), 0);
}

// One way of answering "keep running": whether it is to be remembered, and what the preferences
// hold afterwards.
struct KeepRow {
    bool remember;
    const char* stored;
};

// GoogleTest finds this by its name and argument type and uses it to print the row.
void PrintTo(const KeepRow& row, std::ostream* out) {
    *out << (row.remember ? "remembered" : "once");
}

class LeavingInstancesRunning : public ClosingTheWindow,
                                public ::testing::WithParamInterface<KeepRow> {};

TEST_P(LeavingInstancesRunning, StoresTheAnswerAndClosesWithoutStopping) {
    window->close();
    if (GetParam().remember) press("before-quit-remember");
    press("before-quit-keep");
    // An answer given once is stored as "ask", so the question comes up again at the next close.
    EXPECT_EQ(stored(), QString::fromLatin1(GetParam().stored));
    // Checked without waiting: with nothing to stop, the window goes within the press itself.
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(daemon->requests("stop").empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, LeavingInstancesRunning,
                         ::testing::Values(KeepRow{true, "nothing"}, KeepRow{false, "ask"}));

TEST_F(ClosingTheWindow, ARememberedAnswerReachesTheFileThoughTheWindowsEndQuitsTheProgram) {
    // As the program runs: the window's end quits the event loop.
    QObject::connect(window.get(), &AppWindow::windowDestroyed, qApp, &QApplication::quit);
    // Runs once the event loop has started; a quit sent before exec() would have no effect and the
    // loop would go on.
    QTimer::singleShot(0, window.get(), [this] {
        window->close();
        press("before-quit-remember");
        press("before-quit-keep");
    });
    QTimer guard;  // a broken flow fails instead of hanging
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QApplication::quit);
    guard.start(20000);
    QApplication::exec();
    // The guard also ends the loop, so this tells the window's own end from a timeout.
    ASSERT_TRUE(destroyed);
    // Reads the file and not the store, since only what was written outlives the program.
    QFile file(preferences->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing was written";
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(kOnAppCloseKey).toString(),
              QStringLiteral("nothing"));
}

// The window's end would take the failure's card with it: the window stays and shows it.
TEST_F(ClosingTheWindow, ARememberedAnswerThatCannotBeSavedKeepsTheWindowWithTheReason) {
    // A folder with the file's name makes every attempt to write the file fail, whatever rights
    // the test runs with.
    ASSERT_TRUE(QDir().mkpath(preferences->filePath())) << "a folder where the file goes";
    window->close();
    press("before-quit-remember");
    press("before-quit-keep");
    EXPECT_FALSE(destroyed);
    ASSERT_TRUE(waitUntil([this] { return cardTexts().size() == 1; }));
    // Only the beginning is compared, because the system's reason follows the path.
    EXPECT_TRUE(cardTexts()[0].startsWith(QStringLiteral("Failed to save the settings to ") +
                                          preferences->filePath()))
        << cardTexts()[0].toStdString();
    EXPECT_TRUE(daemon->requests("stop").empty());
    // The answer holds for the rest of the run: closing again leaves at once.
    window->close();
    // The second close asks nothing, although the file still cannot be written.
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(daemon->requests("stop").empty());
}

// "Stop instances" remembered is on disk before the stop goes, not only as the program
// quits; one that cannot be saved stops nothing, and the window stays with the reason.
TEST_F(ClosingTheWindow, ARememberedStopIsSavedBeforeTheStopIsSent) {
    // Keeps the stop pending while the file is read, so the answer cannot have been written by the
    // program's end.
    daemon->delayMethod("stop", 400ms);
    window->close();
    press("before-quit-remember");
    press("before-quit-stop");
    // Opened right after the press, with no wait: the answer has to be on disk by then.
    QFile file(preferences->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing was written";
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(kOnAppCloseKey).toString(),
              QStringLiteral("stop"));
    EXPECT_FALSE(destroyed);
    ASSERT_TRUE(waitUntil([this] { return destroyed; }));
    EXPECT_EQ(daemon->requests("stop").size(), 1u);
}

TEST_F(ClosingTheWindow, ARememberedStopThatCannotBeSavedStopsNothingAndKeepsTheWindow) {
    ASSERT_TRUE(QDir().mkpath(preferences->filePath())) << "a folder where the file goes";
    window->close();
    press("before-quit-remember");
    press("before-quit-stop");
    ASSERT_TRUE(waitUntil([this] { return cardTexts().size() == 1; }));
    EXPECT_TRUE(cardTexts()[0].startsWith(QStringLiteral("Failed to save the settings to ") +
                                          preferences->filePath()))
        << cardTexts()[0].toStdString();
    // The failure card may come before a stop sent by mistake reaches the daemon, so it gets
    // another 300 ms.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(daemon->requests("stop").empty());
}

TEST_F(ClosingTheWindow, TheDialogsCloseIconLeavesEverythingAsItWas) {
    window->close();
    press("confirmation-close");
    EXPECT_FALSE(destroyed);
    // Nothing is stored at all, unlike an answer given once, which stores "ask".
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(daemon->requests("stop").empty());
}

TEST_F(ClosingTheWindow, StoredStopStopsWithoutAsking) {
    // Stored before the close, as if it had been remembered in an earlier run.
    ASSERT_TRUE(setGuiSetting(providers, kOnAppCloseKey, QStringLiteral("stop")));
    window->close();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(waitUntil([this] { return destroyed; }));
    EXPECT_EQ(daemon->requests("stop").size(), 1u);
}

TEST_F(ClosingTheWindow, ClosesAtOnceWithoutARunningInstance) {
    // With this answer a running instance would be stopped, so the empty request list below shows
    // that the state of the instances decides.
    ASSERT_TRUE(setGuiSetting(providers, kOnAppCloseKey, QStringLiteral("stop")));
    noInstanceRuns();
    window->close();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(daemon->requests("stop").empty());
}

TEST_F(ClosingTheWindow, ClosesAtOnceWithoutTheDaemon) {
    ASSERT_TRUE(setGuiSetting(providers, kOnAppCloseKey, QStringLiteral("stop")));
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "connection refused");
    // The window has to have noticed the loss first; until then it still counts the instance as
    // running.
    ASSERT_TRUE(waitUntil([this] { return window->overlay()->blocking(); }, 8000));
    window->close();
    EXPECT_TRUE(destroyed);
    // A stop could not be answered here, and waiting for one would keep the window open.
    EXPECT_TRUE(daemon->requests("stop").empty());
}

TEST_F(ClosingTheWindow, AFailedStopKeepsTheWindowOpenWithTheReason) {
    daemon->failMethod("stop", grpc::StatusCode::INTERNAL, "driver busy");
    ASSERT_TRUE(setGuiSetting(providers, kOnAppCloseKey, QStringLiteral("stop")));
    window->close();
    // The whole list is compared, so the "Stopping all instances" card has to be gone once the
    // failure shows.
    ASSERT_TRUE(waitUntil([this] {
        return cardTexts() ==
               QStringList{QStringLiteral("Failed to stop all instances: driver busy")};
    }));
    EXPECT_FALSE(destroyed);
    // The card can be closed by hand, so the user can read the reason and go on working in the
    // window.
    EXPECT_TRUE(window->notifications()->cards().first()->closable());
}

}  // namespace
}  // namespace kestrovan::test
