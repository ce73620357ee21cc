// The notification cards driven like a user: an operation's spinner turning into a
// success that empties its bar and leaves after 5 s (held while the pointer is on it),
// an error that stays until closed, and later cards stacked above earlier ones.

#include "common/test_clock.h"
#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "notifications/notification_text.h"
#include "notifications/notification_tile.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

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
    // The task starts eagerly, so calling run() goes straight to the wait on finished and the
    // signal is already connected when the card receives the task. A finish() made before run()
    // would be missed and the task would then wait for ever.
    QCoro::Task<Result<QString>> run() {
        auto done = qCoro(this, &Pending::finished);
        co_await std::move(done);
        co_return m_result;
    }
    // The result is stored before the signal goes out because the waiting coroutine reads m_result
    // as soon as it resumes. Settling here lets the outcome travel on to the card, so a test may
    // check the card right after this call.
    void finish(Result<QString> result) {
        m_result = std::move(result);
        Q_EMIT finished();
        TestClock::settle();
    }
Q_SIGNALS:
    void finished();

private:
    // Begins as a failure, so a wait that ended without finish() would show up as an error card
    // and not pass for a success.
    Result<QString> m_result = fail("unset");
};

// The stack is both a member and a child of the host. Being declared after the host it is
// destroyed first and takes itself off the host's child list; in the opposite order the host would
// delete a member it does not own.
class NotificationCards : public ::testing::Test {
protected:
    void SetUp() override {
        stack.show();
        host.resize(800, 600);
        host.show();
    }
    // Null stands for no card as well as for several, so a non-null result also proves that
    // exactly one card is there. It looks the card up afresh at each call, which keeps tests from
    // holding a card that has left.
    NotificationCard* only() const {
        return stack.cards().size() == 1 ? stack.cards().first() : nullptr;
    }

    TestClock clock;
    QWidget host;
    NotificationStack stack{&host};
    Pending pending;
};

// One card goes through both states: the same stack entry is a spinner without a close button
// first and a success with a countdown after finish().
TEST_F(NotificationCards, OperationSucceedsThenLeavesAfterFiveSeconds) {
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()));
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->icon(), CardIcon::Progress);
    EXPECT_FALSE(only()->closable());
    pending.finish(QStringLiteral("Stopped web"));
    EXPECT_EQ(only()->text(), QStringLiteral("Stopped web"));
    EXPECT_EQ(only()->icon(), CardIcon::Success);
    // Half of the five seconds: 2500 of 5000 ms leaves the bar at 0.5, with 0.02 allowed for the
    // steps in which it is redrawn.
    clock.advance(2500ms);
    ASSERT_NE(only(), nullptr);
    EXPECT_NEAR(only()->barFullness(), 0.5, 0.02);
    clock.advance(2500ms);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

