#pragma once

// Changes sent to the daemon that the polled list does not show yet: the instances an
// action runs on, the mounts being added or removed. A key is held from the call's start
// until the first poll that began after the daemon carried the change out has brought its
// list, which shows the change; when no such list comes within `kShownWithin`
// of the answer (the daemon went away, the poll fails again and again) the key is let go
// all the same. A refused change changed nothing: its keys are let go with the answer. A held key
// is not offered again: the controls of its instance or mount wait meanwhile, while those of other
// keys stay usable.

#include "vm_providers.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <set>
#include <utility>

class ClockTimer;

namespace kestrovan {

class PendingChanges : public Cell<std::set<QString>> {
    Q_DISABLE_COPY_MOVE(PendingChanges)
public:
    // Five turns of the poll.
    static constexpr std::chrono::milliseconds kShownWithin{10000};

    // `what` names the changes in the note of a flow that failed.
    PendingChanges(InfoStreamCell& stream, QString what);
    ~PendingChanges() override;

    bool holds(const QString& key) const { return get().count(key) > 0; }
    bool holdsAny(const QStringList& keys) const;

    // Starts the flow that `start()` returns (a `QCoro::Task` of a value that is true
    // when the daemon carried the change out) with `keys` held, unless there is no key or
    // one of them is held already: then nothing starts and the answer is false.
    template <class Start>
    bool trigger(const QStringList& keys, Start&& start) {
        if (keys.isEmpty() || holdsAny(keys)) return false;
        hold(keys);
        try {
            follow(keys, succeeded(std::forward<Start>(start)()));
        } catch (...) {
            failed(std::current_exception());
            release(keys);
        }
        return true;
    }

private:
    struct Answered {
        QStringList keys;
        // The last poll call begun when the daemon answered: a later one shows the change.
        std::uint64_t lastCall = 0;
        std::unique_ptr<ClockTimer> bound;
    };

    template <class T>
    static QCoro::Task<bool> succeeded(QCoro::Task<T> task) {
        const T outcome = co_await std::move(task);
        co_return static_cast<bool>(outcome);
    }

    void follow(QStringList keys, QCoro::Task<bool> flow);
    void answered(const QStringList& keys);
    void polled();
    void hold(const QStringList& keys);
    void release(const QStringList& keys);
    void failed(const std::exception_ptr& error) const;

    InfoStreamCell& m_stream;
    QString m_what;
    std::list<Answered> m_answered;
};

// The instances an action runs on, by name.
PendingChanges& pendingInstancesProvider(ProviderContainer& container);
// The mounts being added or removed, by `mountKey`.
PendingChanges& pendingMountsProvider(ProviderContainer& container);
QString mountKey(const QString& instance, const QString& target);

}  // namespace kestrovan
