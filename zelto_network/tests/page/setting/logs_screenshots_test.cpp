/*
 * Saves pictures of the logs tab with its record panel, date picker and refusal toast. A test
 * first writes the log files it needs under the test clock's dates, then openTab() builds the
 * shell, and mouse clicks and keys bring the tab to the state that save() grabs. Waits on the
 * controller's isLoading keep a picture from being taken while a file is still read. The registry,
 * the translation and the toast are shared by the whole process, so SetUp and TearDown put them
 * back.
 */
#include "page/setting/log_date_picker.h"
#include "page/setting/log_record_panel.h"
#include "page/setting/logs_controller.h"
#include "page/setting/logs_page.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "styles/app_colors.h"
#include "styles/app_theme.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/file_helper.h"
#include "utils/log_service.h"
#include "utils/registry.h"
#include "widgets/toast_helper.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QListView>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// Pictures of the logs tab in English and Chinese, in build/screenshots.
namespace {

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

class LogsScreenshots : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        AppTheme::apply();
        Registry::instance().clear();
        runTask(Translation::instance().loadTranslations());
        const bool chinese = QString::fromLatin1(GetParam()) == QLatin1String("zh");
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
        logs = FileHelper::getLogsPath().value();
        // A fixed size keeps the pictures of different runs and languages comparable.
        window.setFixedSize(1400, 788);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, AppColors::darkBackground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(30, 30, 30, 30);
    }
    // Pickers are windows of their own and would outlive the shell, so they are rejected here. The
    // shell is deleted before the registry is emptied, so no page is alive at that moment. The
    // language goes back to English for whatever test follows a Chinese run.
    void TearDown() override {
        ToastHelper::dismiss();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<LogDatePicker*>(widget)) picker->reject();
        delete shell;
        Registry::instance().clear();
        Translation::instance().useLocale(AppLocale::enUS());
    }
    // Writes one record at the given time of the clock's current day, then puts the clock back.
    // With the clock at 09:00, a call for 08:05:10 stamps the record 08:05:10 and leaves the clock
    // at 09:00.
    void log(const QTime& at, const QString& level, const QString& msg, const QString& logger) {
        const QDateTime before = clock.now();
        clock.setNow(QDateTime(clock.now().date(), at));
        LogService::log({level, LogEntry::timestampText(clock.now()), msg, logger});
        clock.setNow(before);
    }
    void writeStorageDay() {
        const QStringList messages{
            QStringLiteral("存储节点状态: running, online, repo size 41.7 GB of 50 GB"),
            QStringLiteral("[StorageService] state reply {\"code\":0,\"msg\":\"ok\",\"data\":"
                           "{\"daemon\":\"running\",\"online\":true,\"peers\":87,\"bandwidth\":"
                           "{\"in\":\"12.4 Mbit/s\",\"out\":\"31.9 Mbit/s\"},\"gc\":\"idle\","
                           "\"repo\":{\"size\":44776351744,\"max\":53687091200,\"objects\":"
                           "1843377,\"pinned\":9211},\"swarm\":[\"12D3KooWQ8x\",\"12D3KooWHv2\","
                           "\"12D3KooWRm7\",\"12D3KooWJb4\"],\"version\":\"0.18.2\"}}\n"
                           "[StorageService] next state request in 10 s"),
            QStringLiteral("free-up request refused: the next release is possible in 02:14:09"),
            QStringLiteral("GET /api/network/node_info failed: connection reset by peer"),
            QStringLiteral("Revenue pulled: 0.4821 for 2026-12-14"),
        };
        const QStringList levels{QStringLiteral("INFO"), QStringLiteral("FINE"),
                                 QStringLiteral("WARNING"), QStringLiteral("SEVERE"),
                                 QStringLiteral("INFO")};
        // The same index picks level and message, so each text keeps its level. The records run
        // from 08:00:00 to 08:23:46; i * 2 serves as the seconds and must stay below 60.
        for (int i = 0; i < 24; ++i)
            log(QTime(8, i, i * 2), levels[i % 5], messages[i % 5], QStringLiteral("t3"));
    }
    // The tab index is set before the shell is built, so the shell opens on the logs page. It
    // returns once the page is visible and its first read is over.
    void openTab() {
        SettingController::find().onChangeIndex(2);
        shell = new SettingPage(SettingPage::productTabs());
        window.layout()->addWidget(shell);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([this] { return page()->isVisible() && !state().isLoading(); }));
    }
    LogsPage* page() const { return qobject_cast<LogsPage*>(shell->content()); }
    LogsState& state() { return LogsController::find().state(); }
    void selectKind(int index) {
        QTest::mouseClick(page()->kindTabs().value(index), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    }
    // Takes the widget to grab because the date picker is a separate window and would be absent
    // from a picture of `window`.
    void save(QWidget& widget, const QString& name) {
        TestClock::settle();
        QTest::qWait(50);
        const QString path =
            QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR))
                .filePath(QStringLiteral("settings_logs_") + name + QLatin1Char('_') +
                          QString::fromLatin1(GetParam()) + QStringLiteral(".png"));
        ASSERT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    TestClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    ApiStandIn api;
    QString logs;
    QWidget window;
    SettingPage* shell = nullptr;
};

