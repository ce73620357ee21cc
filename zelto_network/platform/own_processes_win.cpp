#include "platform/own_processes.h"

#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

#include <algorithm>

namespace platform {
namespace {

HANDLE& ownJob() {
    static HANDLE job = nullptr;
    return job;
}

// The ids of the job's processes, those of jobs nested in it included.
std::vector<std::uint32_t> jobProcessIds(HANDLE job) {
    std::vector<unsigned char> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                      256 * sizeof(ULONG_PTR));
    for (;;) {
        auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
        if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                      static_cast<DWORD>(buffer.size()), nullptr)) {
            std::vector<std::uint32_t> ids;
            for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
                ids.push_back(static_cast<std::uint32_t>(list->ProcessIdList[i]));
            return ids;
        }
        if (GetLastError() != ERROR_MORE_DATA || buffer.size() > (1u << 24)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string enterOwnProcessGroup() {
    if (ownJob()) return {};
    // No limits: the agent and the VM manager live on when the client quits.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return "the job object cannot be created (error " + std::to_string(GetLastError()) + ")";
    if (!AssignProcessToJobObject(job, GetCurrentProcess())) {
        const DWORD code = GetLastError();
        CloseHandle(job);
        return "the client cannot enter its job object (error " + std::to_string(code) + ")";
    }
    ownJob() = job;
    return {};
}

std::vector<std::uint32_t> ownProcessIds(const std::u16string& imageName) {
    if (!ownJob()) return {};
    std::vector<std::uint32_t> members = jobProcessIds(ownJob());
    std::vector<std::uint32_t> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    const auto* wanted = reinterpret_cast<const wchar_t*>(imageName.c_str());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (std::find(members.begin(), members.end(), entry.th32ProcessID) == members.end())
            continue;
        if (CompareStringOrdinal(entry.szExeFile, -1, wanted, static_cast<int>(imageName.size()),
                                 TRUE) == CSTR_EQUAL)
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace platform
