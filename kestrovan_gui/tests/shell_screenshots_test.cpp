// Pictures of the window for review, at its default size: the sidebar expanded with
// instances and halfway through expanding, the waiting-for-daemon overlay, a stack of
// notifications and one with a card coming in and one going, and the before-quit
// question.

#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "notifications/notification_tile.h"
#include "shell/before_quit_dialog.h"
#include "shell/sidebar.h"
#include "shell_test_support.h"

#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QVariantAnimation>

namespace kestrovan::test {
namespace {

class ShellScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR));
        // The pointer over the page, away from the sidebar, before any window shows: a
        // window shown under the pointer takes an enter event where it is.
        QCursor::setPos(900, 400);
    }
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

// The animations held halfway through.
void holdHalfway(const QList<QVariantAnimation*>& animations) {
    for (QVariantAnimation* animation : animations) {
        ASSERT_NE(animation, nullptr);
        animation->pause();
        animation->setCurrentTime(animation->duration() / 2);
    }
}

TEST_F(ShellScreenshots, TheSidebarHalfwayThroughExpanding) {
    shell.state.setKey(kHelpKey);
    shell.state.setExpanded(true);
    SideBar* sidebar = shell.window->sidebar();
    holdHalfway({sidebar->findChild<QVariantAnimation*>(QStringLiteral("sidebar-width")),
                 sidebar->findChild<QVariantAnimation*>(QStringLiteral("sidebar-label-fade"))});
    TestClock::settle();
    const QString path = QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR))
                             .filePath(QStringLiteral("kestrovan_sidebar_fading_in.png"));
    ASSERT_TRUE(shell.window->grab().save(path)) << path.toStdString();
}

TEST_F(ShellScreenshots, NotificationsComingAndGoing) {
    shell.state.setKey(kHelpKey);
    NotificationStack* stack = shell.window->notifications();
    NotificationCard* leaving = NotificationCard::error(QStringLiteral("Failed to start builder"));
    stack->add(NotificationCard::success(QStringLiteral("Started primary")), false);
    stack->add(leaving, false);
    stack->add(NotificationCard::plain(QStringLiteral("Suspending docs-site"), CardIcon::Progress,
                                       QColor(0x00, 0x66, 0xCC), false));
    NotificationTile* leavingTile = stack->tileOf(leaving);
    stack->remove(leaving);
    holdHalfway(
        {leavingTile->findChild<QVariantAnimation*>(QStringLiteral("notification-tile-exit")),
         stack->tileOf(stack->cards().last())
             ->findChild<QVariantAnimation*>(QStringLiteral("notification-tile-slide"))});
    TestClock::settle();
    const QString path = QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR))
                             .filePath(QStringLiteral("kestrovan_notifications_moving.png"));
    ASSERT_TRUE(shell.window->grab().save(path)) << path.toStdString();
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
    // A long refusal: cut at its tenth line.
    QString refusal = QStringLiteral(
        "Failed to open a shell on docs-site: the host key of 10.22.0.4 is not the one "
        "pinned for this instance.");
    for (int line = 0; line < 12; ++line)
        refusal += QStringLiteral("\nOffending key line %1: SHA256:Jq3nW1b9k2XvTz0yPqR8").arg(line);
    stack->add(NotificationCard::error(refusal));
    stack->add(NotificationCard::plain(QStringLiteral("Stopping all instances"), CardIcon::Progress,
                                       QColor(0x00, 0x66, 0xCC), false));
    save("kestrovan_notifications.png");
}

TEST_F(ShellScreenshots, BeforeQuitDialog) {
    shell.state.setKey(kHelpKey);
    BeforeQuitDialog dialog(shell.window.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TestClock::settle();
    // The window with its own barrier, then the dialog's window where it shows.
    QImage picture = shell.window->grab().toImage();
    QPainter painter(&picture);
    painter.drawPixmap(shell.window->mapFromGlobal(dialog.pos()), dialog.grab());
    painter.end();
    const QString path = QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR))
                             .filePath(QStringLiteral("kestrovan_before_quit_dialog.png"));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

}  // namespace
}  // namespace kestrovan::test
