#include "page/setting/log_date_picker.h"
#include "page/setting/log_line_breaker.h"
#include "page/setting/log_record_delegate.h"
#include "page/setting/log_record_panel.h"
#include "page/setting/logs_controller.h"
#include "page/setting/logs_page.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"
#include "page/setting/setting_side_menu.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "page/folder_opener.h"
#include "styles/app_text_styles.h"
#include "support/api_stand_in.h"
#include "support/flow_notes.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/translated_text.h"
#include "utils/file_helper.h"
#include "utils/log_service.h"
#include "utils/registry.h"
#include "utils/zip_archive.h"
#include "widgets/app_navigator.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/loading_widget.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::tr;
using testing_support::waitUntil;

namespace {

// The clock, the file names and the picker's range all hang on this day. Many tests spell it out
// as 2026-12-15 in names and expected texts, so a change here must be made there too.
const QDate kToday(2026, 12, 15);

// Each test gets an empty registry, a clock standing at 09:00 on kToday and a window without a
// tab. Files are written first as a rule, then openTab() is called; page() and the helpers built
// on it need the shell to exist.
class LogsTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        runTask(Translation::instance().loadTranslations());
        Translation::instance().useLocale(AppLocale::enUS());
        logs = FileHelper::getLogsPath().value();
        window.setFixedSize(1400, 788);
        new QVBoxLayout(&window);
    }
    // Tests that close the tab themselves set `shell` to null, so the delete here is harmless.
    // Pickers are top-level windows and are rejected separately.
    void TearDown() override {
        ToastHelper::dismiss();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* picker = qobject_cast<LogDatePicker*>(widget)) picker->reject();
        delete shell;
        Registry::instance().clear();
    }

    // Records written by the log service on `day` ("t3" goes to the storage file, any
    // other logger to the server file).
    void logOn(const QDate& day, const QString& logger, const QStringList& messages) {
        const QDateTime before = clock.now();
        for (int i = 0; i < messages.size(); ++i) {
            // The clock is moved as well as the timestamp, since the record has to land in the
            // file of `day`. Messages are one second apart from 08:00:00 and alternate in level:
            // the second one is a WARNING at 08:00:01.000.
            clock.setNow(QDateTime(day, QTime(8, 0)).addSecs(i));
            LogService::log({i % 2 ? QStringLiteral("WARNING") : QStringLiteral("INFO"),
                             LogEntry::timestampText(clock.now()), messages[i], logger});
        }
        clock.setNow(before);
    }
    // Writes the bytes exactly as given, which allows what the log service would not produce:
    // cut-off lines, other encodings, unusual file names. Returns the path of the file.
    QString writeRaw(const QString& name, const QByteArray& bytes) {
        return TempFolders::writeFile(logs, name, bytes);
    }

    // Returns straight after show(), without waiting for the first read, so that a test can still
    // see the spinner. A test that needs the records has to wait for isLoading to fall.
    LogsPage* openTab() {
        SettingController::find().onChangeIndex(2);
        // The other tabs are not under test.
        SettingPage::TabFactories tabs = SettingPage::productTabs();
        // Index 2, the logs tab, keeps its real factory.
        for (int index : {0, 1, 3, 4})
            tabs[index] = [] { return new QLabel(QStringLiteral("other")); };
        shell = new SettingPage(std::move(tabs));
        window.layout()->addWidget(shell);
        window.show();
        return page();
    }
    LogsPage* page() const { return qobject_cast<LogsPage*>(shell->content()); }
    LogsState& state() { return LogsController::find().state(); }
    // The messages of the rows shown, top to bottom.
    QStringList shownMessages() {
        QStringList messages;
        // Read from the model, so rows scrolled out of view are included.
        const QAbstractItemModel* model = page()->recordList()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            messages << model->index(row, 0).data(LogRecordModel::MsgRole).toString();
        return messages;
    }
    // A hidden widget fails the test here, which tells more than a click without effect would.
    void click(QWidget* widget) {
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The index is the position of the kind's button: 0 agent, 1 server, 2 edge, 3 storage.
    // Returns when the chosen kind has been read.
    void selectKind(int index) {
        click(page()->kindTabs().value(index));
        ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    }
    // Gives null when no visible picker turns up before the wait runs out, so callers check the
    // result. A rejected picker may still be among the top-level widgets, hence the visibility
    // test.
    LogDatePicker* openPicker() {
        click(page()->dateBox());
        LogDatePicker* picker = nullptr;
        waitUntil([&picker] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<LogDatePicker*>(widget); p && p->isVisible()) picker = p;
            return picker != nullptr;
        });
        return picker;
    }
    // Moves the picker's selection by `days` with the arrow keys and confirms.
    void pickDaysBack(int days) {
        LogDatePicker* picker = openPicker();
        ASSERT_TRUE(picker);
        auto* grid = picker->calendar()->findChild<QTableView*>();
        // One key press is one day, and the expected date is counted from kToday, so this is to be
        // called while the tab stands on today: 3 gives 2026-12-12.
        for (int i = 0; i < days; ++i) QTest::keyClick(grid, Qt::Key_Left);
        click(picker->confirmButton());
        const QString day = kToday.addDays(-days).toString(QStringLiteral("yyyy-MM-dd"));
        // Waits for the label and the read together; the label may already show the new day while
        // the old records are still listed.
        ASSERT_TRUE(waitUntil([this, &day] {
            return page()->dateBox()->findChild<QLabel*>()->text() == day && !state().isLoading();
        }));
    }
    // Tells the three contents apart: "records" for the list, the label's own text for a notice
    // such as the one for no data, and "spinner" for anything without a label.
    QString shownMode() {
        QWidget* shown = page()->shownContent();
        if (shown == page()->recordList()) return QStringLiteral("records");
        if (shown->findChild<QLabel*>()) return shown->findChild<QLabel*>()->text();
        return QStringLiteral("spinner");
    }

    TestClock clock{QDateTime(kToday, QTime(9, 0))};
    ApiStandIn api;
    QString logs;
    QWidget window;
    SettingPage* shell = nullptr;
};

