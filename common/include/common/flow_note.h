#pragma once

// Where a flow's dropped ending is told: an ending whose view or owner has gone is never
// shown on another, only written down. A program points the note at its own logger at
// start-up; until then it goes to Qt's information channel.

#include <QString>

#include <functional>

namespace async {

using FlowNoteSink = std::function<void(const QString& line)>;
// Null restores Qt's information channel.
void setFlowNoteSink(FlowNoteSink sink);
void noteFlow(const QString& line);

}  // namespace async
