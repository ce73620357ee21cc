/*
 * Opens a link on the desktop only if, once trimmed, it parses strictly, has a host and uses http
 * or https; other input is dropped silently.
 */
#include "utils/app_helper.h"

#include <QDesktopServices>
#include <QUrl>

bool AppHelper::isOpenableWebUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

void AppHelper::openUrl(const QString& url) {
    if (!isOpenableWebUrl(url)) return;
    QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}
