/*
 * Opens dialogs over one fixed-size window and writes each view to a PNG, 11 per language. The
 * fixture picks the locale before it builds the window; a test then opens a dialog with that
 * window as parent, brings it to the wanted state and calls save(). The tests check that the files
 * could be written and that the failed start came to its end, but compare no picture with a stored
 * one, so a changed look does not fail them.
 */
#include "common/test_clock.h"
#include "l10n/translation.h"
#include "styles/app_theme.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/observable.h"
#include "utils/registry.h"
#include "widgets/device_info_dialog.h"
#include "widgets/notice_dialog.h"
#include "widgets/panel_dialog.h"
#include "widgets/update_app_hot_widget.h"
#include "widgets/update_app_widget.h"

#include <QAbstractButton>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Pictures of the self-update panels and the device panel's dialogs in both languages,
// over a window of the client's size, for review.
namespace {

class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The cards are placed for the fixture's 1400 by 788 window: 40 + 1320 leaves a 40 pixel
    // margin on the right, and the second card starts 40 below the first, which ends at 340.
    // Another window size needs new numbers here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x11, 0x11, 0x11));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1E, 0x1E, 0x1E));
        painter.drawRoundedRect(QRectF(40, 40, 1320, 300), 16, 16);
        painter.drawRoundedRect(QRectF(40, 380, 1320, 360), 16, 16);
    }
};

struct Language {
    // Ends both the file name and the test name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* suffix;
    AppLocale locale;
};

class UpdateScreenshots : public ::testing::TestWithParam<Language> {
protected:
    // Runs once before the suite's first test, since the theme and the loaded translations serve
    // both languages. The result of mkpath is not checked; a missing folder shows up later as a
    // failed save().
    static void SetUpTestSuite() {
        AppTheme::apply();
        testing_support::runTask(Translation::instance().loadTranslations());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
    }
    void SetUp() override {
        Registry::instance().clear();
        Translation::instance().useLocale(GetParam().locale);
        window.setFixedSize(1400, 788);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout gives the backdrop to the window, which then deletes it.
        layout->addWidget(new Backdrop);
        window.show();
    }
    void TearDown() override {
        // findChildren returns a finished list, so closing dialogs does not disturb the loop. This
        // also closes the dialogs that tests leave open after their last picture.
        for (auto* dialog : window.findChildren<PanelDialog*>()) dialog->finish();
        TestClock::settle();
    }
    // Lets the clock settle and pending events run first, so the picture shows the dialog's
    // settled state. grab() draws the window with its child widgets, not separate top-level
    // windows. "update_idle" in English becomes update_idle_en.png. A failed assertion leaves only
    // this helper, and the calling test goes on.
    void save(const char* name) {
        TestClock::settle();
        QCoreApplication::processEvents();
        const QString file = QString::fromLatin1(name) + QLatin1Char('_') +
                             QString::fromLatin1(GetParam().suffix) + QStringLiteral(".png");
        const QString path = QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR)).filePath(file);
        ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    }
    // Hands out addresses of the fixture's observables, not copies, so these facts must not be
    // used after the test ends. The lambda captures nothing and builds its data anew on each call.
    UpdateFacts facts() {
        return {&local, &latest, &hasNew, [] {
                    AppUpdateData data;
                    data.url = QStringLiteral("https://zelto.example/download");
                    return std::optional<AppUpdateData>(data);
                }};
    }

    // Declared before the window, so it is built first and destroyed after it.
    TestClock clock;
    QWidget window;
    Observable<QString> local{QStringLiteral("1.0.6")};
    Observable<QString> latest{QStringLiteral("1.2.3")};
    Observable<bool> hasNew{true};
};

