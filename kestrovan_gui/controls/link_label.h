#pragma once

// Rich text whose links share the hovered link: the label is built again from its
// spans whenever the hovered link changes, so every link equal to the one under the
// pointer shows blue and underlined, wherever it is. The pointer over a link is the
// system's hand.

#include "controls/link_pointer.h"
#include "extensions.h"

#include <QLabel>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovan {

class LinkLabel : public QLabel {
    Q_OBJECT

public:
    // Makes the spans for the hovered link it is given; links are made with `link` and it.
    using Builder = std::function<Span(const std::optional<Span>& hovered)>;

    LinkLabel(std::shared_ptr<HoveredLinkCell> hovered, Builder build, QWidget* parent = nullptr);

    // The link spans shown, in reading order.
    const std::vector<Span>& links() const { return m_links; }

protected:
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    void pointerOver(const QString& anchor);
    void activated(const QString& anchor) const;
    const Span* linkAt(const QString& anchor) const;

    std::shared_ptr<HoveredLinkCell> m_hovered;
    Builder m_build;
    std::vector<Span> m_links;
    LinkPointer* m_pointer;
};

}  // namespace kestrovan
