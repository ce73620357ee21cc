#include "page/task/task_page.h"

#include "common/test_clock.h"
#include "config/app_config.h"
#include "config/daemon_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "page/home/device_status_section.h"
#include "page/home/home_controller.h"
#include "page/home/home_page.h"
#include "page/home/node_tile.h"
#include "page/index/area_check.h"
#include "page/task/pcdn_controller.h"
#include "page/task/pcdn_page.h"
#include "page/task/storage_controller.h"
#include "page/task/storage_page.h"
#include "page/task/task_card_parts.h"
#include "page/url_recorder.h"
#include "plugins/agent_plugin.h"
#include "services/agent_controller.h"
#include "services/api_service.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "services/notice_controller.h"
#include "services/pcdn_ports.h"
#include "services/pcdn_service.h"
#include "services/storage_service.h"
#include "services/storage_stand_in.h"
#include "support/api_stand_in.h"
#include "support/dialog_answers.h"
#include "support/fake_windows.h"
#include "support/flow_notes.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "support/translated_text.h"
#include "utils/async.h"
#include "utils/file_helper.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/message_dialog.h"
#include "widgets/modal_barrier.h"
#include "widgets/text_link.h"
#include "widgets/toast_helper.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include "widgets/toast_view.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::TaskProbe;
using testing_support::tr;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// Hidden overlays are left out, so comparing the result with a one-element list also shows that
// exactly one overlay is up.
QStringList overlayTexts(QWidget& window) {
    QStringList texts;
    for (auto* overlay : window.findChildren<LoadingOverlayView*>())
        if (overlay->isVisible()) texts << overlay->text();
    return texts;
}

class TaskPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Services register by type and look each other up, so the registry starts empty and is
        // filled before TaskPage is built. The shipped configuration is copied first, ahead of
        // loadDaemonConfig() further down.
        Registry::instance().clear();
        ASSERT_TRUE(api.folders().copyShippedConfig());
        ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
        Registry& registry = Registry::instance();
        locale = &registry.put(std::make_unique<LocaleController>());
        runTask(locale->changeLocale(QStringLiteral("en"), QStringLiteral("US")));
        global = &registry.put(std::make_unique<GlobalService>());
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        auto daemonService = std::make_unique<DaemonService>();
        // The reference is taken before the pointer moves into the registry. Moving a unique_ptr
        // leaves the object where it is, so the reference stays valid for StorageService and for
        // the load below.
        DaemonService& daemon = *daemonService;
        registry.put<DaemonServicePort>(std::move(daemonService));
        registry.put(std::make_unique<StorageService>(*global, daemon));
        runTask(daemon.loadDaemonConfig());

        navigator.setFixedSize(1400, 788);
        page = new TaskPage;
        navigator.push(page);
        navigator.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
        // The PCDN card checks the area as it comes up: let that check end (area open).
        ASSERT_TRUE(drive([&] { return global->pcdnStatus() == PcdnStatus::areaOpen; }));
        // The requests of the page's own first check are forgotten here, so tests can count area
        // checks from zero.
        api.server().clearRequests();
    }
    void TearDown() override {
        ToastHelper::dismiss();
        // The library worker is brought to rest before the page and the services it may still
        // report to are destroyed.
        testing_support::libraryIdle(testing_support::libraryWorker());
        // Deleting null does nothing, so a test that deletes the page itself has to set the
        // pointer to null, or it would be deleted twice.
        delete page;
        Registry::instance().clear();
    }

    // Moves the test clock until `done`, letting replies of the stand-ins arrive between steps.
    bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = 10min) {
        // The limit is measured in test-clock time, in steps of 100 ms. The condition is checked
        // before the limit, so it is tried at least once even with a limit of zero. Called with a
        // condition that stays false and a limit of 5s, this advances the clock 50 times and
        // returns false, which tests use to let time pass and show that nothing more happens.
        for (std::chrono::milliseconds passed{0};; passed += 100ms) {
            testing_support::libraryIdle(testing_support::libraryWorker());
            waitUntil(done, 20);
            if (done()) return true;
            if (passed >= limit) return false;
            clock.advance(100ms);
        }
    }
    void click(QWidget* widget) {
        // A fatal assertion in a helper leaves the helper, not the test: with a hidden widget no
        // click is sent, and the test runs on with the failure recorded.
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    StoragePage& storage() { return *page->storagePage(); }
    PcdnPage& pcdn() { return *page->pcdnPage(); }
    QString checkActivityPath() const { return QStringLiteral("/api/network/check_activity"); }

    TestClock clock;
    ApiStandIn api;
    // Members are initialised in the order of their declaration, and this one asks api for its
    // install folder, so it has to stay below api.
    TrevasnStandIn library{api.folders().install()};
    UrlRecorder links;
    AppNavigator navigator;
    TaskPage* page = nullptr;
    LocaleController* locale = nullptr;
    GlobalService* global = nullptr;
};

// ---------------------------------------------------------------- storage card

TEST_F(TaskPageTest, TheStorageCardFollowsWhetherTheNodeRunsAndIgnoresOnline) {
    struct Row {
        bool running;
        bool online;
        const char* image;
        const char* switchImage;
    };
    // Both run states are paired with both online values. The expected pictures differ between the
    // pairs but not within them, which is what shows that online is ignored.
    const Row rows[] = {
        {false, false, "ic_task_zss_off", "ic_task_sw_1"},
        {false, true, "ic_task_zss_off", "ic_task_sw_1"},
        {true, false, "ic_task_zss_on", "ic_task_sw_3"},
        {true, true, "ic_task_zss_on", "ic_task_sw_3"},
    };
    for (const Row& row : rows) {
        global->isEdgeRunning = row.running;
        global->isEdgeOnline = row.online;
        // The card is read straight after the assignments, with no turn of the event loop, so it
        // has to follow the flags synchronously.
        EXPECT_EQ(storage().nodeImage()->imageName(), QString::fromLatin1(row.image))
            << row.running << row.online;
        EXPECT_EQ(storage().nodeSwitch()->imageName(), QString::fromLatin1(row.switchImage))
            << row.running << row.online;
    }
}

