// The window shell driven like a user: the start-up size rules, the sidebar's
// entries, badge, selection and hover delay (on the test clock), the page keys, which
// pages keep their state and which takes the keyboard, the waiting overlay, the help
// page and the theme with its locale.

#include "catalogue/progress_spinner.h"
#include "common/test_clock.h"
#include "controls/confirmation_dialog.h"
#include "controls/switch_button.h"
#include "extensions.h"
#include "notifications/notification_stack.h"
#include "notifications/notifications_state.h"
#include "shell/before_quit_dialog.h"
#include "shell/daemon_unavailable_overlay.h"
#include "shell/sidebar.h"
#include "shell/theme.h"
#include "shell/window_size.h"
#include "shell_test_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// One case: the frame of the screen, empty where there is no screen, and the window size expected
// for it.
struct SizeRow {
    std::optional<QSize> screen;
    QSize window;
};

// Holds nothing of its own; it carries the rows of the Screens suite to the test below.
class InitialWindowSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(InitialWindowSize, FollowsTheScreenFrame) {
    EXPECT_EQ(initialWindowSize(GetParam().screen), GetParam().window);
}

// Googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of SizeRow. Without it a failing row would show as raw bytes. It prints the
// screen alone, since a mismatch already shows the two window sizes.
void PrintTo(const SizeRow& row, std::ostream* out) {
    if (row.screen)
        *out << row.screen->width() << "x" << row.screen->height();
    else
        *out << "no screen";
}

// The rows sit on the borders between the sizes. 1600x900 gets the large window and one pixel less
// in height drops to 1024x576, so width alone does not decide. 1280x720 still gets the middle
// size, while 1366x700, wider but lower, falls to 750x450. No screen at all gives that smallest
// size too.
INSTANTIATE_TEST_SUITE_P(Screens, InitialWindowSize,
                         ::testing::Values(SizeRow{QSize(1920, 1080), QSize(1400, 822)},
                                           SizeRow{QSize(1600, 900), QSize(1400, 822)},
                                           SizeRow{QSize(1600, 899), QSize(1024, 576)},
                                           SizeRow{QSize(1280, 720), QSize(1024, 576)},
                                           SizeRow{QSize(1366, 700), QSize(750, 450)},
                                           SizeRow{std::nullopt, QSize(750, 450)}));

// The minimum is the same 750x450 that the smallest start-up case gives, so the window never opens
// below its own minimum.
TEST(Window, HasTheTitleAndMinimumSize) {
    ShellFixture shell;
    EXPECT_EQ(shell.window->windowTitle(), QStringLiteral("Kestrovan"));
    EXPECT_EQ(shell.window->minimumSize(), QSize(750, 450));
}

