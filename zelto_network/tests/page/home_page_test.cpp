#include "page/home/home_page.h"
#include "page/home/device_status_section.h"
#include "page/home/home_controller.h"
#include "page/home/income_card.h"
#include "page/home/income_chart.h"
#include "page/home/my_line_chart.h"
#include "page/home/node_animation_widget.h"
#include "page/home/node_tile.h"
#include "page/index/area_check.h"
#include "page/index/index_controller.h"

#include "common/test_clock.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "network/network_helper.h"
#include "page/link_capture.h"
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
#include "support/navigator_host.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "utils/file_helper.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/custom_tooltip.h"
#include "widgets/device_info_dialog.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/loading_widget.h"
#include "widgets/message_dialog.h"
#include "widgets/notice_dialog.h"
#include "widgets/panel_dialog.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <map>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The base fixture: an English home page in a shown window, with no storage, agent or PCDN service
// registered, so its tests set the run states on GlobalService by hand.
class HomePageTest : public ::testing::Test {
protected:
    TestClock clock;
    ApiStandIn api;
    // The window owns the page through Qt's parent link. The raw pointer below must not be deleted
    // on its own, and it dangles once TearDown has reset the window.
    std::unique_ptr<QWidget> window;
    HomePage* page = nullptr;

    // The services are registered before the page is built, and the window is shown last. The
    // Registry is cleared first because it is one process-wide instance that a previous test may
    // have filled.
    void SetUp() override {
        Registry::instance().clear();
        runTask(Translation::instance().loadTranslations());
        runTask(NetworkHelper::clearCachedIP());
        // The address is stored after the cached one has been cleared; the other way round, the
        // clearing could take the new value with it.
        PreferencesHelper::setString(QStringLiteral("local_ip"), QStringLiteral("198.51.100.4"));
        Registry& registry = Registry::instance();
        registry.put(std::make_unique<LocaleController>());
        // put() hands back a reference to the stored service. It is kept because AgentController
        // is constructed over it, so GlobalService has to be registered before AgentController.
        auto& global = registry.put(std::make_unique<GlobalService>());
        registry.put(std::make_unique<MinerController>());
        registry.put(std::make_unique<AgentController>(global));
        // Registered under its port type, so the bell tests have to look up NoticeControllerPort
        // and cast to reach the notice list.
        registry.put<NoticeControllerPort>(std::make_unique<NoticeController>());
        // English is set before the page exists, so even its first texts are the ones the tests
        // compare with.
        useLocale(false);
        window = std::make_unique<QWidget>();
        window->resize(1200, 788);
        page = new HomePage(window.get());
        page->resize(1200, 788);
        window->show();
    }
    // The window and its page are destroyed before the Registry is cleared, so the widgets go
    // while the services they were built over still exist.
    void TearDown() override {
        ToastHelper::dismiss();
        window.reset();
        Registry::instance().clear();
    }

    // Switches the language through the controller and settles before returning, so a test can
    // read the page's new texts on its next line.
    void useLocale(bool chinese) {
        auto& locale = Registry::instance().get<LocaleController>();
        runTask(chinese ? locale.changeLocale(QStringLiteral("zh"), QStringLiteral("CN"))
                        : locale.changeLocale(QStringLiteral("en"), QStringLiteral("US")));
        TestClock::settle();
    }
    GlobalService& global() { return Registry::instance().get<GlobalService>(); }
    DeviceStatusSection& status() { return *page->deviceStatus(); }
    HomeController& home() { return page->controller(); }
    // Returns an empty string when no toast is up, so a comparison with QString() or an isEmpty()
    // check means that no toast is showing.
    QString toastMessage() const {
        ToastView* toast = ToastHelper::current();
        return toast ? toast->message() : QString();
    }
};

// The home page over a storage node of the library stand-in.
class HomeStorageTest : public HomePageTest {
protected:
    // The shipped configuration is copied into the test folders first, because the daemon
    // configuration is loaded at the end. A failed copy ends this method at once, before any
    // storage service is registered.
    void SetUp() override {
        HomePageTest::SetUp();
        ASSERT_TRUE(api.folders().copyShippedConfig());
        Registry& registry = Registry::instance();
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        auto daemonService = std::make_unique<DaemonService>();
        // The reference is taken before the pointer is moved into the Registry. Moving a
        // unique_ptr leaves the object where it is, so the reference stays good for StorageService
        // and for loading the configuration.
        DaemonService& daemon = *daemonService;
        registry.put<DaemonServicePort>(std::move(daemonService));
        registry.put(std::make_unique<StorageService>(global(), daemon));
        runTask(daemon.loadDaemonConfig());
    }
    // The library's worker is dealt with first, while the window and the registered services still
    // exist; the base TearDown then destroys them.
    void TearDown() override {
        testing_support::libraryIdle(testing_support::libraryWorker());
        HomePageTest::TearDown();
    }
    bool driveUntil(const std::function<bool()>& done) {
        return testing_support::driveUntil(clock, library, done, 2min).finished;
    }

    TrevasnStandIn library{api.folders().install()};
    testing_support::DialogAnswers dialogAnswers;
};

