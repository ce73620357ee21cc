#include "services/storage_migration.h"

#include "channelService/native_app.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

QCoro::Task<> StorageMigration::clearStorage() {
    const QString status = PreferencesHelper::value(Prefs::copyFileStatus);
    printToConsole(QStringLiteral("clearStorage...") + status);
    const TextPreference* leftover = nullptr;
    if (status == QLatin1String("kill"))
        leftover = &Prefs::failurePath;
    else if (status == QLatin1String("ok"))
        leftover = &Prefs::oldPath;
    else if (status == QLatin1String("cancel"))
        leftover = &Prefs::cancelPath;
    if (!leftover) co_return;
    const QString folder = PreferencesHelper::value(*leftover);
    // The delete itself refuses the folders that must stay, whatever the preference says.
    if (!folder.isEmpty()) {
        auto removing = NativeApp::deleteFile(folder);
        co_await std::move(removing);
    }
    PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key), QString());
}

QCoro::Task<QString> StorageMigration::moveFolder(QString source, QString target) {
    auto copying = NativeApp::copyFile(source, target);
    const QString copied = co_await std::move(copying);
    const QString statusKey = QString::fromLatin1(Prefs::copyFileStatus.key);
    if (copied == QLatin1String("ok")) {
        PreferencesHelper::setString(statusKey, copied);
        co_return copied;
    }
    if (copied == QLatin1String("kill")) {
        // The settings page writes "cancel" before it stops a copy the user cancelled.
        if (PreferencesHelper::value(Prefs::copyFileStatus) == QLatin1String("cancel"))
            co_return QStringLiteral("cancel");
        PreferencesHelper::setString(statusKey, copied);
        co_return copied;
    }
    co_return copied;
}
