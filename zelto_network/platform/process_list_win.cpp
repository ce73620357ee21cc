#include "platform/process_list.h"

#include <windows.h>
// psapi.h needs the types of windows.h first.
#include <psapi.h>

#include <cwctype>
#include <vector>

namespace platform {
namespace {

std::wstring lowered(std::wstring text) {
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towlower(ch));
    return text;
}

// Every process id; the buffer grows until the list no longer fills it.
std::vector<DWORD> processIds() {
    std::vector<DWORD> ids(1024);
    for (;;) {
        DWORD bytes = 0;
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        if (!EnumProcesses(ids.data(), capacity, &bytes)) return {};
        if (bytes < capacity) {
            ids.resize(bytes / sizeof(DWORD));
            return ids;
        }
        ids.resize(ids.size() * 2);
    }
}

}  // namespace

bool isProcessRunning(const std::u16string& imageName) {
    const std::wstring wanted = lowered(std::wstring(imageName.begin(), imageName.end()));
    for (DWORD id : processIds()) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        if (!process) continue;
        wchar_t name[MAX_PATH] = {};
        const DWORD length = K32GetModuleBaseNameW(process, nullptr, name, MAX_PATH);
        CloseHandle(process);
        if (length > 0 && lowered(std::wstring(name, length)) == wanted) return true;
    }
    return false;
}

}  // namespace platform