// Drives the sidebar through a whole shell, with the pointer's rest measured on the test clock.
// Members are built in the order they are declared and destroyed in reverse, so the clock is there
// before the shell and outlives it; keep it first.
class Sidebar : public ::testing::Test {
protected:
    // Gives null for a key without a row, which the tests use to show that an instance is not
    // listed. The row is looked up anew at each call, so no pointer is kept across a poll.
    SidebarEntry* entry(const QString& key) { return shell.window->sidebar()->entry(key); }
    // A failed ASSERT leaves this helper and not the calling test, and needs the void return type.
    // The press lands 20 pixels from the left, within the part of the row that the collapsed
    // sidebar shows too.
    void click(const QString& key) {
        SidebarEntry* row = entry(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    }
    // Window coordinates: x = 30 lies over the sidebar while it is collapsed, x = 700 lies over
    // the page even while the sidebar is expanded.
    QPoint inSidebar() const { return QPoint(30, 400); }
    QPoint inPage() const { return QPoint(700, 400); }

    TestClock clock;
    ShellFixture shell;
};

TEST_F(Sidebar, ListsInstancesInNameOrderWithTheirCountAsBadge) {
    EXPECT_EQ(entry(kInstancesKey)->badge(), QStringLiteral("0"));
    // Four instances are sent, one of them deleted. The deleted one drops out of the names, the
    // badge and the rows alike, so the badge reads 3. "Alpha" and "alpha" differ by case alone and
    // must stay two instances.
    shell.poll({instance("zeta", InstanceStatus_Status_RUNNING),
                instance("Alpha", InstanceStatus_Status_STOPPED),
                instance("gone", InstanceStatus_Status_DELETED),
                instance("alpha", InstanceStatus_Status_SUSPENDED)});
    EXPECT_EQ(vmNamesProvider(shell.providers).get(),
              (std::set<QString>{"Alpha", "alpha", "zeta"}));
    EXPECT_EQ(entry(kInstancesKey)->badge(), QStringLiteral("3"));
    EXPECT_NE(entry(QStringLiteral("vm-zeta")), nullptr);
    EXPECT_EQ(entry(QStringLiteral("vm-gone")), nullptr);
    // Visibility and positions are read after settling, while the names, the badge and the
    // presence of a row are checked directly after the poll.
    TestClock::settle();
    EXPECT_TRUE(entry(QStringLiteral("vm-zeta"))->isVisible());
    const int alpha = entry(QStringLiteral("vm-Alpha"))->y();
    const int zeta = entry(QStringLiteral("vm-zeta"))->y();
    // QString compares by code unit, so capitals come before small letters: "Alpha", then "alpha",
    // then "zeta". The two checks together prove the whole order from top to bottom.
    EXPECT_LT(alpha, entry(QStringLiteral("vm-alpha"))->y());
    EXPECT_LT(entry(QStringLiteral("vm-alpha"))->y(), zeta);
}

TEST_F(Sidebar, PressingAnEntrySelectsItsPage) {
    shell.poll({instance("web", InstanceStatus_Status_RUNNING)});
    // The shell starts on the catalogue, so its key comes last: by then another page is selected,
    // and the click has to change something to pass.
    for (const QString& key : {kInstancesKey, kHelpKey, kSettingsKey, kCatalogueKey}) {
        click(key);
        EXPECT_EQ(shell.state.key(), key);
        EXPECT_TRUE(entry(key)->selected()) << key.toStdString();
    }
    // Expanding through the state spares the pointer move and the wait for the hover delay, which
    // have tests of their own.
    shell.state.setExpanded(true);
    click(QStringLiteral("vm-web"));
    EXPECT_EQ(shell.state.key(), QStringLiteral("vm-web"));
    EXPECT_TRUE(shell.state.visited(QStringLiteral("vm-web")));
}

TEST_F(Sidebar, MarksInstancesForAnInstancePageWhileCollapsed) {
    shell.poll({instance("web", InstanceStatus_Status_RUNNING)});
    // The key is set without a click, so the marks have to follow the state itself. While
    // collapsed the Instances row stands in for the instance's row, and expanding hands the mark
    // over, with the key unchanged.
    shell.state.setKey(QStringLiteral("vm-web"));
    EXPECT_TRUE(entry(kInstancesKey)->selected());
    EXPECT_FALSE(entry(QStringLiteral("vm-web"))->selected());
    shell.state.setExpanded(true);
    EXPECT_FALSE(entry(kInstancesKey)->selected());
    EXPECT_TRUE(entry(QStringLiteral("vm-web"))->selected());
}

TEST_F(Sidebar, ExpandsAfterThePointerRestsFor200Ms) {
    QTest::mouseMove(shell.window.get(), inSidebar());
    // The two steps pin the border: nothing at 199 ms, expanded at exactly 200 ms.
    clock.advance(199ms);
    EXPECT_FALSE(shell.state.expanded());
    clock.advance(1ms);
    EXPECT_TRUE(shell.state.expanded());
    // Leaving collapses without delay: the clock is not advanced between this move and the check.
    QTest::mouseMove(shell.window.get(), inPage());
    EXPECT_FALSE(shell.state.expanded());
}

TEST_F(Sidebar, NeverExpandsWhenThePointerLeavesWithin200Ms) {
    QTest::mouseMove(shell.window.get(), inSidebar());
    // The pointer leaves 50 ms before the delay is up. The 500 ms that follow would be more than
    // enough for a timer still running to fire, so the sidebar stays shut only if leaving has
    // cancelled it.
    clock.advance(150ms);
    QTest::mouseMove(shell.window.get(), inPage());
    clock.advance(500ms);
    EXPECT_FALSE(shell.state.expanded());
    // The poll's timer alone runs on: the fixture's client is never built, and the poll
    // tries again on its rhythm.
    EXPECT_EQ(clock.activeTimerCount(), 1);
}

TEST_F(Sidebar, PinnedAndExpandedStaysOpenAndPushesThePage) {
    QTest::mouseMove(shell.window.get(), inSidebar());
    clock.advance(200ms);
    // The pin is clicked after the sidebar has expanded, with the hover delay already run out on
    // the test clock.
    QTest::mouseClick(
        shell.window->sidebar()->findChild<QAbstractButton*>(QStringLiteral("sidebar-pin")),
        Qt::LeftButton);
    EXPECT_TRUE(shell.state.pinned());
    // The same kind of move that collapses an unpinned sidebar must change nothing here.
    QTest::mouseMove(shell.window.get(), QPoint(900, 400));
    EXPECT_TRUE(shell.state.expanded());
    // The page slides to its new left edge in real time, not on the test clock, so this waits on
    // the event loop for up to two seconds instead of advancing the clock.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shell.window->contentLeft() == kSidebarWideWidth; }, 2000));
    // The pointer is already over the page when the pin goes off. Moving it in and out again gives
    // a fresh leave, this time unpinned, and that one must collapse the sidebar and let the page
    // slide back.
    shell.state.setPinned(false);
    QTest::mouseMove(shell.window.get(), QPoint(100, 400));
    QTest::mouseMove(shell.window.get(), QPoint(900, 400));
    EXPECT_FALSE(shell.state.expanded());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shell.window->contentLeft() == kSidebarNarrowWidth; }, 2000));
}

