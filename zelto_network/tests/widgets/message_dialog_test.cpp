/*
 * Checks the modal message dialog: one open at a time, each waiting caller released with a choice,
 * and the card's layout and entrance. The fixture gives a shown window and a test clock. A test
 * starts MessageDialog::show() inside a Waiter, usually advances past the entrance, then clicks a
 * button or dismisses, and reads the choice once the waiter is done. The open dialog is state
 * reached through MessageDialog's static functions, so one left open would make the next request
 * be dropped; teardown therefore dismisses it.
 */
#include "widgets/message_dialog.h"

#include "common/test_clock.h"
#include "support/dialog_answers.h"
#include "widgets/console_capture.h"
#include "widgets/loading_indicator.h"
#include "widgets/message_dialog_view.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A caller that waits for its dialog, watched from the test.
struct Waiter {
    // Empty while the caller still waits. It is shared with the coroutine, which may finish after
    // the Waiter itself has gone, as when teardown dismisses a dialog whose test has already
    // returned.
    std::shared_ptr<std::optional<DialogChoice>> result =
        std::make_shared<std::optional<DialogChoice>>();

    // The task and the result are passed as parameters, not captured: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the end of this
    // statement.
    explicit Waiter(QCoro::Task<DialogChoice> task) {
        [](QCoro::Task<DialogChoice> t,
           std::shared_ptr<std::optional<DialogChoice>> out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        }(std::move(task), result);
    }
    bool done() const { return result->has_value(); }
    // Call it only once done() is true; before that the optional is empty and reading it is
    // undefined.
    DialogChoice choice() const { return **result; }
};

// Without a cancel text the dialog gets no cancel button. Width, radius and the close cross keep
// their defaults unless the test sets them.
MessageDialogConfig config(QString title, std::optional<QString> cancel = std::nullopt) {
    MessageDialogConfig c;
    c.title = std::move(title);
    c.message = QStringLiteral("The storage node could not be started.");
    c.buttonText = QStringLiteral("OK");
    c.iconType = DialogIconType::warning;
    c.cancelButtonText = std::move(cancel);
    return c;
}

class MessageDialogTest : public ::testing::Test {
protected:
    // The window has to be shown because a child counts as visible only when its ancestors are,
    // and openViews() and the card checks read that visibility.
    void SetUp() override {
        window.resize(1400, 788);
        window.show();
    }
    // Runs after the test's locals are gone but before the fixture's members are, so the dialog
    // closes while its window and the clock still exist.
    void TearDown() override {
        MessageDialog::dismiss();
        TestClock::settle();
    }
    // The entrance ends; the card's buttons take clicks.
    void entered() { clock.advance(300ms); }
    // Settles after the click so that a test can read its waiter on the next line. A null button
    // fails the test but returns from this helper only; the caller carries on.
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        TestClock::settle();
    }
    // Counts visible views only, so one that is closed but still a child of the host is not taken
    // for an open dialog.
    static int openViews(QWidget& host) {
        int n = 0;
        for (auto* view : host.findChildren<MessageDialogView*>()) n += view->isVisible() ? 1 : 0;
        return n;
    }

    // Declared before the window and so destroyed after it: the widgets go while the clock is
    // still there.
    TestClock clock;
    QWidget window;
};