// The pointer arrives after 4 of the 5 seconds. If the card merely resumed its last second on
// leaving, it would be gone well before the 4900 ms check; it is still there, and goes only when
// 4900 + 100 ms complete a full new countdown.
TEST_F(NotificationCards, PointerOnASuccessCardHoldsItAndLeavingGivesFiveSecondsMore) {
    stack.add(NotificationCard::success(QStringLiteral("Started web")));
    NotificationCard* card = only();
    clock.advance(4000ms);
    // The event is made by hand and sent straight to the card, so the test depends neither on
    // where the real pointer is nor on the window system. sendEvent() returns after the card has
    // handled it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(card, &enter);
    clock.advance(10s);
    ASSERT_EQ(only(), card);
    // Entering refills the bar as well as stopping it: without the pointer it would have stood
    // near 0.2 after 4 of 5 seconds.
    EXPECT_EQ(card->barFullness(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    clock.advance(4900ms);
    EXPECT_EQ(only(), card);
    clock.advance(100ms);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

// The enter event comes while the card still shows a spinner, and no second one follows when it
// turns into a success. The card therefore has to know by itself that the pointer is on it, or the
// 10 s here would outlast its countdown twice over.
TEST_F(NotificationCards, APointerRestingOnAnOperationCardHoldsItWhenItSucceeds) {
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()));
    NotificationCard* card = only();
    ASSERT_NE(card, nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(card, &enter);
    pending.finish(QStringLiteral("Stopped web"));
    clock.advance(10s);
    ASSERT_EQ(only(), card);
    EXPECT_EQ(card->barFullness(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card, &leave);
    clock.advance(5s);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

// The failure takes the same path as a success, through the operation's result, but must not start
// a countdown: 60 s is twelve times what a success card gets.
TEST_F(NotificationCards, FailedOperationStaysUntilClosed) {
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()));
    pending.finish(fail("Failed to stop web: busy"));
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->icon(), CardIcon::Error);
    EXPECT_EQ(only()->text(), QStringLiteral("Failed to stop web: busy"));
    clock.advance(60s);
    ASSERT_NE(only(), nullptr);
    // The button is looked up only now, after the failure; while the operation ran the card was
    // not closable.
    QTest::mouseClick(only()->findChild<QToolButton*>(QStringLiteral("notification-close")),
                      Qt::LeftButton);
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
}

// The top of a card within the stack.
int topOf(const NotificationStack& stack, const NotificationCard* card) {
    // A card sits inside a tile, so its own y() is relative to that tile; mapping its origin to
    // the stack makes the tops of different cards comparable.
    return card->mapTo(&stack, QPoint()).y();
}

// Finds an animation by object name. A fatal assertion cannot be used in a function that returns a
// value, so a missing animation is only recorded here and the callers assert on the pointer before
// using it.
QVariantAnimation* animation(const NotificationTile* tile, const char* name) {
    auto* found = tile->findChild<QVariantAnimation*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Error cards are used because no countdown can remove them while the exit is stepped through by
// hand.
TEST_F(NotificationCards, LaterCardsStackAboveEarlierOnesAndAClosedOneShrinksAndFadesAway) {
    NotificationCard* first = NotificationCard::error(QStringLiteral("first"));
    NotificationCard* second = NotificationCard::error(QStringLiteral("second"));
    stack.add(first, false);
    stack.add(second, false);
    TestClock::settle();
    EXPECT_LT(topOf(stack, second), topOf(stack, first));
    EXPECT_EQ(stack.width(), NotificationStack::kWidth);
    const int secondTop = topOf(stack, second);
    const int fullHeight = stack.height();

    // The tile is fetched before remove(), which drops the card from the list at once while its
    // tile lives on to play the exit. The QPointer turns null when the tile is deleted, which the
    // end of the test checks without touching freed memory.
    NotificationTile* leaving = stack.tileOf(first);
    QPointer<NotificationTile> watch(leaving);
    stack.remove(first);
    EXPECT_EQ(stack.cards(), QList<NotificationCard*>{second});
    ASSERT_TRUE(leaving->leaving());
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "a card on its way out takes no presses";
    QVariantAnimation* exit = animation(leaving, "notification-tile-exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->duration(), int(NotificationTile::kExitDuration.count()));
    // The animation is set to its midpoint by hand, so the result does not depend on how fast the
    // machine is.
    exit->setCurrentTime(exit->duration() / 2);
    TestClock::settle();
    const int halfHeight = leaving->height();
    EXPECT_GT(halfHeight, 0);
    // A full tile is its card plus kVerticalRoom above and below, so halfway the height must lie
    // strictly between zero and that sum.
    EXPECT_LT(halfHeight, leaving->card()->height() + 2 * NotificationTile::kVerticalRoom);
    EXPECT_NEAR(qobject_cast<QGraphicsOpacityEffect*>(leaving->graphicsEffect())->opacity(), 0.5,
                0.05);
    EXPECT_EQ(leaving->card()->mapTo(leaving, QPoint()).y(), NotificationTile::kVerticalRoom)
        << "the card keeps its top while the tile closes over it";

    exit->setCurrentTime(exit->duration());
    TestClock::settle();
    // A deferred delete waits for control to return to the event loop, which does not happen
    // inside a test body, so these events are sent explicitly. The second settle lets the layout
    // close the gap.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestClock::settle();
    EXPECT_TRUE(watch.isNull()) << "the tile goes when it has faded out";
    EXPECT_LT(stack.height(), fullHeight);
    // The closed card was the lower one, so the stack gets shorter from below and the card above
    // it must not move.
    EXPECT_EQ(topOf(stack, second), secondTop) << "the stack lost the lower card's height";
}

TEST_F(NotificationCards, ANewCardSlidesInFromTheRightAndItsHeightFollowsItsContent) {
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()));
    NotificationCard* card = only();
    ASSERT_NE(card, nullptr);
    NotificationTile* tile = stack.tileOf(card);
    QVariantAnimation* slide = animation(tile, "notification-tile-slide");
    ASSERT_NE(slide, nullptr);
    // The slide starts with the card exactly kWidth to the right of its resting place at
    // kSideRoom, and the checks below follow it to the middle and to the end.
    EXPECT_EQ(card->x(), NotificationTile::kSideRoom + NotificationStack::kWidth)
        << "one full width beside its place";
    slide->setCurrentTime(slide->duration() / 2);
    EXPECT_GT(card->x(), NotificationTile::kSideRoom);
    EXPECT_LT(card->x(), NotificationTile::kSideRoom + NotificationStack::kWidth);
    slide->setCurrentTime(slide->duration());
    EXPECT_EQ(card->x(), NotificationTile::kSideRoom);

    // Taken while the short text is shown; the long text that follows wraps to more lines and so
    // forces the tile to grow.
    const int before = tile->height();
    pending.finish(
        QString(QStringLiteral("Stopped web, and the daemon says a great deal about it: ") +
                QStringLiteral("every disk was flushed, every mount was released, and the "
                               "network bridge was taken down in good order.")));
    TestClock::settle();
    QVariantAnimation* resize = animation(tile, "notification-tile-resize");
    ASSERT_NE(resize, nullptr);
    ASSERT_EQ(resize->state(), QAbstractAnimation::Running);
    EXPECT_EQ(resize->duration(), 250);
    const int target = tile->contentHeight() + 2 * NotificationTile::kVerticalRoom;
    ASSERT_GT(target, before);
    EXPECT_EQ(card->y(), NotificationTile::kVerticalRoom) << "anchored at the top";
    // Held where it is set: settling takes real time, which a running animation would
    // count on to its end in a slow build.
    resize->pause();
    // The midpoint of 250 ms, where the height must lie strictly between the old and the new one.
    resize->setCurrentTime(125);
    TestClock::settle();
    EXPECT_GT(tile->height(), before);
    EXPECT_LT(tile->height(), target);
    resize->setCurrentTime(250);
    TestClock::settle();
    EXPECT_EQ(tile->height(), target);
    // The tile's own room cancels out: with target = content + 2 * kVerticalRoom, the sum is
    // content + 24, so the card ends up with 12 pixels above and below it, whatever share of them
    // the tile holds.
    EXPECT_EQ(stack.height(), target + 2 * (12 - NotificationTile::kVerticalRoom));
}

TEST_F(NotificationCards, ALongTextIsCutAtItsTenthLineWithAnEllipsis) {
    QStringList manyLines;
    for (int line = 1; line <= 30; ++line) manyLines << QStringLiteral("line %1").arg(line);
    // This text has no line breaks and becomes too long by wrapping alone, while the 30 short
    // lines do so by their breaks; both ways of counting lines are covered.
    const QString longError =
        QStringLiteral("Failed to open a shell on web: ") +
        QStringLiteral("the host key does not match the pinned one; ").repeated(40);
    for (const QString& text : {manyLines.join(u'\n'), longError}) {
        NotificationCard* card = NotificationCard::error(text);
        stack.add(card, false);
        TestClock::settle();
        EXPECT_EQ(card->text(), text) << "the card keeps the whole text";
        auto* label = card->findChild<NotificationText*>();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().endsWith(QStringLiteral("\u2026")))
            << label->text().toStdString();
        const int lineHeight = QFontMetrics(label->font()).lineSpacing();
        // One line height of slack on either side: for a limit of ten lines the label may be from
        // nine up to, but not including, eleven line heights tall.
        EXPECT_LT(label->height(), (NotificationText::kMaxLines + 1) * lineHeight);
        EXPECT_GE(label->height(), (NotificationText::kMaxLines - 1) * lineHeight);
        stack.remove(card);
    }
    // A text that fits is shown whole.
    EXPECT_EQ(capLines(QStringLiteral("one\ntwo"), Qt::PlainText, QFont(), 300, 10),
              QStringLiteral("one\ntwo"));
    // With two lines allowed out of 30, the mark is joined to the last line kept and does not take
    // a line of its own.
    EXPECT_EQ(capLines(manyLines.join(u'\n'), Qt::PlainText, QFont(), 300, 2),
              QStringLiteral("line 1\nline 2\u2026"));
}

