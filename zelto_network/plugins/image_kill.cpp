#include "plugins/image_kill.h"

#include "command/text_decoding.h"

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

    const CommandRequest kill = timedCommand(
        QStringLiteral("taskkill"), {QStringLiteral("/F"), QStringLiteral("/IM"), image}, limit);
    outcome.kill = co_await CommandRunner::run(kill);
    co_return outcome;
}
