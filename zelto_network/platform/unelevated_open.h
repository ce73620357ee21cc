#pragma once

// Opening a web page from the elevated client without handing the browser its rights:
// the desktop's own shell (Explorer, which runs unelevated) is asked to open it. Standard
// library only, so that the Windows implementation compiles with nothing but the Win32
// headers.

#include <string>

namespace platform {

// Windows: the shell of the desktop window (IShellWindows → the desktop's view →
// IShellDispatch2::ShellExecute) opens `url` with the verb "open"; false when there is no
// desktop shell to ask (Explorer not running, another shell) or it refused. Call it on a
// thread with COM initialised as a single-threaded apartment (the UI thread).
// POSIX: there is no elevation to shed: always false, and the caller opens the page itself.
bool openUnelevated(const std::u16string& url);

}  // namespace platform
