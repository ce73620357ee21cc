#pragma once

// The General section: the update banner while there is news, start at login, and
// what closing the window does ("onAppClose"; unset reads as "ask").

#include "kv_platform.h"
#include "providers.h"
#include "settings/gui_preference_store.h"

#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace kestrovan {

class SettingDropdown;
class SwitchButton;
class UpdateAvailable;
class UpdateCell;

class GeneralSettings : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSettings(ProviderContainer& container, QWidget* parent = nullptr);

    UpdateAvailable* updateNotice() const { return m_update; }
    SwitchButton* autostartSwitch() const { return m_autostart; }
    SettingDropdown* closeAction() const { return m_closeAction; }

private:
    void refresh();

    ProviderContainer& m_container;
    std::shared_ptr<AutostartCell> m_autostartCell;
    std::shared_ptr<GuiSettingCell> m_onAppClose;
    UpdateCell& m_updateCell;
    QVBoxLayout* m_column = nullptr;
    UpdateAvailable* m_update = nullptr;
    SwitchButton* m_autostart = nullptr;
    SettingDropdown* m_closeAction = nullptr;
};

}  // namespace kestrovan
