// The notifications state: entries by identity, operation and error cards with the
// texts their callers supply, errors reduced to their message for gRPC errors only.

#include "notifications/notifications_state.h"
#include "grpc_test_support.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>

namespace kestrovan::test {
namespace {

// Its kind is what matters: for a gRPC error the mappings receive the bare message, so "connection
// refused" is expected at the end of the texts below.
const RpcError kDown{RpcError::Kind::Grpc, 14, QStringLiteral("connection refused")};

// Never suspends, so the task is already finished when it is handed over. The same holds for
// counted().
QCoro::Task<RpcResult<>> failingStop() { co_return Unexpected{kDown}; }

QCoro::Task<Result<int>> counted(int value) { co_return value; }

// An operation that ends when the test says so.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void open();
};

// The coroutine keeps a reference to the gate and is already waiting for its signal when the call
// returns, so the gate has to outlive the task and must be opened only afterwards.
QCoro::Task<RpcResult<>> waitingStop(Gate& gate) {
    co_await qCoro(&gate, &Gate::open);
    co_return {};
}

QString stopFailure(const QString& message) {
    return QStringLiteral("Failed to stop all instances: ") + message;
}

TEST(NotificationsState, AnOperationFollowsItsResultWithTheCallersTexts) {
    ProviderContainer container;
    auto notifications = notificationsProvider(container);

    Gate gate;
    auto pending = notifications->addOperation(
        waitingStop(gate), QStringLiteral("Stopping all instances"),
        []() -> QString { return QStringLiteral("Stopped all instances"); }, stopFailure);
    ASSERT_EQ(notifications->get().size(), 1u);
    // The returned pointer is the very entry in the list, so a caller can follow the outcome of
    // what it posted.
    EXPECT_EQ(notifications->get()[0].get(), pending.get());
    EXPECT_EQ(pending->loadingText, QStringLiteral("Stopping all instances"));
    // An empty result means that the operation is still running; success and failure both fill it.
    EXPECT_FALSE(pending->outcome->result().has_value());
    Q_EMIT gate.open();
    ASSERT_TRUE(waitUntil([&] { return pending->outcome->result().has_value(); }));
    // The first star opens the optional and the second the Result inside it.
    EXPECT_EQ(**pending->outcome->result(), QStringLiteral("Stopped all instances"));

    // A gRPC failure hands its message text, not the error, to the mapping.
    auto failed = notifications->addOperation(
        failingStop(), QStringLiteral("Stopping all instances"),
        []() -> QString { return QStringLiteral("Stopped all instances"); }, stopFailure);
    // Runs an event loop until the outcome is there, since an end is delivered to a waiting
    // coroutine through events.
    const Result<QString> outcome = QCoro::waitFor(failed->outcome->wait());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              QStringLiteral("Failed to stop all instances: connection refused"));

    // An operation with a value passes it to the success mapping.
    auto withValue = notifications->addOperation(
        counted(3), QStringLiteral("Counting"),
        [](int n) -> QString { return QStringLiteral("Counted %1").arg(n); },
        [](const Failure& failure) -> QString { return failure.message; });
    // Read without waiting: counted() was finished before it was added, so its text is there as
    // soon as addOperation() returns.
    EXPECT_EQ(**withValue->outcome->result(), QStringLiteral("Counted 3"));
    // Entries stay after their operations have ended, whether well or badly; taking them out is
    // left to whoever shows them.
    EXPECT_EQ(notifications->get().size(), 3u);
}

// Copies the end of a wait into a variable the test can poll; as long as it is empty, the wait
// goes on. The variable is held by reference and must outlive the task.
QCoro::Task<> keep(QCoro::Task<Result<QString>> task, std::optional<Result<QString>>& into) {
    into = co_await std::move(task);
}

// The end comes through the event loop; an outcome dropped before that (its notification
// closed) still ends the wait, as a failure.
TEST(NotificationsState, AWaitOnAnOutcomeThatGoesEndsAsAFailure) {
    auto outcome = std::make_shared<OperationOutcome>();
    std::optional<Result<QString>> seen;
    auto waiting = keep(outcome->wait(), seen);
    outcome->finish(QStringLiteral("Stopped all instances"));
    // No event has run since finish(), so the waiting side has not been told yet. With the outcome
    // gone its text is lost as well, which is why a failure is expected although the operation
    // succeeded.
    outcome.reset();
    ASSERT_TRUE(waitUntil([&] { return seen.has_value(); }));
    EXPECT_FALSE(seen->has_value());
}

