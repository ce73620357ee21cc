#include "plugins/vm_stop.h"

#include "plugins/kestrovan_plugin.h"

QCoro::Task<Result<QStringList>> stopScriptVms(
    std::function<void(const QStringList&)> named,
    std::function<void(const QString&, const StatusResult&)> stopped) {
    auto naming = KestroVanPlugin::getVmNames();
    const Result<QStringList> names = co_await std::move(naming);
    if (named) named(names.value_or(QStringList()));
    if (!names) co_return names;
    auto stopping = AgentIsolate::forceStopVms(*names, std::move(stopped));
    co_await std::move(stopping);
    co_return names;
}
