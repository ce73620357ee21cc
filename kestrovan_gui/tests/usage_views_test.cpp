// The status and usage views: the byte short forms, the used-over-total bar and text,
// the state texts, the CPU samples, their per-instance history over polls and the
// sparkline drawn from them, and the address view with its menu.

#include "actions/vm_actions.h"
#include "instance_screens_support.h"
#include "views/cpu_sparkline.h"
#include "views/cpu_usages.h"
#include "views/ip_addresses.h"
#include "views/memory_usage.h"
#include "views/usage_format.h"
#include "views/vm_status_icon.h"

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace kestrovan::test {
namespace {

// Checks the display helpers and small views against tables of inputs and expected results, mostly
// without a daemon. The pure functions turn counters and byte counts into numbers and texts, and
// the views are then asked for what they would show. The CPU parts build on each other: counters
// become a percentage, polls add percentages to a fixed-length history, and the sparkline paints
// such a history. The history test needs the daemon fixture, since its samples come from polls.
TEST(ShortByteCount, OneDecimalAndTheUnitWithoutABlank) {
    // 1023 is the last count shown in plain bytes; from 1024 on there is a decimal, so 1536 / 1024
    // gives 1.5KiB. GiB is the largest unit here: 1099511627776 bytes stay 1024.0GiB.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0B"},
        {"512", "512B"},
        {"1023", "1023B"},
        {"1024", "1.0KiB"},
        {"1536", "1.5KiB"},
        {"536870912", "512.0MiB"},
        {"1610612736", "1.5GiB"},
        {"4294967296", "4.0GiB"},
        {"1099511627776", "1024.0GiB"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(shortByteCount(count), text) << count;
}

TEST(MemoryUsageView, RatioColourAndText) {
    struct Case {
        QString used;
        QString total;
        double ratio;
        QColor colour;
        QString text;
    };
    const QColor blue(0x00, 0x66, 0xCC);
    const QColor orange(0xEC, 0x6C, 0x04);
    // The colour changes at a ratio of exactly 0.8: 8 of 10 is orange, 7999 of 10000 is still
    // blue. The text rounds each side by itself: 7999 / 1024 = 7.81 and 10000 / 1024 = 9.77 give
    // 7.8KiB and 9.8KiB.
    const Case cases[] = {
        {"1610612736", "4294967296", 0.375, blue, "1.5GiB / 4.0GiB"},
        {"8", "10", 0.8, orange, "8B / 10B"},
        {"7999", "10000", 0.7999, blue, "7.8KiB / 9.8KiB"},
        {"0", "0", 0, blue, "-"},
        {"", "", 0, blue, "-"},
        {"5", "0", 0, blue, "-"},  // an infinite ratio counts as none
        {"12", "", 12, orange, "12B / 0B"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(QString(row.used + " / " + row.total).toStdString());
        // A new view for each row, so that no row can pass on what an earlier one left behind.
        MemoryUsage view;
        view.setUsage(row.used, row.total);
        EXPECT_DOUBLE_EQ(view.ratio(), row.ratio);
        EXPECT_EQ(usageColour(view.ratio()), row.colour);
        EXPECT_EQ(view.text(), row.text);
    }
}

TEST(VmStatusIconView, StateTexts) {
    // The last row shows that the launching flag wins over the status: a stopped instance that is
    // being launched reads as launching.
    const std::tuple<InstanceStatus_Status, bool, const char*> cases[] = {
        {InstanceStatus_Status_RUNNING, false, "running"},
        {InstanceStatus_Status_DELAYED_SHUTDOWN, false, "delayed shutdown"},
        {InstanceStatus_Status_SUSPENDED, false, "suspended"},
        {InstanceStatus_Status_UNKNOWN, false, "unknown"},
        {InstanceStatus_Status_STOPPED, true, "launching"},
    };
    for (const auto& [status, launching, text] : cases) {
        VmStatusIcon icon;
        icon.setStatus(status, launching);
        EXPECT_EQ(icon.text(), text);
        EXPECT_EQ(icon.toolTip(), text);
    }
}

TEST(VmStatusIconView, TheLaunchingCircleTurnsOnlyWhileShown) {
    QWidget page;
    auto* icon = new VmStatusIcon(&page);
    icon->setStatus(InstanceStatus_Status_UNKNOWN, true);
    EXPECT_FALSE(icon->spinning()) << "a page not shown runs no timer";
    page.show();
    EXPECT_TRUE(icon->spinning());
    page.hide();
    EXPECT_FALSE(icon->spinning());
    // Shown again first, so that the circle stops because of the new status and not because the
    // page is hidden.
    page.show();
    icon->setStatus(InstanceStatus_Status_RUNNING, false);
    EXPECT_FALSE(icon->spinning()) << "launched";
}

TEST(CpuSamples, BusyShareSinceThePreviousCounters) {
    struct Case {
        QString line;
        CpuCounters previous;
        double percent;
        CpuCounters next;
    };
    // The percentage is the part of the total's growth that was not idle, rounded to a whole
    // number, and the idle time is the fourth counter. In the second row the total grows from 1150
    // to 1400 and the idle time from 1000 to 1100, so 150 of 250 were busy: 60. In the third, 7 of
    // 8 is 87.5, which becomes 88.
    const Case cases[] = {
        // total 1150, idle 1000: 150 of 1150 busy since the start.
        {"cpu  100 0 50 1000 0 0 0 0 0 0", {}, 13, {1150, 1000}},
        {"cpu  200 0 100 1100 0 0 0 0 0 0", {1150, 1000}, 60, {1400, 1100}},
        // At most eight counters are read: the ninth and tenth do not count.
        {"cpu  1 1 1 1 1 1 1 1 50 50", {}, 88, {8, 1}},
        // 1 of 8 busy is 12.5, rounded half away from zero.
        {"cpu  1 0 0 7 0 0 0 0", {}, 13, {8, 7}},
        {"", {5, 3}, 0, {5, 3}},              // not running: 0, counters kept
        {"cpu  1 2", {5, 3}, 0, {5, 3}},      // fewer than four counters
        {"cpu  1 0 0 1", {2, 1}, 0, {2, 1}},  // the total did not advance
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.line.toStdString());
        const CpuSample sample = cpuSample(row.line, row.previous);
        EXPECT_DOUBLE_EQ(sample.percent, row.percent);
        EXPECT_EQ(sample.counters, row.next);
    }
}

// Adds nothing to its base; it gives the tests that need the daemon and its polls a suite name of
// their own.
class UsageViews : public InstanceScreensTest {};

TEST(CpuSparklineView, TheLineFallsOnAGreyAreaScaledTo110Percent) {
    const QRgb white = qRgb(255, 255, 255);
    const QRgb area = qRgb(0x71, 0x71, 0x71);
    struct Case {
        const char* what;
        QVector<double> samples;
        // Pixels of a 100 x 110 chart and the colour each must have.
        std::vector<std::pair<QPoint, QRgb>> pixels;
    };
    // The chart is 110 pixels high for a scale of 110 %, so one pixel is one percent and a flat 55
    // % has its line at y = 55: y = 80 is filled, y = 30 is not. In the rise, x = 10 lies in the
    // flat zero part and x = 90 in the flat full part, both clear of the slope between them.
    const Case cases[] = {
        {"a flat 55 %: filled below the middle, empty above",
         QVector<double>(50, 55),
         {{{50, 80}, area}, {{50, 30}, white}, {{2, 100}, area}, {{97, 100}, area}}},
        {"a rise from 0 to 110 %: empty at the left, filled to the top at the right",
         {0, 0, 110, 110},
         {{{10, 50}, white}, {{90, 5}, area}, {{90, 105}, area}}},
        {"over 110 % stays inside the chart",
         QVector<double>(50, 300),
         {{{50, 1}, area}, {{50, 108}, area}}},
        {"one sample draws nothing", {80}, {{{50, 100}, white}, {{50, 10}, white}}},
    };
    for (const Case& row : cases) {
        QImage chart(100, 110, QImage::Format_RGB32);
        chart.fill(white);
        {
            // The painter ends with this block, before the pixels are read.
            QPainter painter(&chart);
            CpuSparkline::paint(painter, QRectF(chart.rect()), row.samples);
        }
        for (const auto& [at, colour] : row.pixels)
            EXPECT_EQ(QColor(chart.pixel(at)), QColor(colour))
                << row.what << " at " << at.x() << "," << at.y();
    }
    // The line itself: dark grey, 1 pixel wide, across the top of the area (half a pixel
    // down, so that its row is covered whole).
    QImage chart(100, 110, QImage::Format_RGB32);
    chart.fill(white);
    {
        QPainter painter(&chart);
        CpuSparkline::paint(painter, QRectF(0, 0.5, 100, 110), QVector<double>(50, 55));
    }
    EXPECT_EQ(QColor(chart.pixel(50, 55)), QColor(0x66, 0x66, 0x66)) << "the line's row";
    EXPECT_EQ(QColor(chart.pixel(50, 54)), QColor(white)) << "nothing above it";
    EXPECT_EQ(QColor(chart.pixel(50, 56)), QColor(area)) << "the area under it";
}

TEST_F(UsageViews, TheHistoryTakesOneSamplePerPollAndGoesWhenNobodyHoldsIt) {
    auto history = cpuUsagesProvider(providers, "alpha");
    // The history has its full length from the start: zeros fill the places of samples not yet
    // taken, and the newest sample is at the end.
    ASSERT_EQ(history->get().size(), kCpuSampleCount);
    EXPECT_EQ(history->get().last(), 13) << "the first sample counts from zero";
    EXPECT_EQ(history->get().count(0.0), kCpuSampleCount - 1);
    const QVector<double> before = history->get();
    poll();
    EXPECT_EQ(history->get().size(), kCpuSampleCount);
    // One poll moves everything a place to the left, so the new history without its last sample
    // equals the old one without its first.
    EXPECT_EQ(history->get().mid(0, kCpuSampleCount - 1), before.mid(1)) << "the oldest leaves";
    EXPECT_EQ(history->get().last(), 0) << "the counters did not move";

    // A stopped instance's line is empty: the history falls to a flat zero line.
    auto stopped = cpuUsagesProvider(providers, "beta");
    // Several polls, to show that samples of a stopped instance stay at zero over time and not
    // just at the first reading.
    for (int round = 0; round < 3; ++round) poll();
    EXPECT_EQ(stopped->get(), QVector<double>(kCpuSampleCount, 0.0));

    // This was the last handle on alpha's history, so its provider goes; beta's stays because the
    // other handle still holds it.
    history.reset();
    EXPECT_FALSE(providers.hasFamilyMember("cpuUsagesProvider", "alpha"));
    EXPECT_TRUE(providers.hasFamilyMember("cpuUsagesProvider", "beta"));
}

TEST(IpAddressesView, OneAddressHasNoMenuThreeHaveABadgeOfTwo) {
    IpAddresses view;
    // The same view goes from no address to one and then to three, so the menu button has to
    // appear on an update and not just on construction.
    view.setAddresses({});
    EXPECT_EQ(IpAddresses::firstText(view.addresses()), "-");
    EXPECT_EQ(view.menuButton(), nullptr);
    view.setAddresses({"10.22.0.2"});
    EXPECT_EQ(view.toolTip(), "10.22.0.2");
    EXPECT_EQ(view.menuButton(), nullptr);
    view.setAddresses({"10.22.0.2", "192.168.1.20", "192.168.1.21"});
    ASSERT_NE(view.menuButton(), nullptr);
    EXPECT_EQ(view.menuButton()->toolTip(), "Other IP addresses");
    // Built without a parent, so the test owns the menu and has to delete it.
    std::unique_ptr<QMenu> menu(IpAddresses::buildMenu(view.addresses(), nullptr));
    QStringList entries;
    for (QAction* action : menu->actions()) entries.append(action->text());
    // The first address is left out because the view itself shows it; the heading takes the first
    // place in the menu.
    EXPECT_EQ(entries, (QStringList{"Other IP addresses", "192.168.1.20", "192.168.1.21"}));
    EXPECT_FALSE(menu->actions().first()->isEnabled()) << "the heading is inert";
}

TEST(ActionSets, WhichActionsEachStateOffers) {
    using S = InstanceStatus_Status;
    // Three settled states offer something. While an instance is between states, or its state is
    // unknown, the set is empty and each action must be disabled.
    const std::pair<S, std::set<VmAction>> cases[] = {
        {InstanceStatus_Status_RUNNING, {VmAction::Stop, VmAction::Suspend, VmAction::Delete}},
        {InstanceStatus_Status_STOPPED, {VmAction::Start, VmAction::Delete}},
        {InstanceStatus_Status_SUSPENDED, {VmAction::Start, VmAction::Delete}},
        {InstanceStatus_Status_STARTING, {}},
        {InstanceStatus_Status_RESTARTING, {}},
        {InstanceStatus_Status_SUSPENDING, {}},
        {InstanceStatus_Status_DELAYED_SHUTDOWN, {}},
        {InstanceStatus_Status_UNKNOWN, {}},  // also a launch placeholder
    };
    for (const auto& [state, offered] : cases) {
        SCOPED_TRACE(InstanceStatus_Status_Name(state));
        // Goes through all offered actions and not just the expected ones, so an action enabled by
        // mistake fails too: for a stopped instance, Stop is not in the set and must be disabled.
        for (VmAction action : offeredActions())
            EXPECT_EQ(actionEnabled(action, {state}), offered.count(action) > 0)
                << actionTexts(action).label.toStdString();
    }
}

TEST(ActionTexts, OngoingPastAndFailure) {
    const ActionNotificationTexts stop = actionNotificationTexts(VmAction::Stop, "alpha");
    EXPECT_EQ(stop.ongoing, "Stopping alpha");
    EXPECT_EQ(stop.past, "Stopped alpha");
    EXPECT_EQ(stop.failurePrefix, "Failed to stop alpha");
    // A single target keeps its name and several become a count. That text then takes the place of
    // the name in the notification, as in the last check.
    EXPECT_EQ(bulkTargetText({"alpha"}), "alpha");
    EXPECT_EQ(bulkTargetText({"a", "b", "c"}), "3 instances");
    EXPECT_EQ(actionNotificationTexts(VmAction::Delete, "2 instances").ongoing,
              "Deleting 2 instances");
}

}  // namespace
}  // namespace kestrovan::test