// The pin is an arrow pointing left while pinned (the sidebar stays) and right while not,
// and each click turns it.
TEST_F(Sidebar, ThePinPointsLeftWhilePinnedAndRightWhileNot) {
    QTest::mouseMove(shell.window.get(), inSidebar());
    clock.advance(200ms);
    auto* pin = shell.window->sidebar()->findChild<QAbstractButton*>(QStringLiteral("sidebar-pin"));
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(pin->isVisible());
    EXPECT_EQ(pin->text(), QStringLiteral("\u2192"));
    // The values are the states expected after each click: the first click pins, the second
    // unpins. The arrow is compared after the state, so a failure tells whether the click or the
    // drawing went wrong.
    for (const bool pinned : {true, false}) {
        QTest::mouseClick(pin, Qt::LeftButton);
        ASSERT_EQ(shell.state.pinned(), pinned);
        EXPECT_EQ(pin->text(), pinned ? QStringLiteral("\u2190") : QStringLiteral("\u2192"));
    }
}

TEST_F(Sidebar, NamesAndLabelsFadeIn200MsAsItExpandsAndOutAsItCollapses) {
    shell.poll({instance("web", InstanceStatus_Status_RUNNING)});
    SideBar* sidebar = shell.window->sidebar();
    // The fade is found by its object name and moved by hand with setCurrentTime, so the opacities
    // can be read at exact points without waiting for real time to pass.
    auto* fade = sidebar->findChild<QVariantAnimation*>(QStringLiteral("sidebar-label-fade"));
    ASSERT_NE(fade, nullptr);
    // A title that is hidden, or has no opacity effect, counts as 0. The test therefore holds
    // whether the collapsed title is hidden or merely transparent.
    const auto titleOpacity = [&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(sidebar->title()->graphicsEffect());
        return effect && sidebar->title()->isVisible() ? effect->opacity() : 0.0;
    };
    EXPECT_EQ(titleOpacity(), 0.0);
    EXPECT_EQ(entry(kHelpKey)->labelOpacity(), 0.0);
    for (const bool expanded : {true, false}) {
        SCOPED_TRACE(expanded ? "expanding" : "collapsing");
        // Each direction must start the same 200 ms animation at once. The collapse begins where
        // the finished expansion ended, so the order of the two passes matters.
        shell.state.setExpanded(expanded);
        ASSERT_EQ(fade->state(), QAbstractAnimation::Running);
        EXPECT_EQ(fade->duration(), 200);
        // 100 of 200 ms is halfway, where the opacity is about 0.5 in both directions. Fixed pages
        // and an instance row are both looked at, as they must fade in step with the title.
        fade->setCurrentTime(100);
        for (const QString& key : {kCatalogueKey, QStringLiteral("vm-web"), kSettingsKey})
            EXPECT_NEAR(entry(key)->labelOpacity(), 0.5, 0.01) << key.toStdString();
        EXPECT_NEAR(titleOpacity(), 0.5, 0.01);
        // Setting the time to the full duration brings the animation to its end, where the values
        // must be exactly 1 or 0 and no longer merely near.
        fade->setCurrentTime(200);
        EXPECT_EQ(entry(kInstancesKey)->labelOpacity(), expanded ? 1.0 : 0.0);
        EXPECT_EQ(titleOpacity(), expanded ? 1.0 : 0.0);
    }
}

TEST(BeforeQuit, RememberIsASwitchOfSize25BeforeItsLabelAndTheActionIsFilledRed) {
    BeforeQuitDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* remember = dialog.findChild<SwitchButton*>(QStringLiteral("before-quit-remember"));
    ASSERT_NE(remember, nullptr);
    EXPECT_EQ(remember->text(), QStringLiteral("Remember this setting"));
    EXPECT_EQ(remember->switchSize(), 25);
    EXPECT_FALSE(remember->trailingSwitch()) << "the switch first";
    // The parent's width shows that the body takes the full fixed width of the dialog, 500 pixels.
    EXPECT_EQ(remember->parentWidget()->width(), BeforeQuitDialog::kWidth) << "the body's width";
    EXPECT_EQ(BeforeQuitDialog::kWidth, 500);
    EXPECT_FALSE(dialog.remember());
    // x = 6 falls on the switch itself, which is 25 in size and stands before the label.
    QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(6, remember->height() / 2));
    EXPECT_TRUE(dialog.remember());
    // The pixel near the corner is clear of the button's caption, so it shows the fill.
    const QImage action = dialog.actionButton()->grab().toImage();
    EXPECT_EQ(action.pixelColor(3, 3), kThemeRed);
}

