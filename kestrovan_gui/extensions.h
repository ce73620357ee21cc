#pragma once

// Small text and layout helpers the screens share: labels that must not wrap at a
// hyphen or blank, rich text built from styled spans with links, gaps between
// neighbouring controls, and a conversion of a value that may be absent.

#include "providers.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrovan {

class SidebarState;

// Every "-" becomes U+2011 (non-breaking hyphen), then every blank U+00A0.
QString nonBreaking(QString text);

struct TextStyle {
    std::optional<QColor> color;
    std::optional<int> weight;
    std::optional<QString> family;
    QStringList familyFallbacks;
    std::optional<double> fontSize;  // logical pixels, as every size of the screens
    std::optional<bool> underline;
    std::optional<QColor> decorationColor;
    bool operator==(const TextStyle&) const = default;
};

// A run of styled text with styled children; a link span also reacts to taps and to
// the pointer.
struct Span {
    QString text;
    std::vector<Span> children;
    std::optional<TextStyle> style;
    std::function<void()> onTap;
    // A link's span as it was before the link styling: what the hovered link holds
    // while the pointer is over it.
    std::shared_ptr<const Span> linkOf;

    bool isLink() const { return linkOf != nullptr; }
    // Value equality: text, style and children (a link's handlers do not count).
    bool operator==(const Span& other) const {
        return text == other.text && style == other.style && children == other.children;
    }
};

// A span of the text in the base style of the GUI's rich text (black, the product
// font with its emoji and sans fallbacks).
Span span(QString text);
// A span without text over the children, in black.
Span spans(std::vector<Span> children);
// Restyling keeps text and children and drops any link: apply `link` last.
Span bold(const Span& span);
Span font(const Span& span);
Span color(const Span& span, QColor colour);
Span size(const Span& span, double pixels);
// A clickable span: a blue decoration always, blue and underlined while the hovered
// link equals `span` (by value, so equal links show hovered together).
Span link(const Span& span, const std::optional<Span>& hovered, std::function<void()> onTap);

// The span as Qt rich text; each link's anchor is "span:<n>" in reading order, with
// its link span at index n of `links`.
QString toRichText(const Span& span, std::vector<Span>* links = nullptr);

// The link the pointer is over: set when the pointer enters a link, emptied when it
// leaves it and when the page changes. One cell for every view with links; it goes
// with its last watcher and starts empty again.
using HoveredLinkCell = Cell<std::optional<Span>>;
std::shared_ptr<HoveredLinkCell> hoveredLinkProvider(ProviderContainer& container,
                                                     SidebarState& pages);

// An empty box of a fixed width between two neighbours.
struct Gap {
    int width = 0;
    bool operator==(const Gap&) const = default;
};

// The first item, then for each further item a gap followed by the item.
template <class T>
std::vector<std::variant<T, Gap>> gap(const std::vector<T>& items, int width) {
    std::vector<std::variant<T, Gap>> result;
    for (const T& item : items) {
        if (!result.empty()) result.emplace_back(Gap{width});
        result.emplace_back(item);
    }
    return result;
}

// Nothing for an absent value; otherwise the function's result, or nothing when it
// throws.
template <class T, class F>
auto mapNullable(const std::optional<T>& value, F&& function)
    -> std::optional<std::invoke_result_t<F, const T&>> {
    if (!value) return std::nullopt;
    try {
        return function(*value);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kestrovan
