/*
 * Reads a virtual machine's CPU, memory, disk and bandwidth settings into observable state and
 * saves them one at a time. Showing the page starts a reading that runs in a fixed order: stored
 * bandwidth, location, host limits, VM name, and then the sizes, which need that name. A save
 * checks the text against what the reading found, then either runs the bandwidth script or stops
 * the VM and sets the new value. Waits on other services go through `_owner`; an empty answer from
 * it means that the controller has ended, and the coroutine must return without touching a member.
 * `isLoading` keeps a second reading and any save out while a reading runs.
 */
#include "page/setting/set_pcdn_controller.h"

#include "command/bat_sh_runner.h"
#include "command/program_locations.h"
#include "l10n/translation.h"
#include "plugins/agent_isolate.h"
#include "plugins/kestrovan_plugin.h"
#include "services/api_service.h"
#include "services/global_service.h"
#include "services/pcdn_vm_settings.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/logger_factory.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/string_extension.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"

using set_pcdn::SaveTag;

namespace {

const Logger& logger() {
    static const Logger& log = LoggerFactory::createLogger(LoggerName::t3);
    return log;
}

// The resource of a size card: the VM manager's key, the card's title and the unit sent.
struct SizeKey {
    const char* key;
    const char* titleKey;
    const char* suffix;
};

// The suffix is appended to the text when it is sent: "8" for memory goes out as "8G", while a CPU
// count goes out bare. Bandwidth would fall into the default case too, but `save` sends it down
// another path before this is called.
SizeKey sizeKeyOf(SaveTag tag) {
    switch (tag) {
        case SaveTag::disk:
            return {"disk", "settings_pcdn_memory_disk", "G"};
        case SaveTag::memory:
            return {"memory", "settings_pcdn_memory_name", "G"};
        default:
            return {"cpus", "settings_pcdn_cpu_name", ""};
    }
}

}  // namespace

// Returns the observable itself, so callers can read the text or set it. Bandwidth is returned
// after the switch, which gives every path a result; a tag without a case of its own would get the
// bandwidth text as well.
Observable<QString>& SetPcdnState::textOf(SaveTag tag) {
    switch (tag) {
        case SaveTag::cpu:
            return cpuText;
        case SaveTag::disk:
            return diskText;
        case SaveTag::memory:
            return memoryText;
        case SaveTag::bandwidth:
            break;
    }
    return bandwidthText;
}

SetPcdnController::SetPcdnController(QObject* parent)
    : QObject(parent), _global(Registry::instance().find<GlobalService>()) {}

SetPcdnController& SetPcdnController::find() {
    Registry& registry = Registry::instance();
    registry.putLazy<SetPcdnController>([] { return std::make_unique<SetPcdnController>(); });
    return registry.get<SetPcdnController>();
}

// When no GlobalService was found at construction, the agent counts as not running and does not
// hold up a save.
bool SetPcdnController::agentRuns() const { return _global && _global->isAgentRunning(); }

// Replaces the three sizes together and leaves the bandwidth, the VM name and the disk minimum as
// they are.
void SetPcdnController::setDefaultValue() {
    _state.cpuText.set(QStringLiteral("4"));
    _state.memoryText.set(QStringLiteral("4"));
    _state.diskText.set(QStringLiteral("64"));
}

void SetPcdnController::onVisibilityChanged(bool visible) {
    // Showing the page again during a reading starts no second one. This works because a QCoro
    // task runs at once up to its first wait, so `isLoading` is already true when `runScript()`
    // returns here.
    if (!visible || _state.isLoading()) return;
    async::fireAndForget(runScript(), QStringLiteral("SetPcdnController.runScript"));
}

void SetPcdnController::log(const QString& text, bool warning) const {
    if (warning)
        logger().warning(QStringLiteral("[SetPcdn Error] : ") + text);
    else
        logger().info(QStringLiteral("[SetPcdn] : ") + text);
}

void SetPcdnController::errorToast(async::ViewGuard<QWidget>& view, const QString& text) const {
    // Called after waits, when the page may be gone. Without a widget the toast is dropped and the
    // caller carries on.
    QWidget* shown = view.land();
    if (!shown) return;
    ToastHelper::show(shown, ToastConfig::warning(), text, l10n::text("msg_dialog_error"));
}

