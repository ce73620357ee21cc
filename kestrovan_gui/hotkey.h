#pragma once

// The global hot key that brings the primary instance to the front, and its stored
// form in the GUI preference "hotkey": the set words "alt", "control", "meta",
// "shift" in that order, then the key's numeric identifier (a Qt::Key value), joined
// by "+"; "" for none. A hot key needs alt, control or meta: shift alone would
// swallow ordinary typing.

#include "common/result.h"
#include "providers.h"

#include <QString>

#include <optional>

namespace kestrovan {

struct Hotkey {
    int key = 0;  // Qt::Key, with Qt::KeypadModifier for a key of the numeric pad
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    bool operator==(const Hotkey&) const = default;
};

// The stored text read leniently: any case, the identifier anywhere among the parts.
std::optional<Hotkey> parseHotkey(const QString& stored);
QString hotkeyText(const std::optional<Hotkey>& hotkey);

// The hot key, read once from the preference at first use; changed only by `set`.
class HotkeyCell : public Cell<std::optional<Hotkey>> {
public:
    HotkeyCell(ProviderContainer& container, std::optional<Hotkey> initial);
    // Replaces the state and stores the preference.
    Result<> set(std::optional<Hotkey> hotkey);

private:
    ProviderContainer& m_container;
};

HotkeyCell& hotkeyProvider(ProviderContainer& container);

}  // namespace kestrovan
