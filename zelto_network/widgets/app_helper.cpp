#include "widgets/app_helper.h"

#include "l10n/translation.h"
#include "platform/unelevated_open.h"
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
    const QUrl page(url.trimmed(), QUrl::TolerantMode);
    // The client runs as administrator, and so would a browser it starts: the desktop's
    // own shell opens the page unelevated; the plain open only when that fails.
    if (platform::openUnelevated(page.toString(QUrl::FullyEncoded).toStdU16String())) return true;
    return QDesktopServices::openUrl(page);
}

void AppHelper::onCopy(QWidget* context, const QString& label, const QString& text) {
    if (text.isEmpty()) return;
    QGuiApplication::clipboard()->setText(text);
    ToastHelper::showSuccess(context, l10n::text(QStringLiteral("copied_clipboard")), label);
}
