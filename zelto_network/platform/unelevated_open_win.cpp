/*
 * Reaches the automation object of the running desktop shell and has it open the address, so that
 * the launch happens in the shell's process and not in this one. The way there is a chain of COM
 * interfaces: shell windows, desktop window, browser, view, folder view, application. Each step
 * needs the one before, and the first that fails ends the attempt with false. Wrapper objects
 * release whatever was obtained by then.
 */
#include "platform/unelevated_open.h"

// windows.h first: the other Win32 headers build on its definitions.
#include <windows.h>

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

namespace platform {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (m_raw) m_raw->Release();
    }
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // Hands out the bare slot for a call to fill. What it held before is not released, so use it
    // on an empty reference only.
    T** out() { return &m_raw; }
    void** outVoid() { return reinterpret_cast<void**>(&m_raw); }
    T* operator->() const { return m_raw; }
    T* get() const { return m_raw; }

private:
    T* m_raw = nullptr;
};

// A BSTR freed when it goes out of scope.
class Bstr {
public:
    // Makes a copy in the form COM expects. The result is null when memory runs out, which
    // SysFreeString accepts.
    explicit Bstr(const wchar_t* text) : m_text(SysAllocString(text)) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_text; }

private:
    BSTR m_text;
};

// The desktop's shell dispatch object, through the view of the desktop window.
bool desktopShell(ComRef<IShellDispatch2>& shell) {
    ComRef<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.outVoid())))
        return false;
    VARIANT location;
    VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT empty;
    VariantInit(&empty);
    long window = 0;
    ComRef<IDispatch> desktop;
    // S_OK is asked for exactly: another success code, such as S_FALSE, would pass SUCCEEDED
    // without a window having been found. The pointer is tested as well, since the next step calls
    // through it.
    if (windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                              desktop.out()) != S_OK ||
        !desktop.get())
        return false;
    ComRef<IServiceProvider> provider;
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, provider.outVoid()))) return false;
    ComRef<IShellBrowser> browser;
    if (FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.outVoid())))
        return false;
    ComRef<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.out())) || !view.get()) return false;
    ComRef<IDispatch> background;
    // The background item stands for the view itself instead of the icons in it, and leads on to
    // the folder view's automation object.
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.outVoid())))
        return false;
    ComRef<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.outVoid())))
        return false;
    ComRef<IDispatch> application;
    if (FAILED(folderView->get_Application(application.out())) || !application.get()) return false;
    return SUCCEEDED(application->QueryInterface(IID_IShellDispatch2, shell.outVoid()));
}

}  // namespace

bool openUnelevated(const std::u16string& url) {
    ComRef<IShellDispatch2> shell;
    if (!desktopShell(shell)) return false;
    // wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs whole.
    const std::wstring text(url.begin(), url.end());
    const Bstr file(text.c_str());
    VARIANT verb;
    VariantInit(&verb);
    verb.vt = VT_BSTR;
    const Bstr open(L"open");
    // The variant only borrows the string, which `open` frees. Calling VariantClear on `verb`
    // would free it a second time.
    verb.bstrVal = open.get();
    VARIANT empty;
    VariantInit(&empty);
    VARIANT show;
    VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    // The two empty variants leave out the optional arguments and working folder. Success means
    // that the shell took the request, not that a page has loaded.
    return SUCCEEDED(shell->ShellExecute(file.get(), empty, empty, verb, show));
}

}  // namespace platform
