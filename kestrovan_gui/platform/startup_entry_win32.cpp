#include "platform/startup_entry.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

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

// COM for the calling thread while a write runs. The write is the program's one user of
// COM objects, so it sets COM up for itself and gives its share back as it ends: a
// thread that had COM already (Qt's UI thread has) counts one more use, then one less,
// and one that had none keeps none afterwards.
class ComApartment {
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    const HRESULT m_result;
};

// Wide text from the system, turned into UTF-8: the message of a non-English Windows
// read through the ANSI call would reach the settings page as mojibake.
std::string utf8Of(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

std::string describe(HRESULT result) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? utf8Of(text, static_cast<int>(length))
                                                        : std::string("COM error");
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

}  // namespace

std::filesystem::path startupEntryPath() {
    // The user's Startup folder as the shell knows it (also when it was moved), never from
    // a variable of the environment.
    PWSTR folder = nullptr;
    std::filesystem::path entry;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_DEFAULT, nullptr, &folder)) &&
        folder != nullptr && *folder != L'\0')
        entry = std::filesystem::path(folder) / L"Kestrovan.lnk";
    CoTaskMemFree(folder);
    return entry;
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
    // Declared first, so it ends last: the interfaces are released while COM is still up.
    // A thread already in another apartment mode fails the set-up, and the objects are
    // then made in the mode it has.
    const ComApartment apartment;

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
