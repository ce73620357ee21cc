#pragma once

#include "common.h"

// One function per Windows tool; each returns the tool's exit code.
namespace fake {

int tasklist(const Args& args);
int taskkill(const Args& args);
int kestrovan(const Args& args);
int cmd(const Args& args);
int where(const Args& args);
int net(const Args& args);
int sc(const Args& args);
int reg(const Args& args);
int msiexec(const Args& args);
int shutdown(const Args& args);
int xcopy(const Args& args);
int robocopy(const Args& args);
int virtualBoxInstaller(const Args& args);
int psexec(const Args& args);
int vboxmanage(const Args& args);
int agent(const Args& args);
int controller(const Args& args);
int checkProxyIp(const Args& args);
int getSystemInfo(const Args& args);
int getFilesSize(const Args& args);
int startMainRun(const Args& args);
int tar(const Args& args);
// A daemon started by the stand-in service manager records itself as its service's process.
void recordServiceProcess();

}  // namespace fake
