/*
 * Carries the service layer's requests for dialogs, toasts, the overlay and links to the port held
 * in the registry, and gives the optional port methods their default bodies. The free functions
 * look the port up anew on each call, so installing or removing one takes effect from the next
 * call. Questions are passed on as coroutines that await the port's task and return its answer
 * unchanged.
 */
#include "services/ui_port.h"

#include "utils/registry.h"

QCoro::Task<bool> askUser(UiPort::Question question) {
    UiPort* port = Registry::instance().find<UiPort>();
    if (!port) co_return false;
    // `question` was taken by value, so it lives in this coroutine's frame until it is moved to
    // the port. After this call `port` is not used again, not even once the await resumes.
    auto asking = port->confirm(std::move(question));
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

std::function<void()> showBusyOverlay(const QString& text) {
    UiPort* port = Registry::instance().find<UiPort>();
    // A callable that does nothing, not an empty `std::function`: calling an empty one throws
    // `std::bad_function_call`, so callers can run the result without testing it.
    if (!port) return [] {};
    return port->showOverlay(text);
}

void UiPort::warningToast(const QString&, const QString&) {}

QCoro::Task<UiPort::ReminderAnswer> UiPort::nodeServiceReminder() {
    // `co_return` makes this a coroutine that finishes without suspending, so a caller awaiting it
    // goes on at once.
    co_return ReminderAnswer::closed;
}

void UiPort::openLink(const QString&) {}

QCoro::Task<UiPort::Choice> UiPort::proxyWarning() { co_return Choice::none; }

void showWarningToast(const QString& messageKey, const QString& titleKey) {
    if (UiPort* port = Registry::instance().find<UiPort>())
        port->warningToast(messageKey, titleKey);
}

void showNodeEmptyToast() {
    showWarningToast(QString::fromLatin1(kNodeEmptyMessageKey),
                     QString::fromLatin1(kNodeEmptyTitleKey));
}

void openWebLink(const QString& url) {
    if (UiPort* port = Registry::instance().find<UiPort>()) port->openLink(url);
}

QCoro::Task<UiPort::ReminderAnswer> askNodeServiceReminder() {
    UiPort* port = Registry::instance().find<UiPort>();
    if (!port) co_return UiPort::ReminderAnswer::closed;
    auto asking = port->nodeServiceReminder();
    const UiPort::ReminderAnswer answer = co_await std::move(asking);
    co_return answer;
}

QCoro::Task<UiPort::Choice> showMessageDialog(UiPort::Message message) {
    UiPort* port = Registry::instance().find<UiPort>();
    if (!port) co_return UiPort::Choice::none;
    auto showing = port->showMessage(std::move(message));
    const UiPort::Choice choice = co_await std::move(showing);
    co_return choice;
}

void dismissMessageDialog() {
    if (UiPort* port = Registry::instance().find<UiPort>()) port->dismissMessage();
}

QCoro::Task<UiPort::Choice> askProxyWarning() {
    UiPort* port = Registry::instance().find<UiPort>();
    if (!port) co_return UiPort::Choice::none;
    auto asking = port->proxyWarning();
    const UiPort::Choice choice = co_await std::move(asking);
    co_return choice;
}
