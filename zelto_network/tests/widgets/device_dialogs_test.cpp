/*
 * Opens the device information and notice dialogs on a real window, clicks them with the mouse and
 * reads the results back from child widgets found by object name. A test server supplies the node
 * record and a TestClock fixes today's date. The dialogs keep their open or busy state outside the
 * window, so each test must close what it opened or leave that to TearDown. A task that lasts as
 * long as its dialog is held in a TaskProbe while the test acts; running it to its end would wait
 * for a click that never comes.
 */
#include "widgets/device_info_dialog.h"

#include "widgets/link_recorder.h"

#include "common/test_clock.h"
#include "config/daemon_config.h"
#include "l10n/translation.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/notice_controller.h"
#include "styles/app_text_styles.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/registry.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/notice_dialog.h"
#include "widgets/panel_dialog.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::TaskProbe;
using testing_support::waitUntil;

namespace {

class DeviceDialogsTest : public ::testing::Test {
protected:
    // The registry is emptied before the service goes in, so nothing from an earlier test is
    // found. The known clipboard text lets a test prove that a click copied nothing.
    void SetUp() override {
        Registry::instance().clear();
        global = &Registry::instance().put(std::make_unique<GlobalService>());
        testing_support::runTask(Translation::instance().loadTranslations());
        Translation::instance().useLocale(AppLocale::enUS());
        window.resize(1400, 788);
        window.show();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    // The order matters: finishing the dialogs lets the tasks that wait for them end, and settling
    // runs those tasks while the window and the registered services still exist. The registry is
    // therefore cleared last.
    void TearDown() override {
        ToastHelper::dismiss();
        for (auto* dialog : window.findChildren<PanelDialog*>()) dialog->finish();
        TestClock::settle();
        QCoreApplication::processEvents();
        Registry::instance().clear();
    }
    // Not part of SetUp, because one test needs the configuration to be absent.
    void loadStorageConfig() {
        ASSERT_TRUE(api.folders().copyShippedConfig());
        testing_support::runTask(DaemonService().loadDaemonConfig());
    }
    // A finished dialog can remain a child of the window for a while, so only a visible one counts
    // as open. Gives null when there is none.
    PanelDialog* openDialog(const QString& name) const {
        for (auto* dialog : window.findChildren<PanelDialog*>(name))
            if (dialog->isVisible()) return dialog;
        return nullptr;
    }
    // Returns every matching label in the order findChildren meets them, so comparing whole lists
    // checks number and order as well as text.
    static QStringList texts(QWidget* panel, const char* name) {
        QStringList out;
        // As read: the values wrap anywhere through zero-width spaces.
        for (auto* label : panel->findChildren<QLabel*>(QString::fromLatin1(name)))
            out << QString(label->text()).remove(QChar(0x200B));
        return out;
    }

    ApiStandIn api;
    // Today for all tests here: the notice tests place their last days around this date.
    TestClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 0))};
    // Borrowed from the registry, which owns the service; it is no longer valid once TearDown has
    // cleared the registry.
    GlobalService* global = nullptr;
    QWidget window;
};

// --- device information ---

struct NatCase {
    const char* tcp;
    const char* udp;
    // The expected line, with two spaces between the parts when both are present.
    const char* line;
};

TEST_F(DeviceDialogsTest, TheNatLineJoinsThePartsThatArePresent) {
    // An empty part is left out together with its separator. Text that is no whole number, such as
    // "NAT1" or "3.5", reads as 0 and so shows the same words as "0", while a number outside 0 to
    // 4 gives "none". Spaces around a digit are ignored.
    const NatCase rows[] = {
        {"1", "3", "NAT1 TCP  NAT3 UDP"},
        {"2", "", "NAT2 TCP"},
        {"", "1", "NAT1 UDP"},
        {"", "", ""},
        {"0", "4", "Public network TCP  NAT4 UDP"},
        {"NAT1", " 2 ", "Public network TCP  NAT2 UDP"},
        {"7", "-1", "none TCP  none UDP"},
        {"5", "3.5", "none TCP  Public network UDP"},
    };
    for (const NatCase& row : rows)
        EXPECT_EQ(
            DialogDeviceInfo::natLine(QString::fromLatin1(row.tcp), QString::fromLatin1(row.udp)),
            QString::fromLatin1(row.line))
            << row.tcp << " / " << row.udp;
    // A missing value parses to 0 as well; it is natLine that leaves out an empty part.
    EXPECT_EQ(DialogDeviceInfo::safeParseNat(std::nullopt), 0);
}