TEST_F(LogsTabTest, AFirstVisitShowsTheSpinnerThenTodaysFirstAgentFileInBlocks) {
    // The evening file is written first, so showing the morning one proves that the choice goes by
    // name and not by the order of writing. Yesterday's file must not be taken at all.
    writeRaw(QStringLiteral("agent-2026-12-15T20-00.log"), "evening\n");
    writeRaw(QStringLiteral("agent-2026-12-15T08-00.log"), "morning one\nmorning two\n");
    writeRaw(QStringLiteral("agent-2026-12-14.log"), "yesterday\n");
    openTab();
    // Works only because openTab() does not wait: the first read is still under way.
    EXPECT_EQ(shownMode(), QStringLiteral("spinner"));
    auto* ring = page()->shownContent()->findChild<LoadingWidget*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->radius(), 25);
    EXPECT_EQ(ring->strokeWidth(), 5);
    ASSERT_TRUE(waitUntil([this] { return shownMode() != QStringLiteral("spinner"); }));
    EXPECT_EQ(page()->kindTabs().size(), 4);
    EXPECT_EQ(page()->kindTabs()[0]->text(), QStringLiteral("agent.log"));
    EXPECT_TRUE(page()->kindTabs()[0]->property("selected").toBool());
    // An agent file is shown in blocks of text, not line by line: both lines make up a single row,
    // titled with the number of its block.
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("morning one\nmorning two\n")});
    const QModelIndex block = page()->recordList()->model()->index(0, 0);
    EXPECT_EQ(block.data().toString(), QStringLiteral("agent_chunk - 1"));
}

TEST_F(LogsTabTest, EachKindShowsItsDayFileNewestFirstSkippingDamagedLinesAndReadingLatin1) {
    logOn(kToday, QStringLiteral("t3"),
          {QStringLiteral("storage first"), QStringLiteral("storage second")});
    const QString storage = QDir(logs).filePath(QStringLiteral("storage-2026-12-15.log"));
    QFile damaged(storage);
    // This line breaks off after the "msg" key and is not valid JSON. It must be skipped without
    // costing the two good records before it.
    ASSERT_TRUE(damaged.open(QIODevice::Append));
    damaged.write("{\"level\":\"INFO\",\"ts\":\"2026-12-15 08:30:00.000\",\"msg\"\n");
    damaged.close();
    logOn(kToday, QStringLiteral("net"), {QStringLiteral("server only")});
    // The bytes E9 and FC are é and ü in Latin-1 and are not valid UTF-8 here. The literal is
    // split after \xFC because the "b" that follows is a hex digit and would be read as part of
    // the escape.
    writeRaw(QStringLiteral("edge-2026-12-15.log"),
             "{\"level\":\"ERROR\",\"ts\":\"2026-12-15 07:00:00.000\",\"msg\":\"caf\xE9 \xFC"
             "ber\",\"logger\":\"edge\"}\n");
    // A file without a date in its name belongs to no day, so "undated" must not show up among
    // today's storage records.
    writeRaw(QStringLiteral("storage.log"),
             "{\"level\":\"INFO\",\"ts\":\"x\",\"msg\":\"undated\",\"logger\":\"t3\"}\n");
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    EXPECT_EQ(shownMode(), tr("not_data"));  // no agent file today

    selectKind(3);
    EXPECT_TRUE(page()->kindTabs()[3]->property("selected").toBool());
    EXPECT_EQ(state().selectedType(), QStringLiteral("storage"));
    EXPECT_EQ(shownMessages(),
              (QStringList{QStringLiteral("storage second"), QStringLiteral("storage first")}));
    // The second message was written one second later and as a WARNING, so it is the top row.
    EXPECT_EQ(page()->recordList()->model()->index(0, 0).data().toString(),
              QStringLiteral("WARNING - 2026-12-15 08:00:01.000"));
    selectKind(1);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("server only")});
    selectKind(2);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("café über")});
}

