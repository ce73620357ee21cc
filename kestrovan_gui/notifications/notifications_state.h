#pragma once

// The notifications of the window's stack, oldest first, as one cell whose list is
// replaced whole on every change. Entries are compared by identity: a card is removed
// by handing back the entry that was added. A failing operation never throws into
// the code that posted it; its failure becomes the failure text of its entry.

#include "common/result.h"
#include "providers.h"
#include "rpc_error.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrovan {

// One entry; the views tell the kinds apart.
class Notification {
public:
    virtual ~Notification() = default;
};

using NotificationList = std::vector<std::shared_ptr<const Notification>>;

enum class NotificationIcon { CancelOutlined, CheckCircle, Progress, Logo };

// A card with a text, an icon, a bar of a colour filled to `barFullness` (0 to 1),
// and a close button when closable.
class SimpleNotification : public Notification {
public:
    SimpleNotification(QString text, NotificationIcon icon, QColor barColour, bool closable,
                       double barFullness)
        : text(std::move(text)),
          icon(icon),
          barColour(barColour),
          closable(closable),
          barFullness(barFullness) {}
    const QString text;
    const NotificationIcon icon;
    const QColor barColour;
    const bool closable;
    const double barFullness;
};

// The red error card: a cancel icon in an outlined circle, a full red bar, closable.
std::shared_ptr<const SimpleNotification> errorNotification(QString text);

// The final text of an operation: the success text, or a failure whose message is
// the failure text. Pending until the operation ends.
class OperationOutcome : public QObject {
    Q_OBJECT
public:
    const std::optional<Result<QString>>& result() const { return m_result; }
    void finish(Result<QString> result);
    // Completes with the result (at once when it is there).
    QCoro::Task<Result<QString>> wait();

Q_SIGNALS:
    void finished();

private:
    std::optional<Result<QString>> m_result;
};

// Ends when the operation has (at once for none), true when it succeeded: the card holds
// its outcome, so the wait needs nothing of the view that started it.
QCoro::Task<bool> endOf(std::shared_ptr<OperationOutcome> outcome);

class OperationNotification : public Notification {
public:
    OperationNotification(QString loadingText, std::shared_ptr<OperationOutcome> outcome)
        : loadingText(std::move(loadingText)), outcome(std::move(outcome)) {}
    const QString loadingText;
    const std::shared_ptr<OperationOutcome> outcome;
};

// What an error mapping receives: a gRPC error's message text, any other error itself.
// The text form of the client's other failures (an unreadable reply, a call without
// one, a channel that cannot be built) is their message too: `RpcError::toString` puts
// the log's code name before it ("CHANNEL: "), which tells a user nothing.
inline QString errorArgument(const RpcError& error) { return error.message; }
template <class E>
const E& errorArgument(const E& error) {
    return error;
}

class NotificationsCell : public Cell<NotificationList, NeverEqual> {
public:
    void add(std::shared_ptr<const Notification> notification);
    // Removes the first entry that is this very one; others change nothing.
    void remove(const Notification* notification);

    // Posts an operation card for `operation`: its value through `onSuccess` (called
    // without arguments for an operation without a value) gives the success text, its
    // error (reduced by errorArgument) through `onError` the failure text.
    template <class T, class E, class OnSuccess, class OnError>
    std::shared_ptr<const OperationNotification> addOperation(QCoro::Task<Expected<T, E>> operation,
                                                              QString loadingText,
                                                              OnSuccess onSuccess,
                                                              OnError onError) {
        auto outcome = std::make_shared<OperationOutcome>();
        auto entry = std::make_shared<const OperationNotification>(std::move(loadingText), outcome);
        add(entry);
        follow(std::move(operation), outcome, std::move(onSuccess), std::move(onError));
        return entry;
    }

    // Posts an error card with the text that `map` makes of the (reduced) error.
    template <class E, class Map>
    void addError(const E& error, Map map) {
        static_assert(
            std::is_same_v<std::invoke_result_t<Map, decltype(errorArgument(error))>, QString>,
            "a text mapping returns QString, not a string builder over its dead parts");
        add(errorNotification(map(errorArgument(error))));
    }

private:
    template <class T, class E, class OnSuccess, class OnError>
    static QCoro::Task<> follow(QCoro::Task<Expected<T, E>> operation,
                                std::shared_ptr<OperationOutcome> outcome, OnSuccess onSuccess,
                                OnError onError) {
        static_assert(
            std::is_same_v<
                std::invoke_result_t<OnError, decltype(errorArgument(std::declval<E>()))>, QString>,
            "a text mapping returns QString, not a string builder over its dead parts");
        Expected<T, E> result = co_await std::move(operation);
        if (!result) {
            outcome->finish(fail(onError(errorArgument(result.error()))));
        } else if constexpr (std::is_void_v<T>) {
            outcome->finish(QString(onSuccess()));
        } else {
            outcome->finish(QString(onSuccess(*result)));
        }
    }
};

// The window's notifications; the stack view holds the cell for the whole run.
std::shared_ptr<NotificationsCell> notificationsProvider(ProviderContainer& container);

// An error handler that posts an error card through `map`, for the failure of a
// setting change ("Failed to set " ...) or a shell tab.
template <class E, class Map>
auto notifyError(ProviderContainer& container, Map map) {
    return [&container, map](const E& error) {
        notificationsProvider(container)->addError(error, map);
    };
}

}  // namespace kestrovan