void SetPcdnController::onToastMsg(async::ViewGuard<QWidget>& view, const QString& titleKey) const {
    QWidget* shown = view.land();
    if (!shown) return;
    ToastHelper::showSuccess(shown, l10n::text("msg_dialog_change_ok"), l10n::text(titleKey));
}

// ---------------------------------------------------------------- reading

QCoro::Task<> SetPcdnController::runScript() {
    // The steps' failures are caught one by one and noted in this buffer, so a failed location or
    // limits query does not keep the sizes from being read. The notes go to the log as one entry
    // at the end.
    QStringList buffer{QStringLiteral("runScript:")};
    _state.isLoading.set(true);
    try {
        _state.bandwidthText.set(
            PreferencesHelper::getString(QString::fromLatin1(Prefs::bandwidth.key))
                .value_or(QString()));

        try {
            auto locating = _owner.wait(ApiService::getLocation(), QStringLiteral("location"));
            const std::optional<std::optional<ApiService::Location>> located =
                co_await std::move(locating);
            // The outer optional is empty when the owner has ended, the inner one when no location
            // is known. In the second case the reading goes on and `minDiskGb` keeps its value.
            if (!located) co_return;
            if (const std::optional<ApiService::Location>& location = *located)
                _state.minDiskGb = set_pcdn::minDiskGbFor(location->cn, location->en);
        } catch (...) {
            buffer << QStringLiteral("getLocation error:") + currentExceptionFailure().message;
        }

        // The steps below wait through the owner themselves and, once it has ended, return
        // at once; the buffer they write lives here, so each is awaited to its end.
        auto limits = readHostLimits(&buffer);
        co_await std::move(limits);
        // The helper returns normally whether it finished or the owner ended, so only this check
        // tells whether the members may still be used.
        if (_owner.ended()) co_return;

        // Stays false when there is no name to read sizes for; `readVmName` has then already
        // filled in the defaults.
        bool named = false;
        try {
            auto naming = readVmName(&buffer);
            named = co_await std::move(naming);
        } catch (...) {
            buffer << QStringLiteral("getVmNames error:") + currentExceptionFailure().message;
            named = true;  // the sizes are read for the name already known
        }
        if (_owner.ended()) co_return;

        if (named) {
            try {
                auto sizes = readVmSizes(&buffer);
                co_await std::move(sizes);
            } catch (...) {
                // A failure comes only from a wait that ended while the owner lived.
                setDefaultValue();
            }
            if (_owner.ended()) co_return;
        }
    } catch (...) {
        buffer << QStringLiteral("catch :") + currentExceptionFailure().message;
    }
    // Lowered before `readingEnded` is emitted, so that a listener can start a save or a new
    // reading straight away. The early returns above skip both, as they are taken only once the
    // owner has ended.
    _state.isLoading.set(false);
    log(buffer.join(QLatin1Char('\n')));
    emit readingEnded();
}

QCoro::Task<> SetPcdnController::readHostLimits(QStringList* buffer) {
    try {
        // The limits are those of the drive the VM manager is installed on: the program
        // its install record names (none when it is not installed).
        const QString path = program_locations::kestrovanPath();
        QString drive;
        // A path such as "D:\Tools\app.exe" gives "D". A path of three characters or fewer, or one
        // without a colon in second place, leaves the drive empty, and the query is still made
        // with that.
        if (path.size() > 3 && path.at(1) == QLatin1Char(':')) drive = path.at(0).toUpper();
        auto reading = _owner.wait(BatShRunner::_instance().getSystemInfo(drive),
                                   QStringLiteral("host limits"));
        const std::optional<std::optional<QVariantMap>> read = co_await std::move(reading);
        if (!read) co_return;
        const std::optional<QVariantMap>& info = *read;
        buffer->append(QStringLiteral("info: ") +
                       (info ? variantMapText(*info) : QStringLiteral("null")));
        // When the query gives nothing or throws, the limits of an earlier reading stay in force.
        if (info) _state.systemInfo.set(set_pcdn::parsedSystemInfo(*info));
    } catch (...) {
        buffer->append(QStringLiteral("getSystemInfo error:") + currentExceptionFailure().message);
    }
}

