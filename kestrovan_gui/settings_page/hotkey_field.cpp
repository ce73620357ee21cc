/*
 * Keeps a stored and a pending hot key and marks the row as changed while they differ. Recording
 * replaces the pending one, discarding copies the stored one back, and saving only hands the
 * pending one to the callback. The mark goes after a save once the owner calls setStored().
 */
#include "settings_page/hotkey_field.h"

#include "settings_page/hotkey_recorder.h"
#include "settings_page/setting_field.h"

#include <QVBoxLayout>

namespace kestrovan {

HotkeyField::HotkeyField(std::optional<Hotkey> stored, OnSave onSave, QWidget* parent)
    : QWidget(parent), m_stored(stored), m_pending(stored), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("hotkey-field"));
    // m_row is still null here; the callback uses it only later, when a recording ends.
    m_recorder = new HotkeyRecorder(m_pending, [this](const std::optional<Hotkey>& recorded) {
        m_pending = recorded;
        m_recorder->setHotkey(recorded);
        m_row->setChanged(m_pending != m_stored);
    });
    m_row = new SettingField(
        QStringLiteral("Primary instance hotkey"),
        [this] {
            if (m_onSave) m_onSave(m_pending);
        },
        [this] {
            m_pending = m_stored;
            m_recorder->setHotkey(m_pending);
            m_row->setChanged(false);
        },
        m_recorder, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_row);
}

// The pending hot key is left alone, so an unsaved recording survives a new stored value.
void HotkeyField::setStored(std::optional<Hotkey> stored) {
    m_stored = stored;
    m_row->setChanged(m_pending != m_stored);
}

}  // namespace kestrovan
