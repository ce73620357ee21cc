#include "platform/child_environment.h"

#include "platform/known_folder_win.h"
#include "platform/system_locations.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr const wchar_t* kMachineEnvironment =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::u16string u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

bool sameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

const std::u16string* find(const EnvironmentEntries& entries, const std::u16string& name) {
    for (const auto& [key, value] : entries)
        if (sameName(key, name)) return &value;
    return nullptr;
}

void set(EnvironmentEntries& entries, const std::u16string& name, const std::u16string& value) {
    for (auto& [key, old] : entries) {
        if (sameName(key, name)) {
            old = value;
            return;
        }
    }
    entries.emplace_back(name, value);
}

// The machine environment's values as stored (REG_EXPAND_SZ unexpanded); strings only. The
// buffers take the key's longest name and value, and grow when one got longer meanwhile.
EnvironmentEntries machineValues() {
    EnvironmentEntries values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineEnvironment, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return values;
    DWORD longestName = 0;
    DWORD longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &longestName, &longestData, nullptr, nullptr);
    std::vector<wchar_t> name(longestName + 1);
    std::vector<BYTE> data(longestData + sizeof(wchar_t));
    for (DWORD index = 0;;) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                             data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            // The same value again with room for it: its name may be at most 16383 characters.
            name.resize(16384);
            data.resize(std::max<std::size_t>(data.size() * 2, dataSize + sizeof(wchar_t)));
            continue;
        }
        ++index;
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
        std::wstring value(reinterpret_cast<const wchar_t*>(data.data()),
                           dataSize / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') value.pop_back();
        values.emplace_back(u16(std::wstring(name.data(), nameLength)), u16(value));
    }
    RegCloseKey(key);
    return values;
}

// The running account's name and domain, as its token names them (the machine environment
// says "SYSTEM", which is no one's).
void setAccountNames(EnvironmentEntries& entries) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool read = size && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!read) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    DWORD nameLength = 0;
    DWORD domainLength = 0;
    SID_NAME_USE use{};
    LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
    if (nameLength == 0) return;
    std::vector<wchar_t> name(nameLength);
    std::vector<wchar_t> domain(domainLength + 1);
    if (!LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength,
                           &use))
        return;
    set(entries, u"USERNAME", u16(std::wstring(name.data(), nameLength)));
    set(entries, u"USERDOMAIN", u16(std::wstring(domain.data(), domainLength)));
}

// `text` with each %name% that `known` holds replaced by its value; any other stays as
// written (as Windows leaves an unknown reference).
std::u16string expanded(const std::u16string& text, const EnvironmentEntries& known) {
    std::u16string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(u'%', at);
        const size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        const std::u16string name = text.substr(open + 1, close - open - 1);
        if (const std::u16string* value = name.empty() ? nullptr : find(known, name)) {
            out += *value;
            at = close + 1;
        } else {
            out += u'%';
            at = open + 1;
        }
    }
    return out;
}

// The names of the folder variables whose values a child gets from the system's calls.
constexpr char16_t kSystemRoot[] = u"SystemRoot";
constexpr char16_t kWindir[] = u"windir";
constexpr char16_t kProgramFiles[] = u"ProgramFiles";
constexpr char16_t kProgramFilesX86[] = u"ProgramFiles(x86)";

void setFolder(EnvironmentEntries& entries, const std::u16string& name, REFKNOWNFOLDERID id) {
    if (const std::optional<std::filesystem::path> folder = knownFolder(id))
        set(entries, name, folder->u16string());
}

}  // namespace

EnvironmentEntries childEnvironment(const std::filesystem::path& temp) {
    // The system's own names first, each from its known folder (never from this process's
    // environment, which the user can set): a machine value's references resolve against
    // them.
    EnvironmentEntries fixed;
    setFolder(fixed, kSystemRoot, FOLDERID_Windows);
    setFolder(fixed, kWindir, FOLDERID_Windows);
    if (const std::optional<std::filesystem::path> windows = knownFolder(FOLDERID_Windows)) {
        const std::u16string root = windows->u16string();
        if (root.size() >= 2 && root[1] == u':') set(fixed, u"SystemDrive", root.substr(0, 2));
    }
    setFolder(fixed, u"ALLUSERSPROFILE", FOLDERID_ProgramData);
    setFolder(fixed, u"ProgramData", FOLDERID_ProgramData);
    setFolder(fixed, kProgramFiles, FOLDERID_ProgramFilesX64);
    setFolder(fixed, u"ProgramW6432", FOLDERID_ProgramFilesX64);
    setFolder(fixed, kProgramFilesX86, FOLDERID_ProgramFilesX86);
    setFolder(fixed, u"CommonProgramFiles", FOLDERID_ProgramFilesCommonX64);
    setFolder(fixed, u"CommonProgramFiles(x86)", FOLDERID_ProgramFilesCommonX86);
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(computer, &computerLength))
        set(fixed, u"COMPUTERNAME", u16(std::wstring(computer, computerLength)));

    // A machine value may name another machine value ("%SystemRoot%\…", "%ProgramFiles%\…"):
    // the known names first, then the machine's own, each once.
    const EnvironmentEntries stored = machineValues();
    EnvironmentEntries known = fixed;
    for (const auto& [name, value] : stored)
        if (!find(known, name)) known.emplace_back(name, expanded(value, fixed));
    EnvironmentEntries entries;
    for (const auto& [name, value] : stored) set(entries, name, expanded(value, known));
    for (const auto& [name, value] : fixed) set(entries, name, value);
    setAccountNames(entries);
    if (const std::optional<std::filesystem::path> system = systemFolder())
        set(entries, u"ComSpec", (*system / L"cmd.exe").u16string());
    if (!temp.empty()) {
        set(entries, u"TEMP", temp.u16string());
        set(entries, u"TMP", temp.u16string());
    }
    return entries;
}

}  // namespace platform
