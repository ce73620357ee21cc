#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <optional>

// The node client's pictures, drawn as SVG in the embedded assets and rendered at the
// size a view asks for. Rendered pictures are kept in the pixmap cache.
class AppImages {
public:
    AppImages() = delete;

    // The embedded file of a picture by its base name ("app_icon", "ic_logo2").
    static QString path(const QString& name);
    // The picture `width` logical pixels wide, its aspect kept, sharp at `devicePixelRatio`;
    // with a `tint`, every drawn pixel takes that colour and keeps its own opacity.
    static QPixmap pixmap(const QString& name, int width, qreal devicePixelRatio = 1.0,
                          std::optional<QColor> tint = std::nullopt);
    // The same within `size`: a side of 0 follows from the other by the picture's aspect
    // (QSize(0, 28) is 28 high); with both sides the picture fits inside, aspect kept.
    static QPixmap pixmap(const QString& name, QSize size, qreal devicePixelRatio = 1.0,
                          std::optional<QColor> tint = std::nullopt);
    // The picture as an icon, drawn at each size when that size is first needed.
    static QIcon icon(const QString& name);
    // Renders the root view's icons ahead of their first use.
    static void precache();
};
