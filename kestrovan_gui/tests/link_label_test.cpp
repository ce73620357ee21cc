// Links that share the hovered link, driven with the pointer: equal links show blue and
// underlined together, the pointer over a link is the hand, and leaving the link, a
// change of page or the last watcher going empties the hovered link.

#include "controls/link_label.h"
#include "shell/sidebar_state.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

// How the first link of a label's text is drawn.
struct LinkLook {
    bool underlined = false;
    QColor colour;
    // Kept apart from the underline itself, because a resting link carries the blue underline
    // colour without being underlined.
    QColor decoration;
};

// Parses the label's rich text into a document of its own and returns the format of the first
// fragment that is an anchor, so the look is read from the markup and not from pixels. Without a
// link the test is marked as failed and a default look is returned, so the caller carries on.
LinkLook firstLinkLook(const QLabel& label) {
    QTextDocument document;
    document.setHtml(label.text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor())
                return {format.fontUnderline(), format.foreground().color(),
                        format.underlineColor()};
        }
    ADD_FAILURE() << "no link in " << label.text().toStdString();
    return {};
}

// Two labels with the same link on one host widget, both watching the same hovered link.
class LinkLabels : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(400, 200);
        first = addLabel(10);
        second = addLabel(60);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        // Parks the pointer on an empty part of the host, so each test starts with no link
        // hovered.
        QTest::mouseMove(&host, QPoint(300, 150));
    }
    // A label that is one link, "Catalogue", whose taps are counted.
    LinkLabel* addLabel(int top) {
        // The text is built from the hovered link, and both labels build an equal span, so
        // hovering one changes the look of both.
        auto* label = new LinkLabel(
            hoveredLinkProvider(providers, pages),
            [this](const std::optional<Span>& hovered) {
                return link(span(QStringLiteral("Catalogue")), hovered, [this] { ++taps; });
            },
            &host);
        label->move(10, top);
        label->adjustSize();
        return label;
    }
    // Four pixels in at half height falls on the text, as the label is shrunk to fit it.
    static QPoint onLink(QLabel* label) { return {4, label->height() / 2}; }
    std::optional<Span> hovered() { return hoveredLinkProvider(providers, pages)->get(); }

    // Declared before the host, so the host and its labels are destroyed first, while what they
    // watch still exists.
    ProviderContainer providers;
    SidebarState pages;
    QWidget host;
    LinkLabel* first = nullptr;
    LinkLabel* second = nullptr;
    int taps = 0;
};

TEST_F(LinkLabels, EqualLinksShowHoveredTogetherWithTheHandOverTheOneUnderThePointer) {
    EXPECT_FALSE(firstLinkLook(*first).underlined) << "a resting link is not underlined";
    EXPECT_EQ(firstLinkLook(*first).decoration, QColor(Qt::blue));

    QTest::mouseMove(first, onLink(first));
    EXPECT_EQ(hovered(), span(QStringLiteral("Catalogue")));
    for (LinkLabel* label : {first, second}) {
        const LinkLook look = firstLinkLook(*label);
        EXPECT_TRUE(look.underlined);
        EXPECT_EQ(look.colour, QColor(Qt::blue));
        EXPECT_EQ(look.decoration, QColor(Qt::blue));
    }
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    // The look is shared, but the hand belongs only to the label under the pointer.
    EXPECT_NE(second->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(first, Qt::LeftButton, {}, onLink(first));
    EXPECT_EQ(taps, 1);

    QTest::mouseMove(&host, QPoint(300, 150));
    EXPECT_EQ(hovered(), std::nullopt);
    EXPECT_FALSE(firstLinkLook(*first).underlined);
    EXPECT_FALSE(firstLinkLook(*second).underlined);
    EXPECT_NE(first->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(LinkLabels, AChangeOfPageClearsTheHoverOfTheLinkUnderThePointer) {
    QTest::mouseMove(second, onLink(second));
    ASSERT_TRUE(firstLinkLook(*second).underlined);
    // The pointer stays where it is, so only the change of page can have emptied the hovered link.
    pages.setKey(kInstancesKey);
    EXPECT_EQ(hovered(), std::nullopt);
    EXPECT_FALSE(firstLinkLook(*first).underlined);
    EXPECT_FALSE(firstLinkLook(*second).underlined);
}

TEST_F(LinkLabels, TheHoveredLinkGoesWithItsLastWatcherAndStartsEmptyAgain) {
    QTest::mouseMove(first, onLink(first));
    ASSERT_TRUE(hovered().has_value());
    delete first;
    delete second;
    // Checked before hovered() is called, because reading the provider creates it again.
    EXPECT_FALSE(providers.hasFamilyMember(QStringLiteral("hoveredLinkProvider"), QString()));
    EXPECT_EQ(hovered(), std::nullopt);
}

}  // namespace
}  // namespace kestrovan::test