// Goes through one whole life of the node with the same badge: off, starting, on, and off again.
// The tile shows its result through the badge and the spinner, the library through the names of
// the methods called on it.
TEST_F(HomeStorageTest, TheStorageBadgeStartsAStoppedNodeAndStopsARunningOne) {
    NodeTile* tile = status().storageTile();
    ASSERT_FALSE(tile->look().badgeOn);
    QTest::mouseClick(tile->badge(), Qt::LeftButton);
    // Read directly after the click with no waiting between, so the tap itself has to move the
    // status to starting.
    EXPECT_EQ(global().storageStatus(), StorageStatus::starting);
    ASSERT_TRUE(driveUntil([&] { return global().storageStatus() == StorageStatus::startEnded; }));
    EXPECT_TRUE(global().isEdgeRunning());
    EXPECT_TRUE(global().isEdgeOnline());
    EXPECT_TRUE(library.methods().contains(QStringLiteral("startDaemon")));
    EXPECT_TRUE(tile->look().badgeOn);
    EXPECT_FALSE(tile->spinner()->isVisible());
    EXPECT_FALSE(MessageDialog::isOpen());
    // The start's overlay stays over the window for its closing pause.
    testing_support::driveUntil(
        clock, library, [] { return false; }, 3s);

    QTest::mouseClick(tile->badge(), Qt::LeftButton);
    ASSERT_TRUE(driveUntil([&] { return !global().isEdgeRunning() && !global().isEdgeOnline(); }));
    EXPECT_TRUE(library.methods().contains(QStringLiteral("stopDaemon")));
    // The count is still 1 after both taps, which shows that the second tap asked for a stop only
    // and did not start the daemon again.
    EXPECT_EQ(library.methods().count(QStringLiteral("startDaemon")), 1);
    EXPECT_FALSE(tile->look().badgeOn);
}

// The badge's overlay stays until the start has been handled whole, its failure dialog
// included.
TEST_F(HomeStorageTest, TheStartsOverlayStaysUntilItsOutcomeIsHandled) {
    // Each row is a way for the start to go wrong: the library answers with an error code and a
    // message, or the call itself fails. Both have to end in the failure dialog.
    struct Row {
        const char* name;
        nlohmann::ordered_json rules;
    };
    const Row rows[] = {
        {"refused", {{"startDaemon", {{"code", 1}, {"msg", "disk full"}}}}},
        {"failed", {{"startDaemon", {{"fail", true}}}}},
    };
    // findChildren also returns hidden overlays, so visibility decides, not mere existence.
    const auto overlayShown = [this] {
        for (auto* overlay : window->findChildren<LoadingOverlayView*>())
            if (overlay->isVisible()) return true;
        return false;
    };
    // The failure dialog opens over the navigator's page, the overlay over the home page.
    QWidget host;
    host.resize(1200, 788);
    testing_support::addNavigator(host, new QWidget);
    host.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        library.setRules(row.rules);
        // Each row begins at idle, whatever status the failed start of the row before has left.
        global().storageStatus.set(StorageStatus::idle);
        // The probe holds the running flow, so the test can look at the page in the middle of it.
        // The flow is still waiting when the dialog opens, which is the moment the overlay is
        // checked.
        testing_support::TaskProbe<bool> flow(
            testing_support::ended(home().onHandlerStorage(page, true)));
        ASSERT_TRUE(driveUntil([] { return MessageDialog::isOpen(); }));
        EXPECT_TRUE(overlayShown());
        // Closing the dialog is what lets the flow end. The overlay is checked once before this
        // and once after the flow is done, so an overlay that goes too early and one that stays
        // too long both fail.
        MessageDialog::dismiss();
        ASSERT_TRUE(driveUntil([&] { return flow.done(); }));
        EXPECT_FALSE(overlayShown());
    }
}

// The counter counts the kinds that run, online or not, while the pill says Running only if a kind
// that runs is also online. With both running and neither online, the counter reads 2/2 and the
// pill still says Not started.
TEST_F(HomePageTest, TheDeviceStatusFollowsEveryRunStateCombination) {
    struct Row {
        bool edgeRunning, edgeOnline, agentRunning, agentOnline;
        const char* pill;
        const char* counter;
        const char* storageText;  // empty: none
        const char* pcdnText;
        bool buttonTakesTaps;
        const char* animation;
    };
    // The two kinds word a lost connection differently: storage that runs offline is Reconnecting,
    // the agent is Offline. The button takes taps only in the first row, where neither kind runs.
    const Row rows[] = {
        {false, false, false, false, "Not started", "0/2", "", "", true, "node_stop"},
        {true, true, false, false, "Running", "1/2", "Online", "", false, "node_start"},
        {true, false, false, false, "Not started", "1/2", "Reconnecting", "", false, "node_start"},
        {false, false, true, true, "Running", "1/2", "", "Online", false, "node_start"},
        {false, false, true, false, "Not started", "1/2", "", "Offline", false, "node_start"},
        {true, true, true, true, "Running", "2/2", "Online", "Online", false, "node_start"},
        {true, false, true, false, "Not started", "2/2", "Reconnecting", "Offline", false,
         "node_start"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("storage %1%2 agent %3%4")
                         .arg(row.edgeRunning)
                         .arg(row.edgeOnline)
                         .arg(row.agentRunning)
                         .arg(row.agentOnline)
                         .toStdString());
        // The four flags are set one by one, so the page passes through mixed states on the way;
        // the expectations read it only after the last one.
        global().isEdgeRunning.set(row.edgeRunning);
        global().isEdgeOnline.set(row.edgeOnline);
        global().isAgentRunning.set(row.agentRunning);
        global().isAgentOnline.set(row.agentOnline);
        EXPECT_EQ(status().pill()->text(), QLatin1String(row.pill));
        EXPECT_EQ(status().taskCounter()->text(), QLatin1String(row.counter));
        // The same checks run for both tiles. The badge follows the running flag alone, so a node
        // that runs offline still has its badge on.
        for (auto [tile, text, running] :
             {std::tuple{status().storageTile(), row.storageText, row.edgeRunning},
              std::tuple{status().pcdnTile(), row.pcdnText, row.agentRunning}}) {
            EXPECT_EQ(tile->statusText()->isVisible(), *text != '\0');
            if (*text) {
                EXPECT_EQ(tile->statusText()->text(), QLatin1String(text));
            }
            EXPECT_EQ(tile->look().badgeOn, running);
            EXPECT_FALSE(tile->spinner()->isVisible());
        }
        EXPECT_EQ(status().earningButtonTakesTaps(), row.buttonTakesTaps);
        EXPECT_EQ(status().earningButtonImage(), row.buttonTakesTaps
                                                     ? QStringLiteral("ic_home_status_btn_off_en")
                                                     : QStringLiteral("ic_home_status_btn_on_en"));
        EXPECT_EQ(status().animation()->currentFile(), QLatin1String(row.animation));
    }
    // The flags keep the values of the last row, both kinds running and neither online, so the
    // Chinese texts are checked for that state: not started and reconnecting.
    useLocale(true);
    EXPECT_EQ(status().pill()->text(), QStringLiteral("未启动"));
    EXPECT_EQ(status().storageTile()->statusText()->text(), QStringLiteral("重连中"));
    EXPECT_EQ(status().earningButtonImage(), QStringLiteral("ic_home_status_btn_on_ch"));
}

