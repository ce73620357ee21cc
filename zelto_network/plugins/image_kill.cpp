#include "plugins/image_kill.h"

#include "command/text_decoding.h"

QCoro::Task<ImageKillOutcome> listThenKillImage(QString image, std::chrono::milliseconds limit) {
    ImageKillOutcome outcome;
    const CommandRequest list =
        timedCommand(QStringLiteral("tasklist"),
                     {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq ") + image}, limit);
    outcome.listing = co_await CommandRunner::run(list);
    // A listing that failed tells nothing about the image: it may run on.
    if (!outcome.listed()) co_return outcome;
    if (!decoding::lenientUtf8(outcome.listing.standardOutput).contains(image)) co_return outcome;

    const CommandRequest kill = timedCommand(
        QStringLiteral("taskkill"), {QStringLiteral("/F"), QStringLiteral("/IM"), image}, limit);
    outcome.kill = co_await CommandRunner::run(kill);
    co_return outcome;
}