// The question is a frameless surface over the window: no native caption (whose close
// button would be a second one), centred, the window dimmed behind it while it shows,
// and Escape closes it without an answer.
TEST(ConfirmationSurface, IsFramelessCentredOverTheDimmedWindowAndEscapeLeavesIt) {
    QWidget window;
    QPalette white = window.palette();
    // White makes the dimming a known number: black at 138 of 255 over white leaves 255 × (1 - 138
    // / 255) = 117, the value checked below.
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.setAutoFillBackground(true);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool answered = false;
    // Both callbacks set the same flag, so an answer of either kind, confirming or cancelling,
    // would show up after Escape.
    auto* dialog = new ConfirmationDialog(
        {QStringLiteral("Delete mount"), QStringLiteral("Delete"), QStringLiteral("Cancel"), 350},
        new QLabel(QStringLiteral("Sure?")), [&] { answered = true; }, [&] { answered = true; },
        &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ConfirmationDialog> alive(dialog);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog->isModal());
    // Both are windows of their own, so their geometries are in the same screen coordinates and
    // the centres can be compared directly.
    EXPECT_EQ(dialog->geometry().center(), window.geometry().center());
    auto* barrier = window.findChild<QWidget*>(QStringLiteral("modal-barrier"));
    ASSERT_NE(barrier, nullptr);
    EXPECT_TRUE(barrier->isVisible());
    EXPECT_EQ(barrier->geometry(), window.rect());
    // The barrier is a child of the window and gets no size from a layout here; it has to follow
    // the resize by itself or a strip would stay bright.
    window.resize(1000, 700);
    EXPECT_EQ(barrier->geometry(), window.rect()) << "follows the window's size";
    // The white window behind it shows at 46 %.
    EXPECT_NEAR(window.grab().toImage().pixelColor(5, 5).red(), 117, 3);

    QTest::keyClick(dialog, Qt::Key_Escape);
    // Deletion on close is deferred to the event loop, so the dialog must be waited for. The
    // barrier is looked up after that, when it has to be gone as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("modal-barrier")), nullptr)
        << "the window is no longer dimmed";
}