// The starting states are set by hand, with no start behind them. A tap then has to answer with a
// toast and leave the status as it was.
TEST_F(HomePageTest, AStartTappedWhileTheNodeStartsIsRefused) {
    global().storageStatus.set(StorageStatus::starting);
    EXPECT_TRUE(status().storageTile()->spinner()->isVisible());
    EXPECT_EQ(status().storageTile()->spinner()->radius(), 5);
    EXPECT_EQ(status().storageTile()->spinner()->strokeWidth(), 2);
    // While the node starts, the spinner is shown and the status text is not.
    EXPECT_FALSE(status().storageTile()->statusText()->isVisible());
    QTest::mouseClick(status().storageTile()->badge(), Qt::LeftButton);
    EXPECT_EQ(toastMessage(), QStringLiteral("The storage node is starting, please wait"));
    EXPECT_EQ(ToastHelper::current()->title(), QStringLiteral("Error"));

    global().pcdnStatus.set(PcdnStatus::starting);
    EXPECT_TRUE(status().pcdnTile()->spinner()->isVisible());
    QTest::mouseClick(status().pcdnTile()->badge(), Qt::LeftButton);
    TestClock::settle();
    EXPECT_EQ(toastMessage(), QStringLiteral("PCDN is starting, please wait"));
    EXPECT_EQ(global().pcdnStatus.value(), PcdnStatus::starting);
    // The refusal comes before the area check: the tap has sent no request to the server.
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/network/check_activity")).isEmpty());
}

// The home page over the PCDN side and the Windows stand-ins.
class HomePcdnTest : public HomePageTest {
protected:
    // Adds what a PCDN start and stop need. The environment controller is not registered here; the
    // test that opens that check adds it itself.
    void SetUp() override {
        HomePageTest::SetUp();
        Registry& registry = Registry::instance();
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        registry.put<AgentPluginPort>(std::make_unique<AgentPluginPortAdapter>());
        registry.put(std::make_unique<PCDNService>(global()));
    }
    // The agent plugin is a single instance that outlives the test, so its status task is closed
    // before the services and the window are destroyed.
    void TearDown() override {
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
        HomePageTest::TearDown();
    }

    // A member, so it is in place before SetUp creates the PCDN services and is still there while
    // TearDown closes the status task.
    FakeWindows fake;
};

// The tile's badge asks for a start while it is off (here the region is closed) and
// for a stop while it is on, which ends the agent.
TEST_F(HomePcdnTest, TheBadgeStartsAStoppedNodeAndStopsARunningOne) {
    PreferencesHelper::setBool(QStringLiteral("check_vpm"), true);  // no proxy check first
    api.server().setReply(QStringLiteral("/api/network/check_activity"),
                          {200, {}, R"({"code":0,"msg":"ok","data":{"open":false}})"});
    NodeTile* tile = status().pcdnTile();
    ASSERT_FALSE(tile->look().badgeOn);
    QTest::mouseClick(tile->badge(), Qt::LeftButton);
    // Each poll moves the test clock on by half a second, so that timed waits inside the flow can
    // run out.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(500ms);
        return global().pcdnStatus.value() == PcdnStatus::areaClosed;
    }));
    EXPECT_EQ(toastMessage(), QStringLiteral("PCDN is not available in your region yet"));

    // The stop needs a process to end as well as the flags that turn the badge on, so the test
    // provides both.
    fake.startProcess(QStringLiteral("agent.exe"));
    global().isAgentRunning.set(true);  // as the main loop finds it
    global().isAgentOnline.set(true);
    ASSERT_TRUE(tile->look().badgeOn);
    QTest::mouseClick(tile->badge(), Qt::LeftButton);
    // Waits for the flag and for the process: a cleared flag alone would not show that the agent
    // has really ended.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(500ms);
            return !global().isAgentRunning.value() &&
                   !fake.runningImages().contains(QStringLiteral("agent.exe"));
        },
        30000))
        << fake.runningImages().join(' ').toStdString();
    // The closed area found by the first tap is gone from the status too; after a stop it is back
    // at idle.
    EXPECT_EQ(global().pcdnStatus.value(), PcdnStatus::idle);
    EXPECT_FALSE(tile->look().badgeOn);

    // A stop that leaves the agent running says so.
    fake.startProcess(QStringLiteral("agent.exe"));
    // Makes the kill of agent.exe report exit code 1, so the process stays in the list and the
    // stop has a failure to tell the user about.
    fake.addRule({{"tool", "taskkill"}, {"args", {"/F", "/IM", "agent.exe"}}, {"exitCode", 1}});
    global().isAgentRunning.set(true);
    ASSERT_TRUE(tile->look().badgeOn);
    QTest::mouseClick(tile->badge(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(500ms);
            return toastMessage().contains(QStringLiteral("agent.exe"));
        },
        30000))
        << toastMessage().toStdString();
    // The process is still listed although the badge has gone off, so the toast naming agent.exe
    // is what tells the user that it still runs.
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("agent.exe")});
    EXPECT_FALSE(tile->look().badgeOn);
}

