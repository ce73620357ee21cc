#include "extensions.h"

#include "shell/sidebar_state.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace kestrovan {

QString nonBreaking(QString text) {
    text.replace(u'-', QChar(0x2011));
    text.replace(u' ', QChar(0x00A0));
    return text;
}

namespace {

Span restyled(const Span& span, const std::function<void(TextStyle&)>& change) {
    Span result;
    result.text = span.text;
    result.children = span.children;
    TextStyle style = span.style.value_or(TextStyle{});
    change(style);
    result.style = style;
    return result;
}

QString css(const TextStyle& style) {
    QStringList rules;
    if (style.color) rules << QStringLiteral("color:%1").arg(style.color->name());
    if (style.weight) rules << QStringLiteral("font-weight:%1").arg(*style.weight);
    if (style.family) {
        QStringList families{QStringLiteral("'%1'").arg(*style.family)};
        for (const QString& fallback : style.familyFallbacks)
            families << QStringLiteral("'%1'").arg(fallback);
        rules << QStringLiteral("font-family:%1").arg(families.join(u','));
    }
    if (style.fontSize) rules << QStringLiteral("font-size:%1px").arg(*style.fontSize);
    if (style.underline)
        rules << (*style.underline ? QStringLiteral("text-decoration:underline")
                                   : QStringLiteral("text-decoration:none"));
    if (style.decorationColor)
        rules << QStringLiteral("text-decoration-color:%1").arg(style.decorationColor->name());
    return rules.join(u';');
}

void write(const Span& span, QString& out, std::vector<Span>* links) {
    std::optional<TextStyle> written = span.style;
    // Rich text underlines every anchor unless told otherwise; a link is underlined
    // only while its style says so.
    if (span.isLink() && !written.value_or(TextStyle{}).underline) {
        if (!written) written = TextStyle{};
        written->underline = false;
    }
    const QString style = written ? css(*written) : QString();
    QString open;
    QString close;
    if (span.isLink()) {
        const int index = links != nullptr ? static_cast<int>(links->size()) : 0;
        if (links != nullptr) links->push_back(span);
        open = QStringLiteral("<a href=\"span:%1\" style=\"%2\">").arg(index).arg(style);
        close = QStringLiteral("</a>");
    } else if (!style.isEmpty()) {
        open = QStringLiteral("<span style=\"%1\">").arg(style);
        close = QStringLiteral("</span>");
    }
    out += open;
    out += span.text.toHtmlEscaped();
    for (const Span& child : span.children) write(child, out, links);
    out += close;
}

}  // namespace

Span span(QString text) {
    Span result;
    result.text = std::move(text);
    TextStyle style;
    style.color = QColor(Qt::black);
    style.family = QStringLiteral("Lumora");
    // The system's interface font last, as in the application font: on Windows none of the
    // theme's families is installed, and Qt's own fallback for a family it lacks is this
    // list, then "MS Shell Dlg 2" (a registry alias that Qt's font list never holds), then
    // the first of Arial and a few CJK faces that is installed, then whatever font has the
    // script: not the interface font (Segoe UI), and under Wine a serif face.
    // (Without a GUI application there is no font database, and nothing to draw with.)
    style.familyFallbacks = {QStringLiteral("NotoColorEmoji"), QStringLiteral("FreeSans")};
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        style.familyFallbacks << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    result.style = style;
    return result;
}

Span spans(std::vector<Span> children) {
    Span result;
    result.children = std::move(children);
    TextStyle style;
    style.color = QColor(Qt::black);
    result.style = style;
    return result;
}

Span bold(const Span& span) {
    return restyled(span, [](TextStyle& style) { style.weight = 700; });
}

Span font(const Span& span) {
    return restyled(span, [](TextStyle& style) { style.family = QStringLiteral("LumoraMono"); });
}

Span color(const Span& span, QColor colour) {
    return restyled(span, [&](TextStyle& style) { style.color = colour; });
}

Span size(const Span& span, double pixels) {
    return restyled(span, [&](TextStyle& style) { style.fontSize = pixels; });
}

Span link(const Span& span, const std::optional<Span>& hoveredLink, std::function<void()> onTap) {
    const bool hovered = hoveredLink == span;
    Span result = restyled(span, [&](TextStyle& style) {
        style.decorationColor = QColor(Qt::blue);
        if (hovered) {
            style.color = QColor(Qt::blue);
            style.underline = true;
        }
    });
    result.onTap = std::move(onTap);
    result.linkOf = std::make_shared<const Span>(span);
    return result;
}

QString toRichText(const Span& span, std::vector<Span>* links) {
    QString out;
    write(span, out, links);
    return out;
}

std::shared_ptr<HoveredLinkCell> hoveredLinkProvider(ProviderContainer& container,
                                                     SidebarState& pages) {
    return container.family<HoveredLinkCell>(
        QStringLiteral("hoveredLinkProvider"), QString(), [&pages] {
            auto cell = std::make_unique<HoveredLinkCell>();
            // Another page: the pointer can no longer be over a link of the last one.
            QObject::connect(&pages, &SidebarState::keyChanged, cell.get(),
                             [cell = cell.get()] { cell->set(std::nullopt); });
            return cell;
        });
}

}  // namespace kestrovan