TEST(ConfirmationSurface, CardsThatComeWhileItShowsAreDimmedWithTheWindow) {
    ShellFixture shell;
    auto* dialog = new ConfirmationDialog(
        {QStringLiteral("Delete mount"), QStringLiteral("Delete"), QStringLiteral("Cancel"), 350},
        new QLabel(QStringLiteral("Sure?")), [] {}, [] {}, shell.window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The card is added after the dialog has opened, the order in which a newly raised stack could
    // end up above the barrier.
    notificationsProvider(shell.providers)->add(errorNotification(QStringLiteral("Failed")));
    auto* barrier = shell.window->findChild<QWidget*>(QStringLiteral("modal-barrier"));
    ASSERT_NE(barrier, nullptr);
    auto* stack = shell.window->findChild<NotificationStack*>();
    ASSERT_NE(stack, nullptr);
    // A later child is drawn above an earlier one.
    const QObjectList& layers = shell.window->children();
    EXPECT_GT(layers.indexOf(barrier), layers.indexOf(stack));
    // Without this wait the pixel might be taken before a card is drawn, and the lightness would
    // then say nothing about it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->showsNothing(); }));
    const QPoint onCard = stack->geometry().center();
    // A white surface under the barrier comes out at about 117, so the limit of 130 leaves a
    // little room and still fails for a bright card above it.
    const QColor card = shell.window->grab().toImage().pixelColor(onCard);
    EXPECT_LT(card.lightness(), 130) << "the card is under the barrier";
    dialog->close();
}

// "vm-" does carry the prefix and gives an empty name, which is not the same as no name. "vms" is
// the key of the Instances page and must not be read as an instance.
TEST(PageKeys, InstanceNameHelper) {
    EXPECT_EQ(sidebarVmName(QStringLiteral("vm-web")), QStringLiteral("web"));
    EXPECT_EQ(sidebarVmName(QStringLiteral("vm-")), QString());
    EXPECT_EQ(sidebarVmName(QStringLiteral("vms")), std::nullopt);
}

TEST(PageKeys, SelectedInstanceLeavingTheNameSetReturnsToTheCatalogue) {
    ShellFixture shell;
    shell.poll({instance("a", InstanceStatus_Status_RUNNING),
                instance("b", InstanceStatus_Status_RUNNING)});
    shell.state.setKey(QStringLiteral("vm-a"));
    // The selected instance is reported as deleted, so its name leaves the set and the key falls
    // back. The page still counts as visited afterwards.
    shell.poll({instance("a", InstanceStatus_Status_DELETED),
                instance("b", InstanceStatus_Status_RUNNING)});
    EXPECT_EQ(shell.state.key(), kCatalogueKey);
    EXPECT_TRUE(shell.state.visited(QStringLiteral("vm-a")));

    shell.state.setKey(kHelpKey);
    // All names go at once here, yet a key that names no instance is left alone.
    shell.poll({});
    EXPECT_EQ(shell.state.key(), kHelpKey);
}

TEST(PageKeys, UnknownInstanceKeyStaysUntilTheNamesNextChange) {
    ShellFixture shell;
    shell.poll({instance("a", InstanceStatus_Status_RUNNING)});
    QWidget* catalogue = shell.window->page(kCatalogueKey);
    ASSERT_TRUE(catalogue->isVisible());
    shell.state.setKey(QStringLiteral("vm-missing"));
    // The status changes but the set of names is still just "a", so nothing prompts the fallback
    // and the unknown key stays.
    shell.poll({instance("a", InstanceStatus_Status_STOPPED)});
    EXPECT_EQ(shell.state.key(), QStringLiteral("vm-missing"));
    EXPECT_FALSE(catalogue->isVisible()) << "the key names no page";
    // "c" joins, the set of names changes, and the key is checked against it: "vm-missing" is not
    // among the names, so the catalogue returns.
    shell.poll({instance("a", InstanceStatus_Status_STOPPED),
                instance("c", InstanceStatus_Status_STOPPED)});
    EXPECT_EQ(shell.state.key(), kCatalogueKey);
    EXPECT_TRUE(catalogue->isVisible()) << "the page of the key it fell back to shows again";
}

TEST(Pages, InOrderWithInstancePagesLast) {
    ShellFixture shell;
    // The poll lists "b" before "a", so the order expected below comes from sorting by name and
    // not from the poll.
    shell.poll({instance("b", InstanceStatus_Status_RUNNING),
                instance("a", InstanceStatus_Status_RUNNING)});
    EXPECT_EQ(shell.window->pageKeys(),
              (QStringList{"catalogue", "vms", "settings", "help", "vm-a", "vm-b"}));
}

TEST(Pages, SettingsLosesItsStateWhenLeftTheOthersKeepTheirs) {
    ShellFixture shell;
    shell.poll({instance("a", InstanceStatus_Status_RUNNING)});
    QWidget* catalogue = shell.window->page(kCatalogueKey);
    ASSERT_NE(catalogue, nullptr);
    shell.state.setKey(kSettingsKey);
    ASSERT_NE(shell.window->page(kSettingsKey), nullptr);
    EXPECT_TRUE(shell.window->page(kSettingsKey)->isVisible());
    EXPECT_FALSE(catalogue->isVisible());
    shell.state.setKey(kInstancesKey);
    // The settings page is destroyed on leaving, not hidden: looking it up gives null directly
    // after the key changes.
    EXPECT_EQ(shell.window->page(kSettingsKey), nullptr);
    shell.state.setKey(QStringLiteral("vm-a"));
    QWidget* instancePage = shell.window->page(QStringLiteral("vm-a"));
    shell.state.setKey(kSettingsKey);
    shell.state.setKey(kCatalogueKey);
    // The same pointer means the same widget with its state. The counts below back this up, since
    // a rebuilt page could happen to get the old address. Settings was entered twice and so built
    // twice, the other two once.
    EXPECT_EQ(shell.window->page(kCatalogueKey), catalogue);
    EXPECT_EQ(shell.window->page(QStringLiteral("vm-a")), instancePage);
    EXPECT_EQ(shell.pages.built.value(kSettingsKey), 2);
    EXPECT_EQ(shell.pages.built.value(kCatalogueKey), 1);
    EXPECT_EQ(shell.pages.built.value(QStringLiteral("vm-a")), 1);
}

TEST(Pages, ThePageShownTakesTheKeyboard) {
    ShellFixture shell;
    // Finds the text field in the page of the given key. The page must exist at that moment, so
    // call it for the page being shown.
    const auto field = [&](const QString& key) {
        return shell.window->page(key)->findChild<QLineEdit*>(QStringLiteral("page-field"));
    };
    // A window's focusWidget() tells which child would have the keyboard, even while the window is
    // not active, so no activation is needed here.
    EXPECT_EQ(shell.window->focusWidget(), field(kCatalogueKey)) << "the first page too";
    shell.state.setKey(kSettingsKey);
    EXPECT_EQ(shell.window->focusWidget(), field(kSettingsKey));
    shell.state.setKey(kHelpKey);
    QWidget* help = shell.window->page(kHelpKey);
    ASSERT_NE(shell.window->focusWidget(), nullptr);
    EXPECT_TRUE(help->isAncestorOf(shell.window->focusWidget()))
        << "its first control that takes focus";
    shell.state.setKey(kCatalogueKey);
    EXPECT_EQ(shell.window->focusWidget(), field(kCatalogueKey)) << "a kept page takes it back";
}

TEST(Overlay, BlocksInputWhileTheDaemonIsGoneAndLetsItThroughOtherwise) {
    ShellFixture shell;
    DaemonUnavailableOverlay* overlay = shell.window->overlay();
    EXPECT_FALSE(overlay->blocking());
    // The overlay stays visible in Qt's sense while it lets input through. Ask blocking() or
    // opacity() whether it is in force, not isVisible().
    EXPECT_TRUE(overlay->isVisible());

    shell.pollFails(14, QStringLiteral("connection refused"));
    // Blocking begins with the failed poll, before the fade has run, so there is no gap in which a
    // click could still reach the page.
    EXPECT_TRUE(overlay->blocking());
    // The click goes to the window low in the sidebar's column; the selected key must not move.
    QTest::mouseClick(shell.window.get(), Qt::LeftButton, {}, QPoint(30, 760));
    EXPECT_EQ(shell.state.key(), kCatalogueKey);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, 2000));

    shell.poll({});
    // Likewise input is let through as soon as a poll succeeds, while the overlay is still fading
    // out.
    EXPECT_FALSE(overlay->blocking());
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->opacity() == 0.0; }, 2000));
}