TEST_F(DeviceDialogsTest, TheFieldsComeInGridOrderAndOnlyIdsAndRegionCopy) {
    NodeInfo node;
    node.location = QStringLiteral("Shenzhen");
    node.appVer = QStringLiteral("1.0.6");
    node.ipv4 = QStringLiteral("203.0.113.7");
    // natUdp and ipv6 are left unset on purpose: the NAT line then holds the TCP part alone, and
    // the IPv6 field stays in its place with an empty value.
    node.natTcp = QStringLiteral("1");
    const QList<DialogDeviceInfo::Field> fields = DialogDeviceInfo::buildDeviceItems(
        DialogDeviceInfo::valuesOf(QStringLiteral("zss-1"), QStringLiteral("pcdn-2"), node));
    struct Row {
        const char* title;
        const char* value;
        bool copyable;
    };
    const Row rows[] = {
        {"ZSS ID", "zss-1", true},       {"PCDN ID", "pcdn-2", true}, {"Region", "Shenzhen", true},
        {"IPv4", "203.0.113.7", false},  {"Version", "1.0.6", false}, {"IPv6", "", false},
        {"NAT type", "NAT1 TCP", false},
    };
    // Fatal, because the loop below indexes the list up to 6.
    ASSERT_EQ(fields.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(fields[i].title, QString::fromLatin1(rows[i].title)) << i;
        EXPECT_EQ(fields[i].value, QString::fromLatin1(rows[i].value)) << i;
        EXPECT_EQ(fields[i].copyable, rows[i].copyable) << i;
    }
    // Without a node record or ids, the values come out empty and nothing fails.
    for (const DialogDeviceInfo::Field& field :
         DialogDeviceInfo::buildDeviceItems(DialogDeviceInfo::valuesOf({}, {}, std::nullopt)))
        EXPECT_TRUE(field.value.isEmpty());
}

TEST_F(DeviceDialogsTest, TheDialogShowsTheGatheredValuesOneAtATime) {
    loadStorageConfig();
    global->agentId = QStringLiteral("pcdn-node-9");
    api.server().setData(QStringLiteral("/api/network/node_info"), {{"location", "Guangdong"},
                                                                    {"app_ver", "1.0.6"},
                                                                    {"ipv4", "203.0.113.7"},
                                                                    {"ipv6", "2001:db8::7"},
                                                                    {"nat_tcp", "1"},
                                                                    {"nat_udp", "3"}});
    // This task ends only when the dialog is closed, so it is started here and watched through the
    // probe.
    TaskProbe<bool> first(
        testing_support::ended(DialogDeviceInfo::showDeviceStatusBottomSheet(&window)));
    // Already true when the call returns, before any event is processed; that is what stops a
    // second tap.
    EXPECT_TRUE(DialogDeviceInfo::isBusy());
    EXPECT_FALSE(window.findChildren<LoadingOverlayView*>().isEmpty());
    // A second tap while the first is gathering does nothing.
    testing_support::runTask(DialogDeviceInfo::showDeviceStatusBottomSheet(&window));
    // The dialog appears only after the server has answered, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return openDialog(DialogDeviceInfo::kDialogName) != nullptr; }));
    PanelDialog* dialog = openDialog(DialogDeviceInfo::kDialogName);
    // Counts hidden dialogs too, so a second one made by the extra tap would show up here.
    EXPECT_EQ(window.findChildren<PanelDialog*>().size(), 1);
    QCoreApplication::processEvents();
    // The overlay may be deleted or just hidden by now; either will do.
    EXPECT_TRUE(window.findChildren<LoadingOverlayView*>().isEmpty() ||
                !window.findChildren<LoadingOverlayView*>()[0]->isVisible());
    EXPECT_EQ(dialog->panel()->size(), DialogDeviceInfo::kPanelSize);
    // Read from the loaded configuration instead of written out, so the expected list follows the
    // shipped file.
    const QString nodeId = (*DaemonConfig::getInstance())->nodeId();
    EXPECT_EQ(texts(dialog->panel(), "fieldValue"),
              (QStringList{nodeId, "pcdn-node-9", "Guangdong", "203.0.113.7", "1.0.6",
                           "2001:db8::7", "NAT1 TCP  NAT3 UDP"}));
    // Two taps so far, one request: the ignored tap did not reach the server.
    EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/network/node_info")).size(), 1);
    EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/network/node_info"))[0].queryValue(
                  QStringLiteral("node_id")),
              "pcdn-node-9");

    // Another tap while it shows does nothing either.
    testing_support::runTask(DialogDeviceInfo::showDeviceStatusBottomSheet(&window));
    EXPECT_EQ(window.findChildren<PanelDialog*>().size(), 1);
    // The first task is still waiting, so the ignored taps did not end it.
    EXPECT_FALSE(first.done());
    QTest::mouseClick(
        dialog->panel()->findChild<QAbstractButton*>(QStringLiteral("deviceInfoClose")),
        Qt::LeftButton);
    // The click closes the dialog, the waiting task then ends, and the busy mark is cleared with
    // it.
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_FALSE(DialogDeviceInfo::isBusy());
}

