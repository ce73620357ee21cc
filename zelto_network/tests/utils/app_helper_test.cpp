#include "utils/app_helper.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Stands in for the system's handlers, so that the test sees every launch and
// nothing is ever started.
class LaunchRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class OpenUrl : public ::testing::Test {
protected:
    OpenUrl() {
        for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    }
    ~OpenUrl() override {
        for (const char* scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    }
    static constexpr const char* kSchemes[] = {"http", "https", "file", "zelto", "ms-settings", "javascript", "ftp"};
    LaunchRecorder recorder;
};

TEST_F(OpenUrl, OpensWebLinks) {
    AppHelper::openUrl("https://docs.zelto.network/en/guide?x=1#top");
    AppHelper::openUrl(" http://127.0.0.1:18443/page ");
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[0], QUrl("https://docs.zelto.network/en/guide?x=1#top"));
    EXPECT_EQ(recorder.opened[1], QUrl("http://127.0.0.1:18443/page"));
}

TEST_F(OpenUrl, NeverLaunchesAnythingElse) {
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

}  // namespace

#include "app_helper_test.moc"
