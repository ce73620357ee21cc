// The notification cards driven like a user: an operation's spinner turning into a
// success that empties its bar and leaves after 5 s (held while the pointer is on it),
// an error that stays until closed, and later cards stacked above earlier ones.

#include "common/test_clock.h"
#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"

#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// An operation that ends when the test says so.
class Pending : public QObject {
    Q_OBJECT
public:
    QCoro::Task<Result<QString>> run() {
        auto done = qCoro(this, &Pending::finished);
        co_await std::move(done);
        co_return m_result;
    }
    void finish(Result<QString> result) {
        m_result = std::move(result);
        Q_EMIT finished();
        TestClock::settle();
    }
Q_SIGNALS:
    void finished();

private:
    Result<QString> m_result = fail("unset");
};

class NotificationCards : public ::testing::Test {
protected:
    void SetUp() override {
        stack.show();
        host.resize(800, 600);
        host.show();
    }
    NotificationCard* only() const {
        return stack.cards().size() == 1 ? stack.cards().first() : nullptr;
    }

    TestClock clock;
    QWidget host;
    NotificationStack stack{&host};
    Pending pending;
};

TEST_F(NotificationCards, OperationSucceedsThenLeavesAfterFiveSeconds) {
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()));
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->icon(), CardIcon::Progress);
    EXPECT_FALSE(only()->closable());
    pending.finish(QStringLiteral("Stopped web"));
    EXPECT_EQ(only()->text(), QStringLiteral("Stopped web"));
    EXPECT_EQ(only()->icon(), CardIcon::Success);
    clock.advance(2500ms);
    ASSERT_NE(only(), nullptr);
    EXPECT_NEAR(only()->barFullness(), 0.5, 0.02);
    clock.advance(2500ms);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

TEST_F(NotificationCards, PointerOnASuccessCardHoldsItAndLeavingGivesFiveSecondsMore) {
    stack.add(NotificationCard::success(QStringLiteral("Started web")));
    NotificationCard* card = only();
    clock.advance(4000ms);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(card, &enter);
    clock.advance(10s);
    ASSERT_EQ(only(), card);
    EXPECT_EQ(card->barFullness(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    clock.advance(4900ms);
    EXPECT_EQ(only(), card);
    clock.advance(100ms);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

TEST_F(NotificationCards, FailedOperationStaysUntilClosed) {
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()));
    pending.finish(fail("Failed to stop web: busy"));
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->icon(), CardIcon::Error);
    EXPECT_EQ(only()->text(), QStringLiteral("Failed to stop web: busy"));
    clock.advance(60s);
    ASSERT_NE(only(), nullptr);
    QTest::mouseClick(only()->findChild<QToolButton*>(QStringLiteral("notification-close")),
                      Qt::LeftButton);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

TEST_F(NotificationCards, LaterCardsStackAboveEarlierOnes) {
    NotificationCard* first = NotificationCard::error(QStringLiteral("first"));
    NotificationCard* second = NotificationCard::error(QStringLiteral("second"));
    stack.add(first);
    stack.add(second);
    TestClock::settle();
    EXPECT_LT(second->y(), first->y());
    EXPECT_EQ(stack.width(), NotificationStack::kWidth);
    stack.remove(first);
    EXPECT_EQ(stack.cards(), QList<NotificationCard*>{second});
}

}  // namespace
}  // namespace kestrovan::test

#include "notification_cards_test.moc"
