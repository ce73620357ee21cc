/*
 * Sends each flow note to the installed sink, or to qInfo() when the sink is empty.
 */
#include "common/flow_note.h"

#include <QDebug>

namespace {

async::FlowNoteSink& sink() {
    static async::FlowNoteSink s;
    return s;
}

}  // namespace

void async::setFlowNoteSink(FlowNoteSink s) { sink() = std::move(s); }

void async::noteFlow(const QString& line) {
    if (sink())
        sink()(line);
    else
        qInfo().noquote() << line;
}
