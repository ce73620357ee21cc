/*
 * Keeps one process-wide table from channel names to pointers it doesn't own, and passes a native
 * side's calls straight to the handler that is set.
 */
#include "method_channel.h"

#include <QHash>

namespace tray_menu {

namespace {
QHash<QString, MethodChannel*>& registered() {
    static QHash<QString, MethodChannel*> channels;
    return channels;
}
}  // namespace

MethodChannel::~MethodChannel() { unregisterChannel(this); }

Result<QVariant> MethodChannel::deliver(const QString& method, const QVariant& argument) const {
    if (!m_handler) return fail(QStringLiteral("No handler on the channel ") + m_name);
    return m_handler(method, argument);
}

void MethodChannel::registerChannel(MethodChannel* channel) {
    registered().insert(channel->name(), channel);
}

void MethodChannel::unregisterChannel(MethodChannel* channel) {
    auto found = registered().find(channel->name());
    // The pointer is compared as well, so a channel that was replaced under its name can't take
    // out its successor's entry when it is destroyed.
    if (found != registered().end() && *found == channel) registered().erase(found);
}

MethodChannel* MethodChannel::find(const QString& name) { return registered().value(name); }

}  // namespace tray_menu