// Settles the VM name from two sources and tells whether the sizes should be read. The scan's
// first name wins over the list's: a scan of "a", "b" and a list of "c" give "a". If both are
// empty, a name known from before is kept. False means that the owner has ended or that no name is
// known.
QCoro::Task<bool> SetPcdnController::readVmName(QStringList* buffer) {
    auto scanning = _owner.wait(KestroVanPlugin::getVmNames(), QStringLiteral("VM names"));
    const std::optional<Result<QStringList>> answered = co_await std::move(scanning);
    if (!answered) co_return false;
    const Result<QStringList>& scanned = *answered;
    const QStringList found = scanned.value_or(QStringList());
    buffer->append(QStringLiteral("getVmNames:") +
                   (scanned ? found.join(QStringLiteral(", ")) : scanned.error().message));
    auto listing = _owner.wait(PcdnVmSettings::list(), QStringLiteral("VM list"));
    const std::optional<Result<QString>> answer = co_await std::move(listing);
    if (!answer) co_return false;
    const Result<QString>& listed = *answer;
    buffer->append(QStringLiteral("result0:") + PcdnVmSettings::resultText(listed));
    const Result<QStringList> listedNames = listed
                                                ? PcdnVmSettings::namesOf(*listed)
                                                : Result<QStringList>(fail(listed.error().message));
    // A failed listing returns before any name is taken, so the one already known stays, and true
    // lets the sizes be tried with it.
    if (!listedNames) {
        buffer->append(QStringLiteral("getVmNames error:") + listedNames.error().message);
        co_return true;
    }
    if (!found.isEmpty())
        _state.vmName = found.first();
    else if (!listedNames->isEmpty())
        _state.vmName = listedNames->first();
    // Reached with an empty name only if neither source gave one and none was known before.
    if (_state.vmName.isEmpty()) {
        setDefaultValue();
        co_return false;
    }
    buffer->append(QStringLiteral("getVmNames:vbName:") + _state.vmName);
    co_return true;
}

QCoro::Task<> SetPcdnController::readVmSizes(QStringList* buffer) {
    const QString vm = _state.vmName.trimmed();
    // The order here must match `texts` below, and the disk must stay last because `read[2]` is
    // used for it.
    const char* const keys[] = {"cpus", "memory", "disk"};
    QList<Result<QString>> read;
    for (const char* key : keys) {
        auto reading = _owner.wait(PcdnVmSettings::get(vm, QString::fromLatin1(key)),
                                   QStringLiteral("VM size"));
        std::optional<Result<QString>> value = co_await std::move(reading);
        // No text has been set yet at this point, so a reading cut short leaves the shown sizes
        // unchanged.
        if (!value) co_return;
        buffer->append(QStringLiteral("get local.vm.") + QString::fromLatin1(key) +
                       QStringLiteral(" :") + PcdnVmSettings::resultText(*value));
        read << std::move(*value);
    }
    Observable<QString>* texts[] = {&_state.cpuText, &_state.memoryText, &_state.diskText};
    for (int i = 0; i < 3; ++i) {
        if (read[i])
            texts[i]->set(QString::number(set_pcdn::parseDiskSize(*read[i])));
        else
            setDefaultValue();
    }
    // The VM's present disk size replaces the minimum derived from the location: a disk read as
    // 100 makes `minDiskGb` 100 for the checks of later saves. The text can be trusted to hold the
    // value read, since the loop set it last.
    if (read[2]) _state.minDiskGb = int(toRoundToInt(_state.diskText()));
}

// ---------------------------------------------------------------- saving

QCoro::Task<> SetPcdnController::onSave(QWidget* context, SaveTag tag) {
    // `save` returns normally from its refusals and reported failures too, so `saveEnded` means
    // that the attempt is over, not that something was changed. It is not emitted once the owner
    // has ended.
    auto saving = save(context, tag);
    co_await std::move(saving);
    if (_owner.ended()) co_return;
    emit saveEnded();
}