TEST_F(LogsTabTest, ALargeDayFileIsOneListWithoutAWidgetPerRow) {
    QStringList messages;
    // 3000 messages one second apart end at 08:49:59, so they all stay in one day's file.
    for (int i = 0; i < 3000; ++i) messages << QStringLiteral("record %1 of a busy day").arg(i);
    logOn(kToday, QStringLiteral("t3"), messages);
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    const auto widgets = [this] {
        // Widgets given to deleteLater() would still be counted, so their deletion is carried out
        // before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page()->findChildren<QWidget*>().size();
    };
    const auto widgetsBefore = widgets();
    selectKind(3);
    QListView* list = page()->recordList();
    ASSERT_TRUE(waitUntil([list] { return list->model()->rowCount() == 3000; }));
    // An equal count before and after 3000 rows shows that rows are painted and not built from
    // widgets.
    EXPECT_EQ(widgets(), widgetsBefore);
    list->scrollToBottom();
    EXPECT_EQ(list->model()->index(2999, 0).data(LogRecordModel::MsgRole).toString(),
              QStringLiteral("record 0 of a busy day"));
    // After scrolling to the end, the last row must really lie within the visible part of the
    // list; the model check above alone would not show that.
    EXPECT_TRUE(
        list->viewport()->rect().intersects(list->visualRect(list->model()->index(2999, 0))));
}

// A click on a row shows its whole record, wrapped, to read, select and copy: a server
// reply of many kilobytes, and an agent block of long lines.
TEST_F(LogsTabTest, AClickedRowShowsItsWholeRecordToReadAndCopy) {
    QString reply = QStringLiteral("reply body: {");
    // Fields are added until the text has at least 6000 characters; the line feed near its end
    // checks that breaks inside a message survive.
    for (int i = 0; reply.size() < 6000; ++i)
        reply += QStringLiteral("\"field%1\": \"value %1\", ").arg(i);
    reply += QStringLiteral("}\nthe end");
    logOn(kToday, QStringLiteral("net"), {reply});
    // Two lines of 1500 and 1501 characters, the second ending in "b", so the end of the block
    // shows that neither line was cut.
    const QByteArray agentLine(1500, 'a');
    writeRaw(QStringLiteral("agent-2026-12-15.log"), agentLine + "\n" + agentLine + "b\n");
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));

    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        selectKind(kind);
        QListView* list = page()->recordList();
        ASSERT_EQ(list->model()->rowCount(), 1);
        const QModelIndex row = list->model()->index(0, 0);
        const QString whole = row.data(LogRecordModel::MsgRole).toString();
        EXPECT_TRUE(whole.endsWith(kind == 0 ? QStringLiteral("ab\n") : QStringLiteral("the end")));
        // Holds in the second pass too, as the first one closed its panel.
        EXPECT_EQ(LogRecordPanel::current(), nullptr);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        LogRecordPanel* shown = LogRecordPanel::current();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("logRecordTitle"))->text(),
                  row.data().toString());
        QPlainTextEdit* text = shown->text();
        EXPECT_EQ(text->toPlainText(), whole);
        EXPECT_TRUE(text->isReadOnly());
        EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // Copying goes through the keyboard, as a user would do it. The clipboard must equal the
        // whole record: the wrapping is for display only and adds no line breaks.
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
        click(shown->closeButton());
        EXPECT_EQ(LogRecordPanel::current(), nullptr);
    }
}

TEST_F(LogsTabTest, AKindChosenWhileAnotherIsStillReadShowsOnlyItsOwnRecords) {
    QByteArray storage;
    // So many records keep the reader busy until the second click has come. The timestamps are
    // numbers of six digits, 100000 to 159999, so their order as text is their order as numbers.
    for (int i = 0; i < 60000; ++i)
        storage += QByteArray::fromStdString(
                       LogEntry{QStringLiteral("INFO"), QString::number(100000 + i),
                                QStringLiteral("storage record"), QStringLiteral("t3")}
                           .toJsonLine()) +
                   '\n';
    writeRaw(QStringLiteral("storage-2026-12-15.log"), storage);
    writeRaw(QStringLiteral("agent-2026-12-15.log"), "agent line\n");
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    // What the tab shows whenever its spinner goes away.
    QStringList shownWhenLoaded;
    // Notes the top row each time loading ends, so even a short appearance of the storage records
    // would leave an entry.
    QObject::connect(&state().isLoading, &ObservableBase::changed, page(), [&] {
        if (!state().isLoading()) shownWhenLoaded << shownMessages().value(0);
    });
    // No wait between the two clicks: the agent file is asked for while the storage file is still
    // being read.
    click(page()->kindTabs()[3]);
    click(page()->kindTabs()[0]);
    ASSERT_TRUE(waitUntil([this] {
        return !state().isLoading() && state().logEntries.holdsRecords() &&
               state().logEntries.rowCount() == 1;
    }));
    // A single entry means that the overtaken read neither ended the spinner nor put its rows in
    // the list.
    EXPECT_EQ(shownWhenLoaded, QStringList{QStringLiteral("agent line\n")});
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("agent line\n")});
}