TEST_F(TaskPageTest, TheStorageSwitchStartsUnderAnOverlayUntilTheFlowEnds) {
    click(storage().nodeSwitch());
    // Waiting for the library call proves that the flow has got as far as the node's start. The
    // test clock has not been moved yet, so the overlay and the starting status can be checked in
    // the middle of the flow.
    ASSERT_TRUE(
        waitUntil([&] { return library.methods().contains(QStringLiteral("startDaemon")); }));
    EXPECT_EQ(overlayTexts(navigator), QStringList{tr("msg_dialog_waitStart")});
    EXPECT_EQ(global->storageStatus(), StorageStatus::starting);
    // The picture changes with the run state, not with the tap.
    ASSERT_TRUE(drive([&] { return overlayTexts(navigator).isEmpty(); }));
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_EQ(storage().nodeSwitch()->imageName(), QStringLiteral("ic_task_sw_3"));
    EXPECT_EQ(storage().nodeImage()->imageName(), QStringLiteral("ic_task_zss_on"));

    // The same switch now stops the node, because the run flag decides the direction of a tap. The
    // overlay text tells the two apart: waitStart before, waitStop now.
    click(storage().nodeSwitch());
    ASSERT_TRUE(
        waitUntil([&] { return library.methods().contains(QStringLiteral("stopDaemon")); }));
    EXPECT_EQ(overlayTexts(navigator), QStringList{tr("msg_dialog_waitStop")});
    ASSERT_TRUE(
        drive([&] { return !global->isEdgeRunning() && overlayTexts(navigator).isEmpty(); }));
    EXPECT_EQ(storage().nodeSwitch()->imageName(), QStringLiteral("ic_task_sw_1"));
}

TEST_F(TaskPageTest, TheStorageRevenueLinkNeedsANodeIdAndIsTheHomePagesAddress) {
    click(storage().revenueButton());
    ASSERT_TRUE(waitUntil([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->message(), tr("msg_dialog_node_empty"));
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    EXPECT_EQ(ToastHelper::current()->config().duration, 5s);
    EXPECT_EQ(ToastHelper::current()->config().primaryColor, QColor(0x9D, 0x9D, 0x9C));
    EXPECT_TRUE(links.opened.isEmpty());

    const QString nodeId = QStringLiteral("node a&b");
    // The node id is carried inside the token, as base64 over JSON. This one holds a space and an
    // ampersand, the two characters that would damage a query string if they were put in
    // unescaped.
    const QByteArray token = QByteArray(R"({"node_id":"node a&b","area_id":"cn-east"})").toBase64();
    toml::table map;
    map.insert_or_assign("Basic", toml::table{{"Token", token.toStdString()}});
    // Handing a map to getInstance() replaces the daemon configuration, which is why the second
    // tap finds an id where the first found none.
    DaemonConfig::getInstance(std::move(map));
    click(storage().revenueButton());
    ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
    // The id stays one parameter: "&" does not start another one.
    EXPECT_EQ(links.opened.first().toString(QUrl::FullyEncoded),
              api.base() + QStringLiteral("/nodeidDetail?device_id=node%20a%26b"));
    EXPECT_EQ(QUrlQuery(links.opened.first())
                  .queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded),
              nodeId);
    EXPECT_EQ(links.opened.first(), QUrl(*HomeController::storageRevenueUrl(nodeId)));
}

TEST_F(TaskPageTest, TheInformationLinksFollowTheLanguageAndSettingsAskForTheTab) {
    click(storage().infoButton());
    click(pcdn().infoButton());
    runTask(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    click(storage().infoButton());
    click(pcdn().infoButton());
    ASSERT_EQ(links.opened.size(), 4);
    EXPECT_EQ(links.opened[0], QUrl(AppConfig::t3urlEn()));
    EXPECT_EQ(links.opened[1], QUrl(AppConfig::t4urlEn()));
    EXPECT_EQ(links.opened[2], QUrl(AppConfig::t3urlCn()));
    EXPECT_EQ(links.opened[3], QUrl(AppConfig::t4urlCn()));

    // The signal carries the index of the settings tab as its argument: 0 from the storage card
    // and 1 from the PCDN card.
    QSignalSpy tabs(page, &TaskPage::settingsRequested);
    click(storage().settingsButton());
    click(pcdn().settingsButton());
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0][0].toInt(), 0);
    EXPECT_EQ(tabs[1][0].toInt(), 1);
}

