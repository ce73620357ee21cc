/*
 * Converts the global hot key to and from its stored text and keeps the current one in a cell.
 * hotkeyProvider parses the preference once to build the cell; later changes go through
 * HotkeyCell::set, which formats them with hotkeyText. Unusable text reads as no hot key.
 */
#include "hotkey.h"

#include "settings/gui_preference_store.h"

#include <QMetaEnum>
#include <QStringList>

namespace kestrovan {

namespace {
const QString kPreference = QStringLiteral("hotkey");

// A Qt::Key, or one with Qt's keypad flag (a key of the numeric pad).
bool isKnownKey(int key) {
    // The keypad flag is not part of the enum, so it is masked off for the lookup only; the stored
    // number keeps it.
    return QMetaEnum::fromType<Qt::Key>().valueToKey(key & ~int(Qt::KeypadModifier)) != nullptr;
}
}  // namespace

std::optional<Hotkey> parseHotkey(const QString& stored) {
    const QStringList parts = stored.toLower().split(u'+');
    std::optional<int> key;
    for (const QString& part : parts) {
        bool number = false;
        const int value = part.toInt(&number);
        if (number) {
            // The first number wins: "control+65+66" gives 65.
            key = value;
            break;
        }
    }
    if (!key || !isKnownKey(*key)) return std::nullopt;
    Hotkey hotkey;
    hotkey.key = *key;
    hotkey.control = parts.contains(QStringLiteral("control"));
    hotkey.shift = parts.contains(QStringLiteral("shift"));
    hotkey.alt = parts.contains(QStringLiteral("alt"));
    hotkey.meta = parts.contains(QStringLiteral("meta"));
    // "shift+65" names a known key but still ends here as none.
    if (!hotkey.alt && !hotkey.control && !hotkey.meta) return std::nullopt;
    return hotkey;
}

QString hotkeyText(const std::optional<Hotkey>& hotkey) {
    if (!hotkey) return {};
    QStringList parts;
    if (hotkey->alt) parts.append(QStringLiteral("alt"));
    if (hotkey->control) parts.append(QStringLiteral("control"));
    if (hotkey->meta) parts.append(QStringLiteral("meta"));
    if (hotkey->shift) parts.append(QStringLiteral("shift"));
    parts.append(QString::number(hotkey->key));
    return parts.join(u'+');
}

HotkeyCell::HotkeyCell(ProviderContainer& container, std::optional<Hotkey> initial)
    : Cell(initial), m_container(container) {}

Result<> HotkeyCell::set(std::optional<Hotkey> hotkey) {
    // The state changes first, so a failed write returns its error while the new hot key stays in
    // the cell.
    Cell::set(hotkey);
    return setGuiSetting(m_container, kPreference, hotkeyText(hotkey));
}

HotkeyCell& hotkeyProvider(ProviderContainer& container) {
    return container.kept<HotkeyCell>(QStringLiteral("hotkeyProvider"), [&] {
        std::optional<Hotkey> initial;
        if (const auto cell = guiSettingProvider(container, kPreference); cell && (*cell)->get())
            initial = parseHotkey(*(*cell)->get());
        return std::make_unique<HotkeyCell>(container, initial);
    });
}

}  // namespace kestrovan
