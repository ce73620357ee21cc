// The confirmation dialog inside the window it asks over: no window of its own, a layer
// over the whole window that keeps every click from the page below, the card in the
// middle, Tab kept among the card's controls and Escape closing it without an answer;
// the before-quit, delete and unmount questions are all this dialog.

#include "controls/confirmation_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestrovan::test {
namespace {

class AConfirmation : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 600);
        below = new QPushButton(QStringLiteral("Below"), &window);
        below->setGeometry(10, 10, 120, 30);
        QObject::connect(below, &QPushButton::clicked, [this] { ++belowPressed; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        below->setFocus();
        // Asked from a widget deep in the window, as the pages do.
        dialog = new ConfirmationDialog(
            {QStringLiteral("Delete mount"), QStringLiteral("Delete"), QStringLiteral("Cancel")},
            new QLabel(QStringLiteral("Delete it?")), [this] { ++answers; }, [this] { ++answers; },
            below);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
    void TearDown() override { delete dialog.data(); }

    QWidget window;
    QPushButton* below = nullptr;
    QPointer<ConfirmationDialog> dialog;
    int belowPressed = 0;
    int answers = 0;
};

TEST_F(AConfirmation, IsDrawnInsideTheWindowOverAllOfIt) {
    EXPECT_FALSE(dialog->isWindow()) << "a window of its own gets the desktop's caption";
    EXPECT_EQ(dialog->window(), &window);
    EXPECT_EQ(dialog->geometry(), window.rect());
    window.resize(1100, 700);
    EXPECT_EQ(dialog->geometry(), window.rect());
    const QRect card = dialog->card()->geometry();
    EXPECT_NEAR(card.center().x(), window.rect().center().x(), 1);
    EXPECT_NEAR(card.center().y(), window.rect().center().y(), 1);
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixelColor(card.center().x(), card.top() + 2), QColor(Qt::white));
    EXPECT_LT(shown.pixelColor(window.width() - 5, window.height() - 5).lightness(), 130)
        << "the page is dimmed";
}

TEST_F(AConfirmation, KeepsClicksAndKeysFromThePageBelow) {
    // Through the window, as a pointer does: the layer lies on the page's button.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, below->geometry().center());
    EXPECT_EQ(belowPressed, 0);
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(answers, 0) << "Enter presses nothing before a button is picked";
    QList<QWidget*> reached;
    for (int step = 0; step < 8; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
        EXPECT_TRUE(dialog->isAncestorOf(reached.last())) << "step " << step;
    }
    EXPECT_TRUE(reached.contains(dialog->actionButton()));
    EXPECT_TRUE(reached.contains(dialog->inactionButton()));
    EXPECT_FALSE(reached.contains(below));
}

TEST_F(AConfirmation, EscapeClosesWithoutAnAnswer) {
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_EQ(answers, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    QTest::mouseClick(below, Qt::LeftButton);
    EXPECT_EQ(belowPressed, 1) << "the page is usable again";
}

}  // namespace
}  // namespace kestrovan::test