// A row shows its whole message: a server reply of many kilobytes is as many lines tall
// as it takes at the list's width, and each line drawn fits in the row.
TEST_F(LogsTabTest, ARowShowsItsWholeMessageWrappedToTheListsWidth) {
    QString reply = QStringLiteral("reply body: {");
    for (int i = 0; reply.size() < 6000; ++i)
        reply += QStringLiteral("\"field%1\": \"value %1\", ").arg(i);
    reply += QStringLiteral("}\nthe end");
    logOn(kToday, QStringLiteral("net"), {QStringLiteral("node started"), reply});
    openTab();
    selectKind(1);
    QListView* list = page()->recordList();
    ASSERT_EQ(list->model()->rowCount(), 2);
    const auto& records = *qobject_cast<const LogRecordModel*>(list->model());
    const QFontMetrics metrics(AppTextStyles::textStyle12white.font());
    // The width left for the text in this test, 32 less than the viewport. It has to follow the
    // width the list wraps its rows to.
    const int rowWidth = list->viewport()->width() - 32;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QString message = records.entry(row).msg;
        // Positions in the message at which the lines begin; shownLine() turns the i-th of them
        // into the text that is drawn.
        const std::vector<int> starts = records.lineStarts(row);
        QString rejoined;
        for (size_t i = 0; i < starts.size(); ++i) {
            const QString shown = LogLineBreaker::shownLine(message, starts, i);
            // Measured without outer blanks, because the blank at which a line breaks may reach
            // past the edge.
            EXPECT_LE(metrics.horizontalAdvance(shown.trimmed()), rowWidth) << shown.toStdString();
            rejoined += shown;
        }
        // The lines put together again must give the message minus its line feeds, so nothing is
        // lost or drawn twice.
        EXPECT_EQ(rejoined, QString(message).remove(QLatin1Char('\n')));
    }
    EXPECT_EQ(records.lineCount(1), 1);  // "node started", the older record
    const int replyLines = records.lineCount(0);
    EXPECT_GT(replyLines, 10);
    // Both rows differ only in their number of message lines, so a reply of 11 lines must be 10
    // line heights taller than the row with one.
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height() -
                  list->visualRect(list->model()->index(1, 0)).height(),
              (replyLines - 1) * metrics.height());
}

// Where a log message breaks: after blanks or beside CJK characters, anywhere in a word
// wider than the line, at every line feed; never inside a character, and no line wider
// than the width.
TEST(LogLineBreakerTest, BreaksWhereTheTextAllowsAndEveryLineFits) {
    constexpr int kWidth = 300;
    QString words;
    // The three long texts cover different ways of breaking: words that each end in a blank, 120
    // CJK characters without any blank, and letters mixed with a character that takes two UTF-16
    // units, where a careless break would fall between the halves.
    for (int i = 0; i < 80; ++i) words += QStringLiteral("word%1 ").arg(i);
    QString cjk;
    for (int i = 0; i < 120; ++i) cjk += QChar(0x5B58 + i % 40);
    QString emoji;
    for (int i = 0; i < 80; ++i) emoji += QStringLiteral("a\U0001F600");
    // One text and what is expected of its lines. With `lines` at 0 the exact count depends on the
    // font, so the test checks instead that each line is full.
    struct Case {
        const char* what;
        QString text;
        int lines;        // 0: more than one, checked below
        bool wordsWhole;  // every line but the last ends in a blank
    };
    // In the "line feeds" case the last line feed opens no fourth line, and \r\n counts as one
    // break. An empty text still has one line.
    const Case cases[] = {
        {"short", QStringLiteral("node started"), 1, true},
        {"empty", QString(), 1, true},
        {"line feeds", QStringLiteral("first\nsecond\r\nthird\n"), 3, false},
        {"words", words, 0, true},
        {"one long word", QString(900, QLatin1Char('x')), 0, false},
        {"CJK without blanks", cjk, 0, false},
        {"characters outside the BMP", emoji, 0, false},
        {"tabs", QStringLiteral("a\tb\tc"), 1, true},
    };
    const QFont font = AppTextStyles::textStyle12white.font();
    const QFontMetricsF metrics(font);
    LogLineBreaker breaker(font, kWidth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> starts = breaker.lineStarts(c.text);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts.front(), 0);
        if (c.lines > 0) {
            EXPECT_EQ(starts.size(), static_cast<size_t>(c.lines));
        } else {
            EXPECT_GT(starts.size(), 1u);
        }
        QString rejoined;
        for (size_t i = 0; i < starts.size(); ++i) {
            if (i > 0) {
                // Each line must begin after the one before it, which rules out empty repeats; a
                // start on a low surrogate would mean that a character was cut in two.
                EXPECT_GT(starts[i], starts[i - 1]);
                EXPECT_FALSE(c.text.at(starts[i]).isLowSurrogate());
            }
            const QString shown = LogLineBreaker::shownLine(c.text, starts, i);
            // The half pixel allows for rounding in the fractional font metrics.
            EXPECT_LE(metrics.horizontalAdvance(shown.trimmed()), kWidth + 0.5)
                << shown.toStdString();
            EXPECT_FALSE(shown.contains(QLatin1Char('\t')));
            if (c.lines == 0 && i + 1 < starts.size()) {
                // Full: the next line's first word or character would not have fitted.
                const QString next = LogLineBreaker::shownLine(c.text, starts, i + 1);
                // The smallest piece that could have moved up: the next word up to its blank, such
                // as "word12", or else one character, which is two units long when it starts with
                // a high surrogate.
                const QString piece = c.wordsWhole
                                          ? next.section(QLatin1Char(' '), 0, 0)
                                          : next.left(next.at(0).isHighSurrogate() ? 2 : 1);
                // Without this check a breaker that ends its lines much too early would pass,
                // since short lines always fit.
                EXPECT_GT(metrics.horizontalAdvance(shown + piece), kWidth) << shown.toStdString();
                if (c.wordsWhole) {
                    EXPECT_TRUE(shown.endsWith(QLatin1Char(' ')));
                }
            }
            rejoined += shown;
        }
        // What the drawn lines should add up to: line feeds and carriage returns vanish and a tab
        // becomes a blank, so "a\tb\tc" is expected as "a b c".
        QString expected = c.text;
        expected.remove(QLatin1Char('\n'))
            .remove(QLatin1Char('\r'))
            .replace(QLatin1Char('\t'), QLatin1Char(' '));
        EXPECT_EQ(rejoined, expected);
    }
    // A copy for another thread breaks the same way.
    EXPECT_EQ(breaker.copy()->lineStarts(words), breaker.lineStarts(words));
}

