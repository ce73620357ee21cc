/*
 * Checks the small widgets and their drawing helpers without comparing whole screens: pictures are
 * rendered to images and probed pixel by pixel, while the widgets are shown, clicked and asked for
 * their state. Most checks stand alone on local objects. The tooltip ones share a fixture whose
 * clock is moved by hand, so a delay is tested just before and exactly at its limit without
 * waiting. Widgets made with new are handed to a parent on the stack or in the fixture, which
 * deletes them when the test ends.
 */
#include "widgets/app_images.h"
#include "widgets/custom_tooltip.h"
#include "widgets/gradient_circular_progress.h"
#include "widgets/loading_widget.h"
#include "widgets/rounded_container_button.h"
#include "widgets/underlined_text.h"
#include "widgets/wrap_layout.h"

#include "common/test_clock.h"
#include "styles/app_colors.h"
#include "styles/app_text_styles.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The icon reports no ready sizes, so a picture has to be made when one is requested. Comparing
// the centre pixel with a picture drawn directly at that side shows that the icon gives the same
// drawing and not a scaled copy of another size.
TEST(AppIcon, NoSizeIsDrawnBeforeItIsAskedForAndEachAskedSizeIsDrawnSharp) {
    const QIcon icon = AppImages::icon(QStringLiteral("app_icon"));
    EXPECT_TRUE(icon.availableSizes().isEmpty());
    for (const int side : {16, 20, 256}) {
        const QPixmap picture = icon.pixmap(QSize(side, side));
        // A null pixmap ends the test here, since the pixel reads below need a real image.
        ASSERT_FALSE(picture.isNull()) << side;
        EXPECT_EQ(picture.size(), QSize(side, side)) << side;
        const QImage drawn = AppImages::pixmap(QStringLiteral("app_icon"), side).toImage();
        EXPECT_EQ(picture.toImage().pixel(side / 2, side / 2), drawn.pixel(side / 2, side / 2))
            << side;
    }
}

// "ic_task_zss_on" is 120 by 100: each way of sizing it keeps that aspect.
TEST(AppImages, APictureIsSizedByItsWidthItsHeightOrABoxWithItsAspectKept) {
    const QString name = QStringLiteral("ic_task_zss_on");
    // A zero in the asked size leaves that side free, to follow from the other one.
    struct Row {
        QSize asked;
        QSize drawn;
    };
    // With one side given, the other follows from 120:100, so a height of 28 gives 33.6, rounded
    // to 34. With both given, the smaller scale wins: 240 by 50 allows 2.0 across but 0.5 down,
    // hence 60 by 50. Two zeros give an empty picture.
    const Row rows[] = {
        {{60, 0}, {60, 50}},   {{0, 100}, {120, 100}}, {{0, 28}, {34, 28}},
        {{60, 100}, {60, 50}}, {{240, 50}, {60, 50}},  {{0, 0}, {0, 0}},
    };
    for (const Row& row : rows) {
        const QPixmap picture = AppImages::pixmap(name, row.asked);
        EXPECT_EQ(picture.size(), row.drawn) << row.asked.width() << "x" << row.asked.height();
    }
    EXPECT_EQ(AppImages::pixmap(name, 60).size(), QSize(60, 50));
    // The asked size is in logical pixels. At a ratio of 2.0 a height of 50 becomes 100 device
    // pixels, and size() reports those, while deviceIndependentSize() divides them by the ratio
    // again and gives 60 by 50.
    EXPECT_EQ(AppImages::pixmap(name, QSize(0, 50), 2.0).size(), QSize(120, 100));
    EXPECT_EQ(AppImages::pixmap(name, QSize(0, 50), 2.0).deviceIndependentSize(), QSizeF(60, 50));
}

// The tag is drawn in two shades of the accent with empty space around its two bars.
TEST(AppImages, ATintRecoloursEveryDrawnPixelAndLeavesTheEmptyOnesEmpty) {
    const QColor green(0x00, 0x84, 0x4F);
    const QImage plain = AppImages::pixmap(QStringLiteral("ic_tag"), 28).toImage();
    // The same picture at the same size as the plain one, so the two images can be compared pixel
    // for pixel. The 1.0 keeps one device pixel for each logical one.
    const QImage tinted = AppImages::pixmap(QStringLiteral("ic_tag"), 28, 1.0, green).toImage();
    ASSERT_EQ(tinted.size(), plain.size());
    int drawn = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor before = plain.pixelColor(x, y);
            const QColor after = tinted.pixelColor(x, y);
            // Alpha must match everywhere, edges included: a tint may change the colour but not
            // the shape or its smoothing.
            EXPECT_EQ(after.alpha(), before.alpha()) << x << "," << y;
            // The exact colour is compared on opaque pixels alone, because premultiplied storage
            // can round the channels of a partly transparent pixel by a step or so.
            if (before.alpha() < 255) continue;
            ++drawn;
            EXPECT_EQ(after.rgb(), green.rgb()) << x << "," << y;
        }
    }
    // Guards the loop above: a blank picture would pass its comparisons without one colour being
    // checked. Over 100 of the 784 pixels have to be opaque.
    EXPECT_GT(drawn, 100);
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);
    // The untinted picture keeps its own colours: the cache tells the two apart.
    EXPECT_NE(AppImages::pixmap(QStringLiteral("ic_tag"), 28).toImage().pixelColor(6, 14).rgb(),
              green.rgb());
}