TEST_F(MessageDialogTest, ASecondRequestIsDroppedAndItsCallerDoesNotWait) {
    // The dialog's console lines go to standard output, as every other console line does.
    ConsoleCapture qtMessages;
    ::testing::internal::CaptureStdout();
    // Nothing settles between these requests and the checks, so the second caller has to be
    // released by show() itself, without help from the event loop.
    Waiter first(MessageDialog::show(config(QStringLiteral("First")), &window));
    Waiter second(MessageDialog::show(config(QStringLiteral("Second")), &window));
    const QStringList console =
        QString::fromStdString(::testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'));
    EXPECT_FALSE(first.done());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(second.choice(), DialogChoice::noChoice);
    EXPECT_EQ(openViews(window), 1);
    EXPECT_EQ(MessageDialog::openView()->titleLabel()->text(), QStringLiteral("First"));
    EXPECT_EQ(console.count(QStringLiteral("[MessageDialog] Showing: First")), 1);
    EXPECT_EQ(
        console.count(QStringLiteral("[MessageDialog] Dialog already shown, ignoring request")), 1);
    // The capture of Qt's messages must hold no line with the dialog's prefix; moving these lines
    // to Qt's logging would fail here.
    EXPECT_TRUE(ConsoleCapture::lines().filter(QStringLiteral("[MessageDialog]")).isEmpty());
}

TEST_F(MessageDialogTest, TheCallerResumesWithTheButtonThatClosedIt) {
    struct Row {
        const char* name;
        bool showClose;
        // A function rather than a pointer, because the view and its buttons do not exist until
        // the row's dialog is shown.
        std::function<QAbstractButton*(MessageDialogView*)> button;
        DialogChoice choice;
    };
    const std::vector<Row> rows = {
        {"confirm", false, [](MessageDialogView* v) { return v->confirmButton(); },
         DialogChoice::confirm},
        {"cancel", false, [](MessageDialogView* v) { return v->cancelButton(); },
         DialogChoice::cancel},
        {"close cross", true, [](MessageDialogView* v) { return v->closeButton(); },
         DialogChoice::close},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int confirmed = 0, cancelled = 0, closed = 0;
        // The cancel text is set in every row, so the confirm and close rows also show that the
        // other callbacks stay silent.
        MessageDialogConfig c = config(QStringLiteral("Question"), QStringLiteral("Cancel"));
        c.showClose = row.showClose;
        c.onConfirm = [&] { ++confirmed; };
        c.onCancel = [&] { ++cancelled; };
        c.onClose = [&] { ++closed; };
        Waiter waiter(MessageDialog::show(std::move(c), &window));
        entered();
        EXPECT_FALSE(waiter.done());
        click(row.button(MessageDialog::openView()));
        ASSERT_TRUE(waiter.done());
        EXPECT_EQ(waiter.choice(), row.choice);
        // A sum of 1 means that exactly one callback ran, and ran once; the choice above tells
        // which button closed the dialog.
        EXPECT_EQ(confirmed + cancelled + closed, 1);
        EXPECT_FALSE(MessageDialog::isOpen());
        EXPECT_EQ(openViews(window), 0);
    }
}

TEST_F(MessageDialogTest, ACancelActionMayOpenTheNextDialog) {
    // Optional because a Waiter cannot exist without a task, and declared out here so that it
    // outlives the callback that fills it.
    std::optional<Waiter> next;
    MessageDialogConfig c = config(QStringLiteral("First"), QStringLiteral("Cancel"));
    // When this callback runs, a new request is already accepted. The confirm callback differs, as
    // the next test shows.
    c.onCancel = [&] {
        next.emplace(MessageDialog::show(config(QStringLiteral("Next")), &window));
    };
    Waiter first(MessageDialog::show(std::move(c), &window));
    entered();
    click(MessageDialog::openView()->cancelButton());
    EXPECT_TRUE(first.done());
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(next->done());
    ASSERT_TRUE(MessageDialog::isOpen());
    EXPECT_EQ(MessageDialog::openView()->titleLabel()->text(), QStringLiteral("Next"));
    // The first dialog's end did not clear the newer one's marker.
    TestClock::settle();
    EXPECT_TRUE(MessageDialog::isOpen());
}

TEST_F(MessageDialogTest, AConfirmActionThatOpensADialogAtOnceIsDropped) {
    std::optional<Waiter> nested;
    MessageDialogConfig c = config(QStringLiteral("First"));
    // The confirm callback runs while the first dialog still counts as open, so the request made
    // here is dropped and its caller gets noChoice at once. After the click neither dialog is left
    // open.
    c.onConfirm = [&] {
        nested.emplace(MessageDialog::show(config(QStringLiteral("Nested")), &window));
    };
    Waiter first(MessageDialog::show(std::move(c), &window));
    entered();
    click(MessageDialog::openView()->confirmButton());
    ASSERT_TRUE(nested.has_value());
    EXPECT_TRUE(nested->done());
    EXPECT_EQ(nested->choice(), DialogChoice::noChoice);
    EXPECT_FALSE(MessageDialog::isOpen());
}

TEST_F(MessageDialogTest, WithoutCancelTextThereIsOnlyTheConfirmButton) {
    MessageDialogConfig c = config(QStringLiteral("Plain"));
    // A cancel callback alone does not bring up the button; the missing cancel text decides. The
    // cross is absent as well, since showClose is left at its default.
    c.onCancel = [] {};
    Waiter waiter(MessageDialog::show(std::move(c), &window));
    EXPECT_EQ(MessageDialog::openView()->cancelButton(), nullptr);
    EXPECT_NE(MessageDialog::openView()->confirmButton(), nullptr);
    EXPECT_EQ(MessageDialog::openView()->closeButton(), nullptr);
}

TEST_F(MessageDialogTest, EscapeAndClicksOnTheBarrierDoNotCloseIt) {
    Waiter waiter(MessageDialog::show(config(QStringLiteral("Stay")), &window));
    entered();
    MessageDialogView* view = MessageDialog::openView();
    QTest::keyClick(view, Qt::Key_Escape);
    // Aimed at the view's top left corner, away from the card, after the entrance has ended, so a
    // refusal here is not just the entrance ignoring clicks.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5));
    TestClock::settle();
    EXPECT_FALSE(waiter.done());
    EXPECT_TRUE(MessageDialog::isOpen());
}

TEST_F(MessageDialogTest, WidgetsBehindTheDialogTakeNoInput) {
    // A child of the same window as the dialog, placed before the dialog opens, so it has to be
    // blocked by the dialog and not by belonging to another window.
    auto* behind = new QPushButton(QStringLiteral("behind"), &window);
    behind->setGeometry(10, 10, 100, 30);
    behind->show();
    QSignalSpy clicks(behind, &QPushButton::clicked);
    Waiter waiter(MessageDialog::show(config(QStringLiteral("Modal")), &window));
    entered();
    QTest::mouseClick(behind, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(MessageDialogTest, DismissClosesTheOpenDialogAndOtherwiseDoesNothing) {
    // With no dialog open this must have no effect, and in particular must not spoil the request
    // that follows. The second dismissal comes with the clock not advanced, so it also covers
    // closing during the entrance.
    MessageDialog::dismiss();
    Waiter waiter(MessageDialog::show(config(QStringLiteral("Busy")), &window));
    MessageDialog::dismiss();
    TestClock::settle();
    ASSERT_TRUE(waiter.done());
    EXPECT_EQ(waiter.choice(), DialogChoice::noChoice);
    EXPECT_FALSE(MessageDialog::isOpen());
}

TEST_F(MessageDialogTest, DismissAlsoClosesADialogOverAHiddenWindow) {
    Waiter waiter(MessageDialog::show(config(QStringLiteral("Started")), &window));
    // Hiding the window hides the view inside it too, so dismissal must not depend on finding a
    // visible view.
    window.hide();
    MessageDialog::dismiss();
    TestClock::settle();
    EXPECT_TRUE(waiter.done());
    EXPECT_FALSE(MessageDialog::isOpen());
}

TEST_F(MessageDialogTest, ADialogWhoseWindowGoesAwayStillReleasesItsCaller) {
    // Held by pointer so that the test chooses when the window is destroyed. The view goes with it
    // without any button pressed, and the caller must still resume, with noChoice, instead of
    // waiting for good.
    auto other = std::make_unique<QWidget>();
    other->resize(600, 400);
    other->show();
    Waiter waiter(MessageDialog::show(config(QStringLiteral("Orphan")), other.get()));
    other.reset();
    TestClock::settle();
    ASSERT_TRUE(waiter.done());
    EXPECT_EQ(waiter.choice(), DialogChoice::noChoice);
    EXPECT_FALSE(MessageDialog::isOpen());
}

TEST_F(MessageDialogTest, TheEntranceShowsTheCardAfterThreeHundredMilliseconds) {
    Waiter waiter(MessageDialog::show(config(QStringLiteral("Hello")), &window));
    MessageDialogView* view = MessageDialog::openView();
    EXPECT_TRUE(view->isEntering());
    EXPECT_FALSE(view->card()->isVisible());
    // Stops one millisecond short of the end: 299 ms is still entering, and the further 1 ms makes
    // 300, where the card appears.
    clock.advance(299ms);
    EXPECT_TRUE(view->isEntering());
    clock.advance(1ms);
    EXPECT_FALSE(view->isEntering());
    EXPECT_TRUE(view->card()->isVisible());
}

TEST_F(MessageDialogTest, TheCardIsAtMostNinetyPercentOfTheWindowWide) {
    struct Row {
        int windowWidth;
        int wished;
        int width;
    };
    // The card takes the smaller of the wished width and 90% of the window. At 1400 the limit is
    // 1260, so 320 and 430 stand; at 400 it is 360, which cuts 430 down.
    for (const Row& row : {Row{1400, 320, 320}, Row{1400, 430, 430}, Row{400, 430, 360}}) {
        SCOPED_TRACE(row.windowWidth);
        window.resize(row.windowWidth, 600);
        MessageDialogConfig c = config(QStringLiteral("Wide"));
        c.width = row.wished;
        Waiter waiter(MessageDialog::show(std::move(c), &window));
        entered();
        EXPECT_EQ(MessageDialog::openView()->card()->width(), row.width);
        // Without this the next row's request would be dropped as a second dialog, and openView()
        // would still give this row's card.
        MessageDialog::dismiss();
    }
}

TEST_F(MessageDialogTest, TheCardIsRoundedAsItsConfigurationAsks) {
    // A point 5 pixels in from both edges of the corner lies inside a 16 corner and
    // outside a 24 one.
    for (const auto& [radius, cornerPainted] : {std::pair{16, true}, std::pair{24, false}}) {
        SCOPED_TRACE(radius);
        MessageDialogConfig c = config(QStringLiteral("Round"));
        c.radius = radius;
        Waiter waiter(MessageDialog::show(std::move(c), &window));
        entered();
        QWidget* shown = MessageDialog::openView()->card();
        QImage card(shown->size(), QImage::Format_ARGB32_Premultiplied);
        // Starts from alpha 0, so whatever the card leaves unpainted can be told from what it
        // paints.
        card.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background flag, which could otherwise fill the
        // corners that the rounding is meant to leave clear.
        shown->render(&card, QPoint(), QRegion(), QWidget::DrawChildren);
        // With radius 16 the corner's centre is (16, 16), and (5, 5) lies 11 × √2, about 15.6,
        // from it: inside. With radius 24 the distance is 19 × √2, about 26.9: outside. The
        // threshold of half opacity leaves room for smoothed edges.
        EXPECT_EQ(qAlpha(card.pixel(5, 5)) > 128, cornerPainted);
        // Well inside the card for both radii. It keeps the 24 case from passing merely because
        // nothing was painted.
        EXPECT_EQ(qAlpha(card.pixel(40, 40)), 255);
        MessageDialog::dismiss();
    }
    EXPECT_EQ(MessageDialogConfig{}.radius, 16);
}

TEST_F(MessageDialogTest, PresetsAndIconNames) {
    Waiter warning(MessageDialog::warning(&window, QStringLiteral("OK"), QStringLiteral("m"),
                                          QStringLiteral("W")));
    EXPECT_EQ(MessageDialog::openView()->config().iconType, DialogIconType::warning);
    EXPECT_EQ(MessageDialog::openView()->config().width, 320);
    // Each preset is read back through the open view's configuration, so the first has to be
    // closed before the second can be shown.
    MessageDialog::dismiss();
    Waiter success(MessageDialog::success(&window, QStringLiteral("OK"), QStringLiteral("m"),
                                          QStringLiteral("S")));
    EXPECT_EQ(MessageDialog::openView()->config().iconType, DialogIconType::success);
    EXPECT_FALSE(MessageDialog::openView()->config().cancelButtonText.has_value());
    MessageDialog::dismiss();

    EXPECT_EQ(dialogIconTypeText(DialogIconType::error), QStringLiteral("DialogIconType.error"));
    EXPECT_EQ(dialogIconTypeText(DialogIconType::image), QStringLiteral("DialogIconType.image"));
}

TEST_F(MessageDialogTest, TheImageKindExtraContentFooterAndButtonWidth) {
    MessageDialogConfig c = config(QStringLiteral("Proxy"), QStringLiteral("Later"));
    c.iconType = DialogIconType::image;
    c.width = 430;
    c.buttonWidth = 200;
    // The builders receive the parent for their widget, so the labels end up under the card, where
    // findChildren() below meets them.
    c.iconWidget = [](QWidget* parent) { return new QLabel(QStringLiteral("⚠"), parent); };
    c.extraContent = {[](QWidget* parent) { return new QLabel(QStringLiteral("extra"), parent); }};
    c.footer = [](QWidget* parent) { return new QLabel(QStringLiteral("footer"), parent); };
    Waiter waiter(MessageDialog::show(std::move(c), &window));
    entered();
    MessageDialogView* view = MessageDialog::openView();
    QStringList texts;
    // Filled in the order findChildren() returns, so an index in this list also finds the label in
    // the later calls, as no child is added or removed between them.
    for (QLabel* label : view->card()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("⚠")));
    EXPECT_TRUE(texts.contains(QStringLiteral("extra")));
    EXPECT_TRUE(texts.contains(QStringLiteral("footer")));
    // One configured width applies to both buttons.
    EXPECT_EQ(view->confirmButton()->width(), 200);
    EXPECT_EQ(view->cancelButton()->width(), 200);
    EXPECT_EQ(view->confirmButton()->height(), 45);
    // The extra content lies between the message and the buttons, the footer under them.
    const auto* extra =
        view->card()->findChildren<QLabel*>().at(texts.indexOf(QStringLiteral("extra")));
    const auto* footer =
        view->card()->findChildren<QLabel*>().at(texts.indexOf(QStringLiteral("footer")));
    // y() counts from the widget's own parent, so these comparisons hold only while the labels and
    // the buttons share one.
    EXPECT_GT(extra->y(), view->messageLabel()->y());
    EXPECT_LT(extra->y(), view->confirmButton()->y());
    EXPECT_GT(footer->y(), view->cancelButton()->y());
}

TEST_F(MessageDialogTest, TheTitleLiesAGapBelowThePictureOrThePaddingOfNone) {
    for (const DialogIconType kind : {DialogIconType::none, DialogIconType::warning}) {
        SCOPED_TRACE(dialogIconTypeText(kind).toStdString());
        MessageDialogConfig c = config(QStringLiteral("Gap"));
        c.iconType = kind;
        Waiter waiter(MessageDialog::show(std::move(c), &window));
        entered();
        MessageDialogView* view = MessageDialog::openView();
        const int title = view->titleLabel()->y();
        if (kind == DialogIconType::none) {
            EXPECT_EQ(title, 24 + 24);  // the padding, then the gap
        } else {
            // Becomes the lowest edge of the children that start above the title. Only direct
            // children are looked at, as their positions are in the same coordinates as the
            // title's.
            int pictureBottom = 0;
            for (QWidget* child :
                 view->card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                // QRect::bottom() is the last row inside the rectangle, hence the 1 added. A
                // picture at y 24 and 64 high, for example, has bottom() 87 and ends at 88, which
                // would put the title at 112.
                if (child != view->titleLabel() && child->y() < title)
                    pictureBottom = std::max(pictureBottom, child->geometry().bottom() + 1);
            }
            EXPECT_EQ(title - pictureBottom, 24);
        }
        MessageDialog::dismiss();
    }
}

TEST_F(MessageDialogTest, ADialogOverALoadingOverlayTakesTheClicks) {
    LoadingIndicator overlay;
    // Shown first and left up through the click, so the confirm choice proves that an overlay
    // already on the window does not keep the dialog from being answered.
    overlay.show(&window, QStringLiteral("exiting"));
    Waiter waiter(
        MessageDialog::show(config(QStringLiteral("Restart?"), QStringLiteral("No")), &window));
    entered();
    click(MessageDialog::openView()->confirmButton());
    ASSERT_TRUE(waiter.done());
    EXPECT_EQ(waiter.choice(), DialogChoice::confirm);
}

}  // namespace

// The tests' answers press the dialog's own buttons, once each.
TEST_F(MessageDialogTest, TheTestsAnswerPressesTheButtonOfTheChoiceOnce) {
    struct Row {
        DialogChoice answer;
        const char* callbackRun;
    };
    testing_support::DialogAnswers dialogAnswers;
    for (const Row& row :
         {Row{DialogChoice::confirm, "confirm"}, Row{DialogChoice::cancel, "cancel"},
          Row{DialogChoice::close, "close"}}) {
        SCOPED_TRACE(row.callbackRun);
        QStringList run;
        MessageDialogConfig asked = config(QStringLiteral("Answered"), QStringLiteral("Cancel"));
        // With the cross and the cancel text both set, all three buttons exist in every row, so
        // pressing a wrong one would show in the choice and in the callback list.
        asked.showClose = true;
        asked.onConfirm = [&] { run << QStringLiteral("confirm"); };
        asked.onCancel = [&] { run << QStringLiteral("cancel"); };
        asked.onClose = [&] { run << QStringLiteral("close"); };
        // Has to come before show(), because the answer is pressed while the dialog opens; set
        // afterwards, it would miss this dialog.
        dialogAnswers.answerNext(row.answer);
        Waiter waiter(MessageDialog::show(asked, &window));
        ASSERT_TRUE(waiter.done());  // pressed as it opened
        EXPECT_EQ(waiter.choice(), row.answer);
        EXPECT_FALSE(MessageDialog::isOpen());
        // Compares the whole list, so a second run of the callback fails as surely as a wrong one.
        EXPECT_EQ(run, QStringList{QString::fromLatin1(row.callbackRun)});
        EXPECT_EQ(dialogAnswers.lastAnswered().title, QStringLiteral("Answered"));
    }
    // The answer is used once: the next dialog stays open.
    Waiter unanswered(MessageDialog::show(config(QStringLiteral("Unanswered")), &window));
    // Gives a leftover answer the chance to be pressed before the dialog is found still open.
    TestClock::settle();
    EXPECT_FALSE(unanswered.done());
    EXPECT_TRUE(MessageDialog::isOpen());
}
