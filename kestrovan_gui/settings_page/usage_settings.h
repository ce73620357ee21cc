#pragma once

// The Usage section: the primary instance's name and hot key, the daemon's
// authentication passphrase and whether privileged mounts are allowed. Any change of
// one of its stores hands every row its stored value anew (an unsaved name is
// dropped, the hot key's changed flag is worked out again).

#include "common/exclusive_action.h"
#include "hotkey.h"
#include "providers.h"
#include "settings/client_settings.h"
#include "settings/daemon_settings.h"

#include <QWidget>

#include <memory>

namespace kestrovan {

class HotkeyField;
class PassphraseField;
class PrimaryNameField;
class SwitchButton;

class UsageSettings : public QWidget {
    Q_OBJECT

public:
    explicit UsageSettings(ProviderContainer& container, QWidget* parent = nullptr);

    PrimaryNameField* primaryName() const { return m_primaryName; }
    HotkeyField* hotkey() const { return m_hotkey; }
    PassphraseField* passphrase() const { return m_passphrase; }
    SwitchButton* privilegedMounts() const { return m_privilegedMounts; }

private:
    QString storedName() const;
    bool passphraseSet() const;
    void refresh();

    ProviderContainer& m_container;
    std::shared_ptr<ClientSettingCell> m_nameCell;
    HotkeyCell& m_hotkeyCell;
    std::shared_ptr<DaemonSettingCell> m_passphraseCell;
    std::shared_ptr<DaemonSettingCell> m_privilegedCell;
    PrimaryNameField* m_primaryName = nullptr;
    HotkeyField* m_hotkey = nullptr;
    PassphraseField* m_passphrase = nullptr;
    SwitchButton* m_privilegedMounts = nullptr;
    async::ExclusiveAction m_passphraseSave{QStringLiteral("passphrase save")};
    async::ExclusiveAction m_privilegedSave{QStringLiteral("privileged mounts save")};
};

}  // namespace kestrovan