TEST(AppImages, EveryTextInThePicturesNamesOneFamilyTheClientHas) {
    // The SVG renderer takes the attribute as one family name: a list of fallbacks
    // matches nothing and the text falls back to whatever the system's default is.
    const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
    // Counts the attributes found, so that a wrong folder or pattern cannot let the test pass with
    // nothing examined.
    int texts = 0;
    // Without a subdirectory flag the iterator stays in this one resource folder.
    QDirIterator it(QStringLiteral(":/assets/images"), {QStringLiteral("*.svg")});
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        for (auto match = family.globalMatch(svg); match.hasNext();) {
            ++texts;
            // The whole text between the quotes is looked up as a single name, so a value such as
            // "A, B" fails even if both families are installed.
            EXPECT_TRUE(QFontDatabase::hasFamily(match.next().captured(1)))
                << file.fileName().toStdString();
        }
    }
    EXPECT_GT(texts, 0);
}

TEST(GradientRing, ARingOfRadiusTwentyFiveFillsItsFiftyPixelSquareEdgeToEdge) {
    // The format needs an alpha channel for the checks on empty pixels, and a new QImage holds
    // undefined data until it is filled.
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        paintGradientRing(painter, 25, {Qt::white, AppColors::accent}, 5);
    }
    // The stroke touches each side in its middle and leaves the corners and centre empty.
    for (const QPoint edge : {QPoint(0, 25), QPoint(49, 25), QPoint(25, 0), QPoint(25, 49)}) {
        // The limit is 100 of 255 and not full opacity, which leaves room for smoothing at the
        // outer edge.
        EXPECT_GT(qAlpha(image.pixel(edge)), 100) << edge.x() << "," << edge.y();
    }
    EXPECT_EQ(qAlpha(image.pixel(25, 25)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The stroke is 5 wide and starts at the top edge, so at the middle column it covers rows 0 to
    // 4, and row 6 already lies in the hole.
    EXPECT_EQ(qAlpha(image.pixel(25, 6)), 0);

    // The widget takes its size from the radius: twice 25 is 50 on each side.
    GradientCircularProgressIndicator view(25, {Qt::white, AppColors::accent}, 5);
    EXPECT_EQ(view.size(), QSize(50, 50));
}

// The spinner is created before its host is shown and never shown by itself: Qt shows and hides a
// child along with its parent. The state is read right after each call, so it has to change during
// the show or hide and not at a later event.
TEST(LoadingWidget, SpinsOnlyWhileOnScreen) {
    QWidget host;
    auto* spinner = new LoadingWidget(25, 5, &host);
    EXPECT_EQ(spinner->size(), QSize(50, 50));
    EXPECT_FALSE(spinner->isSpinning());
    host.show();
    EXPECT_TRUE(spinner->isSpinning());
    host.hide();
    EXPECT_FALSE(spinner->isSpinning());
}

// A missing style selects the defaults, whereas a given one is taken over with its own size.
TEST(UnderlinedText, WithoutAStyleItIsTenPixelsInTheAccentColour) {
    UnderlinedText plain(QStringLiteral("Terms"), std::nullopt, Qt::white);
    EXPECT_EQ(plain.style().size, 10);
    EXPECT_EQ(plain.style().color, AppColors::accent);
    UnderlinedText styled(QStringLiteral("Terms"), AppTextStyles::textStyle12white, Qt::white);
    EXPECT_EQ(styled.style().size, 12);
}

// Pins values that the names do not tell: the two styles with 10 in their name are 11 pixels high.
// The alpha 0x66 is 102 of 255, which is 40 percent white. Correcting a size to match its name
// would change the text on screen.
TEST(TextStyles, TheTenStylesThatAreElevenAndTheBoldOne) {
    EXPECT_EQ(AppTextStyles::textStyle10.size, 11);
    EXPECT_EQ(AppTextStyles::textStyle10black.size, 11);
    EXPECT_EQ(AppTextStyles::textStyle10.color, AppTextStyles::textStyle11.color);
    EXPECT_EQ(AppTextStyles::textStyle10.color, QColor(255, 255, 255, 0x66));
    EXPECT_EQ(AppTextStyles::textStyle26.weight, 700);
    // pixelSize() returns -1 for a font set in points, so this also shows that the size is given
    // in pixels.
    EXPECT_EQ(AppTextStyles::textStyle26.font().pixelSize(), 26);
    EXPECT_TRUE(AppTextStyles::textUnderline.font().underline());
}

TEST(RoundedContainerButton, ATapRunsTheActionAndWithoutOneNothingHappens) {
    int taps = 0;
    RoundedContainerButton withAction(
        new QLabel(QStringLiteral("Next")), [&] { ++taps; }, 306, 45, 73);
    withAction.show();
    QTest::mouseClick(&withAction, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(withAction.size(), QSize(306, 45));

    // Empty braces stand for no action. The click must pass without calling anything, so the
    // counter from the first button stays at 1.
    RoundedContainerButton without(new QLabel(QStringLiteral("Next")), {}, 102, 41, 22);
    without.show();
    QTest::mouseClick(&without, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

// Gives the tooltip tests a visible window and a clock they move by hand. The clock is declared
// before the window, so it is destroyed after it and still exists while the window deletes its
// tooltips.
class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(600, 400);
        window.show();
    }
    // Places the tooltip at x 250 to 329 and y 200 to 229; the tests use 200 and 230 to tell
    // whether a bubble lies above or below it. The explicit show() is needed because Qt does not
    // show a child that is added to an already visible window.
    CustomTooltip* make(CustomTooltip::Options options) {
        auto* label = new QLabel(QStringLiteral("PCDN"));
        auto* tooltip = new CustomTooltip(label, std::move(options), &window);
        tooltip->setGeometry(250, 200, 80, 30);
        tooltip->show();
        return tooltip;
    }
    TestClock clock;
    QWidget window;
};

TEST_F(TooltipTest, AutoShowOpensThreeSecondsAfterEachBuild) {
    // The two flags after the direction switch on auto show and the close cross, in that order.
    // The empty braces at the end pass no close action.
    CustomTooltip* tooltip = make({QStringLiteral("Start the PCDN side"),
                                   12,
                                   Qt::black,
                                   Qt::white,
                                   CustomTooltip::Direction::down,
                                   true,
                                   true,
                                   {}});
    // One millisecond short of the three seconds, then exactly on them, so a delay that is off in
    // either direction fails.
    clock.advance(2999ms);
    EXPECT_FALSE(tooltip->isBubbleOpen());
    clock.advance(1ms);
    EXPECT_TRUE(tooltip->isBubbleOpen());
    // With the cross it stays open until the cross closes it.
    clock.advance(1min);
    EXPECT_TRUE(tooltip->isBubbleOpen());
}

TEST_F(TooltipTest, RemovingTheViewWithinThreeSecondsOpensNothing) {
    CustomTooltip* tooltip = make({QStringLiteral("hint"),
                                   12,
                                   Qt::black,
                                   Qt::white,
                                   CustomTooltip::Direction::down,
                                   true,
                                   true,
                                   {}});
    clock.advance(1s);
    tooltip->hide();
    // Goes to six seconds in total, well past the moment at which the bubble would have opened.
    clock.advance(5s);
    EXPECT_FALSE(tooltip->isBubbleOpen());
    // Either no bubble was ever made or the one that exists is hidden. The empty check comes first
    // because front() is not allowed on an empty list.
    EXPECT_TRUE(window.findChildren<TooltipBubble*>().isEmpty() ||
                !window.findChildren<TooltipBubble*>().front()->isVisible());
}

TEST_F(TooltipTest, ARebuildWithoutAutoShowClosesAnOpenBubble) {
    CustomTooltip::Options options{
        QStringLiteral("123.456789"), 12,    Qt::white, QColor(0x2F, 0x2F, 0x2F),
        CustomTooltip::Direction::up, false, false,     {}};
    // The options are copied into make(), so the same values can be used again for the rebuild.
    CustomTooltip* tooltip = make(options);
    tooltip->openBubble();
    EXPECT_TRUE(tooltip->isBubbleOpen());
    // Nothing in the options differs, so it is the rebuild itself that closes the bubble, not a
    // changed value.
    tooltip->setOptions(options);
    EXPECT_FALSE(tooltip->isBubbleOpen());
}

TEST_F(TooltipTest, ATapOpensTheBubbleWhichClosesAfterOneAndAHalfSeconds) {
    CustomTooltip* tooltip = make({QStringLiteral("123.456789"),
                                   12,
                                   Qt::white,
                                   QColor(0x2F, 0x2F, 0x2F),
                                   CustomTooltip::Direction::up,
                                   false,
                                   false,
                                   {}});
    // The label given to the constructor has become a child of the tooltip, and a click on it has
    // to reach the tooltip's own handling.
    QTest::mouseClick(tooltip->findChild<QLabel*>(), Qt::LeftButton);
    EXPECT_TRUE(tooltip->isBubbleOpen());
    EXPECT_LT(tooltip->bubble()->geometry().center().y(), 200);  // above the child
    clock.advance(1499ms);
    EXPECT_TRUE(tooltip->isBubbleOpen());
    clock.advance(1ms);
    EXPECT_FALSE(tooltip->isBubbleOpen());
}

TEST_F(TooltipTest, TheCloseCrossRunsTheActionAndCloses) {
    int closed = 0;
    CustomTooltip* tooltip = make({QStringLiteral("hint"), 12, Qt::black, Qt::white,
                                   CustomTooltip::Direction::down, false, true, [&] { ++closed; }});
    tooltip->openBubble();
    TooltipBubble* bubble = tooltip->bubble();
    EXPECT_GT(bubble->geometry().center().y(), 230);  // below the child
    // The cross is given in the bubble's own coordinates, which is what mouseClick expects for its
    // position.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->closeCrossRect().center());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(tooltip->isBubbleOpen());
}

TEST_F(TooltipTest, ThePointerOpensItAndLeavingClosesItAHundredMillisecondsLater) {
    CustomTooltip* tooltip = make({QStringLiteral("123.456789"),
                                   12,
                                   Qt::white,
                                   QColor(0x2F, 0x2F, 0x2F),
                                   CustomTooltip::Direction::up,
                                   false,
                                   false,
                                   {}});
    QWidget* child = tooltip->findChild<QLabel*>();
    QEvent enter(QEvent::Enter);
    // The event is sent to the label to stand in for a real pointer. sendEvent() delivers at once
    // and does not take ownership, so an event on the stack is fine and the bubble can be checked
    // on the next line.
    QCoreApplication::sendEvent(child, &enter);
    EXPECT_TRUE(tooltip->isBubbleOpen());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(child, &leave);
    clock.advance(99ms);
    EXPECT_TRUE(tooltip->isBubbleOpen());
    clock.advance(1ms);
    EXPECT_FALSE(tooltip->isBubbleOpen());
}

TEST(WrapLayoutTest, PiecesWrapLikeWordsWithEveryLineAtTheRightEnd) {
    struct Row {
        int width;
        QList<QRect> placed;
    };
    // Three pieces of 100, 120 and 60 by 20 (the last one 30 high).
    const Row rows[] = {
        // All on one line, at the right end.
        {400, {QRect(120, 10, 100, 20), QRect(220, 10, 120, 20), QRect(340, 0, 60, 30)}},
        // The third piece no longer fits: a second line 4 pixels lower.
        {250, {QRect(30, 0, 100, 20), QRect(130, 0, 120, 20), QRect(190, 24, 60, 30)}},
        // Narrower than the widest piece: one line each, that piece from the left end.
        {110, {QRect(10, 0, 100, 20), QRect(0, 24, 120, 20), QRect(50, 48, 60, 30)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        QWidget host;
        // Constructed with the host, the layout is installed on it, so addWidget() makes the
        // pieces children of the host, which deletes them at the end of the round.
        auto* layout = new WrapLayout(&host, 4);
        QList<QWidget*> pieces;
        for (const QSize size : {QSize(100, 20), QSize(120, 20), QSize(60, 30)}) {
            auto* piece = new QWidget;
            piece->setFixedSize(size);
            layout->addWidget(piece);
            pieces << piece;
        }
        const int height = layout->heightForWidth(row.width);
        // Called directly, so the pieces are placed at once without the host being shown or any
        // event being handled.
        layout->setGeometry(QRect(0, 0, row.width, height));
        QList<QRect> placed;
        for (QWidget* piece : pieces) placed << piece->geometry();
        EXPECT_EQ(placed, row.placed);
        // QRect::bottom() is the last row inside the rectangle, hence the plus one. At width 110
        // the last piece starts at 48 and is 30 high: bottom 77, height 78.
        EXPECT_EQ(height, row.placed.last().bottom() + 1);
    }
}

}  // namespace