TEST_F(TaskPageTest, ALanguageChangeRetranslatesTheVisibleTexts) {
    // The closed area is chosen because the retest link and the information row with its guide
    // link are visible in that status and hidden in the others the status table covers.
    global->pcdnStatus = PcdnStatus::areaClosed;
    runTask(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_EQ(page->requirements()->text(), tr("task_requirements_note"));
    EXPECT_EQ(pcdn().areaText()->text(), tr("task_check_t4_tip1"));
    EXPECT_EQ(pcdn().retestLink()->text(), tr("task_retest"));
    EXPECT_EQ(pcdn().guideLink()->text(), tr("task_check_t4_tip3"));
    // The comparisons above would also pass if tr() still answered in English. This line shows
    // that the Chinese text is really in use.
    EXPECT_NE(tr("task_retest"), QStringLiteral("Check again"));
}

// ------------------------------------------------------------------- PCDN card

TEST_F(TaskPageTest, ThePcdnCardShowsTheStatusThatTheAgentFlagsAndTheRunStateGive) {
    struct Row {
        bool running;
        bool online;
        PcdnStatus status;
        int shown;
        const char* areaKey;  // none: no area text
        bool check;
        bool retest;
        bool switchOn;
        bool infoRow;
    };
    // The agent flags outrank the stored status. Running and online gives 6 whatever the status
    // says, running alone gives 8, and online alone gives 1. With both flags off the status
    // decides, so areaClosed gives 2 and is the row that shows the retest link and the information
    // row.
    const Row rows[] = {
        {true, true, PcdnStatus::idle, 6, "task_check_t4_tip4", true, false, true, false},
        {true, true, PcdnStatus::areaClosed, 6, "task_check_t4_tip4", true, false, true, false},
        {true, false, PcdnStatus::starting, 8, "task_check_t4_tip4", true, false, true, false},
        {false, true, PcdnStatus::idle, 1, "task_check_t4_15", false, false, false, false},
        {false, false, PcdnStatus::areaClosed, 2, "task_check_t4_tip1", false, true, false, true},
        {false, false, PcdnStatus::areaOpen, 3, "task_check_t4_tip4", true, false, false, false},
        {false, false, PcdnStatus::checkStarted, 4, "task_check_t4_tip4", true, false, false,
         false},
        {false, false, PcdnStatus::checkFailed, 5, "task_check_t4_tip4", true, false, false, false},
        {false, false, PcdnStatus::running, 6, "task_check_t4_tip4", true, false, true, false},
        {false, false, PcdnStatus::starting, 7, "task_check_t4_tip4", true, false, false, false},
    };
    for (const Row& row : rows) {
        global->isAgentRunning = row.running;
        global->isAgentOnline = row.online;
        global->pcdnStatus = row.status;
        // Wrapped in a lambda so that the message is built anew for each expectation and names the
        // failing row by its flags and its status number.
        const auto where = [&] {
            return ::testing::Message() << row.running << row.online << toInt(row.status);
        };
        EXPECT_EQ(pcdn().controller().shownStatus(), row.shown) << where();
        EXPECT_EQ(pcdn().areaText()->text(), tr(row.areaKey)) << where();
        EXPECT_EQ(pcdn().areaCheck()->isVisible(), row.check) << where();
        EXPECT_EQ(pcdn().retestLink()->isVisible(), row.retest) << where();
        EXPECT_TRUE(pcdn().nodeSwitch()->isVisible()) << where();
        EXPECT_EQ(pcdn().nodeSwitch()->isOn(), row.switchOn) << where();
        EXPECT_EQ(pcdn().informationRow()->isVisible(), row.infoRow) << where();
        EXPECT_EQ(pcdn().nodeImage()->imageName(), row.running ? QStringLiteral("ic_task_pcdn_on")
                                                               : QStringLiteral("ic_task_pcdn_off"))
            << where();
    }
}

TEST_F(TaskPageTest, TheSwitchOfAPcdnSideThatCannotStartGivesItsReminder) {
    struct Row {
        PcdnStatus status;
        const char* toast;
    };
    // In these three statuses a tap has no effect but the toast: the status stays as it was, and
    // the request list, checked after the loop, stays empty.
    const Row rows[] = {
        {PcdnStatus::areaClosed, "task_check_t4_tip6"},
        {PcdnStatus::checkStarted, "task_check_t4_tip7"},
        {PcdnStatus::starting, "task_check_t4_tip10"},
    };
    for (const Row& row : rows) {
        global->pcdnStatus = row.status;
        click(pcdn().nodeSwitch());
        ASSERT_NE(ToastHelper::current(), nullptr) << toInt(row.status);
        EXPECT_EQ(ToastHelper::current()->message(), tr(row.toast));
        EXPECT_EQ(ToastHelper::current()->title(), tr("gentleReminder"));
        EXPECT_EQ(ToastHelper::current()->config().duration, 3s);
        EXPECT_EQ(global->pcdnStatus(), row.status);
        // Without this the next row could find the old toast still up, and its check for a toast
        // would prove nothing.
        ToastHelper::dismiss();
    }
    EXPECT_TRUE(api.server().requestsTo(checkActivityPath()).isEmpty());
}

TEST_F(TaskPageTest, TheSwitchAtStatusOneRemindsAndChecksTheAreaAgain) {
    global->pcdnStatus = PcdnStatus::idle;
    click(pcdn().nodeSwitch());
    ASSERT_NE(ToastHelper::current(), nullptr);
    EXPECT_EQ(ToastHelper::current()->message(), tr("task_check_t4_tip9"));
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
    EXPECT_EQ(pcdn().areaText()->text(), tr("task_check_t4_15"));
    // The clock stands still until the request has gone out. Advancing it earlier would add test
    // time to the three seconds measured below.
    ASSERT_TRUE(waitUntil([&] { return !api.server().requestsTo(checkActivityPath()).isEmpty(); }));
    // The reply is in: the status moves three seconds later.
    const qint64 asked = nowMs();
    ASSERT_TRUE(drive([&] { return global->pcdnStatus() == PcdnStatus::areaOpen; }));
    EXPECT_GE(nowMs() - asked, 3000);
    // drive() advances by 100 ms at a time, so the change may be noticed up to one step late.
    EXPECT_LE(nowMs() - asked, 3100);
}

TEST_F(TaskPageTest, TheAreaCheckSetsTheStatusByItsAnswer) {
    struct Row {
        const char* name;
        std::function<void(FakeApiServer&)> answer;
        PcdnStatus after;
        std::chrono::milliseconds atLeast;
    };
    // The closed and the refused rows end in the same status and differ in their timing. A
    // readable answer is applied after a pause of 3 s, while a refusal uses up its retries first,
    // 2 s + 4 s = 6 s, and is then applied with no further pause.
    const Row rows[] = {
        {"open", [](FakeApiServer&) {}, PcdnStatus::areaOpen, 3s},
        {"closed",
         [](FakeApiServer& s) {
             s.setData(QStringLiteral("/api/network/check_activity"), Json{{"open", false}});
         },
         PcdnStatus::areaClosed, 3s},
        // No try got code 200 (three tries, 2 s and 4 s apart): status 2 at once.
        {"refused",
         [](FakeApiServer& s) {
             s.setReply(QStringLiteral("/api/network/check_activity"),
                        {200, {}, R"({"code":500,"msg":"busy","data":null})"});
         },
         PcdnStatus::areaClosed, 6s},
    };
    for (const Row& row : rows) {
        api.server().clearOverrides();
        row.answer(api.server());
        global->pcdnStatus = PcdnStatus::areaClosed;  // the retest link shows
        const qint64 started = nowMs();
        // Counted before the tap, so that a higher count afterwards shows that the check has
        // reached its wait.
        const int timers = clock.activeTimerCount();
        click(pcdn().retestLink());
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle) << row.name;
        // The clock moves only once the check waits on it: its answer takes real time.
        ASSERT_TRUE(waitUntil([&] { return clock.activeTimerCount() > timers; })) << row.name;
        ASSERT_TRUE(drive([&] { return global->pcdnStatus() == row.after; })) << row.name;
        EXPECT_GE(nowMs() - started, row.atLeast.count()) << row.name;
        EXPECT_LE(nowMs() - started, row.atLeast.count() + 100) << row.name;
    }
}

