/*
 * Turns spans into rich text and maps the anchors Qt reports back to spans. A hovered anchor goes
 * to the link pointer, whose change signal brings `rebuild`, which calls the builder with the
 * hovered link; an activated anchor runs the span's `onTap`.
 */
#include "controls/link_label.h"

namespace kestrovan {

LinkLabel::LinkLabel(std::shared_ptr<HoveredLinkCell> hovered, Builder build, QWidget* parent)
    : QLabel(parent),
      m_hovered(hovered),
      m_build(std::move(build)),
      m_pointer(new LinkPointer(std::move(hovered), this)) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(m_pointer, &LinkPointer::hoveredChanged, this, &LinkLabel::rebuild);
    connect(this, &QLabel::linkHovered, this, &LinkLabel::pointerOver);
    connect(this, &QLabel::linkActivated, this, &LinkLabel::activated);
    rebuild();
}

// `span:2` gives the third link; an empty anchor, which Qt reports when the pointer leaves a link,
// gives null, as does an index past the end.
const Span* LinkLabel::linkAt(const QString& anchor) const {
    if (!anchor.startsWith(QStringLiteral("span:"))) return nullptr;
    bool ok = false;
    const qsizetype index = anchor.mid(5).toLongLong(&ok);
    if (!ok || index < 0 || std::size_t(index) >= m_links.size()) return nullptr;
    return &m_links[std::size_t(index)];
}

void LinkLabel::rebuild() {
    std::vector<Span> links;
    const QString html = toRichText(m_build(m_hovered->get()), &links);
    // Replaced along with the text, as the anchors are indexes into this list.
    m_links = std::move(links);
    setText(html);
}

void LinkLabel::pointerOver(const QString& anchor) {
    const Span* link = linkAt(anchor);
    m_pointer->pointerOver(link ? std::optional<Span>(*link->linkOf) : std::nullopt);
}

void LinkLabel::activated(const QString& anchor) const {
    if (const Span* link = linkAt(anchor); link && link->onTap) link->onTap();
}

void LinkLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    m_pointer->pointerOver(std::nullopt);
}

}  // namespace kestrovan
