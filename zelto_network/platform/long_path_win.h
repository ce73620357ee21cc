#pragma once

// Paths as the Win32 file calls take them past MAX_PATH. Qt prefixes its own calls; every
// call of the platform layer goes through win32Path, so that an entry of 260 characters or
// more is read, walked and removed like any other. Windows only; included by the Win32 twins.

#include <windows.h>

#include <filesystem>
#include <string>

namespace platform {

// `path` made absolute and normalised, with backslashes and the "\\?\" prefix ("\\?\UNC\"
// for a share), which turns off the MAX_PATH limit and the name parsing that drops trailing
// points and blanks. A path that has the prefix already is taken as it is.
inline std::wstring win32Path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (text.rfind(L"\\\\?\\", 0) == 0) return text;
    std::error_code ignored;
    std::wstring full = std::filesystem::absolute(std::filesystem::path(text), ignored)
                            .lexically_normal()
                            .wstring();
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    // A folder's trailing separator would name no entry.
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace platform
