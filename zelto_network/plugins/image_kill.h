#pragma once

#include "command/command_runner.h"

#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// Lists an image with `tasklist` and, when the list shows it, kills it by force with
// `taskkill`. Each caller words its own log lines from the two runs.
struct ImageKillOutcome {
    ProcessOutcome listing;
    // The `taskkill` run; absent when the listing failed or did not show the image.
    std::optional<ProcessOutcome> kill;

    // The listing ran to a zero exit code, so its output tells whether the image runs.
    bool listed() const { return listing.exitedWithZero(); }
};

// `limit` bounds each of the two commands.
QCoro::Task<ImageKillOutcome> listThenKillImage(QString image, std::chrono::milliseconds limit);
