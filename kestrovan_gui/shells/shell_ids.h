#pragma once

// The shell tabs of one instance: their identities, the selected tab, and the tab
// operations (add, remove, reorder, select), each of which replaces the state whole.

#include "providers.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestrovan {

// A new tab's identity: no two tabs of the run share one.
quint64 newShellTab();

// One tab. A tab keeps its ShellId when tabs move, so its session follows it. Two tabs
// with the same id are still two tabs: closing the only tab twice makes two fresh ones,
// and the first one's session ends with it.
struct ShellId {
    int id = 1;  // 1 to 999, unique among the tabs of one instance
    // The session starts by itself when the tab's terminal is first built.
    bool autostart = true;
    quint64 tab = newShellTab();

    // "ShellId{<id>}"
    QString text() const;
    bool operator==(const ShellId&) const = default;
};

inline constexpr int kMaxShellId = 999;

struct ShellIds {
    int currentIndex = 0;
    std::vector<ShellId> ids{ShellId{1, true}};
    bool operator==(const ShellIds&) const = default;
};

// The tab operations as pure rules.
ShellIds addShell(const ShellIds& state);
ShellIds removeShell(const ShellIds& state, int index);
// Moves the tab at `from` so that it stands before the tab that was at `to`.
ShellIds reorderShells(const ShellIds& state, int from, int to);
ShellIds selectShell(const ShellIds& state, int index);

class ShellIdsNotifier : public Cell<ShellIds> {
public:
    void add() { set(addShell(get())); }
    void remove(int index) { set(removeShell(get(), index)); }
    void reorder(int from, int to) { set(reorderShells(get(), from, to)); }
    void setCurrent(int index) { set(selectShell(get(), index)); }
    ShellId current() const;
};

// The tabs of an instance; they live while the instance's tab strip holds them.
std::shared_ptr<ShellIdsNotifier> shellIdsProvider(ProviderContainer& container,
                                                   const QString& vmName);

}  // namespace kestrovan
