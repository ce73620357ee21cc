/*
 * Answers with the first refusal of two checks made in order: the updater program is admitted
 * first, then the package is read on a worker thread.
 */
#include "services/hot_update_admission.h"

#include "platform/downloaded_programs.h"
#include "utils/async.h"
#include "widgets/hot_package_rules.h"
#include "widgets/update_paths.h"

namespace hot_update {

QCoro::Task<QString> refusal(QString package, QString install) {
    auto admitting = DownloadedPrograms::admit(DownloadedPrograms::Kind::updater,
                                               update_paths::hotUpdaterIn(install), install);
    const Result<DownloadedPrograms::Hold> admitted = co_await std::move(admitting);
    if (!admitted) co_return admitted.error().message;
    auto reading =
        async::runInWorker([package, install] { return hot_package::refusal(package, install); });
    // `admitted` stays in the coroutine's frame during this wait, so the hold on the updater lasts
    // until the package has been read.
    const QString refused = co_await std::move(reading);
    co_return refused;
}

}  // namespace hot_update
