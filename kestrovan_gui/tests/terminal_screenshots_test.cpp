// Pictures of the terminal for review, at the size it has on an instance page in the
// window at its default size: a coloured listing, a 256-colour strip and a true-colour
// ramp, text attributes, CJK text and emoji, a selection and the cursor; once in the
// window, once alone at 200 %.

#include "instance_screens_support.h"
#include "shell/app_window.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_palette.h"
#include "terminal/terminal_view.h"
#include "vm_details/vm_details_screen.h"

#include <QDir>
#include <QPainter>

namespace kestrovan::test {
namespace {

// Room for the page's tab strip and the margin around the terminal. The test draws the terminal
// into the page's picture itself, so these must match the page's layout; nothing here measures
// them.
constexpr int kTabStripHeight = 35;
constexpr int kInset = 4;

// Lines end in "\r\n" because a bare line feed would keep the column. The last line has no break,
// which leaves the cursor on it for the test to find.
QByteArray sampleOutput() {
    QByteArray out;
    const QByteArray prompt = "\x1b[1;32mubuntu@alpha\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
    out += prompt + "ls --color -l\r\n";
    out += "total 36\r\n";
    const char* const entries[][2] = {
        {"01;34", "bin"},
        {"01;34", "projects"},
        {"01;32", "build.sh"},
        {"01;31", "backup.tar.gz"},
        {"01;35", "photo.png"},
        {"0", "notes.txt"},
        {"01;36", "latest -> projects/kestrovan"},
    };
    int size = 4096;
    for (const auto& entry : entries) {
        out += "drwxr-xr-x 2 ubuntu ubuntu " + QByteArray::number(size).rightJustified(6, ' ') +
               " Dec 16 08:15 \x1b[" + entry[0] + "m" + entry[1] + "\x1b[0m\r\n";
        size += 1234;
    }
    out += prompt + "colours\r\n";
    // One blank cell per colour, 128 to a row: colours 0 to 127, then 128 to 255.
    for (int row = 0; row < 2; ++row) {
        for (int colour = row * 128; colour < (row + 1) * 128; ++colour)
            out += "\x1b[48;5;" + QByteArray::number(colour) + "m ";
        out += "\x1b[0m\r\n";
    }
    // Red climbs from 0 to 254 in steps of 2 while blue falls from 255 to 1 and green stays at 80.
    for (int step = 0; step < 128; ++step) {
        out += "\x1b[48;2;" + QByteArray::number(step * 2) + ";" + QByteArray::number(80) + ";" +
               QByteArray::number(255 - step * 2) + "m ";
    }
    out += "\x1b[0m\r\n";
    for (int colour = 30; colour <= 37; ++colour)
        out += "\x1b[" + QByteArray::number(colour) + "mcolour " + QByteArray::number(colour) + " ";
    out += "\x1b[0m\r\n";
    for (int colour = 90; colour <= 97; ++colour)
        out += "\x1b[" + QByteArray::number(colour) + "mbright " + QByteArray::number(colour) + " ";
    out += "\x1b[0m\r\n";
    out +=
        "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderline\x1b[0m \x1b[7mreverse\x1b[0m "
        "\x1b[9mstrike\x1b[0m \x1b[1;3;33mbold italic yellow\x1b[0m\r\n";
    out += prompt + "cat hello.txt\r\n";
    out +=
        "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c\xef\xbc\x81 "  // 你好，世界！
        "\xe7\xbb\x88\xe7\xab\xaf\xe6\x94\xaf\xe6\x8c\x81\xe4\xb8\xad\xe6\x96\x87 "  // 终端支持中文
        "\xf0\x9f\x98\x80 \xf0\x9f\x9a\x80 \xe2\x9c\x85 done\r\n";  // 😀 🚀 ✅
    // The bars make a wrong width visible: each wide character has to fill exactly two columns
    // between them.
    out += "wide|\xe4\xb8\xad|\xf0\x9f\x98\x80|narrow\r\n";
    out += prompt + "echo selected text here";
    return out;
}

class TerminalScreenshots : public InstanceScreensTest {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)); }
    void TearDown() override {
        // The widgets go before the base class tears down the providers they were built with. The
        // view also points at `model`, which outlives it as a member declared earlier.
        view.reset();
        window.reset();
        InstanceScreensTest::TearDown();
    }
    void save(const QImage& image, const char* name) {
        const QString path =
            QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        // A failed assertion here leaves just this helper; the calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                          Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }

    std::unique_ptr<AppWindow> window;
    TerminalModel model;
    std::unique_ptr<TerminalView> view;
};

