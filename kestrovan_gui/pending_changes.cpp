/*
 * Keeps the set of keys whose changes are under way and decides when each one is let go. `trigger`
 * holds the keys and hands the running flow to `follow`; a flow that succeeds goes on to
 * `answered`, one that fails or is refused straight to `release`. An answered entry then ends by
 * whichever comes first: `polled` seeing a later poll call, or the entry's own timer.
 */
#include "pending_changes.h"

#include "common/clock.h"
#include "common/flow_note.h"

#include <QPointer>

#include <algorithm>

namespace kestrovan {

PendingChanges::PendingChanges(InfoStreamCell& stream, QString what)
    : m_stream(stream), m_what(std::move(what)) {
    connect(&m_stream, &CellBase::changed, this, &PendingChanges::polled);
}

PendingChanges::~PendingChanges() = default;

bool PendingChanges::holdsAny(const QStringList& keys) const {
    return std::any_of(keys.begin(), keys.end(), [this](const QString& key) { return holds(key); });
}

void PendingChanges::follow(QStringList keys, QCoro::Task<bool> flow) {
    // The lambda captures nothing: its parameters live in the coroutine's frame, while captures
    // would die with the closure at the end of this statement, before the flow resumes.
    [](QCoro::Task<bool> running, QStringList held,
       QPointer<PendingChanges> self) -> QCoro::Task<> {
        // Kept until `self` has been tested, because reporting it needs the object. An exception
        // leaves `done` false, so its keys are released like those of a refusal.
        std::exception_ptr error;
        bool done = false;
        try {
            done = co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        // The container may have gone while the daemon was asked: nothing is left to free.
        if (!self) co_return;
        if (error) self->failed(error);
        if (done)
            self->answered(held);
        else
            self->release(held);
    }(std::move(flow), std::move(keys), QPointer<PendingChanges>(this));
}

void PendingChanges::answered(const QStringList& keys) {
    Answered& entry = m_answered.emplace_back();
    entry.keys = keys;
    // A poll already begun may have read the list before the change. With 7 calls begun, the list
    // of call 7 releases nothing and that of call 8 does.
    entry.lastCall = m_stream.callsBegun();
    entry.bound = Clock::instance().createTimer(this);
    ClockTimer* bound = entry.bound.get();
    // The timer's address finds the entry again, since other entries may have come and gone
    // meanwhile. If `polled` erases the entry first, its timer is destroyed with it and this never
    // runs.
    connect(bound, &ClockTimer::timeout, this, [this, bound] {
        const auto found =
            std::find_if(m_answered.begin(), m_answered.end(),
                         [bound](const Answered& e) { return e.bound.get() == bound; });
        if (found == m_answered.end()) return;
        // A copy, because the entry is erased before its keys are released.
        const QStringList keys = found->keys;
        // Deleted later: this is its own timeout.
        found->bound.release()->deleteLater();
        m_answered.erase(found);
        release(keys);
    });
    bound->start(kShownWithin, false);
}

void PendingChanges::polled() {
    // A failed poll keeps the list from before: it shows nothing new.
    if (m_stream.get().error) return;
    const std::uint64_t call = m_stream.get().call;
    QStringList shown;
    for (auto it = m_answered.begin(); it != m_answered.end();) {
        if (call > it->lastCall) {
            shown.append(it->keys);
            it = m_answered.erase(it);
        } else {
            ++it;
        }
    }
    // Released once, after the loop, so whatever reacts to the new set finds `m_answered` already
    // settled.
    if (!shown.isEmpty()) release(shown);
}

void PendingChanges::hold(const QStringList& keys) {
    std::set<QString> held = get();
    held.insert(keys.begin(), keys.end());
    set(std::move(held));
}

void PendingChanges::release(const QStringList& keys) {
    std::set<QString> held = get();
    for (const QString& key : keys) held.erase(key);
    set(std::move(held));
}

void PendingChanges::failed(const std::exception_ptr& error) const {
    QString why = QStringLiteral("unknown error");
    try {
        // Rethrown to get at its type; an exception not derived from `std::exception` keeps the
        // default text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
    }
    async::noteFlow(m_what + QStringLiteral(": failed: ") + why);
}

PendingChanges& pendingInstancesProvider(ProviderContainer& container) {
    return container.kept<PendingChanges>(QStringLiteral("pendingInstances"), [&container] {
        return std::make_unique<PendingChanges>(vmInfosStreamProvider(container),
                                                QStringLiteral("instance action"));
    });
}

PendingChanges& pendingMountsProvider(ProviderContainer& container) {
    return container.kept<PendingChanges>(QStringLiteral("pendingMounts"), [&container] {
        return std::make_unique<PendingChanges>(vmInfosStreamProvider(container),
                                                QStringLiteral("mount change"));
    });
}

QString mountKey(const QString& instance, const QString& target) {
    // The null character keeps the two parts apart: without it, instance "a" with target "bc" and
    // instance "ab" with target "c" would share the key "abc".
    return instance + QChar(0) + target;
}

}  // namespace kestrovan