TEST(LogRecordDelegateTest, TheTitleIsColouredByTheLevel) {
    const QColor orange = LogRecordDelegate::levelColor(QStringLiteral("WARNING"));
    const QColor red = LogRecordDelegate::levelColor(QStringLiteral("SEVERE"));
    const QColor blue = LogRecordDelegate::levelColor(QStringLiteral("INFO"));
    EXPECT_NE(orange, red);
    EXPECT_NE(orange, blue);
    EXPECT_NE(red, blue);
    // Letter case counts, and not evenly: "warning" is orange like "WARNING", but "Warning" is
    // blue, and "error" is blue although "ERROR" is red. A level that is not known, or empty, is
    // blue.
    const std::pair<const char*, QColor> levels[] = {
        {"warning", orange}, {"ERROR", red},        {"error", blue}, {"Warning", blue},
        {"FINE", blue},      {"agent_chunk", blue}, {"", blue},
    };
    for (const auto& [level, colour] : levels)
        EXPECT_EQ(LogRecordDelegate::levelColor(QString::fromLatin1(level)), colour) << level;
}

TEST_F(LogsTabTest, TheKindPatternIgnoresLetterCase) {
    // Written raw because the file name needs a capital S.
    writeRaw(QStringLiteral("Storage-2026-12-15.log"),
             "{\"level\":\"INFO\",\"ts\":\"1\",\"msg\":\"capital\",\"logger\":\"t3\"}\n");
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    selectKind(3);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("capital")});
}

TEST_F(LogsTabTest, APickedDayIsReadForEachKindAndCancellingKeepsItsRecords) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage today")});
    logOn(QDate(2026, 12, 12), QStringLiteral("t3"), {QStringLiteral("storage on the 12th")});
    logOn(QDate(2026, 12, 12), QStringLiteral("net"), {QStringLiteral("server on the 12th")});
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    selectKind(3);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("storage today")});

    // The chosen kind stays while the day changes, and the kind chosen next is read for the picked
    // day, not for today.
    pickDaysBack(3);
    EXPECT_EQ(state().selectedDate(), QStringLiteral("2026-12-12"));
    EXPECT_EQ(page()->dateBox()->findChild<QLabel*>()->text(), QStringLiteral("2026-12-12"));
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("storage on the 12th")});
    selectKind(1);
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("server on the 12th")});

    LogDatePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    click(picker->cancelButton());
    // Cancelling puts the date back to today but does not read again: the rows below are still the
    // server records of the 12th.
    ASSERT_TRUE(waitUntil([this] { return state().selectedDate() == state().today; }));
    EXPECT_EQ(page()->dateBox()->findChild<QLabel*>()->text(), QStringLiteral("2026-12-15"));
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("server on the 12th")});
}

TEST(LogDatePickerTest, APickerThatGoesWithItsWindowUnansweredPicksNothing) {
    auto* window = new QWidget;
    window->show();
    // The probe holds the running pick, so the test can look at it before and after the window
    // goes.
    testing_support::TaskProbe<std::optional<QDate>> picking(LogDatePicker::pick(window, kToday));
    ASSERT_NE(window->findChild<LogDatePicker*>(), nullptr);
    EXPECT_FALSE(picking.done());
    // The picker is a child of this window and is deleted with it, without any answer. The waiting
    // task must still finish, with no date, or its caller would hang.
    delete window;
    ASSERT_TRUE(picking.waitDone(2000)) << "the wait ends with the picker";
    EXPECT_EQ(picking.value(), std::nullopt);
}

