#include "widgets/app_helper.h"

#include "l10n/translation.h"
#include "platform/file_links.h"
#include "platform/unelevated_open.h"
#include "utils/console.h"
#include "widgets/toast_helper.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QUrl>

#include <filesystem>

bool AppHelper::isOpenableWebUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool AppHelper::openUrl(const QString& url) {
    if (!isOpenableWebUrl(url)) return false;
    const QUrl page(url.trimmed(), QUrl::TolerantMode);
#ifdef _WIN32
    // The client runs as administrator, and so would a browser it started: only the
    // desktop's own shell opens the page, unelevated. When it cannot, nothing opens.
    return platform::openUnelevated(page.toString(QUrl::FullyEncoded).toStdU16String());
#else
    return QDesktopServices::openUrl(page);
#endif
}

bool AppHelper::openFolder(const QString& folder) {
    // A path read from a file the user can write could name a program: only a folder
    // (checked through a handle of the entry itself) is opened, and on Windows only by the
    // unelevated desktop shell, with a trailing separator so that it names a folder alone.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (folder.trimmed().isEmpty() || QDir::isRelativePath(path) ||
        !platform::isPlainFolder(std::filesystem::path(path.toStdU16String()))) {
        printToConsole(QStringLiteral("openFolder: not a folder: ") + folder);
        return false;
    }
#ifdef _WIN32
    const QString shown = QDir::toNativeSeparators(path) + QLatin1Char('\\');
    return platform::openUnelevated(shown.toStdU16String());
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}

void AppHelper::onCopy(QWidget* context, const QString& label, const QString& text) {
    if (text.isEmpty()) return;
    QGuiApplication::clipboard()->setText(text);
    ToastHelper::showSuccess(context, l10n::text(QStringLiteral("copied_clipboard")), label);
}
