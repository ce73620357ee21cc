#pragma once

#include "plugins/base_plugin.h"
#include "plugins/step_check.h"

#include <QString>

#include <qcoro/qcorotask.h>

// The first step of the environment check: VirtualBox installed, its folder on the
// machine-wide search path, and its installer run elevated as the fix.
class VirtualBoxPlugin : public BasePlugin {
public:
    static VirtualBoxPlugin& instance();

    // Step 0 on the step contract; waits for the first fix run when VirtualBox is missing.
    QCoro::Task<StepsWarp> checkInstalled(SharedSteps steps);

    // The registry entry, else `VBoxManage --version`; any failure counts as not installed.
    static QCoro::Task<bool> isVirtualBoxInstalled();
    // Appends the VirtualBox folder to the stored machine-wide PATH when none of its entries
    // is that folder; the existing entries are kept whole and the user's PATH stays out.
    // Windows appends only a folder that only administrators can change. The check's probe
    // calls it only when VirtualBox is installed.
    static QCoro::Task<bool> updateSystemPath();
    // Runs the shipped installer, held from its check, directly (the client is elevated, so
    // it is too) and waits for it (600 s at most).
    static QCoro::Task<> installVirtualBox();

    // VirtualBox's folder as its install record names it, else the 64-bit program files
    // folder's "Oracle\VirtualBox" (program_locations::virtualBoxFolder).
    static QString installFolder();
    static constexpr const char* kInstallerName = "VirtualBox-7.1.6-167084-Win.exe";
    static constexpr const char* kEnvironmentKey =
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

private:
    VirtualBoxPlugin() = default;
    StepCheckSpec spec() const;
};
