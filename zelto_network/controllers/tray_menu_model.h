#pragma once

#include <QList>
#include <QString>

#include <functional>

// One entry of the tray's context menu.
struct TrayMenuItem {
    QString key;    // translation key of the entry
    QString label;  // the text shown
    bool enabled = true;
    std::function<void()> action;  // none for a plain line
};

// What the tray's menu entries do.
struct TrayMenuActions {
    std::function<void()> show;
    std::function<void()> checkUpdate;
    std::function<void()> exit;
};

// The tray menu's four entries in the current language: the version line (disabled),
// show, check for updates and exit.
QList<TrayMenuItem> buildTrayMenu(const QString& localVersion, const TrayMenuActions& actions);
