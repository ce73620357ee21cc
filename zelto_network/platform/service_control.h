#pragma once

// Stopping a service the way the system's service manager stops it, never by ending its
// process by name. Standard library only, so that the Windows implementation compiles with
// nothing but the Win32 headers. Blocking: run it in a worker.

#include <chrono>
#include <string>

namespace platform {

struct ServiceStop {
    // The service reported stopped within the limit, or was not running.
    bool stopped = false;
    // It was running when asked.
    bool wasRunning = false;
    // Why it did not stop (no such service, access refused, still stopping at the limit).
    std::string failure;
};

// Asks the service manager to stop the service `name` and waits up to `limit` for it to
// report stopped. Windows: OpenServiceW, ControlService(SERVICE_CONTROL_STOP), then its
// status until SERVICE_STOPPED. POSIX, where no Windows service manager runs: the same
// through the command-line front end of the service manager the machine has (`sc`, found by
// the search path), which answers as Windows' `sc` does.
ServiceStop stopService(const std::u16string& name, std::chrono::milliseconds limit);

}  // namespace platform