TEST_F(DeviceDialogsTest, WithoutTheNodeRecordTheDialogStillOpensWithTheIds) {
    loadStorageConfig();
    // The two rounds lack the record for different reasons: without an agent id there is nothing
    // to ask for, and with one the server answers with status 500.
    for (const char* agentId : {"", "pcdn-node-9"}) {
        global->agentId = QString::fromLatin1(agentId);
        api.server().setReply(QStringLiteral("/api/network/node_info"), {500, {}, "down"});
        TaskProbe<bool> showing(
            testing_support::ended(DialogDeviceInfo::showDeviceStatusBottomSheet(&window)));
        ASSERT_TRUE(
            waitUntil([&] { return openDialog(DialogDeviceInfo::kDialogName) != nullptr; }));
        PanelDialog* dialog = openDialog(DialogDeviceInfo::kDialogName);
        const QStringList values = texts(dialog->panel(), "fieldValue");
        // The first value is skipped because it comes from the configuration; the agent id
        // follows, and the five fields of the node record stay empty.
        EXPECT_EQ(values.mid(1), (QStringList{QString::fromLatin1(agentId), "", "", "", "", ""}));
        dialog->finish();
        // Waits for the task to end before the next round, since a tap while it is still busy
        // would be ignored.
        ASSERT_TRUE(showing.waitDone());
    }
    // One request over both rounds: the empty id sent none, and the failed one was not repeated.
    EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/network/node_info")).size(), 1);
}

TEST_F(DeviceDialogsTest, AFailedGatheringShowsNothingAndALaterTapTriesAgain) {
    // The storage node's configuration was never loaded.
    testing_support::runTask(DialogDeviceInfo::showDeviceStatusBottomSheet(&window));
    EXPECT_EQ(openDialog(DialogDeviceInfo::kDialogName), nullptr);
    // The busy mark has to be cleared on failure too, or the later tap below would do nothing.
    EXPECT_FALSE(DialogDeviceInfo::isBusy());
    QCoreApplication::processEvents();
    for (auto* overlay : window.findChildren<LoadingOverlayView*>())
        EXPECT_FALSE(overlay->isVisible());
    loadStorageConfig();
    // The task runs on without a probe; TearDown finishes the dialog and so lets it end.
    DialogDeviceInfo::showDeviceStatusBottomSheet(&window);
    ASSERT_TRUE(waitUntil([&] { return openDialog(DialogDeviceInfo::kDialogName) != nullptr; }));
}