// One order whichever came last: a dialog's barrier above the cards, the waiting overlay
// above the barrier (the dialog, a window of its own, stays above both).
TEST(Overlay, LiesAboveADialogsBarrierWhicheverCameFirst) {
    for (const bool dialogFirst : {true, false}) {
        SCOPED_TRACE(dialogFirst ? "the dialog first" : "the daemon gone first");
        // A new shell for each pass keeps the first order from leaving its layers behind for the
        // second.
        ShellFixture shell;
        const auto openDialog = [&] {
            auto* dialog = new ConfirmationDialog(
                {QStringLiteral("Delete mount"), QStringLiteral("Delete"), QStringLiteral("Cancel"),
                 350},
                new QLabel(QStringLiteral("Sure?")), [] {}, [] {}, shell.window.get());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->open();
            return dialog;
        };
        ConfirmationDialog* dialog = dialogFirst ? openDialog() : nullptr;
        shell.pollFails(14, QStringLiteral("connection refused"));
        if (!dialog) dialog = openDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* barrier = shell.window->findChild<QWidget*>(QStringLiteral("modal-barrier"));
        ASSERT_NE(barrier, nullptr);
        DaemonUnavailableOverlay* overlay = shell.window->overlay();
        // Qt draws children in list order, so the last child is the topmost layer.
        EXPECT_EQ(shell.window->children().constLast(), overlay);
        // A card that comes meanwhile changes nothing of it.
        notificationsProvider(shell.providers)->add(errorNotification(QStringLiteral("Failed")));
        // Gives work queued by the new card the chance to run, so a late change of the order would
        // be caught.
        QCoreApplication::processEvents();
        EXPECT_EQ(shell.window->children().constLast(), overlay);
        const QObjectList& layers = shell.window->children();
        EXPECT_GT(layers.indexOf(barrier),
                  layers.indexOf(shell.window->findChild<NotificationStack*>()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, 2000));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog keeps its way out";
        dialog->close();
    }
}

// Keys go to the focused widget whatever lies above it: while the overlay shows, typing,
// Space and Enter, and a shortcut reach nothing below it.
TEST(Overlay, TakesTheKeysMeantForThePageBelow) {
    ShellFixture shell;
    QWidget* page = shell.window->page(kCatalogueKey);
    auto* search = new QLineEdit(page);
    auto* button = new QPushButton(QStringLiteral("Stop"), page);
    // Moves the button clear of the field; without a layout both would lie at the page's origin.
    button->move(0, 40);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    int shortcuts = 0;
    auto* paste = new QAction(page);
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    page->addAction(paste);
    QObject::connect(paste, &QAction::triggered, [&] { ++shortcuts; });
    // Children added to a parent that is already visible stay hidden until shown, and a hidden
    // widget cannot take the focus.
    search->show();
    button->show();
    // QApplication::focusWidget() and shortcuts depend on an active window. Without this the key
    // presses below would have no target.
    shell.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.window.get()));

    shell.pollFails(14, QStringLiteral("connection refused"));
    ASSERT_TRUE(shell.window->overlay()->blocking());
    // The focus is asked for while the overlay blocks, and the keys go to whatever widget the
    // application then reports. The test thus holds whether the overlay keeps the focus or
    // swallows the keys.
    search->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(search->text(), QString());
    button->setFocus();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(pressed, 0);
    // Sent to the window, as the shortcut belongs to an action of the page and needs no particular
    // widget in focus.
    QTest::keyClick(shell.window.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shortcuts, 0);

    // The daemon back: the keys reach the page again.
    shell.poll({});
    ASSERT_FALSE(shell.window->overlay()->blocking());
    // The button is not focused again: the focus asked for while blocked is in force once the
    // overlay is gone, so one Space gives exactly one click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(pressed, 1);
    search->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    EXPECT_EQ(search->text(), QStringLiteral("abc"));
    QTest::keyClick(shell.window.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shortcuts, 1);
}