TEST_F(LogsTabTest, ThePickerOffersOnlyTodayAndTheSixDaysBefore) {
    openTab();
    LogDatePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    // Seven days in all, the 9th to the 15th.
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2026, 12, 9));
    EXPECT_EQ(picker->calendar()->maximumDate(), kToday);
    auto* grid = picker->calendar()->findChild<QTableView*>();
    // Today is the last day allowed, so a step to the right leaves the selection where it is.
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(picker->calendar()->selectedDate(), kToday);
    // Ten steps are asked for but only six are possible; the selection stops at the 9th.
    for (int i = 0; i < 10; ++i) QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2026, 12, 9));
    // Confirming with nothing picked counts as cancelling.
    picker->reject();
    picker = openPicker();
    ASSERT_TRUE(picker);
    // The calendar has a selected date from the start, so picked() is what tells a choice of the
    // user from that default.
    EXPECT_FALSE(picker->picked());
    click(picker->confirmButton());
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    EXPECT_EQ(state().selectedDate(), QStringLiteral("2026-12-15"));
}

// The calendar opens with no day drawn as picked; the picked day is drawn in blue.
TEST_F(LogsTabTest, ThePickerOpensWithNoDayHighlighted) {
    openTab();
    LogDatePicker* picker = openPicker();
    ASSERT_TRUE(picker);
    auto* grid = picker->calendar()->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    // The picked day's blue, whatever shade the style blends it to.
    const auto bluePixels = [grid] {
        const QImage picture = grid->viewport()->grab().toImage();
        int blue = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                // Asking for little red next to much blue leaves out white and light grey, whose
                // blue is just as high.
                if (pixel.blue() > 200 && pixel.red() < 100) ++blue;
            }
        return blue;
    };
    EXPECT_EQ(bluePixels(), 0);
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(picker->picked(), kToday.addDays(-1));
    // A threshold well above a few stray pixels, so that only a filled day cell meets it.
    EXPECT_GT(bluePixels(), 100);
    picker->reject();
}

// Shown again, the tab reads today's file and its date box says so.
TEST_F(LogsTabTest, ComingBackAfterAPastDayShowsTodaysFileUnderTodaysDate) {
    struct Row {
        int daysBack;
        const char* record;
    };
    const Row rows[] = {{2, "storage on the 13th"}, {1, "storage on the 14th"}};
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage today")});
    for (const Row& row : rows)
        logOn(kToday.addDays(-row.daysBack), QStringLiteral("t3"), {QString::fromUtf8(row.record)});
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    selectKind(3);
    // Each pass starts on today again, because returning to the tab resets the day; pickDaysBack()
    // relies on that.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.daysBack);
        pickDaysBack(row.daysBack);
        EXPECT_EQ(shownMessages(), QStringList{QString::fromUtf8(row.record)});
        // Goes to another entry of the menu and back to the logs. The kind survives this trip,
        // while the day returns to today.
        click(shell->sideMenu()->entries()[4]);
        click(shell->sideMenu()->entries()[2]);
        ASSERT_TRUE(waitUntil([this] { return page()->isVisible() && !state().isLoading(); }));
        EXPECT_TRUE(page()->kindTabs()[3]->property("selected").toBool());
        EXPECT_EQ(page()->dateBox()->findChild<QLabel*>()->text(), QStringLiteral("2026-12-15"));
        EXPECT_EQ(state().selectedDate(), state().today);
        EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("storage today")});
    }
}

// The window hidden to the tray and shown again keeps the tab as the user left it: the
// chosen day, read afresh.
TEST_F(LogsTabTest, TheWindowShownAgainKeepsThePickedDay) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage today")});
    logOn(kToday.addDays(-1), QStringLiteral("t3"), {QStringLiteral("storage on the 14th")});
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    selectKind(3);
    pickDaysBack(1);
    window.hide();
    // Goes into the file of the picked day while the window is hidden, so the row can only appear
    // if that file is read again on show.
    logOn(kToday.addDays(-1), QStringLiteral("t3"), {QStringLiteral("written while hidden")});
    window.show();
    ASSERT_TRUE(waitUntil([this] {
        return !state().isLoading() &&
               shownMessages().contains(QStringLiteral("written while hidden"));
    }));
    EXPECT_EQ(page()->dateBox()->findChild<QLabel*>()->text(), QStringLiteral("2026-12-14"));
    EXPECT_EQ(state().selectedDate(), QStringLiteral("2026-12-14"));
    EXPECT_TRUE(page()->kindTabs()[3]->property("selected").toBool());
    EXPECT_FALSE(shownMessages().contains(QStringLiteral("storage today")));
}

