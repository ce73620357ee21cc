/*
 * Holds one process-wide failure handler; while none is set, or an empty one is, reports go to
 * Qt's warning output.
 */
#include "utils/async.h"

#include <QDebug>

namespace {
async::FailureSink& sink() {
    static async::FailureSink s;
    return s;
}
}  // namespace

void async::setFailureSink(FailureSink s) { sink() = std::move(s); }

void async::reportFailure(const QString& what, const QString& error) {
    if (sink()) {
        sink()(what, error);
        return;
    }
    qWarning().noquote() << what << "failed:" << error;
}
