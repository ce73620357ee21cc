#pragma once

// A generated instance name that is none of the current instance names: computed again
// whenever the name set changes, and afresh for a reader when nothing watches it.

#include "providers.h"

#include <QString>

#include <memory>

namespace kestrovan {

struct RandomName {
    QString name;   // empty when the generator failed
    QString error;  // why it failed
    bool operator==(const RandomName&) const = default;
};

using RandomNameCell = Cell<RandomName>;

// Auto-disposed: the cell lives while someone holds it.
std::shared_ptr<RandomNameCell> randomNameProvider(ProviderContainer& container);

}  // namespace kestrovan