// Adds the path of the day's archive and a look into what was sent. Tests check both sides: what
// the server received, and that no archive stays in the logs folder.
class LogsUploadTest : public LogsTabTest {
protected:
    QString zipPath() const { return QDir(logs).filePath(QStringLiteral("logs-2026-12-15.zip")); }
    // The archive of the recorded upload, as written to a file of its own.
    QStringList uploadedEntries() {
        // Problems come back as a list with a short text, such as "requests: 2", so the failed
        // comparison in the test names the reason. Exactly one upload is expected.
        const auto requests = api.server().requestsTo(QStringLiteral("/api/network/upload_log"));
        if (requests.size() != 1) return {QStringLiteral("requests: %1").arg(requests.size())};
        const QByteArray& body = requests.first().body;
        if (!body.contains("filename=\"logs-2026-12-15.zip\"")) return {QStringLiteral("no name")};
        // Cuts the archive out of the multipart body: from the first zip header to the line break
        // before the last boundary. The copy goes into a subfolder and gets its entries listed
        // from there.
        const qsizetype start = body.indexOf("PK\x03\x04");
        const qsizetype end = body.lastIndexOf("\r\n--");
        const QString copy =
            writeRaw(QStringLiteral("received/upload.zip"), body.mid(start, end - start));
        return zip_archive::entryNames(copy).value_or(QStringList{QStringLiteral("no zip")});
    }
};

TEST_F(LogsUploadTest, TheDaysFilesGoAsOneArchiveThatIsGoneAfterASuccess) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    logOn(kToday, QStringLiteral("net"), {QStringLiteral("server")});
    logOn(QDate(2026, 12, 14), QStringLiteral("net"), {QStringLiteral("yesterday")});
    // The reply is held back so that the overlay stays up long enough to be seen.
    api.server().delay(QStringLiteral("/api/network/upload_log"), 300);
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    click(page()->sendButton());
    ASSERT_TRUE(waitUntil([this] {
        for (auto* overlay : window.findChildren<LoadingOverlayView*>())
            if (overlay->isVisible() && overlay->text() == tr("settings_logs_send_load"))
                return true;
        return false;
    }));
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->title(), tr("submittingOk"));
    EXPECT_EQ(ToastHelper::current()->message(), tr("bug_feedbackSuccessfulNotice"));
    EXPECT_EQ(ToastHelper::current()->config().duration, 2s);
    // Both files of today are in the archive; the server file of the 14th is not.
    EXPECT_EQ(uploadedEntries(), (QStringList{QStringLiteral("server-2026-12-15.log"),
                                              QStringLiteral("storage-2026-12-15.log")}));
    EXPECT_FALSE(QFile::exists(zipPath()));
    for (auto* overlay : window.findChildren<LoadingOverlayView*>())
        EXPECT_FALSE(overlay->isVisible());
}

// Tapped twice while the server holds the reply, the tab closed before it comes: one upload
// went, the archive is gone all the same, and its ending showed nothing.
TEST_F(LogsUploadTest, TappedTwiceWithTheTabClosedItUploadsOnceAndShowsNothing) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    const QString upload = QStringLiteral("/api/network/upload_log");
    api.server().delay(upload, 800);
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    click(page()->sendButton());
    // The first upload is still waiting for its reply, so this click must not start another.
    click(page()->sendButton());
    // The archive exists only while an upload runs, so the tab is closed in the middle of one.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(zipPath()); }));
    delete shell;
    shell = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return !api.server().requestsTo(upload).isEmpty() && !QFile::exists(zipPath()); }));
    // The condition can never be met, so this is a plain pause in which a late toast or a second
    // request would still come to light.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(api.server().requestsTo(upload).size(), 1);
    EXPECT_EQ(ToastHelper::current(), nullptr);
    for (auto* overlay : window.findChildren<LoadingOverlayView*>())
        EXPECT_FALSE(overlay->isVisible());
}

// The tab closed while the server holds the upload's reply, another page of the window in
// front: whatever the reply says, it shows nowhere (the tab's toast is dropped and noted).
TEST_F(LogsUploadTest, TheReplyAfterTheTabClosedShowsNothingOnWhatIsInFront) {
    struct Row {
        const char* name;
        const char* reply;
    };
    const Row rows[] = {
        {"uploaded", R"({"code":200,"msg":"ok","data":null})"},
        {"refused", R"({"code":7,"msg":"disk full","data":null})"},
    };
    const QString upload = QStringLiteral("/api/network/upload_log");
    // A window of its own with a page in it, where a toast that outlived its tab could wrongly
    // appear.
    AppNavigator navigator;
    navigator.push(new QWidget);
    navigator.resize(1200, 788);
    navigator.show();
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The count of one request below is per pass, so the requests of the pass before are
        // dropped.
        api.server().clearRequests();
        api.server().delay(upload, 800, {200, {}, QByteArray(row.reply)});
        openTab();
        ASSERT_TRUE(waitUntil(
            [this] { return !state().isLoading() && page()->sendButton()->isVisible(); }));
        // Made before the click, so it is listening when the toast of the closed tab is dropped.
        // The wait for its note below is also what tells that the reply has been dealt with.
        FlowNotes notes;
        click(page()->sendButton());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(zipPath()); }));
        delete shell;
        shell = nullptr;
        EXPECT_TRUE(waitUntil([&] { return !notes.afterTheirView().isEmpty(); }));
        EXPECT_EQ(api.server().requestsTo(upload).size(), 1);
        EXPECT_FALSE(QFile::exists(zipPath()));
        EXPECT_EQ(ToastHelper::current(), nullptr);
        ToastHelper::dismiss();
        // Takes back the held reply, so that the next row sets up its own.
        api.server().clearOverrides();
    }
}