TEST_P(UpdateScreenshots, UpdatePanels) {
    using State = UpdateDownload::State;
    struct Shot {
        const char* name;
        State state;
        bool refused;
    };
    // The failed state appears twice because the refused flag alone tells the last two pictures
    // apart.
    for (const Shot& shot : {Shot{"update_idle", State::idle, false},
                             Shot{"update_downloading", State::downloading, false},
                             Shot{"update_downloaded", State::downloaded, false},
                             Shot{"update_failed", State::failed, false},
                             Shot{"update_refused", State::failed, true}}) {
        PanelDialog* dialog =
            UpdateAppWidget::openDialog(UpdateAppWidget::Mode::prompt, facts(), &window);
        auto* panel = qobject_cast<UpdateAppWidget*>(dialog->panel());
        // The state is written straight into the panel's download, so each picture is reached
        // without running a real one. 4097 of 12288 is just over a third.
        panel->download().installerRefused = shot.refused;
        panel->download().downloadState = shot.state;
        panel->download().updateProgress(4097, 12288);
        save(shot.name);
        // Closed before the next one opens, so that dialogs do not pile up in the later pictures.
        dialog->finish();
    }
    // Set before the dialog opens; the next test gets a fresh fixture with true again.
    hasNew = false;
    PanelDialog* latestDialog =
        UpdateAppWidget::openDialog(UpdateAppWidget::Mode::prompt, facts(), &window);
    save("update_latest");
    latestDialog->finish();
}

TEST_P(UpdateScreenshots, HotUpdateDialog) {
    UpdateAppHotWidget::openDialog(false, QStringLiteral("patch-1.2.3.zip"), &window);
    save("update_hot");
}

// A forced update whose start failed: the failure said, and the skip as its way out.
TEST_P(UpdateScreenshots, HotUpdateDialogAfterAFailedStart) {
    TempFolders folders;
    PanelDialog* dialog =
        UpdateAppHotWidget::openDialog(true, QStringLiteral("patch-1.2.3.zip"), &window);
    auto* panel = qobject_cast<UpdateAppHotWidget*>(dialog->panel());
    // Found by object name, so renaming the button breaks this test.
    auto* update = panel->findChild<QAbstractButton*>(QStringLiteral("hotUpdate"));
    QTest::mouseClick(update, Qt::LeftButton);
    // Waits for the failed attempt to end; on a timeout the assertion stops the test before a
    // picture is taken.
    ASSERT_TRUE(testing_support::waitUntil([panel] { return !panel->isUpdating(); }));
    save("update_hot_failed");
}

TEST_P(UpdateScreenshots, DeviceInformationDialog) {
    DialogDeviceInfo::Values values;
    values.storageId = QStringLiteral("12D3KooWQx7mZ9r4Lk2vBn8sTc5yHf1eJd6pAg3uRw");
    values.pcdnId = QStringLiteral("pcdn-7f3a9c2e5b1d");
    values.area = QStringLiteral("广东 深圳");
    values.version = QStringLiteral("1.0.6");
    values.ipv4 = QStringLiteral("203.0.113.7");
    values.ipv6 = QStringLiteral("2001:db8:85a3::8a2e:370:7334");
    values.nat = DialogDeviceInfo::natLine(QStringLiteral("1"), QStringLiteral("0"));
    DialogDeviceInfo::showFields(DialogDeviceInfo::buildDeviceItems(values), &window);
    save("device_info");
}

TEST_P(UpdateScreenshots, NoticeDialog) {
    const auto item = [](const char* name, const char* invalidTo, const char* created) {
        NoticeItemBean notice;
        notice.name = QString::fromUtf8(name);
        notice.invalidTo = notice_time::parse(QString::fromLatin1(invalidTo));
        notice.createdAt = notice_time::parse(QString::fromLatin1(created));
        notice.redirectUrl = QStringLiteral("https://zelto.example/notice");
        return notice;
    };
    DialogNotice::show(
        {item("存储奖励翻倍活动：12 月 31 日前绑定节点即可参与", "2026-12-31", "2026-12-01"),
         item("Scheduled maintenance of the storage network on 20 December", "2026-12-21",
              "2026-12-10"),
         item("节点客户端 1.0.5 已发布", "2026-11-30", "2026-11-02")},
        &window);
    save("notice_list");
    // The list must be closed before the empty notice dialog is shown, or both could end up in the
    // second picture.
    DialogNotice::current()->finish();
    DialogNotice::show({}, &window);
    save("notice_empty");
}

INSTANTIATE_TEST_SUITE_P(Languages, UpdateScreenshots,
                         ::testing::Values(Language{"en", AppLocale::enUS()},
                                           Language{"zh", AppLocale::zhCN()}),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             // Gives names such as Languages/UpdateScreenshots.UpdatePanels/zh, so
                             // one language can be run by a filter.
                             return std::string(info.param.suffix);
                         });

}  // namespace
