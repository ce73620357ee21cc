#pragma once

// The "Primary instance hotkey" row: the recorder over a pending hot key (at first the
// stored one), save/discard while it differs from the stored one.

#include "hotkey.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace kestrovan {

class HotkeyRecorder;
class SettingField;

class HotkeyField : public QWidget {
    Q_OBJECT

public:
    using OnSave = std::function<void(const std::optional<Hotkey>&)>;

    HotkeyField(std::optional<Hotkey> stored, OnSave onSave, QWidget* parent = nullptr);

    // The stored hot key handed anew: the changed flag is worked out again.
    void setStored(std::optional<Hotkey> stored);
    const std::optional<Hotkey>& pending() const { return m_pending; }
    HotkeyRecorder* recorder() const { return m_recorder; }
    SettingField* row() const { return m_row; }

private:
    std::optional<Hotkey> m_stored;
    std::optional<Hotkey> m_pending;
    OnSave m_onSave;
    HotkeyRecorder* m_recorder = nullptr;
    SettingField* m_row = nullptr;
};

}  // namespace kestrovan