TEST_F(TaskPageTest, ACardsCheckThatANewerCheckReplacedChangesNothing) {
    global->pcdnStatus = PcdnStatus::areaClosed;
    click(pcdn().retestLink());
    // The card's check must have asked before the newer one begins, or there would be no older run
    // to replace.
    ASSERT_TRUE(waitUntil([&] { return !api.server().requestsTo(checkActivityPath()).isEmpty(); }));
    // Meanwhile the home tile's start checks again and goes on with the start.
    const AreaCheck::Outcome newer = runTask(AreaCheck::run(*global, 1));
    EXPECT_TRUE(newer.current);
    global->pcdnStatus = PcdnStatus::starting;
    // Five seconds outlast the three-second pause after which the card's check would have written
    // its result. If the replaced check still wrote, starting would be lost here.
    drive([] { return false; }, 5s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
}

TEST_F(TaskPageTest, AnAreaCheckThatFailsWithAnErrorLeavesTheStatus) {
    // The last try's reply cannot be read as the check's record.
    api.server().setData(checkActivityPath(), Json{{"open", "yes"}});
    global->pcdnStatus = PcdnStatus::areaClosed;
    click(pcdn().retestLink());
    ASSERT_TRUE(drive([&] { return api.server().requestsTo(checkActivityPath()).size() == 3; }));
    drive([] { return false; }, 10s);
    // The tap itself set the status to idle. The error comes after that and writes nothing, so the
    // card neither returns to areaClosed nor moves on to another status.
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
}

TEST_F(TaskPageTest, TheInformationRowLinksOpenTheFormAndTheGuide) {
    global->pcdnStatus = PcdnStatus::areaClosed;
    click(pcdn().requestLink());
    click(pcdn().guideLink());
    ASSERT_EQ(links.opened.size(), 2);
    EXPECT_EQ(links.opened[0], QUrl(PCDNController::kRegionRequestUrl));
    EXPECT_EQ(links.opened[1], QUrl(AppConfig::t4WebUrlEN()));
}

TEST_F(TaskPageTest, TheInformationRowWrapsAtTheRightEndWithFourPixelsBetweenLines) {
    global->pcdnStatus = PcdnStatus::areaClosed;
    // The texts differ in width between the languages, so the row breaks at different places and
    // the layout rule is tried on two arrangements.
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        runTask(
            locale->changeLocale(QString::fromLatin1(language),
                                 QString::fromLatin1(language == std::string("zh") ? "CN" : "US")));
        QWidget* row = pcdn().informationRow();
        ASSERT_TRUE(row->isVisible());
        EXPECT_EQ(row->width(), 570);
        // The pieces in reading order, grouped into their lines.
        QMap<int, QList<QRect>> lines;
        // Pieces of one line share their bottom edge, which serves as the key. QMap keeps its keys
        // sorted, so the loop below meets the lines from top to bottom.
        for (QWidget* piece : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (piece->isVisible()) lines[piece->geometry().bottom()] << piece->geometry();
        ASSERT_FALSE(lines.isEmpty());
        int previousBottom = -1;
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            int right = 0;
            int top = it.key();
            for (const QRect& piece : it.value()) {
                // QRect::right() and bottom() name the last pixel inside the rectangle, one less
                // than position plus size. The sum is used here to get the true edge, which has to
                // be 570, the width of the row.
                right = std::max(right, piece.x() + piece.width());
                top = std::min(top, piece.top());
            }
            EXPECT_EQ(right, 570);
            if (previousBottom >= 0) {
                // The key is the last pixel of the line above, hence the extra 1: a line whose
                // bottom is 19 and a next top of 24 leave the pixels 20 to 23 free, and 24 - 19 -
                // 1 = 4.
                EXPECT_EQ(top - previousBottom - 1, 4);
            }
            previousBottom = it.key();
        }
        EXPECT_EQ(row->height(), previousBottom + 1);
    }
}

TEST_F(TaskPageTest, ThePcdnRevenueLinkNeedsTheAgentId) {
    click(pcdn().revenueButton());
    ASSERT_NE(ToastHelper::current(), nullptr);
    EXPECT_EQ(ToastHelper::current()->message(), tr("msg_dialog_node_empty"));
    EXPECT_EQ(ToastHelper::current()->config().duration, 5s);
    EXPECT_EQ(ToastHelper::current()->config().primaryColor, QColor(0x9D, 0x9D, 0x9C));
    EXPECT_TRUE(links.opened.isEmpty());

    global->agentId = QStringLiteral("agent-7");
    click(pcdn().revenueButton());
    ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
    EXPECT_EQ(links.opened.first(), QUrl(*ApiService::fetchNodeDetails(QStringLiteral("agent-7"))));
}

}  // namespace

