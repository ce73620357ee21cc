#include "widgets/app_helper.h"

#include "l10n/translation.h"
#include "widgets/toast_helper.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

bool AppHelper::isOpenableWebUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

bool AppHelper::openUrl(const QString& url) {
    if (!isOpenableWebUrl(url)) return false;
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::TolerantMode));
}

void AppHelper::onCopy(QWidget* context, const QString& label, const QString& text) {
    if (text.isEmpty()) return;
    QGuiApplication::clipboard()->setText(text);
    ToastHelper::showSuccess(context, l10n::text(QStringLiteral("copied_clipboard")), label);
}
