#include "widgets/app_images.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

QString AppImages::path(const QString& name) {
    return QStringLiteral(":/assets/images/%1.svg").arg(name);
}

QPixmap AppImages::pixmap(const QString& name, int width, qreal devicePixelRatio) {
    const QString key =
        QStringLiteral("appimage:%1:%2:%3").arg(name).arg(width).arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    QSvgRenderer renderer(path(name));
    if (!renderer.isValid() || width <= 0) return {};
    const QSizeF natural = renderer.defaultSize();
    const qreal height = natural.width() > 0 ? width * natural.height() / natural.width() : width;
    QPixmap picture(QSize(static_cast<int>(std::ceil(width * devicePixelRatio)),
                          static_cast<int>(std::ceil(height * devicePixelRatio))));
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    picture.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, picture);
    return picture;
}

QIcon AppImages::icon(const QString& name) {
    // The SVG icon engine draws each size when it is first asked for; rendering every
    // size up front kept pictures no window or tray ever shows.
    return QIcon(path(name));
}

void AppImages::precache() {
    for (const char* name : {"app_icon", "app_icon2"}) pixmap(QString::fromLatin1(name), 128);
}
