// A picture of an instance page's shells view for review: two shell tabs, the second one
// selected with a live session into a real sshd on loopback showing coloured output and
// CJK text.

#include "instance_screens_support.h"
#include "shell/app_window.h"
#include "shells/host_key_pins.h"
#include "shells/terminal_notifier.h"
#include "shells/terminal_tabs.h"
#include "shells/vm_terminal.h"
#include "sshd_fixture.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_view.h"
#include "vm_details/vm_details_screen.h"

#include <QDir>

namespace kestrovan::test {
namespace {

// Text as printf's octal escapes of its UTF-8, since test key clicks carry ASCII only.
QString printfEscapes(const QString& text) {
    QString escaped;
    for (const char byte : text.toUtf8())
        escaped += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QChar(u'0'));
    return escaped;
}

class ShellsScreenshots : public InstanceScreensTest {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)); }
    void SetUp() override {
        if (!SshdFixture::available())
            GTEST_SKIP() << kSshdProgram << " is not installed (package openssh-server)";
        InstanceScreensTest::SetUp();
        const auto started = sshd.start(QByteArray::fromStdString(sshKey()));
        ASSERT_TRUE(started) << started.error().message.toStdString();
        nlohmann::json state = daemon->state();
        state["instances"][0]["ssh"] = sshd.sshEntry(QByteArray::fromStdString(sshKey()));
        daemon->setState(state);
        hostKeyPinsProvider(providers)->forget(QStringLiteral("alpha"));
        poll();
        window =
            std::make_unique<AppWindow>(providers, sidebar, [this](const QString& key) -> QWidget* {
                if (const auto name = sidebarVmName(key))
                    return new VmDetailsScreen(providers, *name);
                return new QWidget;
            });
        window->resize(1400, 822);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::mouseMove(window.get(), QPoint(900, 400));
        sidebar.setExpanded(false);
    }
    void TearDown() override {
        window.reset();
        InstanceScreensTest::TearDown();
    }

    SshdFixture sshd;
    std::unique_ptr<AppWindow> window;
};

TEST_F(ShellsScreenshots, TwoTabsAndALiveTerminalWithColoursAndCjk) {
    sidebar.setKey(QStringLiteral("vm-alpha"));
    TerminalTabs* tabs = window->findChild<TerminalTabs*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tabs->currentTerminal()->view() != nullptr; }, 30000));
    click(tabs->addButton());
    ASSERT_TRUE(waitUntil([&] { return tabs->currentTerminal()->view() != nullptr; }, 30000));
    TerminalView* view = tabs->currentTerminal()->view();
    TerminalModel* model = view->model();
    const auto screen = [&] {
        QStringList rows;
        for (int row = 0; row < model->rows(); ++row) rows.append(model->rowText(row));
        return rows.join(u'\n');
    };
    // A plain prompt, so the picture does not depend on the user's shell set-up, and the
    // long printf lines typed unseen behind the short commands they stand for.
    QTest::keyClicks(view, QStringLiteral("PS1='ubuntu@alpha:~$ '; stty -echo"));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(
        view,
        QString(
            QStringLiteral(
                "clear; printf 'ubuntu@alpha:~$ systemctl status --short\\n'; "
                "printf '\\033[1;32mOK\\033[0m  services started   \\033[33mWARN\\033[0m disk "
                "80%%   \\033[31mERROR\\033[0m none\\n'; printf 'ubuntu@alpha:~$ ls --color\\n'; "
                "printf '\\033[34mbin\\033[0m  "
                "\\033[34metc\\033[0m  \\033[1;32mbuild.sh\\033[0m  \\033[35mphoto.png\\033[0m  "
                "\\033[31marchive.tar.gz\\033[0m  notes.txt\\n'; printf 'ubuntu@alpha:~$ cat "
                "greeting.txt\\n'; printf '") +
            printfEscapes(QStringLiteral("\u4f60\u597d\uff0c\u4e16\u754c \u2014 "
                                         "\u7ec8\u7aef\u6d4b\u8bd5 DONE\n")) +
            QStringLiteral("'; stty echo")));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return screen().contains(QStringLiteral("\u6d4b\u8bd5 DONE\n")); }, 30000))
        << screen().toStdString();
    QTest::qWait(700);  // the sidebar's width and the cursor's blink run on Qt's timer
    const QString path = QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR))
                             .filePath(QStringLiteral("kestrovan_instance_shells.png"));
    ASSERT_TRUE(window->grab().toImage().save(path)) << path.toStdString();
}

TEST_F(ShellsScreenshots, TheOpenShellPlaceholderOfAStoppedInstance) {
    sidebar.setKey(QStringLiteral("vm-beta"));
    TerminalTabs* tabs = window->findChild<TerminalTabs*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_FALSE(tabs->currentTerminal()->openButton()->isEnabled());
    QTest::qWait(700);
    const QString path = QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR))
                             .filePath(QStringLiteral("kestrovan_instance_shells_placeholder.png"));
    ASSERT_TRUE(window->grab().toImage().save(path)) << path.toStdString();
}

}  // namespace
}  // namespace kestrovan::test