TEST_F(TaskPageTest, ThePcdnStartAtStatusesThreeAndFiveEndsWhenItsDialogIsGone) {
    Registry::instance().put(std::make_unique<EnvController>(*global));
    // The agent program is placed both in its folder beside the parent path and in the application
    // support folder, so the start gets as far as opening the check dialog.
    TempFolders::writeFile(
        QDir(FileHelper::getParentPath()).filePath(QStringLiteral("zelto_network_agent")),
        QStringLiteral("agent.exe"), "agent");
    TempFolders::writeFile(FileHelper::getAppSupportDir(), QStringLiteral("agent.exe"), "agent");
    PreferencesHelper::setBool(QStringLiteral("check_vpm"), true);  // no proxy probe first
    PCDNController& controller = PCDNController::findOrRegister();
    for (const PcdnStatus status : {PcdnStatus::areaOpen, PcdnStatus::checkFailed}) {
        SCOPED_TRACE(toInt(status));
        // The card's switch opens the check's dialog.
        global->pcdnStatus = status;
        click(pcdn().nodeSwitch());
        ASSERT_TRUE(waitUntil([] { return EnvCheckDialog::current() != nullptr; }));
        EnvCheckDialog::finish();
        ASSERT_TRUE(waitUntil([] { return EnvCheckDialog::current() == nullptr; }));

        // The start ends once the dialog it opened is gone.
        global->pcdnStatus = status;
        TaskProbe<bool> start(testing_support::ended(controller.onRunImmediately(page)));
        ASSERT_TRUE(waitUntil([] { return EnvCheckDialog::current() != nullptr; }));
        // The start must still be pending while its dialog is up. Otherwise the wait below would
        // pass without showing that the dialog's end is what completes it.
        EXPECT_FALSE(start.done());
        EnvCheckDialog::finish();
        EXPECT_TRUE(waitUntil([&start] {
            // Objects released through deleteLater() wait for a return to the event loop that
            // plain event processing inside a test doesn't provide, so the deletions are delivered
            // by hand on each try.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return start.done();
        }));
    }
}

// ---------------------------------------------------------------- PCDN card over the PCDN side

namespace {

// The task page over the PCDN side and the Windows stand-ins.
class TaskPcdnTest : public TaskPageTest {
protected:
    void SetUp() override {
        // The base sets up first: it clears the registry, so anything registered before it would
        // be lost. The page's first area check is also over by the time the agent port and the
        // PCDN service are added.
        TaskPageTest::SetUp();
        Registry& registry = Registry::instance();
        registry.put<AgentPluginPort>(std::make_unique<AgentPluginPortAdapter>());
        registry.put(std::make_unique<PCDNService>(*global));
        fake.installTool(api.folders().install(), QStringLiteral("check_proxy_ip.bat"));
    }
    void TearDown() override {
        // The status task is closed while the services are still registered, ahead of the base's
        // cleanup that clears the registry.
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
        TaskPageTest::TearDown();
    }
    // The area probe finds the address its own and no proxy working.
    void reportAnOpenAreaWithoutAProxy() {
        // The local address and the proxy address are the same and no proxy works, which is how
        // the probe reports a direct connection.
        fake.writeState(
            QStringLiteral("scripts.json"),
            Json{{"check_proxy_ip",
                  {{"local_ip", "10.1.2.3"}, {"proxy_ip", "10.1.2.3"}, {"proxy_working", false}}}});
    }
    FakeWindows fake;
    testing_support::DialogAnswers dialogAnswers;
};

}  // namespace

TEST_F(TaskPcdnTest, TheSwitchStopsARunningAgentAndThenChecksTheAreaAgain) {
    // The agent is two processes here, and both have to be gone after the stop: the check below
    // expects no running image at all.
    fake.startProcess(QStringLiteral("agent.exe"));
    fake.startProcess(QStringLiteral("kestrovand.exe"));
    global->isAgentRunning = true;
    global->isAgentOnline = true;
    global->pcdnStatus = PcdnStatus::running;
    ASSERT_TRUE(pcdn().nodeSwitch()->isOn());

    click(pcdn().nodeSwitch());
    // The status goes to idle with the tap itself, before the stop has finished. The run flag
    // follows when the processes are gone.
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
    EXPECT_EQ(overlayTexts(navigator), QStringList{tr("stopRunning")});
    ASSERT_TRUE(
        drive([&] { return !global->isAgentRunning() && overlayTexts(navigator).isEmpty(); }));
    EXPECT_FALSE(global->isAgentOnline());
    EXPECT_TRUE(fake.runningImages().isEmpty()) << fake.runningImages().join(' ').toStdString();
    EXPECT_FALSE(pcdn().nodeSwitch()->isOn());
    // The stop is followed by a check of the area, whose answer moves the status.
    ASSERT_TRUE(drive([&] { return !api.server().requestsTo(checkActivityPath()).isEmpty(); }));
    ASSERT_TRUE(drive([&] { return global->pcdnStatus() == PcdnStatus::areaOpen; }));
    // One tap leads to one check. The count is exact because SetUp() dropped the requests made
    // while the page came up.
    EXPECT_EQ(api.server().requestsTo(checkActivityPath()).size(), 1);
}