// The tap's check ends at a closed or silent area with its toast. When a newer check (the
// PCDN card's first one) begins while the tap's waits, the tap still gets its answer and the
// status is left to the newer check.
TEST_F(HomePageTest, ThePcdnStartEndsAtAClosedOrSilentAreaEvenWhenANewerCheckOvertakesIt) {
    PreferencesHelper::setBool(QStringLiteral("check_vpm"), true);  // no proxy check first
    // The toast depends only on the reply, and the final status on whether the check was
    // overtaken: areaClosed when the tap's check ran alone, idle when a newer one took over.
    struct Row {
        const char* name;
        FakeApiServer::Reply reply;
        bool overtaken;
        const char* toast;
        PcdnStatus status;
    };
    const FakeApiServer::Reply closed{200, {}, R"({"code":0,"msg":"ok","data":{"open":false}})"};
    // A reply with a code other than 0 and no data does not say whether the area is open, so it
    // counts as silence, not as a closed area.
    const FakeApiServer::Reply busy{200, {}, R"({"code":1,"msg":"busy"})"};
    const char* closedToast = "PCDN is not available in your region yet";
    const char* silentToast =
        "Your region could not be checked. Please check your network and try again.";
    const Row rows[] = {
        {"closed", closed, false, closedToast, PcdnStatus::areaClosed},
        {"no reply in three tries", busy, false, silentToast, PcdnStatus::areaClosed},
        {"closed, overtaken", closed, true, closedToast, PcdnStatus::idle},
        {"no reply, overtaken", busy, true, silentToast, PcdnStatus::idle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share their toast texts, so a toast left from an earlier row could pass for this
        // row's answer.
        ToastHelper::dismiss();
        api.server().clearOverrides();
        api.server().setReply(QStringLiteral("/api/network/check_activity"), row.reply);
        global().pcdnStatus.set(PcdnStatus::idle);
        testing_support::TaskProbe<bool> flow(
            testing_support::ended(home().onHandlerPCDN(page, true)));
        // Empty in the rows without a newer check. Where there is one, it begins directly after
        // the tap's flow with no waiting between, so that the tap's check is still under way.
        std::optional<testing_support::TaskProbe<bool>> newer;
        if (row.overtaken) {
            // The service is passed as a parameter and not captured. A coroutine copies its
            // parameters into its own frame, but captures stay in the lambda object, which is gone
            // at the end of this statement while the coroutine may still be suspended.
            newer.emplace(testing_support::ended([](GlobalService& global) -> QCoro::Task<> {
                auto checking = AreaCheck::run(global, 1);
                co_await std::move(checking);
            }(global())));
        }
        // Both flows have to be done before the row ends, or the newer check would run on into the
        // next row and its reply.
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(500ms);
            return flow.done() && (!newer || newer->done());
        }));
        EXPECT_EQ(toastMessage(), QLatin1String(row.toast));
        EXPECT_EQ(global().pcdnStatus.value(), row.status);
    }
}

// An open area opens the check with its run begun; an open answer a newer check overtook
// opens nothing (the newer check holds the status, and the PCDN side may be stopped).
TEST_F(HomePageTest, AnOpenAreaOpensTheEnvironmentCheckWithItsRunBegunUnlessOvertaken) {
    PreferencesHelper::setBool(QStringLiteral("check_vpm"), true);
    // The agent's work folder is complete, and so is the copy beside the install folder.
    TempFolders::writeFile(api.workFolder(), QStringLiteral("agent.exe"), "agent");
    TempFolders::writeFile(FileHelper::getParentPath(),
                           QStringLiteral("zelto_network_agent/agent.exe"), "agent");
    // The environment check needs this controller, and the shared SetUp does not register it.
    Registry::instance().put(std::make_unique<EnvController>(global()));
    // The overtaken row first: the other's run goes on after its dialog closes.
    for (const bool overtaken : {true, false}) {
        SCOPED_TRACE(overtaken ? "overtaken" : "alone");
        global().pcdnStatus.set(PcdnStatus::idle);
        testing_support::TaskProbe<bool> flow(
            testing_support::ended(home().onHandlerPCDN(page, true)));
        std::optional<testing_support::TaskProbe<bool>> newer;
        if (overtaken) {
            newer.emplace(testing_support::ended([](GlobalService& global) -> QCoro::Task<> {
                auto checking = AreaCheck::run(global, 1);
                co_await std::move(checking);
            }(global())));
        }
        ASSERT_TRUE(waitUntil([&] { return flow.done() && (!newer || newer->done()); }));
        // The dialog exists exactly when the check was not overtaken. The status agrees with it:
        // checkStarted with the dialog, idle without.
        EXPECT_EQ(EnvCheckDialog::current() != nullptr, !overtaken);
        EXPECT_EQ(global().pcdnStatus.value(),
                  overtaken ? PcdnStatus::idle : PcdnStatus::checkStarted);
        EXPECT_TRUE(toastMessage().isEmpty());
        // Runs in both rows, so the dialog of the second one is closed before the fixture destroys
        // the window.
        EnvCheckDialog::finish();
    }
}

