/*
 * Points the facts straight at the controller's own observables, so it must outlive their readers;
 * the reply getter alone copes with its deletion.
 */
#include "widgets/update_facts.h"

#include "services/app_controller.h"

#include <QPointer>

UpdateFacts UpdateFacts::of(AppController& controller) {
    const QPointer<AppController> source(&controller);
    return {&controller.currentVersion, &controller.remoteVersion, &controller.hasUpdate,
            [source]() -> std::optional<AppUpdateData> {
                return source ? source->updateData() : std::nullopt;
            }};
}