// A stop that leaves something running does not pass for a stop: the card shows the stopped
// switch (the status is idle whatever the stop found) and the error toast names what still runs.
TEST_F(TaskPcdnTest, AStopThatLeavesTheAgentRunningSaysSo) {
    fake.startProcess(QStringLiteral("agent.exe"));
    // The rule makes the kill of agent.exe fail with exit code 1, so the process survives the stop
    // and is still listed at the end.
    fake.addRule({{"tool", "taskkill"},
                  {"args", {"/F", "/IM", "agent.exe"}},
                  {"exitCode", 1},
                  {"stderr", "ERROR: Access is denied."}});
    global->isAgentRunning = true;
    global->pcdnStatus = PcdnStatus::running;
    ASSERT_TRUE(pcdn().nodeSwitch()->isOn());

    click(pcdn().nodeSwitch());
    ASSERT_TRUE(drive([] { return ToastHelper::current() != nullptr; }));
    EXPECT_EQ(ToastHelper::current()->title(), tr("msg_dialog_error"));
    const QString message = ToastHelper::current()->message();
    // The translated text holds %1 where the process names go, so the part before the placeholder
    // is compared here and the name is looked for separately.
    EXPECT_TRUE(
        message.startsWith(tr("pcdn_stop_still_running").section(QStringLiteral("%1"), 0, 0)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("agent.exe"))) << message.toStdString();
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("agent.exe")});
    EXPECT_FALSE(pcdn().nodeSwitch()->isOn());
}

// Unless the user turned the warning off, a start from the card probes for a proxy first.
// Without a proxy, or when the user goes on anyway, the start goes on to the work-folder
// check (here it finds no work folder to copy, so no check dialog opens); "Turn off the
// proxy first" and the warning's cross end the start there.
TEST_F(TaskPcdnTest, TheProxyProbeComesBeforeTheStartAndTurningTheProxyOffFirstEndsIt) {
    struct Row {
        const char* name;
        Json probe;
        std::optional<DialogChoice> warning;  // none: no warning
        bool goesOn;
    };
    const Json direct{{"local_ip", "10.1.2.3"}, {"proxy_ip", "10.1.2.3"}, {"proxy_working", false}};
    const Json inUse{
        {"local_ip", "10.1.2.3"}, {"proxy_ip", "203.0.113.9"}, {"proxy_working", true}};
    // The meaning of the answers is easy to get backwards: confirm accepts the advice to turn the
    // proxy off and so ends the start, cancel goes on in spite of the proxy, and closing the
    // warning counts like confirm.
    const Row rows[] = {
        {"no proxy", direct, std::nullopt, true},
        {"proxy, warning confirmed", inUse, DialogChoice::confirm, false},
        {"proxy, warning cancelled", inUse, DialogChoice::cancel, true},
        {"proxy, warning closed", inUse, DialogChoice::close, false},
    };
    Registry::instance().put(std::make_unique<EnvController>(*global));
    PCDNController& controller = PCDNController::findOrRegister();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake.writeState(QStringLiteral("scripts.json"), Json{{"check_proxy_ip", row.probe}});
        fake.clearCalls();
        // The answer is queued before the start, because the warning comes up while the start is
        // being waited for. The direct row queues none, since no warning is expected there.
        if (row.warning) dialogAnswers.answerNext(*row.warning);
        global->pcdnStatus = PcdnStatus::areaOpen;
        ::testing::internal::CaptureStdout();
        TaskProbe<bool> start(testing_support::ended(controller.onRunImmediately(page)));
        EXPECT_EQ(overlayTexts(navigator), QStringList{tr("loading")});
        const bool ended = waitUntil([&] { return start.done(); }, 30000);
        // The capture is released before the assertion on the next line. A failed assertion leaves
        // the test at once and would otherwise keep standard output captured.
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        ASSERT_TRUE(ended);
        EXPECT_EQ(fake.callsOf(QStringLiteral("check_proxy_ip.bat")).size(), 1u);
        if (row.warning) {
            EXPECT_EQ(dialogAnswers.lastAnswered().title, QStringLiteral("run_vpn_tip2"));
        }
        // The line printed by the work-folder check is the sign that the start got past the probe.
        // Without it a start that went on and one that ended would look alike, as neither leaves a
        // dialog, an overlay or a changed status.
        EXPECT_EQ(printed.contains(QStringLiteral("ensureWorkDir error: ")), row.goesOn)
            << printed.toStdString();
        EXPECT_EQ(EnvCheckDialog::current(), nullptr);
        EXPECT_TRUE(overlayTexts(navigator).isEmpty());
        EXPECT_FALSE(MessageDialog::isOpen());
        EXPECT_EQ(global->pcdnStatus(), PcdnStatus::areaOpen);
    }
}

