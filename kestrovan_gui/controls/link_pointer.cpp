/*
 * Keeps a widget's cursor in step with a hovered link that other widgets may share: an overriding
 * shape comes first, then the hand, then the default.
 */
#include "controls/link_pointer.h"

#include <QWidget>

namespace kestrovan {

LinkPointer::LinkPointer(std::shared_ptr<HoveredLinkCell> hovered, QWidget* cursorHolder)
    : QObject(cursorHolder), m_hovered(std::move(hovered)), m_cursorHolder(cursorHolder) {
    connect(m_hovered.get(), &CellBase::changed, this, [this] {
        if (!m_hovered->get()) m_overLink = false;
        emit hoveredChanged();
        // After the holder's own reaction: new rich text resets a label's pointer.
        showPointer();
    });
}

void LinkPointer::pointerOver(std::optional<Span> link) {
    // With no link to leave here, the shared cell stays as it is, since the hovered link may be
    // another widget's.
    if (!link && !m_overLink) return;
    // Set before the cell, whose change handler reads it.
    m_overLink = link.has_value();
    showPointer();
    m_hovered->set(std::move(link));
}

void LinkPointer::setOverridingCursor(std::optional<Qt::CursorShape> shape) {
    m_overriding = shape;
    showPointer();
}

void LinkPointer::showPointer() {
    if (m_overriding)
        m_cursorHolder->setCursor(*m_overriding);
    else if (m_overLink)
        m_cursorHolder->setCursor(Qt::PointingHandCursor);
    else
        m_cursorHolder->unsetCursor();
}

}  // namespace kestrovan
