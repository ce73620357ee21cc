#pragma once

#include "models/app_update_data.h"
#include "utils/observable.h"

#include <QString>

#include <functional>
#include <optional>

class AppController;

// What the update panels read of the update check: the versions and the flag as the
// check keeps them (the panels follow their changes) and the last version reply.
struct UpdateFacts {
    const Observable<QString>* localVersion = nullptr;
    const Observable<QString>* latestVersion = nullptr;
    const Observable<bool>* hasNewVersion = nullptr;
    // The reply of the last successful check; none before one.
    std::function<std::optional<AppUpdateData>()> updateData;

    // The facts as the update controller keeps them.
    static UpdateFacts of(AppController& controller);
};
