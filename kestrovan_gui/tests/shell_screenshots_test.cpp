// Pictures of the window for review, at its default size: the sidebar expanded with
// instances, the waiting-for-daemon overlay, and a stack of notifications.

#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "shell/sidebar.h"
#include "shell_test_support.h"

#include <QDir>

namespace kestrovan::test {
namespace {

class ShellScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)); }
    void SetUp() override {
        shell.poll({instance("primary", InstanceStatus_Status_RUNNING),
                    instance("builder", InstanceStatus_Status_STOPPED),
                    instance("docs-site", InstanceStatus_Status_SUSPENDED)});
        // The pointer away from the sidebar, so that only the pictures that ask for it
        // show it expanded.
        QTest::mouseMove(shell.window.get(), QPoint(900, 400));
        shell.state.setExpanded(false);
    }
    void save(const char* name) {
        TestClock::settle();
        QTest::qWait(700);  // the fades and the sidebar's width run on Qt's animation timer
        const QString path =
            QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(shell.window->grab().save(path)) << path.toStdString();
    }

    ShellFixture shell;
};

TEST_F(ShellScreenshots, WindowWithTheSidebar) {
    shell.state.setPinned(true);
    shell.state.setExpanded(true);
    shell.state.setKey(kHelpKey);
    save("kestrovan_window_sidebar.png");
}

TEST_F(ShellScreenshots, WaitingForTheDaemon) {
    shell.state.setKey(kHelpKey);
    shell.pollFails(14, QStringLiteral("connection refused"));
    save("kestrovan_waiting_overlay.png");
}

TEST_F(ShellScreenshots, NotificationStack) {
    shell.state.setKey(kHelpKey);
    NotificationStack* stack = shell.window->notifications();
    stack->add(NotificationCard::success(QStringLiteral("Started primary")));
    stack->add(NotificationCard::error(
        QStringLiteral("Failed to stop builder: the driver did not answer in time")));
    stack->add(NotificationCard::plain(QStringLiteral("Stopping all instances"), CardIcon::Progress,
                                       QColor(0x00, 0x66, 0xCC), false));
    save("kestrovan_notifications.png");
}

}  // namespace
}  // namespace kestrovan::test
