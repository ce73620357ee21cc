/*
 * Waits for a flow on behalf of an action, notes its failure and then clears the running state.
 * follow() awaits the task in a coroutine of its own, failed() turns the exception into a note,
 * and setRunning() signals only a real change.
 */
#include "common/exclusive_action.h"

#include "common/flow_note.h"

#include <QPointer>

async::ExclusiveAction::ExclusiveAction(QString what, QObject* parent)
    : QObject(parent), m_what(std::move(what)) {}

async::ExclusiveAction::~ExclusiveAction() = default;

void async::ExclusiveAction::follow(QCoro::Task<> flow) {
    // The lambda captures nothing: the task and the guard are parameters, so they live on in the
    // coroutine's frame when the lambda object goes at the end of this statement.
    [](QCoro::Task<> running, QPointer<ExclusiveAction> self) -> QCoro::Task<> {
        std::exception_ptr error;
        try {
            co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        // The action's owner may have gone while the flow waited: nothing of it is left.
        if (!self) co_return;
        if (error) self->failed(error);
        self->setRunning(false);
    }(std::move(flow), QPointer<ExclusiveAction>(this));
}

void async::ExclusiveAction::failed(const std::exception_ptr& error) const {
    QString why = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
    }
    noteFlow(m_what + QStringLiteral(": failed: ") + why);
}

void async::ExclusiveAction::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    emit runningChanged(running);
}
