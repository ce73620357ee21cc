/*
 * Asks the FFI for a name outside the current set, logs a failure and keeps its text, and holds
 * the outcome in a shared cell.
 */
#include "launch/random_name.h"

#include "ffi.h"
#include "logger.h"
#include "settings/client_settings.h"
#include "vm_providers.h"

#include <QSet>

namespace kestrovan {

namespace {

RandomName generate(ProviderContainer& container) {
    const std::set<QString>& names = vmNamesProvider(container).get();
    const auto name =
        tarnelFfiProvider(container).generatePetname(QSet<QString>(names.begin(), names.end()));
    if (name) return {*name, {}};
    Logger::error(QStringLiteral("Failed to generate an instance name"), name.error().text());
    return {{}, name.error().text()};
}

}  // namespace

std::shared_ptr<RandomNameCell> randomNameProvider(ProviderContainer& container) {
    return container.family<RandomNameCell>(QStringLiteral("randomNameProvider"), QString(), [&] {
        auto cell = std::make_shared<RandomNameCell>(generate(container));
        // The cell is the connection's context, so the connection ends with it. The lambda takes a
        // raw pointer because a shared one would keep the cell alive through its own connection.
        QObject::connect(&vmNamesProvider(container), &CellBase::changed, cell.get(),
                         [&container, cell = cell.get()] { cell->set(generate(container)); });
        return cell;
    });
}

}  // namespace kestrovan
