#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>

// The node VM's resources through the VM manager's client: the instance listing and
// the daemon settings "local.<vm>.<key>". A VM name or a value that could change what
// a command addresses is refused before any command starts.
class PcdnVmSettings {
public:
    PcdnVmSettings() = delete;

    static constexpr std::chrono::seconds kListLimit{120};
    static constexpr std::chrono::seconds kGetSetLimit{30};

    // An instance name as the VM manager makes them (shell::isVmInstanceName).
    static bool isSettableVmName(const QString& name);
    // A whole number of at most 12 digits, with "G" after it for sizes.
    static bool isSettingValue(const QString& value);

    // `list --format json`: the listing's text.
    static QCoro::Task<Result<QString>> list();
    // The names of the listed instances: the listing is an object whose `list` holds
    // them (a bare array of instances is read as that list). Fails on a text that is
    // no such JSON.
    static Result<QStringList> namesOf(const QString& listing);

    // `get local.<vm>.<key>` and `set local.<vm>.<key>=<value>`, 30 s each.
    static QCoro::Task<Result<QString>> get(QString vmName, QString key);
    static QCoro::Task<Result<QString>> set(QString vmName, QString key, QString value);

    // "local.<vm>.<key>".
    static QString settingKey(const QString& vmName, const QString& key);
    // "{status: true, msg: …}", as the page's log lines and toasts show a client's answer.
    static QString resultText(const Result<QString>& result);
};
