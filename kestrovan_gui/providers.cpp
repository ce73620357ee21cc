/*
 * Defines the provider container's destructor out of line, in one place.
 */
#include "providers.h"

namespace kestrovan {

ProviderContainer::~ProviderContainer() = default;

}  // namespace kestrovan