QCoro::Task<> SetPcdnController::save(QWidget* context, SaveTag tag) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("SetPcdn.onSave"));
    // During a reading the VM name and the limits can still change, so there is nothing settled to
    // check the text against.
    if (_state.isLoading()) {
        errorToast(view, l10n::text("task_pcdn_tip"));
        co_return;
    }
    const QString text = _state.textOf(tag)();
    // `refusal` answers with the message to show, or with nothing when the text may be saved.
    if (const std::optional<QString> refused =
            set_pcdn::refusal(tag, {text, _state.systemInfo(), _state.minDiskGb})) {
        errorToast(view, *refused);
        co_return;
    }
    if (tag == SaveTag::disk) {
        auto asking = _owner.wait(startAction(view.get()), QStringLiteral("disk change question"));
        const std::optional<bool> confirmed = co_await std::move(asking);
        // A declined question and an ended owner both stop here, before the VM or the loading
        // indicator is touched.
        if (!confirmed || !*confirmed) co_return;
    }
    // Asked after the question rather than before it, because the agent can start while the dialog
    // is open.
    if (agentRuns()) {
        errorToast(view, l10n::text("task_pcdn_tip8"));
        co_return;
    }
    // A name that is no VM manager instance name reaches no command: answered as a save
    // that finds no instance, after the questions every save asks first.
    const QString vm = _state.vmName.trimmed();
    if (!PcdnVmSettings::isSettableVmName(vm)) {
        log(QStringLiteral("onSave: refused the VM name \"") + vm + QLatin1Char('"'), true);
        errorToast(view, l10n::text("task_pcdn_tip2"));
        co_return;
    }
    LoadingIndicator loading;
    loading.show(view.get(), l10n::text("restarting"));
    QStringList buffer{QStringLiteral("onSave: tag = ") + QString::number(int(tag))};
    // Bandwidth is applied by a script and takes effect without the stop that `setVmConfig` makes
    // for the sizes.
    if (tag == SaveTag::bandwidth) {
        auto limiting = saveBandwidth(view.get(), text.trimmed(), &buffer);
        co_await std::move(limiting);
    } else {
        auto sizing = saveVmSize(view.get(), tag, &buffer);
        co_await std::move(sizing);
    }
    // Both branches report a failed command by toast and return normally, so the indicator is
    // hidden after failures as well.
    loading.hide();
}

// True only for the confirm button; any other way of closing the dialog counts as no. It uses no
// member after its wait, so it needs no owner of its own: `save` waits for it through `_owner`.
QCoro::Task<bool> SetPcdnController::startAction(QWidget* context) {
    MessageDialogConfig question;
    question.title = l10n::text("gentleReminder");
    question.message = l10n::text("task_pcdn_tip9");
    question.buttonText = l10n::text("confirm");
    question.cancelButtonText = l10n::text("cancel");
    question.iconType = DialogIconType::error;
    question.showClose = false;
    question.width = 320;
    auto asking = MessageDialog::show(std::move(question), context);
    const DialogChoice choice = co_await std::move(asking);
    co_return choice == DialogChoice::confirm;
}

// `limit` is taken by value because the caller passes a temporary that is gone by the time the
// script answers. `buffer` can be a pointer, as it lives in `save`, which waits for this coroutine
// to end.
QCoro::Task<> SetPcdnController::saveBandwidth(QWidget* context, QString limit,
                                               QStringList* buffer) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("SetPcdn.onSave"));
    auto limiting = _owner.wait(BatShRunner::_instance().runLimitScript(limit, _state.vmName),
                                QStringLiteral("bandwidth limit"));
    const std::optional<CommandResult> ran = co_await std::move(limiting);
    if (!ran) co_return;
    const CommandResult& result = *ran;
    // Success is decided by the script's result alone. On failure the stored limit stays as it
    // was, and the result's text becomes the toast.
    if (result.success) {
        onToastMsg(view, QStringLiteral("task_pcdn_bandwidth"));
        // Stored only once applied: the field then shows what the VM really has.
        PreferencesHelper::setString(QString::fromLatin1(Prefs::bandwidth.key), limit);
    } else {
        errorToast(view, result.toString());
    }
    printToConsole(QStringLiteral("runLimitScript:") + result.toString());
    buffer->append(QStringLiteral("runLimitScript:") + result.toString());
    log(buffer->join(QLatin1Char('\n')));
}

