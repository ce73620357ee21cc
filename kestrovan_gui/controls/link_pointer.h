#pragma once

// The pointer over links that share the hovered link: over a link, its span is the
// hovered link and the widget shows the system's hand; leaving it empties the hovered
// link. Emptied elsewhere (another page shown), the pointer is over no link here.

#include "extensions.h"

#include <QObject>

#include <memory>
#include <optional>

class QWidget;

namespace kestrovan {

class LinkPointer : public QObject {
    Q_OBJECT

public:
    // `cursorHolder` is the widget whose pointer shows the hand; it owns this.
    LinkPointer(std::shared_ptr<HoveredLinkCell> hovered, QWidget* cursorHolder);

    // The link under the pointer now, or none.
    void pointerOver(std::optional<Span> link);
    // A pointer shape that wins over the hand (a column being resized), or none.
    void setOverridingCursor(std::optional<Qt::CursorShape> shape);

signals:
    // The hovered link changed, here or elsewhere; the hand follows once this returns.
    void hoveredChanged();

private:
    void showPointer();

    std::shared_ptr<HoveredLinkCell> m_hovered;
    QWidget* m_cursorHolder;
    std::optional<Qt::CursorShape> m_overriding;
    bool m_overLink = false;
};

}  // namespace kestrovan