TEST_F(DeviceDialogsTest, TappingAFieldCopiesOnlyACopyableValue) {
    // The first id is left unset to have a copyable field without a value.
    DialogDeviceInfo::Values values;
    values.pcdnId = QStringLiteral("pcdn-node-9");
    values.ipv4 = QStringLiteral("203.0.113.7");
    // Given its fields directly, the dialog needs neither the configuration nor the server.
    PanelDialog* dialog =
        DialogDeviceInfo::showFields(DialogDeviceInfo::buildDeviceItems(values), &window);
    ASSERT_NE(dialog, nullptr);
    const QList<QWidget*> boxes =
        dialog->panel()->findChildren<QWidget*>(QStringLiteral("deviceField"));
    ASSERT_EQ(boxes.size(), 7);
    // The mark follows the field's copyable flag, not its value: the empty first field has one,
    // the filled IPv4 field has none.
    EXPECT_EQ(boxes[0]->findChildren<QLabel*>(QStringLiteral("copyMark")).size(), 1);
    EXPECT_TRUE(boxes[3]->findChildren<QLabel*>(QStringLiteral("copyMark")).isEmpty());

    QTest::mouseClick(boxes[3], Qt::LeftButton);  // IPv4
    QTest::mouseClick(boxes[0], Qt::LeftButton);  // ZSS ID, empty
    // Neither click touched the clipboard or raised a toast: one field is not copyable, the other
    // has nothing to copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(ToastHelper::current(), nullptr);
    QTest::mouseClick(boxes[1], Qt::LeftButton);  // PCDN ID
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "pcdn-node-9");
    EXPECT_NE(ToastHelper::current(), nullptr);
}

// --- notices ---

NoticeItemBean notice(const char* name, const char* invalidTo, const char* url = "") {
    NoticeItemBean item;
    item.name = QString::fromUtf8(name);
    // Text that is no date, as one test passes on purpose, stands for a notice without a readable
    // end.
    item.invalidTo = notice_time::parse(QString::fromLatin1(invalidTo));
    // The same for each notice, so the day column is known in advance and differs from every end
    // date used here.
    item.createdAt = notice_time::parse(QStringLiteral("2026-11-02 08:30:00"));
    item.redirectUrl = QString::fromLatin1(url);
    return item;
}

TEST_F(DeviceDialogsTest, ANoticeExpiresFromTheStartOfItsLastDay) {
    struct Row {
        const char* day;
        bool expired;
    };
    // The clock stands at 09:00 on 2026-12-15. A notice whose last day is that date has been
    // expired since midnight, nine hours ago, and the next day is the first that still counts as
    // valid. An empty day or one in another format counts as expired.
    const Row rows[] = {
        {"2026-12-16", false},
        {"2027-01-01", false},
        {"2026-12-15", true},
        {"2026-12-14", true},
        {"", true},
        {"15/12/2026", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DialogNotice::isExpired(QString::fromLatin1(row.day)), row.expired) << row.day;
    // The expected day is the one written in the text, although 23:10 UTC is already the next day
    // in zones ahead of it.
    EXPECT_EQ(DialogNotice::parseTime(notice_time::parse(QStringLiteral("2026-03-04T23:10:00Z"))),
              "2026-03-04");
    // An invalid time gives an empty text.
    EXPECT_EQ(DialogNotice::parseTime(QDateTime()), "");
}

TEST_F(DeviceDialogsTest, TheNoticesShowInOrderValidOnesGreenAndOpenOnlyWebLinks) {
    // One notice still valid with a web link, one on its last day with a file link, and one with
    // neither a readable end nor a link.
    const QList<NoticeItemBean> notices{
        notice("Storage rewards doubled", "2026-12-31 00:00:00", "https://zelto.example/n/1"),
        notice("节点维护通知", "2026-12-15 23:59:59", "file:///C:/Windows/calc.exe"),
        notice("No end date", "not a date"),
    };
    PanelDialog* dialog = DialogNotice::show(notices, &window);
    ASSERT_NE(dialog, nullptr);
    // Null tells the caller that a notice dialog is already open; the first one stays as it is.
    EXPECT_EQ(DialogNotice::show(notices, &window), nullptr);  // one at a time
    EXPECT_EQ(dialog->panel()->width(), DialogNotice::kPanelWidth);
    EXPECT_EQ(texts(dialog->panel(), "noticeName"),
              (QStringList{"Storage rewards doubled", "节点维护通知", "No end date"}));
    EXPECT_EQ(texts(dialog->panel(), "noticeDay"),
              (QStringList{"2026-11-02", "2026-11-02", "2026-11-02"}));
    const QList<QLabel*> names =
        dialog->panel()->findChildren<QLabel*>(QStringLiteral("noticeName"));
    // The expected style sheets are built with the same TextStyle class the labels are compared
    // against, so the test does not depend on how a colour is written out.
    const QString green = TextStyle{}.withColor(DialogNotice::kValidColor).styleSheet();
    const QString white = TextStyle{}.withColor(Qt::white).styleSheet();
    EXPECT_EQ(names[0]->styleSheet(), green);
    EXPECT_EQ(names[1]->styleSheet(), white);  // its last day is today
    EXPECT_EQ(names[2]->styleSheet(), white);  // no readable end

    // Has to exist before the clicks, so that the opened links are recorded.
    LinkRecorder links;
    const QList<QWidget*> rows =
        dialog->panel()->findChildren<QWidget*>(QStringLiteral("noticeRow"));
    ASSERT_EQ(rows.size(), 3);
    // Every row is clicked, yet only the https address is opened: the file link and the empty one
    // are passed over.
    for (QWidget* row : rows) QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl("https://zelto.example/n/1")});

    QTest::mouseClick(dialog->panel()->findChild<QAbstractButton*>(QStringLiteral("noticeClose")),
                      Qt::LeftButton);
    EXPECT_EQ(DialogNotice::current(), nullptr);
    // With no list given, the dialog looks for the notice controller; finding none, it opens with
    // the text for an empty list instead of failing.
    PanelDialog* again = DialogNotice::show(&window);  // no notice controller yet
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(texts(again->panel(), "noticeEmpty"), QStringList{"No data"});
    QTest::mouseClick(again->panel()->findChild<QAbstractButton*>(QStringLiteral("noticeClose")),
                      Qt::LeftButton);
    EXPECT_EQ(DialogNotice::current(), nullptr);
}

