#pragma once

// The instance actions: their texts, the states that allow each, and running one as a
// daemon call followed by an operation notification ("Stopping alpha", then "Stopped
// alpha" or "Failed to stop alpha: <message>"). The screens offer start, stop, suspend
// and delete, in that order; the other values keep their texts for completeness of
// the vocabulary.

#include "generated/protocol.h"
#include "providers.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <set>
#include <vector>

namespace kestrovan {

enum class VmAction { Start, Stop, Suspend, Restart, Delete, Recover, Purge, Edit };

struct VmActionTexts {
    QString label;
    QString continuousTense;
    QString pastTense;
};

const VmActionTexts& actionTexts(VmAction action);
const std::set<InstanceStatus_Status>& allowedStatuses(VmAction action);
// The actions the bulk bar and the instance menu offer, in their order.
const std::vector<VmAction>& offeredActions();

// At least one of the targets' states allows the action.
bool actionEnabled(VmAction action, const std::set<InstanceStatus_Status>& states);

// The bulk bar's target text: the one selected name, or "<n> instances".
QString bulkTargetText(const QStringList& names);

struct ActionNotificationTexts {
    QString ongoing;
    QString past;
    // Followed by ": " and the error.
    QString failurePrefix;
};
ActionNotificationTexts actionNotificationTexts(VmAction action, const QString& target);

// Sends the action's one daemon call for `names` and posts its operation notification
// with `target` in its texts. Delete sends a purge, so the instances are gone for good.
// Only start, stop, suspend and delete have a daemon call. The task ends with the
// operation, true when the daemon carried it out; the operation runs on when nobody
// waits for it.
QCoro::Task<bool> runAction(ProviderContainer& container, VmAction action, const QStringList& names,
                            const QString& target);

}  // namespace kestrovan
