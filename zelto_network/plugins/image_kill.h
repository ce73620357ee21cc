#pragma once

#include "command/command_runner.h"

#include <QString>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

// `tasklist`'s listing of the processes of `image`, bounded by `limit`.
QCoro::Task<ProcessOutcome> listImage(QString image, std::chrono::milliseconds limit);

// Whether a listing that ran to a zero exit code names `image`. Windows image names know
// no letter case and tasklist prints the name as the file has it, so the match ignores case.
bool listingNames(const ProcessOutcome& listing, const QString& image);

// Lists an image with `tasklist` and, when the list shows it, kills by force with `taskkill`
// the client's own processes of that image (plugins/own_images.h), one run per process,
// each named by image and id. Each caller words its own log lines from the runs.
struct ImageKillOutcome {
    ProcessOutcome listing;
    // The `taskkill` runs as one: their output joined, the first failure's status and code.
    // Absent when the listing failed or did not show the image, or when none of the
    // processes it showed is the client's.
    std::optional<ProcessOutcome> kill;

    // The listing ran to a zero exit code, so its output tells whether the image runs.
    bool listed() const { return listing.exitedWithZero(); }
};

// `limit` bounds each of the two commands.
QCoro::Task<ImageKillOutcome> listThenKillImage(QString image, std::chrono::milliseconds limit);