TEST_F(HomePageTest, TheRevenueLinkOpensTheSelectedNodesPage) {
    LinkCapture links;
    // The selected kind decides which node's page the link opens. The agent has no id yet, so the
    // first tap can only show the toast and must not open a link.
    home().state().nodeKind.set(HomePageState::kPcdn);
    QTest::mouseClick(page->incomeChart()->revenueRow(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !toastMessage().isEmpty(); }));
    EXPECT_EQ(toastMessage(),
              QStringLiteral("The node ID is not available yet. Please start the node first."));
    EXPECT_EQ(ToastHelper::current()->config().primaryColor, QColor(0x9D, 0x9D, 0x9C));
    EXPECT_TRUE(links.opened.isEmpty());

    // An id with a space and an ampersand, both of which have to be encoded in a link. The opened
    // link is compared in its fully encoded form, so a lost encoding would show.
    global().agentId = QStringLiteral("agent 1&x");
    QTest::mouseClick(page->incomeChart()->revenueRow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
    EXPECT_EQ(links.opened.first().toString(QUrl::FullyEncoded),
              *ApiService::fetchNodeDetails(QStringLiteral("agent 1&x")));

    // The storage node's id is percent-encoded, so that it stays one parameter.
    const QString url = *HomeController::storageRevenueUrl(QStringLiteral("id&admin=1#top"));
    // The ampersand becomes %26, the equals sign %3D and the hash %23. Left as they are, the
    // ampersand would begin a second parameter and the hash would cut off the rest as a fragment.
    EXPECT_TRUE(url.endsWith(QStringLiteral("/nodeidDetail?device_id=id%26admin%3D1%23top")))
        << url.toStdString();
    // An empty id still yields a value, and that value is an empty string.
    EXPECT_TRUE(HomeController::storageRevenueUrl(QString())->isEmpty());
}

// The two buttons act as one toggle: a tap on either goes to the other kind, whichever is
// selected.
TEST_F(HomePageTest, EitherKindButtonSwitchesTheCardsToTheOtherKind) {
    MinerController& miner = Registry::instance().get<MinerController>();
    AgentController& agent = Registry::instance().get<AgentController>();
    // Four decimals, one more than a card shows. The figure is cut and not rounded, so 12.3456
    // reads 12.345 and not 12.346, and the dots before the unit mark the cut.
    miner.totalIncome.set(12.3456);
    NodeInfo node;
    node.income = 0;
    node.incomeU = 3.5;
    agent.nodeInfo.set(node);
    // The card itself stays the same through every switch, so the pointer can be kept. Its figures
    // and units are asked for again each time, because the number of rows changes.
    IncomeCard* total = page->incomeChart()->cards().first();
    ASSERT_EQ(total->figures().size(), 1);
    EXPECT_EQ(total->figures()[0]->text(), QStringLiteral("12.345"));
    EXPECT_EQ(total->units()[0]->text(), QStringLiteral(".. ZLT3"));

    // The selected button switches too.
    QTest::mouseClick(page->incomeChart()->storageButton(), Qt::LeftButton);
    EXPECT_EQ(home().state().nodeKind.value(), HomePageState::kPcdn);
    ASSERT_EQ(total->figures().size(), 1);  // no ZLT4 row while its income is 0
    EXPECT_EQ(total->figures()[0]->text(), QStringLiteral("3.5"));
    EXPECT_EQ(total->units()[0]->text(), QStringLiteral(" USDC"));
    node.income = 7;
    // The card follows the agent's data without another tap: an income of 7 brings the second row
    // back.
    agent.nodeInfo.set(node);
    ASSERT_EQ(total->figures().size(), 2);
    EXPECT_EQ(total->units()[1]->text(), QStringLiteral(" ZLT4"));
    QTest::mouseClick(page->incomeChart()->storageButton(), Qt::LeftButton);
    EXPECT_EQ(home().state().nodeKind.value(), HomePageState::kStorage);
    QTest::mouseClick(page->incomeChart()->pcdnButton(), Qt::LeftButton);
    EXPECT_EQ(home().state().nodeKind.value(), HomePageState::kPcdn);
}

TEST_F(HomePageTest, ATapOnCutFiguresShowsTheWholeValueForThreeSeconds) {
    // A value with more decimals than the card shows, so that there is something cut for the tap
    // to reveal.
    Registry::instance().get<MinerController>().totalIncome.set(12.3456);
    QLabel* figures = page->incomeChart()->cards().first()->figures().first();
    QTest::mouseClick(figures, Qt::LeftButton);
    IncomeCard* card = page->incomeChart()->cards().first();
    ASSERT_NE(card->wholeValue(), nullptr);
    EXPECT_TRUE(card->wholeValue()->isVisible());
    // At 2.9 seconds the whole value must still be there; the loop below then steps over the
    // three-second mark.
    clock.advance(2900ms);
    EXPECT_NE(card->wholeValue(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(100ms);
        // Pending deferred deletions are delivered by hand, so that a widget released with
        // deleteLater is really gone before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card->wholeValue() == nullptr;
    }));
}

TEST_F(HomePageTest, ThePcdnHintOpensThreeSecondsLaterAndItsCloseHoldsForTheDay) {
    // A fixed day, because closing the hint stores the date and the test compares it as text.
    clock.setNow(QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    EXPECT_EQ(status().pcdnTile()->badgeHint(), nullptr);
    global().showPcdnTooltip.set(true);
    CustomTooltip* hint = status().pcdnTile()->badgeHint();
    ASSERT_NE(hint, nullptr);
    // 2.9 seconds leave the bubble closed, and the next 0.2 take it to 3.1, just past the
    // three-second delay.
    clock.advance(2900ms);
    EXPECT_FALSE(hint->isBubbleOpen());
    clock.advance(200ms);
    ASSERT_TRUE(hint->isBubbleOpen());
    EXPECT_EQ(hint->options().message, QStringLiteral("Start PCDN as well to earn more rewards"));
    // Dark text on white, pointing down at the badge.
    EXPECT_EQ(hint->options().textColor, QColor(0x11, 0x11, 0x11));
    EXPECT_EQ(hint->options().backgroundColor, QColor(Qt::white));
    EXPECT_EQ(hint->options().preferredDirection, CustomTooltip::Direction::down);
    TooltipBubble* bubble = hint->bubble();
    // The click goes to the centre of the drawn cross, since the cross is an area of the bubble
    // and not a widget of its own.
    QTest::mouseClick(bubble, Qt::LeftButton, {}, bubble->closeCrossRect().center());
    TestClock::settle();
    EXPECT_FALSE(global().showPcdnTooltip.value());
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("tooltip_closed_date")),
              QStringLiteral("2026-03-05"));
    EXPECT_TRUE(waitUntil([&] { return status().pcdnTile()->badgeHint() == nullptr; }));
}

