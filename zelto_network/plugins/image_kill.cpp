#include "plugins/image_kill.h"

#include "command/text_decoding.h"
#include "plugins/own_images.h"

QCoro::Task<ProcessOutcome> listImage(QString image, std::chrono::milliseconds limit) {
    const CommandRequest list =
        timedCommand(QStringLiteral("tasklist"),
                     {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq ") + image}, limit);
    co_return co_await CommandRunner::run(list);
}

bool listingNames(const ProcessOutcome& listing, const QString& image) {
    return listing.exitedWithZero() &&
           decoding::lenientUtf8(listing.standardOutput).contains(image, Qt::CaseInsensitive);
}

QCoro::Task<ImageKillOutcome> listThenKillImage(QString image, std::chrono::milliseconds limit) {
    ImageKillOutcome outcome;
    outcome.listing = co_await listImage(image, limit);
    // A listing that failed tells nothing about the image: it may run on.
    if (!outcome.listed()) co_return outcome;
    if (!listingNames(outcome.listing, image)) co_return outcome;

    // Only the client's own processes of that name, known by their image's full path: the
    // elevated client could end every account's.
    auto finding = own_images::running(image);
    const std::vector<std::uint32_t> own = co_await std::move(finding);
    for (const std::uint32_t pid : own) {
        // By its name and its id together: an id taken again by another program is left.
        const CommandRequest kill =
            timedCommand(QStringLiteral("taskkill"),
                         {QStringLiteral("/F"), QStringLiteral("/IM"), image, QStringLiteral("/FI"),
                          QStringLiteral("PID eq ") + QString::number(pid)},
                         limit);
        ProcessOutcome killed = co_await CommandRunner::run(kill);
        if (outcome.kill) {
            killed.standardOutput.prepend(outcome.kill->standardOutput);
            killed.standardError.prepend(outcome.kill->standardError);
            // The first failure is the answer.
            if (!outcome.kill->exitedWithZero()) {
                killed.status = outcome.kill->status;
                killed.exitCode = outcome.kill->exitCode;
                killed.error = outcome.kill->error;
            }
        }
        outcome.kill = std::move(killed);
    }
    co_return outcome;
}
