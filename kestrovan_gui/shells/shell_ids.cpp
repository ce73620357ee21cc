/*
 * Each tab operation copies the state, changes the copy and returns it; an index out of range in a
 * removal or move returns the state unchanged. The notifier runs its current value through these
 * functions and sets the result.
 */
#include "shells/shell_ids.h"

#include <algorithm>
#include <set>

namespace kestrovan {

// The counter has no lock, so tabs must be created on one thread.
quint64 newShellTab() {
    static quint64 last = 0;
    return ++last;
}

QString ShellId::text() const { return QStringLiteral("ShellId{%1}").arg(id); }

ShellIds addShell(const ShellIds& state) {
    std::set<int> used;
    for (const ShellId& each : state.ids) used.insert(each.id);
    // Takes the lowest free number: with tabs 1 and 3 the new one is 2, yet it is appended last
    // and selected.
    for (int id = 1; id <= kMaxShellId; ++id) {
        if (used.count(id)) continue;
        ShellIds next = state;
        next.ids.push_back(ShellId{id, true});
        next.currentIndex = static_cast<int>(state.ids.size());
        return next;
    }
    return state;
}

ShellIds removeShell(const ShellIds& state, int index) {
    if (index < 0 || index >= static_cast<int>(state.ids.size())) return state;
    ShellIds next = state;
    next.ids.erase(next.ids.begin() + index);
    // The closing tab's session must not come back by itself in the fresh tab.
    if (next.ids.empty()) next.ids.push_back(ShellId{1, false});
    // Closing tab 0 while 2 is selected gives 1, the same tab. Closing the selected last tab of
    // three leaves 2, clamped to 1.
    int current = state.currentIndex - (index < state.currentIndex ? 1 : 0);
    next.currentIndex = std::clamp(current, 0, static_cast<int>(next.ids.size()) - 1);
    return next;
}

ShellIds reorderShells(const ShellIds& state, int from, int to) {
    const int count = static_cast<int>(state.ids.size());
    if (from < 0 || from >= count || to < 0 || to > count) return state;
    // `to` counts positions before the removal: moving 0 to 3 among three tabs inserts at 2, the
    // end.
    const int target = from < to ? to - 1 : to;
    ShellIds next = state;
    const ShellId moved = next.ids[static_cast<size_t>(from)];
    next.ids.erase(next.ids.begin() + from);
    next.ids.insert(next.ids.begin() + target, moved);
    next.currentIndex = target;
    return next;
}

ShellIds selectShell(const ShellIds& state, int index) {
    ShellIds next = state;
    next.currentIndex = index;
    return next;
}

ShellId ShellIdsNotifier::current() const {
    const ShellIds& state = get();
    // selectShell stores any index, so it is clamped here; this needs at least one tab, which
    // removeShell keeps.
    const int index = std::clamp(state.currentIndex, 0, static_cast<int>(state.ids.size()) - 1);
    return state.ids[static_cast<size_t>(index)];
}

std::shared_ptr<ShellIdsNotifier> shellIdsProvider(ProviderContainer& container,
                                                   const QString& vmName) {
    return container.family<ShellIdsNotifier>(QStringLiteral("shellIdsProvider"), vmName,
                                              [] { return std::make_unique<ShellIdsNotifier>(); });
}

}  // namespace kestrovan
