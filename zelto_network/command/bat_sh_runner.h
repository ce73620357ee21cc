#pragma once

#include "command/command_result.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

// Runs the helper batch scripts of the install folder and VirtualBox's command-line tool
// through PsExec, and turns what they print into values. Failures are values (absent,
// 2, a CommandResult with success false), never raised.
class BatShRunner {
public:
    static BatShRunner& _instance();

    // check_proxy_ip.bat, 30 s: {"local_ip", "proxy_ip", "proxy_working"}, or absent.
    QCoro::Task<std::optional<QVariantMap>> getCheckProxyIp();
    // The probe's answer as its callers record it: one line of JSON, "null" for none.
    static QString probeText(const std::optional<QVariantMap>& answer);
    // get-systemInfo.bat with an optional argument (a drive letter): the JSON object, or absent.
    QCoro::Task<std::optional<QVariantMap>> getSystemInfo(QString argument = {});
    // get_files_size.bat: the folder's size in bytes; 2 on every failure.
    QCoro::Task<qint64> getFileSize(QString path);
    // VBoxManage with `arguments` through PsExec as the system account, 60 s.
    QCoro::Task<CommandResult> runCommand(QStringList arguments);
    // Bandwidth limit of the VM's first network adapter, `limit` in megabits per second
    // (VBoxManage reads the "m" it is given as megabits, the unit the settings page shows).
    QCoro::Task<CommandResult> runLimitScript(QString limit, QString vmName);

private:
    BatShRunner() = default;
};
