#include "platform/machine_path.h"

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr const wchar_t* kEnvironmentKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string failure(const char* what, LSTATUS status) {
    return std::string(what) + " (error " + std::to_string(status) + ")";
}

// The step's whole budget: the write and the broadcast together.
constexpr std::chrono::seconds kBudget{5};

// Tells the listening windows of the new value. The broadcast waits for each window in
// turn, so it runs on a thread of its own and is waited for only until `deadline`; a late
// window still gets the message, but delays no one.
void announceEnvironmentChange(std::chrono::steady_clock::time_point deadline) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done] {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                            reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 1000,
                            &ignored);
        done->set_value();
    }).detach();
    finished.wait_until(deadline);
}

}  // namespace

MachinePathAppend appendToMachinePath(const std::u16string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0,
                                   KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (status != ERROR_SUCCESS)
        return {false, failure("cannot open the machine environment", status)};

    // As stored: RRF_NOEXPAND keeps "%SystemRoot%" and its kin for the write back.
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD bytes = 0;
    status = RegGetValueW(key, nullptr, L"Path", flags, nullptr, nullptr, &bytes);
    std::wstring stored;
    if (status == ERROR_SUCCESS) {
        stored.resize(bytes / sizeof(wchar_t) + 1);
        bytes = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
        status = RegGetValueW(key, nullptr, L"Path", flags, nullptr, stored.data(), &bytes);
        stored.resize(bytes / sizeof(wchar_t));
        while (!stored.empty() && stored.back() == L'\0') stored.pop_back();
    }
    if (status != ERROR_SUCCESS) {
        RegCloseKey(key);
        // Without the stored value a write would drop the entries already there.
        return {false, failure("cannot read the machine Path", status)};
    }

    const std::optional<std::u16string> list =
        appendedPathList(std::u16string(stored.begin(), stored.end()), folder);
    if (!list) {
        RegCloseKey(key);
        return {true, {}};
    }
    const std::wstring value = wide(*list);
    status =
        RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return {false, failure("cannot write the machine Path", status)};

    // New processes of Explorer and of the programs that listen take the new value.
    announceEnvironmentChange(deadline);
    return {false, {}};
}

}  // namespace platform