TEST_P(LogsScreenshots, StorageRecords) {
    writeStorageDay();
    openTab();
    selectKind(3);
    save(window, QStringLiteral("storage"));
    // A row opened whole: the state reply.
    QListView* list = page()->recordList();
    // The list is newest first, so with 24 records the row 24 - 2 = 22 holds the second one
    // written (i = 1), which is the state reply.
    const QModelIndex reply = list->model()->index(list->model()->rowCount() - 2, 0);
    // visualRect() is in viewport coordinates, so the row must be scrolled into view before its
    // centre can be clicked.
    list->scrollTo(reply);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(reply).center());
    ASSERT_NE(LogRecordPanel::current(), nullptr);
    save(window, QStringLiteral("record"));
}

TEST_P(LogsScreenshots, AgentBlocksOfAPastDay) {
    QByteArray agent;
    // One line per minute from 08:00 to 08:59; the minute is padded to two digits, 5 becoming
    // "05".
    for (int i = 0; i < 60; ++i)
        agent += QStringLiteral(
                     "2026-12-13T08:%1:00Z INFO agent: heartbeat sent, tasks 3, "
                     "uplink 48.2 Mbit/s\n")
                     .arg(i, 2, 10, QLatin1Char('0'))
                     .toUtf8();
    TempFolders::writeFile(logs, QStringLiteral("agent-2026-12-13T08-00.log"), agent);
    openTab();
    QTest::mouseClick(page()->dateBox(), Qt::LeftButton);
    LogDatePicker* picker = nullptr;
    // The picker is searched for among the top-level widgets, and only a visible one counts, as a
    // closed picker may not be deleted yet.
    ASSERT_TRUE(waitUntil([&picker] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<LogDatePicker*>(widget); p && p->isVisible()) picker = p;
        return picker != nullptr;
    }));
    save(*picker, QStringLiteral("picker_opened"));  // nothing picked yet
    // The calendar's inner table takes the arrow keys; two steps left of the 15th is the 13th, the
    // day of the file written above.
    auto* grid = picker->calendar()->findChild<QTableView*>();
    QTest::keyClick(grid, Qt::Key_Left);
    QTest::keyClick(grid, Qt::Key_Left);
    save(*picker, QStringLiteral("picker"));
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    // The date alone is not enough: the picture also needs the file of that day to have been read.
    ASSERT_TRUE(waitUntil([this] {
        return state().selectedDate() == QLatin1String("2026-12-13") && !state().isLoading();
    }));
    save(window, QStringLiteral("agent_past_day"));
}

TEST_P(LogsScreenshots, NothingToSend) {
    openTab();
    selectKind(1);
    // This test writes no log file, so the send ends in the refusal toast.
    QTest::mouseClick(page()->sendButton(), Qt::LeftButton);
    clock.advance(300ms);  // the toast's fade-in
    save(window, QStringLiteral("no_file"));
}

// Each language gives six pictures, as two of the tests save more than one.
INSTANTIATE_TEST_SUITE_P(Languages, LogsScreenshots, ::testing::Values("en", "zh"));

}  // namespace
