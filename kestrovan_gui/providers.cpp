#include "providers.h"

namespace kestrovan {

ProviderContainer::~ProviderContainer() = default;

namespace {
ProviderContainer* g_container = nullptr;
}

Result<> publishProviderContainer(ProviderContainer* container) {
    if (g_container != nullptr)
        return fail(QStringLiteral("The provider container is already set"));
    g_container = container;
    return {};
}

ProviderContainer* providerContainer() { return g_container; }

}  // namespace kestrovan
