/*
 * Connects four setting cells with four rows in both directions. A row's callback writes to its
 * cell, and a change of any cell runs refresh, which reads all of them back into the rows. The
 * daemon's two settings are written by tasks, each behind its own exclusive action, while the name
 * and hot key are written directly in the callback. Rows therefore show what the cells hold, not
 * what was last pressed.
 */
#include "settings_page/usage_settings.h"

#include "controls/switch_button.h"
#include "logger.h"
#include "settings/setting_writes.h"
#include "settings_page/hotkey_field.h"
#include "settings_page/passphrase_field.h"
#include "settings_page/primary_name_field.h"
#include "settings_page/setting_field.h"
#include "settings_page/settings_section.h"

#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrovan {

// The name, passphrase and privileged cells are shared and stay alive with this widget; the hot
// key cell is a plain reference and must outlive it.
UsageSettings::UsageSettings(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_nameCell(clientSettingProvider(container, kPrimaryNameSetting)),
      m_hotkeyCell(hotkeyProvider(container)),
      m_passphraseCell(daemonSettingProvider(container, kPassphraseSetting)),
      m_privilegedCell(
          daemonSettingProvider(container, QStringLiteral("local.privileged-mounts"))) {
    setObjectName(QStringLiteral("usage-settings"));
    QVBoxLayout* column = sectionColumn(QStringLiteral("Usage"), this);

    m_primaryName = new PrimaryNameField(
        storedName(),
        [this](const QString& name) {
            // The client settings store may refuse the value; the field keeps the edit.
            if (const ffi::Result<void> written = m_nameCell->write(name); !written)
                logging::reportUncaughtError(written.error().text());
        },
        this);
    column->addWidget(m_primaryName);

    m_hotkey = new HotkeyField(
        m_hotkeyCell.get(),
        [this](const std::optional<Hotkey>& hotkey) {
            // The GUI's own preference: writing it does not fail here.
            (void)m_hotkeyCell.set(hotkey);
        },
        this);
    column->addWidget(m_hotkey);

    m_passphrase = new PassphraseField(
        passphraseSet(),
        [this](const QString& passphrase) {
            // Save empties the field: a second press while the first write runs would
            // write an empty passphrase over it.
            m_passphraseSave.trigger([this, passphrase] {
                // The passphrase is captured by value, since the field clears its editor as soon
                // as the callback returns.
                return writeDaemonSetting(m_container, m_passphraseCell, passphrase,
                                          QStringLiteral("Failed to set passphrase: "));
            });
        },
        this);
    // Attached to the save button alone, so the action's state does not touch the editor or
    // discard.
    m_passphraseSave.showOn(m_passphrase->row()->saveButton());
    column->addWidget(m_passphrase);

    m_privilegedMounts =
        new SwitchButton(QStringLiteral("Allow privileged mounts"), 30, true, this);
    m_privilegedMounts->setObjectName(QStringLiteral("privileged-mounts-switch"));
    connect(m_privilegedMounts, &SwitchButton::clicked, this, [this](bool on) {
        // A second press while the write runs would race it with the opposite value.
        m_privilegedSave.trigger([this, on] {
            return writeDaemonSetting(m_container, m_privilegedCell,
                                      on ? QStringLiteral("true") : QStringLiteral("false"),
                                      QStringLiteral("Failed to set privileged mounts: "));
        });
    });
    m_privilegedSave.showOn(m_privilegedMounts);
    column->addWidget(m_privilegedMounts);

    // The cells can outlive the section, so `this` is the context object: Qt drops the connections
    // when the section is destroyed.
    for (CellBase* cell : std::initializer_list<CellBase*>{
             m_nameCell.get(), &m_hotkeyCell, m_passphraseCell.get(), m_privilegedCell.get()})
        connect(cell, &CellBase::changed, this, &UsageSettings::refresh);
    // Runs last because it uses all four rows; it gives the switch its first value.
    refresh();
}

// A cell without text gives an empty name, which the field accepts as no primary instance.
QString UsageSettings::storedName() const {
    return m_nameCell->get().hasText() ? m_nameCell->get().text : QString();
}

// White space alone also counts as none: a stored "  " trims to nothing and gives false.
bool UsageSettings::passphraseSet() const {
    // Never read counts as none set.
    return m_passphraseCell->get().hasText() && !m_passphraseCell->get().text.trimmed().isEmpty();
}

void UsageSettings::refresh() {
    m_primaryName->setStored(storedName());
    m_hotkey->setStored(m_hotkeyCell.get());
    // Passes only whether one is set, so a passphrase being typed survives a refresh, unlike an
    // unsaved name.
    m_passphrase->setPassphraseSet(passphraseSet());
    // Without the blocker, showing the stored value could look like a change to whoever listens to
    // the switch.
    const QSignalBlocker quiet(m_privilegedMounts);
    const SettingValue& privileged = m_privilegedCell->get();
    // Only the exact text "true" turns the switch on; "True", "false" or a cell without text leave
    // it off.
    m_privilegedMounts->setChecked(privileged.hasText() &&
                                   privileged.text == QLatin1String("true"));
}

}  // namespace kestrovan