QCoro::Task<> SetPcdnController::saveVmSize(QWidget* context, SaveTag tag, QStringList* buffer) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("SetPcdn.onSave"));
    // The list is fetched before anything is stopped, so a VM manager that does not answer, or has
    // no instance, ends the save with the VM untouched. The names are only checked for being
    // there, not compared with `vmName`.
    auto listing = _owner.wait(PcdnVmSettings::list(), QStringLiteral("VM list"));
    const std::optional<Result<QString>> answer = co_await std::move(listing);
    if (!answer) co_return;
    const Result<QString>& listed = *answer;
    const Result<QStringList> names = listed ? PcdnVmSettings::namesOf(*listed)
                                             : Result<QStringList>(fail(listed.error().message));
    // Covers two cases: the list command failed, or its answer could not be read as names. The
    // reason is added to the toast in brackets.
    if (!names) {
        buffer->append(QStringLiteral("kestrovan list: ") + PcdnVmSettings::resultText(listed));
        log(buffer->join(QLatin1Char('\n')), true);
        errorToast(view, l10n::text("task_pcdn_tip2") + QStringLiteral(" (") +
                             names.error().message + QLatin1Char(')'));
        co_return;
    }
    buffer->append(QStringLiteral("kestrovan list: ") + PcdnVmSettings::resultText(listed));
    // Here the command worked but listed no instance, so the toast has the same text without a
    // reason.
    if (names->isEmpty()) {
        log(buffer->join(QLatin1Char('\n')), true);
        errorToast(view, l10n::text("task_pcdn_tip2"));
        co_return;
    }
    const SizeKey size = sizeKeyOf(tag);
    // The value is the trimmed text with its unit: " 8 " for memory is sent as "8G", and "4" for
    // the CPU as "4".
    auto applying = setVmConfig(view.get(), QString::fromLatin1(size.key), buffer,
                                QString::fromLatin1(size.titleKey),
                                _state.textOf(tag)().trimmed() + QLatin1String(size.suffix));
    co_await std::move(applying);
    // `setVmConfig` also returns when the owner has ended, and `log` is a member function, so it
    // is called only while the owner lives.
    if (!_owner.ended()) log(buffer->join(QLatin1Char('\n')));
}

// Stops the VM and then sets one value, in that order. The strings come by value because the
// caller builds them as temporaries, and they are still needed after the first wait.
QCoro::Task<> SetPcdnController::setVmConfig(QWidget* context, QString key, QStringList* buffer,
                                             QString titleKey, QString value) {
    async::ViewGuard<QWidget> view(context, QStringLiteral("SetPcdn.onSave"));
    const QString vm = _state.vmName.trimmed();
    // A failed stop does not stop the change: the set command's answer decides.
    auto stopping = _owner.wait(AgentIsolate::forceStopVm(vm), QStringLiteral("VM stop"));
    const std::optional<StatusResult> stopped = co_await std::move(stopping);
    // Only an ended owner returns here. A stop that failed is recorded in the buffer on the next
    // line.
    if (!stopped) co_return;
    buffer->append(QStringLiteral("stop ") + vm + QStringLiteral(": ") + stopped->toString());
    auto setting = _owner.wait(PcdnVmSettings::set(vm, key, value), QStringLiteral("VM size"));
    const std::optional<Result<QString>> answer = co_await std::move(setting);
    if (!answer) co_return;
    const Result<QString>& set = *answer;
    buffer->append(QStringLiteral("set ") + PcdnVmSettings::settingKey(vm, key) + QLatin1Char('=') +
                   value + QStringLiteral(" : ") + PcdnVmSettings::resultText(set));
    // The set command's answer alone picks the toast: the name of the changed setting on success,
    // the command's own text on failure.
    if (set)
        onToastMsg(view, titleKey);
    else
        errorToast(view, PcdnVmSettings::resultText(set));
    // The VM is left stopped; this page never starts it again.
}