// The highlight follows the list both ways: one notice turns it on and an emptied list turns it
// off.
TEST_F(HomePageTest, TheBellIsHighlightedWhileNoticesExist) {
    auto& notices =
        dynamic_cast<NoticeController&>(Registry::instance().get<NoticeControllerPort>());
    EXPECT_FALSE(status().isBellHighlighted());
    NoticeItemBean notice;
    notice.name = QStringLiteral("Maintenance");
    notices.notices.set({notice});
    EXPECT_TRUE(status().isBellHighlighted());
    notices.notices.set({});
    EXPECT_FALSE(status().isBellHighlighted());
}

// A tap on the bell opens the notice list.
TEST_F(HomePageTest, TheBellOpensTheNoticeList) {
    // The Registry knows the controller by its port only, so the cast is needed to set notices. As
    // a cast to a reference, it throws if another implementation is registered.
    auto& notices =
        dynamic_cast<NoticeController&>(Registry::instance().get<NoticeControllerPort>());
    NoticeItemBean notice;
    notice.name = QStringLiteral("Maintenance");
    notices.notices.set({notice});
    ASSERT_EQ(DialogNotice::current(), nullptr);
    QTest::mouseClick(status().bell(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return DialogNotice::current() != nullptr; }));
    // The dialog is deleted here, while the window and the services still exist, and so that
    // current() does not carry it beyond this test.
    delete DialogNotice::current();
}

// Only a change of file sends the animation back to frame 0. A state change that keeps the same
// file lets it play on.
TEST_F(HomePageTest, TheAnimationRestartsOnAStateChangeAndRunsOnlyWhileOnScreen) {
    NodeAnimationWidget* animation = status().animation();
    EXPECT_EQ(animation->currentFile(), QStringLiteral("node_stop"));
    EXPECT_TRUE(animation->isPlaying());
    clock.advance(1s);
    EXPECT_GT(animation->frame(), 0);
    global().isEdgeRunning.set(true);
    EXPECT_EQ(animation->currentFile(), QStringLiteral("node_start"));
    EXPECT_EQ(animation->frame(), 0);
    clock.advance(500ms);
    EXPECT_GT(animation->frame(), 0);
    global().isAgentRunning.set(true);  // still the start animation: it plays on
    EXPECT_GT(animation->frame(), 0);

    // Hiding the window does two things: it stops the animation and clears isHomeVisible. Showing
    // it again undoes both.
    window->hide();
    EXPECT_FALSE(animation->isPlaying());
    EXPECT_FALSE(global().isHomeVisible.value());
    window->show();
    EXPECT_TRUE(animation->isPlaying());
    EXPECT_TRUE(global().isHomeVisible.value());
}

// The first loop renders each frame it shows; the next one replays them: the same
// pictures, and the frames kept never more than the animation has.
TEST_F(HomePageTest, TheAnimationRendersEachFrameOnceAndReplaysItTheSame) {
    NodeAnimationWidget* animation = status().animation();
    ASSERT_EQ(animation->currentFile(), QStringLiteral("node_stop"));  // 120 frames in 4 s
    std::map<int, QImage> rendered;
    // 80 ticks of 50 ms make 4 seconds, one full loop. At 120 frames in that time, a tick moves on
    // by 1.5 frames, so the loop visits only some of them.
    for (int tick = 0; tick < 80; ++tick) {
        clock.advance(50ms);
        // emplace keeps the first picture of a frame and ignores later ones, so the replay is
        // compared with what was drawn first.
        rendered.emplace(animation->frame(), animation->grab().toImage());
    }
    // A lower bound only, because the widget may also paint frames between the grabs, and those
    // are kept as well.
    EXPECT_GE(animation->keptFrames(), static_cast<int>(rendered.size()));
    int replayed = 0;
    for (int tick = 0; tick < 80; ++tick) {
        clock.advance(50ms);
        const auto seen = rendered.find(animation->frame());
        // The second loop may land on frames that the first one passed over; they have no picture
        // to compare with.
        if (seen == rendered.end()) continue;
        ++replayed;
        EXPECT_EQ(animation->grab().toImage(), seen->second) << "frame " << seen->first;
    }
    // Guards against an empty test: if nearly every frame were skipped above, the comparison would
    // prove nothing.
    EXPECT_GT(replayed, 20);
    EXPECT_LE(animation->keptFrames(), 120);
    window->hide();
    EXPECT_EQ(animation->keptFrames(), 0) << "hidden, it keeps nothing to replay";
}

TEST_F(HomePageTest, OnlyTheFirstPaintedFrameLogsTheStartUpTime) {
    ::testing::internal::CaptureStdout();
    // The result is stored and asserted only after the captured output has been fetched. A failed
    // assertion here would leave the test with the capture still running.
    const bool exposed = QTest::qWaitForWindowExposed(window.get());
    // Two forced repaints on top of the window's first painting, so a log line written on every
    // paint would show up more than once.
    page->repaint();
    page->repaint();
    // On standard output, as every other console line: a Windows GUI program has no
    // console for Qt's message handler to write to.
    const QStringList shown = QString::fromStdString(::testing::internal::GetCapturedStdout())
                                  .split(QLatin1Char('\n'))
                                  .filter(QStringLiteral("[HomePage] home page shown after "));
    ASSERT_TRUE(exposed);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().endsWith(QStringLiteral(" ms")));
}

