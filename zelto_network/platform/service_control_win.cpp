/*
 * Stops a service through the service manager's own functions. stopService opens the manager, then
 * the service, reads its state, sends the stop control if needed and polls until the service
 * reports stopped or the limit passes. Both handles are held by ServiceHandle, so every early
 * return closes them.
 */
#include "platform/service_control.h"

#include <windows.h>

#include <thread>

namespace platform {
namespace {

std::string failed(const char* what, DWORD code) {
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

// Owns one handle and closes it at the end of its scope; copying is forbidden because two owners
// would close it twice. A null handle is kept as null and not closed.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : _handle(handle) {}
    ~ServiceHandle() {
        if (_handle) CloseServiceHandle(_handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return _handle; }

private:
    SC_HANDLE _handle;
};

// On failure `state` stays unchanged and the caller reads GetLastError at once, before another
// call can replace it.
bool queryState(SC_HANDLE service, DWORD& state) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof(status), &needed))
        return false;
    state = status.dwCurrentState;
    return true;
}

}  // namespace

ServiceStop stopService(const std::u16string& name, std::chrono::milliseconds limit) {
    ServiceStop outcome;
    const ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.get()) {
        outcome.failure = failed("the service manager cannot be opened", GetLastError());
        return outcome;
    }
    const std::wstring wide(name.begin(), name.end());
    // Only the two rights used below are requested, stopping and reading the status.
    const ServiceHandle service(
        OpenServiceW(manager.get(), wide.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service.get()) {
        outcome.failure = failed("the service cannot be opened", GetLastError());
        return outcome;
    }
    DWORD state = 0;
    if (!queryState(service.get(), state)) {
        outcome.failure = failed("the service's state cannot be read", GetLastError());
        return outcome;
    }
    if (state == SERVICE_STOPPED) {
        outcome.stopped = true;
        return outcome;
    }
    outcome.wasRunning = true;
    // A service already on its way down needs no second request, only the wait below.
    if (state != SERVICE_STOP_PENDING) {
        SERVICE_STATUS status{};
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
            const DWORD code = GetLastError();
            // Not active means it ended after the query; the loop below then confirms the stopped
            // state.
            if (code != ERROR_SERVICE_NOT_ACTIVE) {
                outcome.failure = failed("the service refused to stop", code);
                return outcome;
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!queryState(service.get(), state)) {
            outcome.failure = failed("the service's state cannot be read", GetLastError());
            return outcome;
        }
        if (state == SERVICE_STOPPED) {
            outcome.stopped = true;
            return outcome;
        }
        // With a limit of 250 ms and quick queries, the state is read at about 0, 100, 200 and 300
        // ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome.failure = "the service has not stopped within the limit";
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace platform
