/*
 * Each setter returns early when the value is unchanged, so a slot that sets the same value again
 * cannot start a signal loop. A new name list can also move the key, but visited keys are not
 * pruned then.
 */
#include "shell/sidebar_state.h"

namespace kestrovan {

std::optional<QString> sidebarVmName(const QString& key) {
    if (!key.startsWith(kInstanceKeyPrefix)) return std::nullopt;
    return key.mid(kInstanceKeyPrefix.size());
}

void SidebarState::setKey(const QString& key) {
    // This stands before the early return, so setting the current key again still marks it.
    if (sidebarVmName(key)) m_visited.insert(key);
    if (key == m_key) return;
    m_key = key;
    Q_EMIT keyChanged(m_key);
}

void SidebarState::setExpanded(bool expanded) {
    if (expanded == m_expanded) return;
    m_expanded = expanded;
    Q_EMIT expandedChanged(expanded);
}

void SidebarState::setPinned(bool pinned) {
    if (pinned == m_pinned) return;
    m_pinned = pinned;
    Q_EMIT pinnedChanged(pinned);
}

void SidebarState::namesChanged(const QStringList& names) {
    const std::optional<QString> name = sidebarVmName(m_key);
    if (name && !names.contains(*name)) {
        m_key = kCatalogueKey;
        Q_EMIT keyChanged(m_key);
    }
}

}  // namespace kestrovan
