#pragma once

#include <QString>

class QWidget;

// Opening links and copying texts for the screens.
class AppHelper {
public:
    AppHelper() = delete;

    // Opens a web link in the user's browser. Only http and https links with a host
    // are opened: links come from servers, and a file or custom-scheme link must
    // never start a program. Anything else is ignored without a word. True when the
    // link was opened: false for a refused link and when the system could not open it.
    // On Windows only the unelevated desktop shell opens it (the client runs elevated).
    static bool openUrl(const QString& url);

    // Opens a folder in the file manager (on Windows through the unelevated desktop
    // shell), only when `folder` is an absolute path naming a folder that is no link;
    // false when refused or when the system could not open it.
    static bool openFolder(const QString& folder);

    // Whether `openUrl` would open the link.
    static bool isOpenableWebUrl(const QString& url);

    // Puts `text` on the clipboard and confirms it with the success toast titled
    // `label` in the window of `context`. An empty text does nothing.
    static void onCopy(QWidget* context, const QString& label, const QString& text);
};
