#include "widgets/app_images.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

QString AppImages::path(const QString& name) {
    return QStringLiteral(":/assets/images/%1.svg").arg(name);
}

QPixmap AppImages::pixmap(const QString& name, int width, qreal devicePixelRatio,
                          std::optional<QColor> tint) {
    return pixmap(name, QSize(width, 0), devicePixelRatio, tint);
}

QPixmap AppImages::pixmap(const QString& name, QSize size, qreal devicePixelRatio,
                          std::optional<QColor> tint) {
    const QString key = QStringLiteral("appimage:%1:%2x%3:%4:%5")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(tint ? tint->name(QColor::HexArgb) : QString());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    QSvgRenderer renderer(path(name));
    if (!renderer.isValid() || size.width() < 0 || size.height() < 0 || size.isNull()) return {};
    const QSizeF defaultSize = renderer.defaultSize();
    const QSizeF natural = defaultSize.isEmpty() ? QSizeF(1, 1) : defaultSize;
    // The side that decides: the width unless it is left out or the box's height is the
    // tighter bound; the other side follows from it.
    const bool byWidth =
        size.height() == 0 ||
        (size.width() > 0 && size.width() * natural.height() <= size.height() * natural.width());
    const QSizeF drawn =
        byWidth ? QSizeF(size.width(), size.width() * natural.height() / natural.width())
                : QSizeF(size.height() * natural.width() / natural.height(), size.height());
    QPixmap picture(QSize(static_cast<int>(std::ceil(drawn.width() * devicePixelRatio)),
                          static_cast<int>(std::ceil(drawn.height() * devicePixelRatio))));
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        if (tint) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(picture.rect(), *tint);
        }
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