// The card's area check still waits for its answer when the user starts from the card
// (which runs no check of its own) and the first step fails. The check run took the status
// over: the late answer writes nothing, so the failed step keeps its fix and the dialog its
// cross; neither depends on a state that flow writes.
TEST_F(TaskPcdnTest, AnAreaCheckOvertakenByTheCheckRunWritesNothingOverAFailedStep) {
    Registry::instance().put(std::make_unique<EnvController>(*global));
    TempFolders::writeFile(
        QDir(FileHelper::getParentPath()).filePath(QStringLiteral("zelto_network_agent")),
        QStringLiteral("agent.exe"), "agent");
    TempFolders::writeFile(FileHelper::getAppSupportDir(), QStringLiteral("agent.exe"), "agent");
    PreferencesHelper::setBool(QStringLiteral("check_vpm"), true);
    qputenv("ProgramFiles", "C:\\Program Files");
    // With VirtualBox gone the first step of the check run fails, which is the state the late
    // answer must not disturb.
    fake.uninstallVirtualBox();
    PCDNController& controller = PCDNController::findOrRegister();

    // A check like the card's first one, its answer held back.
    constexpr int kReplyDelayMs = 4000;
    api.server().delay(checkActivityPath(), kReplyDelayMs, 1);
    QElapsedTimer sinceAsked;
    controller.onInit();
    ASSERT_TRUE(waitUntil([&] { return !api.server().requestsTo(checkActivityPath()).isEmpty(); }));
    sinceAsked.start();

    // The start from the card, until its first step has failed.
    click(pcdn().nodeSwitch());
    ASSERT_TRUE(waitUntil([] { return EnvCheckDialog::current() != nullptr; }));
    ASSERT_TRUE(drive([&] { return global->pcdnStatus() == PcdnStatus::checkFailed; }, 60s));
    // Guards the premise of the test: had the answer already come, the check would not have been
    // overtaken while waiting, and the rest would prove nothing.
    ASSERT_LT(sinceAsked.elapsed(), kReplyDelayMs) << "the step failed after the answer came";
    // The row is looked up again at each use, so no pointer into the dialog is kept across the
    // waits, during which its widgets may be rebuilt.
    const auto stepRow = [] {
        return EnvCheckDialog::current()->findChild<QWidget*>(QStringLiteral("step0"));
    };
    ASSERT_NE(stepRow()->findChild<QAbstractButton*>(QStringLiteral("fix")), nullptr);

    // The answer comes, and its 3-second pause passes.
    QTest::qWait(int(kReplyDelayMs - sinceAsked.elapsed()) + 500);
    drive([] { return false; }, 5s);
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
    ASSERT_NE(EnvCheckDialog::current(), nullptr);
    QAbstractButton* fix = stepRow()->findChild<QAbstractButton*>(QStringLiteral("fix"));
    ASSERT_NE(fix, nullptr);
    EXPECT_TRUE(fix->isVisible());
    // The way out is there: the cross closes the check.
    auto* cross = EnvCheckDialog::current()->findChild<QAbstractButton*>(QStringLiteral("close"));
    ASSERT_NE(cross, nullptr);
    cross->click();
    EXPECT_TRUE(waitUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return EnvCheckDialog::current() == nullptr;
    }));
    EXPECT_EQ(ToastHelper::current(), nullptr);
}

// The card's controller gone while its flow waits (the program ending under the card): the
// stand-in still saw one call, its answer was dropped and noted, and nothing of it was
// written or shown.
TEST_F(TaskPcdnTest, EachWaitOfTheCardEndsWithItsController) {
    Registry::instance().put(std::make_unique<EnvController>(*global));
    reportAnOpenAreaWithoutAProxy();
    struct Row {
        const char* name;
        const char* what;  // the wait's name in the note
        std::function<void(PCDNController&)> start;
        std::function<qsizetype()> calls;
        PcdnStatus status;  // as the flow found it, and left it
    };
    const Row rows[] = {
        {"the area check", "area check",
         [&](PCDNController& controller) {
             api.server().delay(checkActivityPath(), 800);
             controller.onRetestCheck();
         },
         [&] { return api.server().requestsTo(checkActivityPath()).size(); }, PcdnStatus::idle},
        {"the start's proxy probe", "proxy probe",
         [&](PCDNController& controller) {
             PreferencesHelper::setBool(QStringLiteral("check_vpm"), false);
             fake.addRule({{"tool", "check_proxy_ip.bat"}, {"delayMs", 800}});
             async::fireAndForget(controller.onRunImmediately(page),
                                  QStringLiteral("onRunImmediately"));
         },
         [&] { return qsizetype(fake.callsOf(QStringLiteral("check_proxy_ip.bat")).size()); },
         PcdnStatus::areaOpen},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row before deleted the page and removed its controller, so both are made anew. The
        // new page's first check then brings the status back to areaOpen, which the wait below
        // relies on.
        if (!page) {
            page = new TaskPage;
            navigator.push(page);
        }
        PCDNController& controller = PCDNController::findOrRegister();
        ASSERT_TRUE(drive([&] { return global->pcdnStatus() == PcdnStatus::areaOpen; }));
        api.server().clearRequests();
        fake.clearCalls();
        // Set up before the flow begins, so that the note made when its answer is dropped can be
        // found below.
        FlowNotes notes;
        row.start(controller);
        ASSERT_TRUE(waitUntil([&] { return row.calls() > 0; }, 5000));
        // The page goes first because it works on the controller that is removed next. The pointer
        // is cleared for the next row's test and for TearDown().
        delete page;
        page = nullptr;
        Registry::instance().remove<PCDNController>();
        const QString dropped = QString::fromLatin1(row.what) + QStringLiteral(": ended after");
        // The note proves that the flow woke up and noticed that its controller was gone. Checking
        // just for the absence of effects would also pass if the flow had never resumed.
        EXPECT_TRUE(drive([&] { return !notes.afterTheirOwner().filter(dropped).isEmpty(); }, 30s));
        drive([] { return false; }, 5s);
        EXPECT_EQ(row.calls(), 1);
        EXPECT_EQ(global->pcdnStatus(), row.status);
        EXPECT_EQ(EnvCheckDialog::current(), nullptr);
        EXPECT_TRUE(overlayTexts(navigator).isEmpty());
        EXPECT_EQ(ToastHelper::current(), nullptr);
        // The rules are emptied and the overrides dropped so that this row's delay doesn't reach
        // into the next one.
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        api.server().clearOverrides();
    }
}

