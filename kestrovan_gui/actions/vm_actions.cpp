/*
 * Turns a menu action on instances into one daemon call with a notification that follows it. A
 * static table holds each action's texts and permitting statuses, while a separate switch decides
 * which actions have a daemon call at all. runAction joins the two: it builds the texts, starts
 * the call, wraps a deletion so that host keys are dropped on success, and hands the operation to
 * the notifications. It does not check statuses itself; actionEnabled answers that question
 * separately.
 */
#include "actions/vm_actions.h"

#include "grpc_client.h"
#include "notifications/notifications_state.h"
#include "shells/host_key_pins.h"
#include "vm_providers.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kestrovan {

namespace {

struct ActionEntry {
    VmActionTexts texts;
    std::set<InstanceStatus_Status> allowed;
};

// The table is built on the first call and lives until the program ends, so the references handed
// out through actionTexts and allowedStatuses stay valid. A new VmAction needs a row here, because
// at() throws std::out_of_range for a missing key.
const ActionEntry& entry(VmAction action) {
    using S = InstanceStatus_Status;
    static const std::map<VmAction, ActionEntry> table{
        {VmAction::Start,
         {{"Start", "Starting", "Started"},
          {S::InstanceStatus_Status_STOPPED, S::InstanceStatus_Status_SUSPENDED}}},
        {VmAction::Stop, {{"Stop", "Stopping", "Stopped"}, {S::InstanceStatus_Status_RUNNING}}},
        {VmAction::Suspend,
         {{"Suspend", "Suspending", "Suspended"}, {S::InstanceStatus_Status_RUNNING}}},
        {VmAction::Restart,
         {{"Restart", "Restarting", "Restarted"}, {S::InstanceStatus_Status_RUNNING}}},
        {VmAction::Delete,
         {{"Delete", "Deleting", "Deleted"},
          {S::InstanceStatus_Status_STOPPED, S::InstanceStatus_Status_SUSPENDED,
           S::InstanceStatus_Status_RUNNING}}},
        {VmAction::Recover,
         {{"Recover", "Recovering", "Recovered"}, {S::InstanceStatus_Status_DELETED}}},
        {VmAction::Purge, {{"Purge", "Purging", "Purged"}, {S::InstanceStatus_Status_DELETED}}},
        {VmAction::Edit, {{"Edit", "Editing", "Edited"}, {S::InstanceStatus_Status_STOPPED}}},
    };
    return table.at(action);
}

// An empty result means the action has texts but no call, as with Restart or Edit. Delete maps to
// the daemon's Purge, while VmAction::Purge itself falls to the default.
std::optional<InstanceAction> daemonCall(VmAction action) {
    switch (action) {
        case VmAction::Start:
            return InstanceAction::Start;
        case VmAction::Stop:
            return InstanceAction::Stop;
        case VmAction::Suspend:
            return InstanceAction::Suspend;
        case VmAction::Delete:
            return InstanceAction::Purge;
        default:
            return std::nullopt;
    }
}

// A deleted instance's host key is forgotten, so a new instance of its name is trusted.
QCoro::Task<RpcResult<>> forgettingHostKeys(QCoro::Task<RpcResult<>> deletion,
                                            std::shared_ptr<HostKeyPins> pins, QStringList names) {
    // The parameters are taken by value because the coroutine outlives the call that made it;
    // references to the names would dangle after the first suspension.
    RpcResult<> result = co_await std::move(deletion);
    // After a failed deletion the pins stay, since the instances may still exist. The result is
    // passed on unchanged, so the notification sees the same outcome as without this wrapper.
    if (result)
        for (const QString& name : names) pins->forget(name);
    co_return result;
}

}  // namespace

const VmActionTexts& actionTexts(VmAction action) { return entry(action).texts; }

const std::set<InstanceStatus_Status>& allowedStatuses(VmAction action) {
    return entry(action).allowed;
}

const std::vector<VmAction>& offeredActions() {
    static const std::vector<VmAction> actions{VmAction::Start, VmAction::Stop, VmAction::Suspend,
                                               VmAction::Delete};
    return actions;
}

// One matching status is enough: {RUNNING, STOPPED} enables both Stop and Start. An empty set
// enables nothing.
bool actionEnabled(VmAction action, const std::set<InstanceStatus_Status>& states) {
    const auto& allowed = allowedStatuses(action);
    return std::any_of(states.begin(), states.end(),
                       [&](InstanceStatus_Status state) { return allowed.count(state) > 0; });
}

QString bulkTargetText(const QStringList& names) {
    if (names.size() == 1) return names.first();
    return QString::number(names.size()) + QStringLiteral(" instances");
}

// Delete on "alpha" gives "Deleting alpha", "Deleted alpha" and "Failed to delete alpha"; the
// label is lowered because it stands mid-sentence.
ActionNotificationTexts actionNotificationTexts(VmAction action, const QString& target) {
    const VmActionTexts& texts = actionTexts(action);
    return {texts.continuousTense + u' ' + target, texts.pastTense + u' ' + target,
            QStringLiteral("Failed to ") + texts.label.toLower() + u' ' + target};
}

QCoro::Task<bool> runAction(ProviderContainer& container, VmAction action, const QStringList& names,
                            const QString& target) {
    const std::optional<InstanceAction> call = daemonCall(action);
    // An action without a daemon call leaves here, before any notification is posted.
    if (!call) return endOf(nullptr);
    const ActionNotificationTexts texts = actionNotificationTexts(action, target);
    auto operation = grpcClientProvider(container).boundAction(*call)(names);
    // The wrapping must come before addOperation, which takes the task over by move.
    if (action == VmAction::Delete)
        operation = forgettingHostKeys(std::move(operation), hostKeyPinsProvider(container), names);
    const auto entry = notificationsProvider(container)->addOperation(
        std::move(operation), texts.ongoing, [past = texts.past] { return past; },
        [prefix = texts.failurePrefix](const QString& error) {
            return QString(prefix + QStringLiteral(": ") + error);
        });
    return endOf(entry->outcome);
}

}  // namespace kestrovan