TEST(Overlay, IsBlackAt54PercentOverTheWindow) {
    ShellFixture shell;
    // Near the top right corner, away from the box in the middle, so nothing but the barrier lies
    // over the page here.
    const QPoint spot(shell.window->width() - 20, 20);
    const QColor page = shell.window->grab().toImage().pixelColor(spot);
    shell.pollFails(14, QStringLiteral("connection refused"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.window->overlay()->opacity() == 1.0; }, 2000));
    const QColor dimmed = shell.window->grab().toImage().pixelColor(spot);
    // Each channel keeps 1 - 138 / 255, about 46 %, of its value: 255 becomes 117. A second
    // translucent layer would make it darker than the tolerance of 2 for rounding allows.
    for (const auto& [below, shown] :
         {std::pair{page.red(), dimmed.red()}, std::pair{page.green(), dimmed.green()},
          std::pair{page.blue(), dimmed.blue()}})
        EXPECT_NEAR(shown, below * (1 - 138 / 255.0), 2) << "no other wash on top";
}

// What lies below shows through in grey: a colour of the sidebar (its orange logo tile)
// comes out as its grey, darkened by the barrier.
TEST(Overlay, ThePageShowsThroughInGrey) {
    ShellFixture shell;
    const QImage page = shell.window->grab().toImage();
    // A negative x means not found yet and also ends both loops at the first hit. The tile is
    // sought by colour, so the test does not depend on its exact place; two pixels further in
    // avoids its blended edge.
    QPoint tile(-1, -1);
    for (int y = 0; y < 80 && tile.x() < 0; ++y)
        for (int x = 0; x < 60 && tile.x() < 0; ++x)
            if (page.pixelColor(x, y) == kThemeOrange) tile = QPoint(x + 2, y + 2);
    ASSERT_GE(tile.x(), 0) << "the orange tile";
    const QColor before = page.pixelColor(tile);
    shell.pollFails(14, QStringLiteral("connection refused"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.window->overlay()->opacity() == 1.0; }, 2000));
    const QColor shown = shell.window->grab().toImage().pixelColor(tile);
    // Equal channels make a grey whatever its brightness, so these two checks are about the colour
    // and the next one is about the darkness.
    EXPECT_NEAR(shown.red(), shown.blue(), 2) << shown.name().toStdString();
    EXPECT_NEAR(shown.green(), shown.blue(), 2) << shown.name().toStdString();
    // qGray weighs the channels 11, 16 and 5 out of 32. A pure red of 255 would give 87, and the
    // barrier would darken that to about 40.
    EXPECT_NEAR(shown.red(), qGray(before.rgb()) * (1 - 138 / 255.0), 4);
    shell.poll({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell.window->overlay()->opacity() == 0.0; }, 2000));
    // Compared exactly: at opacity 0 neither the grey nor the barrier may leave a trace.
    EXPECT_EQ(shell.window->grab().toImage().pixelColor(tile), before) << "in colour again";
}

// The white box fades with the overlay: halfway it is halfway between the dimmed page and
// white.
TEST(Overlay, TheBoxFadesWithTheOverlay) {
    ShellFixture shell;
    DaemonUnavailableOverlay* overlay = shell.window->overlay();
    auto* box = overlay->findChild<QWidget*>(QStringLiteral("daemon-unavailable-box"));
    ASSERT_NE(box, nullptr);
    shell.pollFails(14, QStringLiteral("connection refused"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, 2000));
    // Four pixels inside the box's corner, clear of its contents, turned into window coordinates
    // for the grab.
    const QPoint inBox = box->mapTo(shell.window.get(), QPoint(4, 4));
    EXPECT_EQ(shell.window->grab().toImage().pixelColor(inBox), QColor(Qt::white));
    // The page is white: dimmed by the barrier at that opacity, then the box over it.
    for (const qreal opacity : {0.5, 0.25}) {
        // The fade has finished by now, so no running animation overwrites the opacity set by
        // hand.
        overlay->setOpacity(opacity);
        // The opacity acts twice, on the barrier and on the box. At 0.5 the page is 255 - 69 = 186
        // and the box brings it to 186 + 69 × 0.5 = 220.5; at 0.25 the result is about 229. Both
        // stay below the 240 that the last check allows.
        const double page = 255 * (1 - 138 / 255.0 * opacity);
        const double expected = page + (255 - page) * opacity;
        const QColor shown = shell.window->grab().toImage().pixelColor(inBox);
        EXPECT_NEAR(shown.red(), expected, 4) << opacity;
        EXPECT_LT(shown.red(), 240) << opacity << ": not the box's full white";
    }
}

TEST(Overlay, ItsSpinnerTurnsOnlyWhileTheOverlayShows) {
    ShellFixture shell;
    DaemonUnavailableOverlay* overlay = shell.window->overlay();
    auto* spinner = overlay->findChild<ProgressSpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_FALSE(spinner->turning()) << "the daemon answers: nothing turns";

    shell.pollFails(14, QStringLiteral("connection refused"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, 2000));
    EXPECT_TRUE(spinner->turning());

    shell.poll({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay->opacity() == 0.0; }, 2000));
    // Checked after the fade has ended: the spinner has to stop once the overlay is fully
    // transparent, although the widget itself is still there.
    EXPECT_FALSE(spinner->turning());
}