// Either close mark, the header's or the corner's, closes the notice list.
TEST_F(DeviceDialogsTest, EitherCloseMarkClosesTheNotices) {
    for (const char* mark : {"noticeClose", "noticeCornerClose"}) {
        // Adds the name of the mark to any failure, which would otherwise not tell which round it
        // came from.
        SCOPED_TRACE(mark);
        // Gives null while a notice dialog is open, so the second round also proves that the first
        // mark really closed its own.
        PanelDialog* dialog = DialogNotice::show(&window);
        ASSERT_NE(dialog, nullptr);
        auto* close = dialog->panel()->findChild<QAbstractButton*>(QString::fromLatin1(mark));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_EQ(DialogNotice::current(), nullptr);
    }
}

// A notice's name comes from the server: shown as it is, never read as rich text.
TEST_F(DeviceDialogsTest, ANoticesNameIsPlainText) {
    const QString name = QStringLiteral("<b>Win</b> <a href=\"file:///C:/x.exe\">now</a>");
    // The temporary bytes of toUtf8 live until the end of this statement, long enough for notice
    // to copy them into a QString.
    PanelDialog* dialog = DialogNotice::show(
        QList<NoticeItemBean>{notice(name.toUtf8().constData(), "2026-12-31")}, &window);
    ASSERT_NE(dialog, nullptr);
    const QList<QLabel*> names =
        dialog->panel()->findChildren<QLabel*>(QStringLiteral("noticeName"));
    ASSERT_EQ(names.size(), 1);
    // QLabel detects rich text by default and would turn this name into bold text with a link, so
    // the format has to be set explicitly.
    EXPECT_EQ(names[0]->textFormat(), Qt::PlainText);
    EXPECT_EQ(names[0]->text(), name);
    QTest::mouseClick(dialog->panel()->findChild<QAbstractButton*>(QStringLiteral("noticeClose")),
                      Qt::LeftButton);
    EXPECT_EQ(DialogNotice::current(), nullptr);
}

TEST_F(DeviceDialogsTest, TheBellShowsTheNoticeControllersListAsItIsNow) {
    // Registered under the port type, where the dialog looks it up. put returns that type, so the
    // cast leads back to the concrete class to reach its list; it holds because exactly such an
    // object was just stored.
    auto& controller = static_cast<NoticeController&>(
        Registry::instance().put<NoticeControllerPort>(std::make_unique<NoticeController>()));
    controller.notices = QList<NoticeItemBean>{notice("Storage rewards doubled", "2026-12-31")};
    PanelDialog* dialog = DialogNotice::show(&window);
    ASSERT_NE(dialog, nullptr);
    // Emptying the controller's list leaves the open dialog unchanged: its rows were made from the
    // list as it stood at opening.
    controller.notices = QList<NoticeItemBean>{};
    EXPECT_EQ(texts(dialog->panel(), "noticeName"), QStringList{"Storage rewards doubled"});
}

}  // namespace
