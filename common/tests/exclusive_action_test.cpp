// An action that runs once at a time: a second trigger while its flow runs starts nothing,
// the control shows the busy state and gets its own enabled state back at the end, and
// an action whose owner goes while the flow runs is left alone by the flow's end.

#include "common/exclusive_action.h"
#include "common/flow_note.h"
#include "common/test_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// What a control needs to show the busy state, without a widget.
class FakeControl : public QObject {
public:
    bool isEnabled() const { return enabled; }
    void setEnabled(bool on) { enabled = on; }
    bool enabled = true;
};

QCoro::Task<int> waitThenCount(int* runs, std::chrono::milliseconds delay) {
    ++*runs;
    co_await sleepFor(delay);
    co_return *runs;
}

QCoro::Task<> failAtOnce() {
    throw std::runtime_error("no disk");
    co_return;
}

TEST(ExclusiveAction, ASecondTriggerWhileTheFlowRunsStartsNothing) {
    TestClock clock;
    async::ExclusiveAction action(QStringLiteral("install"));
    FakeControl control;
    action.showOn(&control);
    int runs = 0;
    EXPECT_TRUE(action.trigger([&runs] { return waitThenCount(&runs, 2s); }));
    EXPECT_TRUE(action.running());
    EXPECT_FALSE(control.enabled);
    EXPECT_TRUE(control.property("busy").toBool());
    EXPECT_FALSE(action.trigger([&runs] { return waitThenCount(&runs, 2s); }));
    EXPECT_EQ(runs, 1);
    clock.advance(2s);
    EXPECT_FALSE(action.running());
    EXPECT_TRUE(control.enabled);
    EXPECT_FALSE(control.property("busy").toBool());
    EXPECT_TRUE(action.trigger([&runs] { return waitThenCount(&runs, 2s); }));
    EXPECT_EQ(runs, 2) << "a new tap after the end starts again";
    clock.advance(2s);
}

TEST(ExclusiveAction, TheControlKeepsItsOwnDisabledStateAfterTheFlow) {
    TestClock clock;
    async::ExclusiveAction action(QStringLiteral("send"));
    FakeControl control;
    action.showOn(&control);
    int runs = 0;
    action.trigger([&runs] { return waitThenCount(&runs, 1s); });
    control.setProperty("enabledBeforeBusy", false);
    clock.advance(1s);
    EXPECT_FALSE(control.enabled) << "disabled before the tap, disabled after";
}

TEST(ExclusiveAction, AFlowThatEndsAtOnceOrFailsEndsTheBusyStateAndIsNoted) {
    QStringList notes;
    async::setFlowNoteSink([&notes](const QString& line) { notes << line; });
    async::ExclusiveAction action(QStringLiteral("upload"));
    EXPECT_TRUE(action.trigger([] { return failAtOnce(); }));
    EXPECT_FALSE(action.running());
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0], QStringLiteral("upload: failed: no disk"));
    async::setFlowNoteSink({});
}

TEST(ExclusiveAction, AnActionThatGoesWhileItsFlowRunsIsLeftAlone) {
    TestClock clock;
    auto action = std::make_unique<async::ExclusiveAction>(QStringLiteral("free up"));
    int runs = 0;
    action->trigger([&runs] { return waitThenCount(&runs, 1s); });
    action.reset();
    clock.advance(1s);
    EXPECT_EQ(runs, 1);
}

}  // namespace
