/*
 * Provides the process-wide registry and empties it newest first, so that an instance being
 * destroyed can still use those created before it.
 */
#include "utils/registry.h"

Registry& Registry::instance() {
    static Registry registry;
    return registry;
}

void Registry::clear() {
    for (auto it = _creationOrder.rbegin(); it != _creationOrder.rend(); ++it) {
        auto slot = _slots.find(*it);
        // remove leaves the type in _creationOrder, so a listed type may have no slot.
        if (slot != _slots.end()) slot->second.object.reset();
    }
    _slots.clear();
    _creationOrder.clear();
}
