#include "platform/startup_entry.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>
#include <vector>

namespace kestrovan::platform {

namespace {

// Releases a COM interface when the scope ends, also on an early return.
template <class I>
struct ComRef {
    I* p = nullptr;
    ~ComRef() {
        if (p != nullptr) p->Release();
    }
};

std::string describe(HRESULT result) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? std::string(text, length) : std::string("COM error");
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

}  // namespace

std::filesystem::path startupEntryPath() {
    const wchar_t* appData = _wgetenv(L"AppData");
    if (appData == nullptr || *appData == L'\0') return {};
    // Joined as text with forward slashes, as the path is made on Windows everywhere.
    return std::filesystem::path(std::wstring(appData) +
                                 L"/Microsoft/Windows/Start Menu/Programs/Startup/Kestrovan.lnk");
}

std::filesystem::path runningExecutable() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string writeStartupEntry(const std::filesystem::path& target,
                              const std::filesystem::path& entry) {
    // A repeated initialisation on this thread is harmless; its result is not needed.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    ComRef<IShellLinkW> link;
    HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IShellLinkW, reinterpret_cast<void**>(&link.p));
    if (FAILED(result)) return describe(result);
    // std::wstring copies, freed with the scope.
    const std::wstring targetText = target.wstring();
    const std::wstring entryText = entry.wstring();
    result = link.p->SetPath(targetText.c_str());
    if (FAILED(result))
        return shortcutStepFailure("Setting the shortcut's target", result, describe(result));

    ComRef<IPersistFile> file;
    result = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    if (FAILED(result)) return describe(result);
    result = file.p->Save(entryText.c_str(), TRUE);
    if (FAILED(result)) return shortcutStepFailure("Saving the shortcut", result, describe(result));
    return {};
}

}  // namespace kestrovan::platform
