/*
 * Shuts the node down in a fixed order: the agent, the VMs, the VM manager's processes, then a
 * search for survivors. A stage that fails does not end the run; what it left behind is added to
 * the result and the next stage follows. A process-wide count spans the whole run, which is how
 * nodeStopUnderWay() knows of it.
 */
#include "plugins/vm_stop.h"

#include "plugins/kestrovan_plugin.h"
#include "plugins/own_images.h"
#include "utils/bounded_json.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace {

// A count rather than a flag, so that when two stops overlap, the first to end leaves 1 and the
// other still shows. It has no lock: stops and queries must share one thread.
int& stopsUnderWay() {
    static int count = 0;
    return count;
}

// Counts a stop for as long as it runs, whichever way its coroutine ends.
class StopUnderWay {
public:
    StopUnderWay() { ++stopsUnderWay(); }
    ~StopUnderWay() { --stopsUnderWay(); }
    // A copy would lower the count on destruction without ever having raised it.
    StopUnderWay(const StopUnderWay&) = delete;
    StopUnderWay& operator=(const StopUnderWay&) = delete;
};

// The VMs among `names` that the VM manager lists as not stopped; none when it cannot
// list them (the caller then judges by the stops' own answers).
QCoro::Task<std::optional<QStringList>> vmsStillUp(QStringList names) {
    auto listing = KestroVanPlugin::runCommand(
        {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("json")});
    const Result<QString> listed = co_await std::move(listing);
    // No value means "unknown", while an empty list means "none still up"; stopNode() falls back
    // to the refused stops only for the former.
    if (!listed) co_return std::nullopt;
    const auto parsed = bounded_json::parse<nlohmann::json>(listed->toUtf8());
    if (!parsed || !parsed->is_array()) co_return std::nullopt;
    QStringList up;
    for (const auto& vm : *parsed) {
        if (!vm.is_object()) continue;
        // With a null JSON default, a missing or non-string field is skipped below instead of
        // throwing.
        const auto name = vm.value("name", nlohmann::json());
        const auto state = vm.value("state", nlohmann::json());
        if (!name.is_string() || !state.is_string()) continue;
        const QString vmName = QString::fromStdString(name.get<std::string>());
        const QString vmState = QString::fromStdString(state.get<std::string>());
        // Names must match exactly; any state but "stopped", in whatever letter case, counts as
        // up.
        if (names.contains(vmName) &&
            vmState.compare(QLatin1String("stopped"), Qt::CaseInsensitive) != 0)
            up << vmName;
    }
    co_return up;
}

}  // namespace

bool nodeStopUnderWay() { return stopsUnderWay() > 0; }

QCoro::Task<NodeStop> stopNode(std::function<void(const QString&)> note) {
    const StopUnderWay underWay;
    const auto say = [&note](const QString& line) {
        if (note) note(line);
    };
    NodeStop stop;

    auto killing = AgentIsolate::killProcesses();
    const StatusResult agent = co_await std::move(killing);
    if (!agent.state) stop.left << QStringLiteral("agent: ") + agent.message;

    QStringList refused;
    auto naming = KestroVanPlugin::getVmNames();
    const Result<QStringList> names = co_await std::move(naming);
    say(QStringLiteral("list:[") + names.value_or(QStringList()).join(QStringLiteral(", ")) +
        QLatin1Char(']'));
    if (!names) {
        stop.left << QStringLiteral("VM names: ") + names.error().message;
    } else {
        // The callback borrows locals by reference, which holds because the task is awaited within
        // this block.
        auto stopping = AgentIsolate::forceStopVms(
            *names, [&say, &refused](const QString& name, const StatusResult& result) {
                say(QStringLiteral("forceStopVm\uFF1A") + result.toString());
                if (!result.state)
                    refused << name + QStringLiteral(" (") + result.message + QLatin1Char(')');
            });
        co_await std::move(stopping);
    }
    say(QStringLiteral("forceStopVm\uFF1Acomplete"));

    if (names && !names->isEmpty()) {
        // Asked while the daemon still answers: the manager's own list tells a VM that still
        // runs from a name it never had; without its answer every refused stop counts.
        auto checking = vmsStillUp(*names);
        const std::optional<QStringList> up = co_await std::move(checking);
        // A VM whose stop was refused but which is listed as stopped is not reported; one whose
        // stop succeeded but which is listed as running is.
        for (const QString& vm : up.value_or(refused)) stop.left << QStringLiteral("VM ") + vm;
    }

    auto ending = KestroVanPlugin::killProcesses();
    co_await std::move(ending);
    say(QStringLiteral("killProcesses\uFF1Acomplete"));

    // Judged by live processes, whatever the earlier stages answered, so an agent that could not
    // be ended may appear twice, with its message and as agent.exe.
    for (const QString& image : {QStringLiteral("agent.exe"), QStringLiteral("controller.exe"),
                                 QStringLiteral("kestrovand.exe")}) {
        auto finding = own_images::running(image);
        const std::vector<std::uint32_t> running = co_await std::move(finding);
        if (!running.empty()) stop.left << image;
    }
    co_return stop;
}
