// Text and layout helpers: non-breaking labels, span restyling and links, gaps and
// the optional map.

#include "extensions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrovan {
namespace {

TEST(NonBreaking, ReplacesHyphensAndBlanks) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"a - b", QStringLiteral("a\u00A0\u2011\u00A0b")},
        {"", ""},
        {"primary-vm", QStringLiteral("primary\u2011vm")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(nonBreaking(text), expected) << text.toStdString();
}

TEST(Spans, RestylingChangesOnePropertyAndDropsTheLink) {
    const Span base = span("name");
    const Span heavy = bold(base);
    EXPECT_EQ(heavy.text, "name");
    EXPECT_EQ(heavy.style->weight, 700);
    EXPECT_EQ(heavy.style->family, std::optional<QString>("Lumora"));
    EXPECT_EQ(font(base).style->family, std::optional<QString>("LumoraMono"));
    EXPECT_EQ(size(base, 9.5).style->fontSize, 9.5);
    // In pixels, as the screens' other sizes.
    EXPECT_TRUE(toRichText(size(base, 16)).contains("font-size:16px"))
        << toRichText(size(base, 16)).toStdString();
    EXPECT_EQ(color(base, Qt::red).style->color, QColor(Qt::red));

    int taps = 0;
    const Span clickable = link(base, std::nullopt, [&] { ++taps; });
    EXPECT_TRUE(clickable.isLink());
    EXPECT_EQ(*clickable.linkOf, base) << "the hovered link holds the span before styling";
    EXPECT_EQ(clickable.style->color, QColor(Qt::black)) << "not hovered: colour as it was";
    EXPECT_EQ(clickable.style->underline, std::nullopt);
    EXPECT_EQ(clickable.style->decorationColor, QColor(Qt::blue));
    EXPECT_EQ(link(base, span("other"), {}).style->underline, std::nullopt);
    // Hovered is a value: any span equal to the receiver, not the link object.
    const Span hovered = link(base, span("name"), [] {});
    EXPECT_EQ(hovered.style->color, QColor(Qt::blue));
    EXPECT_EQ(hovered.style->underline, true);

    const Span restyled = bold(clickable);
    EXPECT_FALSE(restyled.isLink());
    EXPECT_FALSE(restyled.onTap);

    // Equal spans are one hovered link.
    EXPECT_EQ(span("name"), base);
    EXPECT_FALSE(span("other") == base);
}

TEST(Spans, RichTextEscapesTextAndNumbersLinksInReadingOrder) {
    int first = 0;
    int second = 0;
    const Span text = spans({span("a < b "), link(span("one"), std::nullopt, [&] { ++first; }),
                             span(" "), link(span("two"), span("two"), [&] { ++second; })});
    std::vector<Span> links;
    const QString html = toRichText(text, &links);
    EXPECT_TRUE(html.contains("a &lt; b ")) << html.toStdString();
    EXPECT_TRUE(html.contains("href=\"span:0\"") && html.contains("href=\"span:1\""));
    // The resting link is written without the underline rich text gives every anchor;
    // both carry the blue decoration.
    const qsizetype second_at = html.indexOf("href=\"span:1\"");
    EXPECT_TRUE(html.left(second_at).contains("text-decoration:none")) << html.toStdString();
    EXPECT_TRUE(html.mid(second_at).contains("text-decoration:underline"));
    EXPECT_EQ(html.count("text-decoration-color:#0000ff"), 2) << html.toStdString();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(*links[1].linkOf, span("two"));
    links[1].onTap();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(GapTest, PutsOneGapBetweenNeighbours) {
    EXPECT_TRUE(gap(std::vector<int>{}, 8).empty());
    EXPECT_EQ(gap(std::vector<int>{1}, 8).size(), 1u);
    const auto three = gap(std::vector<int>{1, 2, 3}, 8);
    ASSERT_EQ(three.size(), 5u);
    EXPECT_EQ(std::get<Gap>(three[1]), Gap{8});
    EXPECT_EQ(std::get<int>(three[4]), 3);
}

TEST(MapNullable, SkipsAbsentValuesAndSwallowsThrows) {
    bool called = false;
    EXPECT_EQ(mapNullable(std::optional<QString>{},
                          [&](const QString&) {
                              called = true;
                              return 1;
                          }),
              std::nullopt);
    EXPECT_FALSE(called);
    const auto parse = [](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok) throw std::invalid_argument("not a number");
        return value;
    };
    EXPECT_EQ(mapNullable(std::optional<QString>("12"), parse), std::optional<int>(12));
    EXPECT_EQ(mapNullable(std::optional<QString>("twelve"), parse), std::nullopt);
}

}  // namespace
}  // namespace kestrovan