TEST_F(TerminalScreenshots, ColouredOutputCjkEmojiAndASelection) {
    // The function builds the page for a sidebar key: the details screen for an instance and an
    // empty widget for other keys.
    window =
        std::make_unique<AppWindow>(providers, sidebar, [this](const QString& key) -> QWidget* {
            if (const auto name = sidebarVmName(key)) return new VmDetailsScreen(providers, *name);
            return new QWidget;
        });
    window->resize(1400, 822);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseMove(window.get(), QPoint(900, 400));
    sidebar.setExpanded(false);
    sidebar.setKey(instanceKey("alpha"));
    vmScreenLocationProvider(providers, "alpha")->set(VmDetailsLocation::Shells);
    auto* page = qobject_cast<VmDetailsScreen*>(window->page(instanceKey("alpha")));
    ASSERT_NE(page, nullptr);
    QTest::qWait(700);  // the sidebar's width runs on Qt's timer
    const QRect shells(page->shells()->mapTo(window.get(), QPoint(0, 0)), page->shells()->size());
    // The terminal's place in window coordinates: 4 pixels in from the left, right and bottom, and
    // 35 + 4 = 39 down from the top.
    const QRect area = shells.adjusted(kInset, kTabStripHeight + kInset, -kInset, -kInset);

    view = std::make_unique<TerminalView>(&model);
    // The view is a window of its own with the size of that place. It is sized before the output
    // is fed, so that lines wrap at the width seen in the picture.
    view->resize(area.size());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->activateWindow();
    view->setFocus();
    model.feed(sampleOutput());
    TestClock::settle();
    // The line above passes the model's change on to the view; moving the test clock then ends the
    // view's frame.
    clock.advance(20ms);
    // Select "selected text" on the last line by dragging over it.
    const QSize cell = view->cellSize();
    const int row = model.cursor().y();
    // An index into the row's text equals a column here because the last line has no wide
    // characters.
    const int start = model.rowText(row).indexOf(QStringLiteral("selected"));
    mouse(QEvent::MouseButtonPress, QPoint(start * cell.width() + 2, row * cell.height() + 4),
          Qt::LeftButton);
    // "selected text" has 13 characters, so its last one is 12 columns after the first; the cell
    // under the pointer belongs to the selection.
    mouse(QEvent::MouseMove, QPoint((start + 12) * cell.width() + 2, row * cell.height() + 4),
          Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease,
          QPoint((start + 12) * cell.width() + 2, row * cell.height() + 4), Qt::NoButton);
    ASSERT_EQ(view->selectedText(), QStringLiteral("selected text"));
    TestClock::settle();

    QImage image = window->grab().toImage();
    QPainter painter(&image);
    // Covers the page below its tab strip with the terminal's background, so the margin has the
    // same colour as the terminal drawn next.
    painter.fillRect(shells.adjusted(0, kTabStripHeight, 0, 0),
                     QColor::fromRgba(terminal_palette::kBackground));
    painter.drawPixmap(area.topLeft(), view->grab());
    // Ends painting before the image is saved.
    painter.end();
    save(image, "kestrovan_terminal.png");

    QPixmap doubled(view->size() * 2);
    // Twice the pixels at a ratio of 2 keep the logical size, so the view is drawn afresh in finer
    // detail instead of being enlarged.
    doubled.setDevicePixelRatio(2);
    view->render(&doubled);
    save(doubled.toImage(), "kestrovan_terminal_200_percent.png");
}

}  // namespace
}  // namespace kestrovan::test
