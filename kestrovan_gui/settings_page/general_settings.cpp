/*
 * Builds the section's controls once and lets refresh() bring them in line with three cells:
 * autostart, update and close action. User choices go to the cells or the preference store, and
 * the controls then follow what the cells say. Both the cells' change signals and the switch's
 * click handler lead to refresh().
 */
#include "settings_page/general_settings.h"

#include "controls/switch_button.h"
#include "notifications/notifications_state.h"
#include "notifications/update_notifier.h"
#include "settings_page/setting_dropdown.h"
#include "settings_page/settings_section.h"
#include "settings_page/update_available.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrovan {

GeneralSettings::GeneralSettings(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      m_container(container),
      m_autostartCell(autostartProvider(container)),
      m_updateCell(updateProvider(container)) {
    setObjectName(QStringLiteral("general-settings"));
    // Without a provided store this stays null, and the dropdown then shows "ask".
    if (auto cell = guiSettingProvider(container, kOnAppCloseKey)) m_onAppClose = *cell;
    m_column = sectionColumn(QStringLiteral("General"), this);

    m_autostart =
        new SwitchButton(QStringLiteral("Open the Kestrovan GUI on startup"), 30, true, this);
    m_autostart->setObjectName(QStringLiteral("autostart-switch"));
    connect(m_autostart, &SwitchButton::clicked, this, [this](bool on) {
        // The switch shows the state read back from the desktop in either case.
        if (const Result<> set = m_autostartCell->set(on); !set)
            notificationsProvider(m_container)
                ->addError(set.error().message, [](const QString& error) {
                    return QString(QStringLiteral("Failed to set autostart: ") + error);
                });
        // Called directly because a failed set may leave the cell unchanged and silent, and the
        // switch would then stay where the click put it.
        refresh();
    });
    m_column->addWidget(m_autostart);

    // A choice returns through the key's cell: the cell was created above, so setGuiSetting()
    // updates it and its change runs refresh().
    m_closeAction = new SettingDropdown(
        QStringLiteral("On close of application"),
        [this](const QString& value) {
            // The GUI's own preferences: writing them does not fail here.
            (void)setGuiSetting(m_container, kOnAppCloseKey, value);
        },
        this);
    m_closeAction->setObjectName(QStringLiteral("close-action"));
    m_closeAction->setEntries(
        {{QStringLiteral("ask"), QStringLiteral("Ask about running instances")},
         {QStringLiteral("stop"), QStringLiteral("Stop running instances")},
         {QStringLiteral("nothing"), QStringLiteral("Do not stop running instances")}});
    m_column->addWidget(m_closeAction);

    connect(m_autostartCell.get(), &CellBase::changed, this, &GeneralSettings::refresh);
    connect(&m_updateCell, &CellBase::changed, this, &GeneralSettings::refresh);
    if (m_onAppClose)
        connect(m_onAppClose.get(), &CellBase::changed, this, &GeneralSettings::refresh);
    refresh();
}

void GeneralSettings::refresh() {
    const UpdateInfo& info = m_updateCell.get();
    const bool news = !QString::fromStdString(info.version()).trimmed().isEmpty();
    // The banner's own text tells which version it shows. When the version changes, the old text
    // no longer matches, so the banner is deleted here and built anew below. The wording must
    // equal what UpdateAvailable::text() returns, or each refresh would rebuild the banner. A
    // blank version counts as no news and removes it.
    if (m_update && (!news || m_update->text() != QStringLiteral("Kestrovan ") +
                                                      QString::fromStdString(info.version()) +
                                                      QStringLiteral(" is available"))) {
        delete m_update;
        m_update = nullptr;
    }
    if (news && !m_update) {
        m_update = new UpdateAvailable(info, this);
        // The constructor has already filled the column, so the banner goes in by position;
        // appended, it would end up below the dropdown.
        m_column->insertWidget(1, m_update);
    }
    {
        // setChecked() only mirrors the cell here, and with signals blocked nobody can take it for
        // a change made by the user.
        const QSignalBlocker quiet(m_autostart);
        // Not known yet reads as off.
        m_autostart->setChecked(m_autostartCell->get().enabled && !m_autostartCell->get().loading);
    }
    const std::optional<QString> close = m_onAppClose ? m_onAppClose->get() : std::nullopt;
    m_closeAction->setValue(close.value_or(QStringLiteral("ask")));
}

}  // namespace kestrovan
