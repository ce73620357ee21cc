#pragma once

#include "common/flow_note.h"

#include <QString>
#include <QStringList>

// Collects the notes of dropped flow endings made while it lives, so a test can tell an
// ending that was dropped from one that never came.
class FlowNotes {
public:
    FlowNotes() {
        async::setFlowNoteSink([this](const QString& line) { _lines << line; });
    }
    ~FlowNotes() { async::setFlowNoteSink({}); }
    FlowNotes(const FlowNotes&) = delete;
    FlowNotes& operator=(const FlowNotes&) = delete;

    // Every note, in order.
    const QStringList& lines() const { return _lines; }
    // The notes of endings that came after their owner had ended.
    QStringList afterTheirOwner() const {
        return _lines.filter(QStringLiteral("ended after its owner"));
    }
    // The notes of endings whose view had gone.
    QStringList afterTheirView() const {
        return _lines.filter(QStringLiteral("its view has gone"));
    }

private:
    QStringList _lines;
};