TEST_F(HomePageTest, TheRunningTasksLinkOpensTheTaskPage) {
    // The index controller is registered only in this test, as the link's effect is a change of
    // its selected page.
    auto& index = Registry::instance().put(std::make_unique<IndexController>(global()));
    QTest::mouseClick(status().runningTasksLink(), Qt::LeftButton);
    EXPECT_EQ(index.state().index.value(), IndexPageState::kTask);
}

// The device-information link opens the device-information dialog over the window.
TEST_F(HomeStorageTest, TheDeviceInformationLinkOpensItsDialog) {
    // The return type is spelled out because the two returns, a dialog pointer and nullptr, would
    // not give one deduced type.
    const auto shown = [this]() -> PanelDialog* {
        for (auto* dialog : window->findChildren<PanelDialog*>(DialogDeviceInfo::kDialogName))
            if (dialog->isVisible()) return dialog;
        return nullptr;
    };
    ASSERT_EQ(shown(), nullptr);
    QTest::mouseClick(status().deviceInfoLink(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown() != nullptr; }));
    EXPECT_EQ(shown()->panel()->size(), DialogDeviceInfo::kPanelSize);
    shown()->finish();
    // The busy state belongs to the class and not to one dialog, so the test waits for it to clear
    // before it ends.
    EXPECT_TRUE(waitUntil([] { return !DialogDeviceInfo::isBusy(); }));
}

// The "more" link opens the node-rewards help page in the page's language.
TEST_F(HomePageTest, TheMoreLinkOpensTheNodeRewardsPageInThePagesLanguage) {
    struct Row {
        bool chinese;
        QString url;
    };
    const Row rows[] = {{false, AppConfig::t4WebUrlNodeRewardsEN()},
                        {true, AppConfig::t4WebUrlNodeRewardsZH()}};
    // If the two addresses were equal, the rows could not tell whether the link follows the
    // language.
    ASSERT_NE(rows[0].url, rows[1].url);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chinese ? "zh" : "en");
        useLocale(row.chinese);
        // A new capture for each row, so its list starts empty and the link of the first row
        // cannot satisfy the wait of the second.
        LinkCapture links;
        QTest::mouseClick(page->incomeChart()->rewardsLink(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
        EXPECT_EQ(links.opened, QList<QUrl>{QUrl(row.url)});
    }
}

// The left labels fit quarters of the axis top with the fraction dropped. A top of 4.4 gives 0,
// 1.1, 2.2, 3.3 and 4.4, shown as 0 to 4. A day at 10 gives a top of 11 and steps of 2.75, shown
// as 0, 2, 5, 8 and 11.
TEST_F(HomePageTest, AnEmptyChartShowsTheLastFourteenDaysAtZero) {
    MyLineChart* chart = page->incomeChart()->lineChart();
    EXPECT_EQ(Registry::instance().get<MinerController>().chartIncomeList.value().size(), 14);
    EXPECT_DOUBLE_EQ(chart->primaryMax(), 4.4);
    QStringList left;
    for (const auto& label : chart->leftLabels()) left << label.text;
    EXPECT_EQ(left, (QStringList{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(chart->bottomLabels().size(), 14);

    // A copy of the list: the change reaches the chart only through the set() below. Index 13 is
    // the last of the 14 days.
    QList<IncomeData> days = Registry::instance().get<MinerController>().chartIncomeList.value();
    days[13].y = 10;
    Registry::instance().get<MinerController>().chartIncomeList.set(days);
    left.clear();
    for (const auto& label : chart->leftLabels()) left << label.text;
    EXPECT_EQ(left, (QStringList{"0", "2", "5", "8", "11"}));
    // The pointer over the last day, within the touch distance of its points.
    const QPointF over = chart->plotArea().topRight() + QPointF(-2, 40);
    // A plain move with no button held. sendEvent delivers it before it returns, so the touched
    // day can be read directly afterwards.
    QMouseEvent move(QEvent::MouseMove, over, chart->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    ASSERT_EQ(chart->touchedDay(), 13);
    EXPECT_EQ(chart->tooltipLines().first(), QStringLiteral("ZLT3: 10.0000"));
}

// Unless the user turned the warning off, a PCDN start from the home page probes for a
// proxy first. Without a proxy, or when the user goes on anyway, the area check follows;
// "Turn off the proxy first" and the warning's cross end the start there.
TEST_F(HomePcdnTest, TheProxyProbeComesBeforeTheAreaCheckAndTurningTheProxyOffFirstEndsIt) {
    using Json = nlohmann::ordered_json;
    // Confirming means turning the proxy off first, so it ends the start just as closing does;
    // cancelling the warning is what goes on. The printed status tells whether the start goes on,
    // not whether a proxy was found.
    struct Row {
        const char* name;
        Json probe;
        std::optional<DialogChoice> warning;  // none: no warning
        const char* printed;
        bool goesOn;
    };
    // Without a proxy both addresses are the same and proxy_working is false; with one they differ
    // and it is true.
    const Json direct{{"local_ip", "10.1.2.3"}, {"proxy_ip", "10.1.2.3"}, {"proxy_working", false}};
    const Json inUse{
        {"local_ip", "10.1.2.3"}, {"proxy_ip", "203.0.113.9"}, {"proxy_working", true}};
    const Row rows[] = {
        {"no proxy", direct, std::nullopt, "checkProxy:status=true", true},
        {"proxy, warning confirmed", inUse, DialogChoice::confirm, "checkProxy:status=false",
         false},
        {"proxy, warning cancelled", inUse, DialogChoice::cancel, "checkProxy:status=true", true},
        {"proxy, warning closed", inUse, DialogChoice::close, "checkProxy:status=false", false},
    };
    fake.installTool(api.folders().install(), QStringLiteral("check_proxy_ip.bat"));
    api.server().setReply(QStringLiteral("/api/network/check_activity"),
                          {200, {}, R"({"code":0,"msg":"ok","data":{"open":false}})"});
    testing_support::DialogAnswers answers;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToastHelper::dismiss();
        fake.writeState(QStringLiteral("scripts.json"), Json{{"check_proxy_ip", row.probe}});
        fake.clearCalls();
        api.server().clearRequests();
        // The answer is queued before the flow begins, because the warning opens inside the flow.
        // The row without a warning queues none.
        if (row.warning) answers.answerNext(*row.warning);
        global().pcdnStatus.set(PcdnStatus::idle);
        ::testing::internal::CaptureStdout();
        testing_support::TaskProbe<bool> flow(
            testing_support::ended(home().onHandlerPCDN(page, true)));
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(500ms);
            return flow.done();
        }));
        EXPECT_EQ(fake.callsOf(QStringLiteral("check_proxy_ip.bat")).size(), 1u);
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(printed.count(QStringLiteral("checkProxy:status=")), 1) << printed.toStdString();
        EXPECT_TRUE(printed.contains(QLatin1String(row.printed))) << printed.toStdString();
        if (row.warning) {
            EXPECT_EQ(answers.lastAnswered().title, QStringLiteral("run_vpn_tip2"));
        }
        // The request list was cleared at the start of the row, so it shows whether this start got
        // as far as the area check.
        EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/network/check_activity")).isEmpty(),
                  !row.goesOn);
        EXPECT_EQ(global().pcdnStatus.value(),
                  row.goesOn ? PcdnStatus::areaClosed : PcdnStatus::idle);
        EXPECT_EQ(toastMessage(), row.goesOn
                                      ? QStringLiteral("PCDN is not available in your region yet")
                                      : QString());
    }
}

