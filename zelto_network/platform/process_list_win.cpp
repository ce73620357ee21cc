#include "platform/process_list.h"

#include <windows.h>
// tlhelp32.h needs the types of windows.h first.
#include <tlhelp32.h>

namespace platform {

bool isProcessRunning(const std::u16string& imageName) {
    // A snapshot names every process, those of other accounts and protected ones too,
    // without opening any: a process that refuses to be opened still runs.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const auto* wanted = reinterpret_cast<const wchar_t*>(imageName.c_str());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
         more = Process32NextW(snapshot, &entry)) {
        // Windows compares file names without case, by code unit.
        found = CompareStringOrdinal(entry.szExeFile, -1, wanted,
                                     static_cast<int>(imageName.size()), TRUE) == CSTR_EQUAL;
    }
    CloseHandle(snapshot);
    return found;
}

}  // namespace platform
