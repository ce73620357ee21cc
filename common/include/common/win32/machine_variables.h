#pragma once

// The machine's environment variables for values both desktop programs read from HKLM.
// Windows only; Win32 and the standard library, so the platform tests build it without Qt.

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <userenv.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace suite_win32 {

// The machine's value of the variable `name` (the system environment, without any user's
// or this process's), compared without case; false when it has none.
inline bool machineVariable(const std::wstring& name, std::wstring* value) {
    void* block = nullptr;
    // A null token and nothing inherited: the system's variables alone.
    if (!CreateEnvironmentBlock(&block, nullptr, FALSE) || block == nullptr) return false;
    bool found = false;
    for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::size_t equals = text.find(L'=', 1);
        if (equals != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = std::towupper(text[i]) == std::towupper(name[i]);
        if (!same) continue;
        *value = text.substr(equals + 1);
        found = true;
        break;
    }
    DestroyEnvironmentBlock(block);
    return found;
}

// `text` with each %NAME% replaced by the machine's variable of that name; empty when a
// name is none of them or a '%' stands alone, since such a value names no folder of the
// machine. A value read with RRF_NOEXPAND comes here.
inline std::wstring expandedWithMachineVariables(const std::wstring& text) {
    std::wstring expanded;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find(L'%', at);
        if (open == std::wstring::npos) break;
        const std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos || close == open + 1) return {};
        std::wstring value;
        if (!machineVariable(text.substr(open + 1, close - open - 1), &value)) return {};
        expanded += text.substr(at, open - at) + value;
        at = close + 1;
    }
    return expanded + text.substr(at);
}

}  // namespace suite_win32