TEST(Overlay, ExitStatusTextKeepsTheDaemonAvailable) {
    ShellFixture shell;
    // Not every failed poll means that the daemon is gone. This one leaves the provider at true,
    // and the overlay follows the provider.
    shell.pollFails(2, QStringLiteral("ssh: failed to obtain exit status for remote process"));
    EXPECT_TRUE(daemonAvailableProvider(shell.providers).get());
    EXPECT_FALSE(shell.window->overlay()->blocking());
}

// Collects the addresses handed to QDesktopServices, which calls the slot by its name, so "open"
// must remain a slot taking a QUrl. As a Q_OBJECT class in a source file it also needs the moc
// include at the end.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(HelpPage, ViewDocumentationOpensTheDocsPage) {
    UrlCatcher catcher;
    // The handler is set for the whole process and takes the place of the browser for this scheme,
    // so the test opens nothing on the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    HelpScreen help;
    help.show();
    QTest::mouseClick(help.findChild<QPushButton*>(QStringLiteral("help-view-documentation")),
                      Qt::LeftButton);
    // Unset before the ASSERT, which can leave the test early, so the registration is undone on
    // either outcome.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.first().path(), QStringLiteral("/kestrovan/docs"));
    EXPECT_EQ(catcher.opened.first().scheme(), QStringLiteral("https"));
}

TEST(Theme, NumbersAndDatesAreAmericanEnglish) {
    // A default-constructed QLocale is the application's default one, not a fixed choice, so this
    // shows that the default has been set regardless of the system's language.
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), QStringLiteral("1,234.5"));
}

TEST(Theme, FontFamilyComesFirstWithItsFallbacks) {
    const QStringList families = themeFontFamilies();
    // The size is asserted first: three named families and at least one more. What follows them is
    // left open, since the interface font differs between systems.
    ASSERT_GE(families.size(), 4);
    EXPECT_EQ(families.mid(0, 3), (QStringList{"Lumora", "NotoColorEmoji", "FreeSans"}));
}

TEST(Theme, RichTextSpansEndTheirFamiliesWithTheInterfaceFont) {
    // Where none of the theme's families is installed (Windows), the interface font draws.
    const QString rich = toRichText(span(QStringLiteral("name")));
    // The last family is taken from the list at run time for the same reason. The text is compared
    // literally, with its quotes and without spaces after the commas.
    EXPECT_TRUE(
        rich.contains(QStringLiteral("font-family:'Lumora','NotoColorEmoji','FreeSans','%1'")
                          .arg(themeFontFamilies().last())))
        << rich.toStdString();
}

// A drop-down is an outlined field: a grey frame on white, unlike the filled inputs.
TEST(Theme, DropDownsAreOutlinedAndInputsFilled) {
    QWidget window;
    window.resize(400, 120);
    auto* dropdown = new QComboBox(&window);
    dropdown->addItem(QStringLiteral("Hyper-V"));
    dropdown->setGeometry(10, 10, 260, 36);
    auto* input = new QLineEdit(&window);
    input->setGeometry(10, 60, 260, 36);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage box = dropdown->grab().toImage();
    const int middle = box.height() / 2;
    // The frame is sampled at the outermost pixels on three sides, so a frame drawn one pixel
    // further in, or softened at the edge, fails.
    EXPECT_EQ(box.pixelColor(0, middle), QColor(0x9E, 0x9E, 0x9E)) << "the left edge";
    EXPECT_EQ(box.pixelColor(box.width() / 2, 0), QColor(0x9E, 0x9E, 0x9E)) << "the top edge";
    EXPECT_EQ(box.pixelColor(box.width() / 2, box.height() - 1), QColor(0x9E, 0x9E, 0x9E))
        << "no black underline";
    EXPECT_EQ(box.pixelColor(4, middle), QColor(Qt::white)) << "no filled ground";
    const QImage field = input->grab().toImage();
    // The plain input is the counterpart: a grey ground and a black line along the bottom, the two
    // things the drop-down must not have.
    EXPECT_EQ(field.pixelColor(4, field.height() / 2), QColor(0xF2, 0xF2, 0xF2));
    EXPECT_EQ(field.pixelColor(field.width() / 2, field.height() - 1), QColor(Qt::black));
}

TEST(Theme, SliderTrackLeavesThreePixelsAtEachEndAndIsCentred) {
    // Three pixels go at each end: x = 10 + 3 = 13 and the width is 200 - 6 = 194. The track is 2
    // high, so centring puts it at y = 20 + (30 - 2) / 2 = 34.
    EXPECT_EQ(sliderTrackRect(QRectF(10, 20, 200, 30)), QRectF(13, 34, 194, 2));
}

}  // namespace
}  // namespace kestrovan::test

#include "shell_test.moc"
