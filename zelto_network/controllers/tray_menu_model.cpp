/*
 * Builds the tray menu's entries as plain data, with labels translated at the time of the call.
 */
#include "controllers/tray_menu_model.h"

#include "l10n/translation.h"

// Exit has to stay last: `SystemTrayManager` disables the last menu action once the exit sequence
// began.
QList<TrayMenuItem> buildTrayMenu(const QString& localVersion, const TrayMenuActions& actions) {
    return {
        {QStringLiteral("ver"),
         l10n::text(QStringLiteral("ver")) + QStringLiteral(" V") + localVersion,
         false,
         {}},
        {QStringLiteral("show"), l10n::text(QStringLiteral("show")), true, actions.show},
        {QStringLiteral("checkUpdate"), l10n::text(QStringLiteral("checkUpdate")), true,
         actions.checkUpdate},
        {QStringLiteral("exit"), l10n::text(QStringLiteral("exit")), true, actions.exit},
    };
}
