#include "services/ui_port.h"

#include "utils/registry.h"

QCoro::Task<bool> askUser(UiPort::Question question) {
    UiPort* port = Registry::instance().find<UiPort>();
    if (!port) co_return false;
    auto asking = port->confirm(std::move(question));
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

std::function<void()> showBusyOverlay(const QString& text) {
    UiPort* port = Registry::instance().find<UiPort>();
    if (!port) return [] {};
    return port->showOverlay(text);
}