// Searches all descendants, so a timer owned by a widget inside the card counts too; each active
// one adds 1 to the sum.
int activeTimers(const QWidget* card) {
    int active = 0;
    for (const QTimer* timer : card->findChildren<QTimer*>()) active += timer->isActive();
    return active;
}

TEST_F(NotificationCards, OnlyAShownProgressIconRunsATimer) {
    stack.add(NotificationCard::success(QStringLiteral("Started web")), false);
    stack.add(NotificationCard::error(QStringLiteral("Failed to stop web")), false);
    stack.add(NotificationCard::operation(QStringLiteral("Stopping web"), pending.run()), false);
    TestClock::settle();
    // The list is in the order of adding, although later cards are drawn on top, so index 2 is the
    // operation.
    const QList<NotificationCard*> cards = stack.cards();
    EXPECT_EQ(activeTimers(cards[0]), 0) << "success";
    EXPECT_EQ(activeTimers(cards[1]), 0) << "error";
    EXPECT_EQ(activeTimers(cards[2]), 1) << "the spinner while shown";
    // Hiding the host hides its visible children within the same call, so the count may be read
    // without settling.
    host.hide();
    EXPECT_EQ(activeTimers(cards[2]), 0) << "hidden";
    host.show();
    EXPECT_EQ(activeTimers(cards[2]), 1);
    pending.finish(QStringLiteral("Stopped web"));
    EXPECT_EQ(activeTimers(cards[2]), 0) << "the operation's end stops the spinner";
}

}  // namespace
}  // namespace kestrovan::test

#include "notification_cards_test.moc"