// The home page over both node kinds.
class HomeBothTest : public HomeStorageTest {
protected:
    // The storage fixture has already registered the UI port, so only the PCDN side is added here.
    void SetUp() override {
        HomeStorageTest::SetUp();
        Registry& registry = Registry::instance();
        registry.put<AgentPluginPort>(std::make_unique<AgentPluginPortAdapter>());
        registry.put(std::make_unique<PCDNService>(global()));
    }
    // The agent's status task is closed first; the storage TearDown then sees to the library and
    // destroys the window and the services.
    void TearDown() override {
        AgentPlugin::instance().closeSchedulerAgentStatusTask();
        HomeStorageTest::TearDown();
    }
    // Gives one entry for each visible overlay, so comparing it with a list of one text also
    // proves that there is just one overlay.
    QStringList overlayTexts() const {
        QStringList texts;
        for (auto* overlay : window->findChildren<LoadingOverlayView*>())
            if (overlay->isVisible()) texts << overlay->text();
        return texts;
    }

    FakeWindows fake;
};

// The earning-progress button starts both kinds under one overlay, which is gone once both
// starts have ended; the area is asked again only when it is not known to be open.
TEST_F(HomeBothTest, TheEarningButtonStartsBothKindsUnderOneOverlay) {
    struct Row {
        const char* name;
        PcdnStatus before;
        bool asksTheArea;
        PcdnStatus after;
    };
    // The server says closed in both rows. Had the second row asked it, the status would have
    // ended at areaClosed, so areaOpen at the end shows that the known answer was used.
    const Row rows[] = {
        {"area not known", PcdnStatus::idle, true, PcdnStatus::areaClosed},
        {"area known open", PcdnStatus::areaOpen, false, PcdnStatus::areaOpen},
    };
    api.server().setReply(QStringLiteral("/api/network/check_activity"),
                          {200, {}, R"({"code":0,"msg":"ok","data":{"open":false}})"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api.server().clearRequests();
        // The library's list of calls grows over the rows, so each row counts from where it began
        // and expects exactly one start more.
        const qsizetype startsBefore = library.methods().count(QStringLiteral("startDaemon"));
        global().pcdnStatus.set(row.before);
        ASSERT_TRUE(status().earningButtonTakesTaps());
        QTest::mouseClick(status().earningButton(), Qt::LeftButton);
        // Read directly after the click: one overlay is up and both kinds are already starting,
        // before any waiting.
        EXPECT_EQ(overlayTexts(), QStringList{l10n::text(QStringLiteral("msg_dialog_waitStart"))});
        EXPECT_EQ(global().storageStatus(), StorageStatus::starting);
        EXPECT_EQ(global().pcdnStatus.value(), PcdnStatus::starting);
        // The helper is called directly because this wait gets five minutes, more than the
        // fixture's own driveUntil allows. It ends only when both starts are over and the overlay
        // is gone.
        ASSERT_TRUE(testing_support::driveUntil(
                        clock, library,
                        [&] {
                            return global().storageStatus() == StorageStatus::startEnded &&
                                   global().pcdnStatus.value() != PcdnStatus::starting &&
                                   overlayTexts().isEmpty();
                        },
                        5min)
                        .finished)
            << overlayTexts().join('|').toStdString();
        EXPECT_TRUE(global().isEdgeRunning());
        EXPECT_EQ(library.methods().count(QStringLiteral("startDaemon")), startsBefore + 1);
        EXPECT_EQ(global().pcdnStatus.value(), row.after);
        EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/network/check_activity")).isEmpty(),
                  !row.asksTheArea);
        EXPECT_FALSE(MessageDialog::isOpen());
        // The next row starts from a stopped storage node again.
        QTest::mouseClick(status().storageTile()->badge(), Qt::LeftButton);
        // The button takes taps only while neither kind runs, so the next row has to wait for the
        // storage node to stop.
        ASSERT_TRUE(driveUntil([&] { return !global().isEdgeRunning(); }));
    }
}

}  // namespace