// The card and the action that posted it both wait on one outcome: each gets the text,
// and the outcome keeps it for the next reader.
TEST(NotificationsState, EveryWaitOnAnOutcomeGetsItsTextAndTheOutcomeKeepsIt) {
    // Both waits are begun before finish(), so one signal has to wake two coroutines. If the first
    // took the text by moving it out, the second would find an empty string.
    auto outcome = std::make_shared<OperationOutcome>();
    std::optional<Result<QString>> first;
    std::optional<Result<QString>> second;
    auto waitingFirst = keep(outcome->wait(), first);
    auto waitingSecond = keep(outcome->wait(), second);
    outcome->finish(QStringLiteral("Stopped all instances"));
    ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
    for (const auto* seen : {&first, &second}) {
        ASSERT_TRUE((*seen)->has_value());
        // Three stars: the loop's pointer, the optional that says the wait has ended, and the
        // Result with the text.
        EXPECT_EQ(***seen, QStringLiteral("Stopped all instances"));
    }
    // A wait begun after the end must not hang on a signal that has already gone by; it gets the
    // stored text.
    const Result<QString> late = QCoro::waitFor(outcome->wait());
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(*late, QStringLiteral("Stopped all instances"));
    ASSERT_TRUE(outcome->result().has_value());
    EXPECT_EQ(**outcome->result(), QStringLiteral("Stopped all instances"));
}

TEST(NotificationsState, AnErrorCardIsRedFullAndClosableAndOtherErrorsReachTheMappingWhole) {
    ProviderContainer container;
    auto notifications = notificationsProvider(container);
    // The mapping takes a plain string, which is enough for a gRPC error; the second call below
    // takes the whole Failure.
    notifications->addError(kDown, [](const QString& message) -> QString {
        return QStringLiteral("Failed to set driver: ") + message;
    });

    std::optional<Failure> seen;
    notifications->addError(Failure{QStringLiteral("disk full")},
                            [&](const Failure& failure) -> QString {
                                // Copied out to show what the mapping received. It is checked
                                // right after addError() returns, so the mapping has to run inside
                                // that call and not later.
                                seen = failure;
                                return failure.message;
                            });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->message, QStringLiteral("disk full"));

    ASSERT_EQ(notifications->get().size(), 2u);
    // The list holds entries by their base type; the cast gives null if an error were stored as
    // another kind of notification.
    const auto* card = dynamic_cast<const SimpleNotification*>(notifications->get()[0].get());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text, QStringLiteral("Failed to set driver: connection refused"));
    EXPECT_EQ(card->icon, NotificationIcon::CancelOutlined);
    EXPECT_EQ(card->barColour, QColor(Qt::red));
    EXPECT_TRUE(card->closable);
    EXPECT_EQ(card->barFullness, 1.0);
}

// All three entries carry the same text, so a comparison by content would remove the wrong one or
// accept the stranger.
TEST(NotificationsState, EntriesAreRemovedByIdentity) {
    ProviderContainer container;
    auto notifications = notificationsProvider(container);
    auto first = errorNotification(QStringLiteral("same"));
    auto second = errorNotification(QStringLiteral("same"));
    notifications->add(first);
    notifications->add(second);
    // Created after the two additions, so its count starts at zero and covers the removals only.
    QSignalSpy changes(notifications.get(), &CellBase::changed);

    const auto stranger = errorNotification(QStringLiteral("same"));
    notifications->remove(stranger.get());
    EXPECT_EQ(changes.count(), 0) << "an entry that is not in the list changes nothing";

    notifications->remove(first.get());
    ASSERT_EQ(notifications->get().size(), 1u);
    EXPECT_EQ(notifications->get()[0].get(), second.get());
    // One signal for the removal that took effect and none for the stranger, so listeners do not
    // redraw for nothing.
    EXPECT_EQ(changes.count(), 1);
}

TEST(NotificationsState, NotifyErrorPostsThroughTheContainersCell) {
    ProviderContainer container;
    auto notifications = notificationsProvider(container);
    // The handler is given only the container and has to find the cell there itself; that it is
    // the one held here shows that a container hands out a single shared cell.
    auto handler = notifyError<RpcError>(container, [](const QString& message) -> QString {
        return QStringLiteral("Failed to set cpus: ") + message;
    });
    handler(kDown);
    ASSERT_EQ(notifications->get().size(), 1u);
    // A cast to a reference throws on a wrong type, so no null check is needed and a mismatch
    // still fails the test.
    EXPECT_EQ(dynamic_cast<const SimpleNotification&>(*notifications->get()[0]).text,
              QStringLiteral("Failed to set cpus: connection refused"));
}

}  // namespace
}  // namespace kestrovan::test

#include "notifications_state_test.moc"