// Every waiting action of the node client's screens, tapped twice while its flow waits and
// its view closed before the flow ends: one flow ran, and when it ended nothing of it was
// left shown (no dialog, overlay, modal layer or toast) on whatever remained.
TEST_F(TaskPcdnTest, EachWaitingActionRunsOnceAndEndsWithItsView) {
    Registry& registry = Registry::instance();
    registry.put(std::make_unique<EnvController>(*global));
    registry.put(std::make_unique<MinerController>());
    registry.put(std::make_unique<AgentController>(*global));
    registry.put<NoticeControllerPort>(std::make_unique<NoticeController>());
    PCDNController::findOrRegister();
    reportAnOpenAreaWithoutAProxy();
    struct Row {
        const char* name;
        // Makes the flow wait and answers the view and the control to tap.
        std::function<std::pair<QWidget*, QWidget*>()> arrange;
        // How many flows began.
        std::function<qsizetype()> flows;
        // A control that hides itself while its flow runs, so that no second tap can reach it.
        bool hidesWhileItRuns = false;
    };
    // The loop deletes these views through another pointer. A QPointer turns null when its object
    // dies, so none is left dangling between the rows.
    QPointer<HomePage> home;
    QPointer<TaskPage> task;
    qsizetype storageStarts = 0;
    // Counts the moves into starting, so a flow is counted once however often it calls the
    // library. The observer has to be connected before the first row runs.
    QObject::connect(&global->storageStatus, &ObservableBase::changed, &navigator, [&] {
        if (global->storageStatus() == StorageStatus::starting) ++storageStarts;
    });
    const Row rows[] = {
        {"task page: the storage switch starts (the node's start under its overlay)",
         [&] {
             task = new TaskPage;
             navigator.push(task);
             return std::pair<QWidget*, QWidget*>{task, task->storagePage()->nodeSwitch()};
         },
         [&] { return library.methods().count(QStringLiteral("startDaemon")); }},
        {"task page: the PCDN switch starts (proxy probe, then the check)",
         [&] {
             PreferencesHelper::setBool(QStringLiteral("check_vpm"), false);
             fake.addRule({{"tool", "check_proxy_ip.bat"}, {"delayMs", 800}});
             global->pcdnStatus = PcdnStatus::areaOpen;
             // This row uses the page made by SetUp(), where the others push a view of their own.
             // That is why the loop has to clear the member before deleting the view.
             return std::pair<QWidget*, QWidget*>{page, pcdn().nodeSwitch()};
         },
         [&] { return qsizetype(fake.callsOf(QStringLiteral("check_proxy_ip.bat")).size()); }},
        {"home page: the PCDN badge starts (area check, then the check)",
         [&] {
             // With this preference set the start skips the proxy probe, leaving the delayed area
             // check as the wait to be tested.
             PreferencesHelper::setBool(QStringLiteral("check_vpm"), true);
             api.server().delay(checkActivityPath(), 800);
             global->pcdnStatus = PcdnStatus::idle;
             home = new HomePage;
             navigator.push(home);
             home->resize(1200, 788);
             return std::pair<QWidget*, QWidget*>{home, home->deviceStatus()->pcdnTile()->badge()};
         },
         [&] { return api.server().requestsTo(checkActivityPath()).size(); }},
        // The node runs from the first row on: one start then asks the library more than
        // once, so the starts are counted where a flow begins.
        {"home page: the storage badge starts (the node's start under its overlay)",
         [&] {
             // The first row left the node running, and a tap would then stop it. Clearing the
             // flag and the status makes the badge start it again.
             global->isEdgeRunning.set(false);
             global->storageStatus = StorageStatus::idle;
             home = new HomePage;
             navigator.push(home);
             home->resize(1200, 788);
             return std::pair<QWidget*, QWidget*>{home,
                                                  home->deviceStatus()->storageTile()->badge()};
         },
         [&] { return storageStarts; }},
        {"task page: the PCDN card's retest (the area check)",
         [&] {
             api.server().delay(checkActivityPath(), 800);
             // The retest link shows when both agent flags are off and the area is closed, so a
             // run flag left from an earlier row would hide the control to be tapped.
             global->isAgentRunning.set(false);
             global->pcdnStatus = PcdnStatus::areaClosed;
             task = new TaskPage;
             navigator.push(task);
             return std::pair<QWidget*, QWidget*>{task, task->pcdnPage()->retestLink()};
         },
         [&] { return api.server().requestsTo(checkActivityPath()).size(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api.server().clearRequests();
        fake.clearCalls();
        const auto [view, control] = row.arrange();
        // Taken after the view is arranged and before the tap. The library's call list is not
        // cleared between rows, so the difference counts and not the total.
        const qsizetype before = row.flows();
        // The guarded pointer makes the condition false, and not a read of freed memory, if the
        // control is destroyed during the wait.
        ASSERT_TRUE(waitUntil(
            [control = QPointer<QWidget>(control)] { return control && control->isVisible(); }));
        click(control);
        // The retest link vanishes with its first tap, so being hidden is what prevents a second
        // flow. The other controls stay visible and are tapped again at once, while the first flow
        // still waits.
        if (row.hidesWhileItRuns)
            EXPECT_FALSE(control->isVisible());
        else
            click(control);
        // The flow has to have begun before the view is deleted. Otherwise the row would test a
        // closed view whose action never ran.
        ASSERT_TRUE(waitUntil([&] { return row.flows() > before; }, 5000));
        // When the view is the fixture's own page, clearing the member keeps TearDown() from
        // deleting it a second time.
        if (view == page) page = nullptr;
        delete view;
        // The flow's waits end (the stand-ins answer late, not never), and with them its
        // overlay; then a while more for anything it might still show.
        EXPECT_TRUE(drive([&] { return overlayTexts(navigator).isEmpty(); }, 2min));
        drive([] { return false; }, 10s);
        // Pending deletions are carried out first, so that a dialog or layer already released
        // doesn't count as something left on screen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Two taps must give exactly one flow. A second one that was merely queued behind the
        // first would have shown up during the extra ten seconds.
        EXPECT_EQ(row.flows() - before, 1);
        EXPECT_EQ(EnvCheckDialog::current(), nullptr);
        EXPECT_TRUE(overlayTexts(navigator).isEmpty());
        EXPECT_FALSE(MessageDialog::isOpen());
        // Layers may still exist as children of the navigator; what counts is that none is visible
        // and blocks the view that remains.
        for (const ModalBarrier* modal : navigator.findChildren<ModalBarrier*>())
            EXPECT_FALSE(modal->isVisible()) << modal->metaObject()->className();
        EXPECT_EQ(ToastHelper::current(), nullptr);
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        api.server().clearOverrides();
    }
}
