#include "platform/clean_start.h"

#include "platform/system_locations.h"

#include <windows.h>

#include <cstdlib>
#include <cwctype>
#include <string>

namespace platform {
namespace {

bool startsWithoutCase(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
    }
    return true;
}

bool removedWide(const std::wstring& name) {
    std::string narrow;
    for (const wchar_t c : name) {
        if (c > 0x7f) return false;  // no such Qt name
        narrow.push_back(static_cast<char>(c));
    }
    return removedAtStart(narrow);
}

// Both copies of the environment: the process's own (GetEnvironmentVariableW, what children
// inherit) and the C runtime's (getenv, what Qt reads), which was copied from it at start.
void removeQtVariables() {
    std::vector<std::wstring> names;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            // Names such as "=C:" (the drives' current folders) start with '='.
            const std::wstring text(entry);
            const size_t equals = text.find(L'=', 1);
            const std::wstring name = text.substr(0, equals);
            if (removedWide(name)) names.push_back(name);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::wstring& name : names) {
        SetEnvironmentVariableW(name.c_str(), nullptr);
        _wputenv_s(name.c_str(), L"");  // an empty value removes it from the runtime's copy
    }
}

}  // namespace

bool removedAtStart(std::string_view name) {
    return startsWithoutCase(name, "QT_") || startsWithoutCase(name, "QSG_");
}

std::optional<std::filesystem::path> programFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

void cleanStart() {
    // First: every later load, Qt's plug-ins' dependencies included, searches only the
    // program's folder and the system folder; "" takes the current folder out of the
    // search of a bare name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");
    removeQtVariables();
    // The folder the user started the client in is theirs; the install folder and the
    // system folder are administrators'.
    const std::optional<std::filesystem::path> folder = programFolder();
    if (folder && SetCurrentDirectoryW(folder->c_str())) return;
    if (const std::optional<std::filesystem::path> system = systemFolder())
        SetCurrentDirectoryW(system->c_str());
}

}  // namespace platform