TEST_F(LogsUploadTest, ABundleLeftByAnUnfinishedUploadIsReplacedNotPacked) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    // Starts like a zip file but is not a complete one. Had it been packed or added to, the list
    // of entries below would not be the storage log alone.
    writeRaw(QStringLiteral("logs-2026-12-15.zip"), QByteArray("PK\x03\x04 left over"));
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    click(page()->sendButton());
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->title(), tr("submittingOk"));
    EXPECT_EQ(uploadedEntries(), QStringList{QStringLiteral("storage-2026-12-15.log")});
    EXPECT_FALSE(QFile::exists(zipPath()));
}

TEST_F(LogsUploadTest, AFailedUploadShowsTheReplyAndTheArchiveIsGoneAllTheSame) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    // The HTTP status is 200 and only the code in the body says no, so the failure has to be read
    // from the body.
    api.server().setReply(QStringLiteral("/api/network/upload_log"),
                          {200, {}, R"({"code":7,"msg":"disk full","data":null})"});
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    click(page()->sendButton());
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    // The toast shows the reply itself, code included, and stays for five seconds where a success
    // stays for two.
    EXPECT_TRUE(ToastHelper::current()->message().contains(QStringLiteral("\"code\":7")))
        << ToastHelper::current()->message().toStdString();
    EXPECT_TRUE(ToastHelper::current()->message().contains(QStringLiteral("disk full")));
    EXPECT_EQ(ToastHelper::current()->config().duration, 5s);
    EXPECT_EQ(uploadedEntries(), QStringList{QStringLiteral("storage-2026-12-15.log")});
    EXPECT_FALSE(QFile::exists(zipPath()));
}

TEST_F(LogsUploadTest, WithoutTheServersAddressTheArchiveIsGoneAllTheSame) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    // Without this entry the upload fails before any request is made, a different path from a
    // refusal by the server; the archive must be cleared on this one as well.
    api.loadConfigWithout(QStringLiteral("WebServerURLT4"));
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    click(page()->sendButton());
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    // The configuration's own error, not a made-up reply.
    EXPECT_TRUE(ToastHelper::current()->message().contains(QStringLiteral("WebServerURLT4")))
        << ToastHelper::current()->message().toStdString();
    EXPECT_FALSE(ToastHelper::current()->message().contains(QStringLiteral("500")));
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/network/upload_log")).isEmpty());
    EXPECT_FALSE(QFile::exists(zipPath()));
    EXPECT_TRUE(QDir(logs).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
}

TEST_F(LogsUploadTest, AnArchiveThatCannotBeWrittenIsAWarningAndNothingIsSent) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    // A folder where the archive would go.
    ASSERT_TRUE(QDir().mkpath(zipPath()));
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    click(page()->sendButton());
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    // The folder in the archive's place makes writing it fail. The user is told, no request goes
    // out, and the overlay must be gone although the upload never began.
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    EXPECT_FALSE(ToastHelper::current()->message().isEmpty());
    EXPECT_EQ(ToastHelper::current()->config().duration, 5s);
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/network/upload_log")).isEmpty());
    for (auto* overlay : window.findChildren<LoadingOverlayView*>())
        EXPECT_FALSE(overlay->isVisible());
}

TEST_F(LogsUploadTest, ADayWithoutFilesIsRefusedWithAThreeSecondToast) {
    logOn(kToday, QStringLiteral("t3"), {QStringLiteral("storage")});
    openTab();
    ASSERT_TRUE(waitUntil([this] { return !state().isLoading(); }));
    // Five days back is 2026-12-10, for which nothing was written; today's file must not be sent
    // in its place.
    pickDaysBack(5);
    click(page()->sendButton());
    // Checked without a wait: the refusal has to come within the click itself.
    ASSERT_NE(ToastHelper::current(), nullptr);
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    EXPECT_EQ(ToastHelper::current()->message(), tr("settings_logs_send_not"));
    // One millisecond short of three seconds the toast must still be there; the next millisecond
    // ends its time and 200 ms more cover the fade.
    clock.advance(2999ms);
    EXPECT_NE(ToastHelper::current(), nullptr);
    clock.advance(1ms + 200ms);  // the display time, then the fade-out
    EXPECT_EQ(ToastHelper::current(), nullptr);
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/network/upload_log")).isEmpty());
    EXPECT_TRUE(QDir(logs).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());
}

TEST_F(LogsTabTest, TheOpenFolderButtonOpensTheLogsFolder) {
    // Has to exist before the click, as it collects the addresses that would otherwise be opened
    // on the desktop.
    FolderOpener opener;
    openTab();
    click(page()->openFolderButton());
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(logs)});
}

}  // namespace
