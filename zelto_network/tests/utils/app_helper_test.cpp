/*
 * Checks which links and folders AppHelper hands to the desktop, and what copying a text does to
 * the clipboard and the toast. For the link and folder tests the fixture routes a set of URL
 * schemes to a recorder, so each launch becomes an entry in a list that the test compares with
 * what it expects. The copy tests use a shown window and the real clipboard of the application
 * object.
 */
#include "widgets/app_helper.h"
#include "l10n/translation.h"
#include "support/run_task.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Stands in for the system's handlers, so that the test sees every launch and
// nothing is ever started.
class LaunchRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, "open", so it must remain a slot taking a QUrl.
    void open(const QUrl& url) { opened << url; }
};

class OpenUrl : public ::testing::Test {
protected:
    OpenUrl() {
        for (const char* scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }
    ~OpenUrl() override {
        // The handlers point at the recorder, a member destroyed after this body, so they are
        // removed first.
        for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    }
    // The schemes that must be refused are listed as well: if one got through, it would land in
    // the recorder and fail the test instead of starting a program.
    static constexpr const char* kSchemes[] = {"http",        "https",      "file", "zelto",
                                               "ms-settings", "javascript", "ftp"};
    LaunchRecorder recorder;
};

TEST_F(OpenUrl, OpensWebLinks) {
    AppHelper::openUrl("https://docs.zelto.network/en/guide?x=1#top");
    // The spaces around the address are dropped, while the one inside the next address is kept and
    // encoded as %20.
    AppHelper::openUrl(" http://127.0.0.1:18443/page ");
    AppHelper::openUrl("https://docs.zelto.network/a page");
    // An assertion that ends the test, because the lines below index three entries.
    ASSERT_EQ(recorder.opened.size(), 3);
    EXPECT_EQ(recorder.opened[0], QUrl("https://docs.zelto.network/en/guide?x=1#top"));
    EXPECT_EQ(recorder.opened[1], QUrl("http://127.0.0.1:18443/page"));
    EXPECT_EQ(recorder.opened[2].toEncoded(), "https://docs.zelto.network/a%20page");
}

TEST_F(OpenUrl, NeverLaunchesAnythingElse) {
    // Covers a scheme in capitals, a web scheme with no host, text that is no link, and a drive
    // path, whose letter can parse as a scheme.
    const char* rows[] = {
        "file:///C:/Windows/System32/calc.exe",
        "FILE:///etc/passwd",
        "zelto://run?cmd=format",
        "ms-settings:privacy",
        "javascript:alert(1)",
        "ftp://example.com/file",
        "https:///no-host",
        "not a link",
        "",
        "C:\\Windows\\notepad.exe",
    };
    for (const char* url : rows) {
        AppHelper::openUrl(url);
        EXPECT_FALSE(AppHelper::isOpenableWebUrl(url)) << url;
    }
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(OpenUrl, OpensOnlyAFolderThatIsNoLink) {
    QTemporaryDir root;
    // The space and the non-ASCII letters show that such a path survives the conversion to a URL.
    const QString folder = root.filePath(QStringLiteral("logs 日志"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = root.filePath(QStringLiteral("run.exe"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString link = root.filePath(QStringLiteral("junction"));
    ASSERT_TRUE(QFile::link(folder, link));
    // The link leads to the very folder that opens in the first row, so it is refused for being a
    // link. "logs" is refused as a relative path.
    const std::pair<QString, bool> rows[] = {
        {folder, true},     {file, false},
        {link, false},      {QStringLiteral("logs"), false},
        {QString(), false}, {root.filePath(QStringLiteral("missing")), false},
    };
    for (const auto& [path, opens] : rows) {
        recorder.opened.clear();
        EXPECT_EQ(AppHelper::openFolder(path), opens) << path.toStdString();
        // The return value and the launch must agree: a refused path gives false and leaves the
        // recorder empty.
        EXPECT_EQ(recorder.opened.size(), opens ? 1 : 0) << path.toStdString();
    }
}

class OnCopy : public ::testing::Test {
protected:
    OnCopy() {
        window.resize(800, 600);
        window.show();
        // A known text, so that a test can tell an untouched clipboard from an overwritten one.
        QGuiApplication::clipboard()->setText("before");
    }
    // The current toast is reached through static calls and could otherwise still be there for the
    // next test.
    ~OnCopy() override { ToastHelper::dismiss(); }
    QWidget window;
};

TEST_F(OnCopy, CopiesAndConfirms) {
    // Runs the event loop until loading has finished, so the toast's message and the expected text
    // come from the same loaded translations.
    ASSERT_EQ(testing_support::runTask(Translation::instance().loadTranslations()), "");
    AppHelper::onCopy(&window, "Device ID", "3f2a-77");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "3f2a-77");
    ASSERT_NE(ToastHelper::current(), nullptr);
    EXPECT_EQ(ToastHelper::current()->title(), "Device ID");
    EXPECT_EQ(ToastHelper::current()->message(), l10n::text("copied_clipboard"));
}

TEST_F(OnCopy, AnEmptyTextDoesNothing) {
    AppHelper::onCopy(&window, "Device ID", "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(ToastHelper::current(), nullptr);
}

}  // namespace

#include "app_helper_test.moc"
