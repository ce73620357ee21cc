#include "page/index/area_check.h"
#include "page/index/index_controller.h"
#include "page/index/index_page.h"
#include "page/index/side_menu.h"
#include "page/index/side_menu_item.h"

#include "common/clock.h"
#include "common/test_clock.h"
#include "config/app_config.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "network/network_helper.h"
#include "page/bind/bind_controller.h"
#include "page/bind/bind_page.h"
#include "page/link_capture.h"
#include "page/setting/set_storage_controller.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"
#include "page/task/pcdn_controller.h"
#include "page/task/task_page.h"
#include "services/agent_controller.h"
#include "services/global_service.h"
#include "services/main_loop_fakes.h"
#include "services/miner_controller.h"
#include "support/api_stand_in.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QLabel>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = FakeApiServer::Json;

namespace {

const QString kAreaPath = QStringLiteral("/api/network/check_activity");

// The shell's start leaves chores running past the end of a test, with timers on the
// clock: one clock for the whole program, so that no timer outlives its clock.
TestClock& programClock() {
    // Held by a pointer that is never deleted: a plain static object would be destroyed at program
    // exit, perhaps before the last timers that use it.
    static auto* clock = new TestClock;
    return *clock;
}

// Test time runs on from one test to the next. A test may count on how far it moves the clock, but
// not on what the clock reads when it begins.
class IndexShellTest : public ::testing::Test {
protected:
    TestClock& clock = programClock();
    ApiStandIn api;
    FakeWindows windows;
    std::unique_ptr<QWidget> window;

    // No IndexController is registered here, because its presence decides whether a shell starts
    // its chores. That choice is left to openShell or to the test.
    void SetUp() override {
        Registry::instance().clear();
        runTask(Translation::instance().loadTranslations());
        runTask(NetworkHelper::clearCachedIP());
        PreferencesHelper::setString(QStringLiteral("local_ip"), QStringLiteral("198.51.100.4"));
        Registry& registry = Registry::instance();
        registry.put(std::make_unique<LocaleController>());
        auto& global = registry.put(std::make_unique<GlobalService>());
        registry.put(std::make_unique<MinerController>());
        registry.put(std::make_unique<AgentController>(global));
        windows.installTool(api.folders().install(), QStringLiteral("check_proxy_ip.bat"));
    }
    // The widgets go first: the shell and its pages work with controllers that the registry owns
    // and would otherwise outlive them.
    void TearDown() override {
        window.reset();
        Registry::instance().clear();
    }

    GlobalService& global() { return Registry::instance().get<GlobalService>(); }
    LocaleController& locale() { return Registry::instance().get<LocaleController>(); }

    // The shell; its controller already registered unless `started`, so that the
    // shell starts nothing.
    IndexPage& openShell(bool started = false) {
        if (!started) Registry::instance().put(std::make_unique<IndexController>(global()));
        window = std::make_unique<QWidget>();
        window->resize(1400, 788);
        // The fixture's window owns the page, so the returned reference holds until TearDown or
        // until another openShell call replaces the window.
        auto* page = new IndexPage(window.get());
        page->resize(1400, 788);
        window->show();
        return *page;
    }

    // Runs `task` to its end while moving the test clock on, so that its retries come.
    template <class T>
    T finishOnClock(QCoro::Task<T> task) {
        testing_support::TaskProbe<T> probe(std::move(task));
        EXPECT_TRUE(waitUntil(
            [&] {
                // Small steps instead of one leap: a retry's timer may be created only after an
                // earlier reply has come in, and a later step still reaches it.
                clock.advance(500ms);
                return probe.done();
            },
            30000));
        return probe.value();
    }
    // ended() turns a task without a result into one that yields a bool, so the template above can
    // run it.
    void finishOnClock(QCoro::Task<> task) {
        finishOnClock<bool>(testing_support::ended(std::move(task)));
    }
};

TEST_F(IndexShellTest, TheMenuSelectsPagesAndTheLanguageEntryOnlySwitchesTheTexts) {
    // The language is fixed first because the label and icon checks below begin with the English
    // ones.
    locale().changeLocale(QStringLiteral("en"), QStringLiteral("US"));
    TestClock::settle();
    IndexPage& shell = openShell();
    SideMenu& menu = *shell.sideMenu();
    EXPECT_EQ(shell.currentPage(), shell.page(0));
    // The other pages are built when first selected.
    for (int index : {IndexPageState::kTask, IndexPageState::kBind, IndexPageState::kSetting})
        EXPECT_EQ(shell.page(index), nullptr) << index;
    EXPECT_TRUE(menu.entry(0)->isSelected());
    EXPECT_EQ(menu.entry(0)->shownIcon(), QStringLiteral("tab_home_on"));
    EXPECT_EQ(menu.entry(1)->shownIcon(), QStringLiteral("tab_task_off"));

    // Page 0 comes last because it is selected from the start; only a click made from another page
    // shows that its entry works. The inner loop includes the language entry, which must stay
    // unselected throughout.
    for (int index : {1, 2, 3, 0}) {
        SCOPED_TRACE(index);
        QTest::mouseClick(menu.entry(index), Qt::LeftButton);
        EXPECT_EQ(shell.controller().state().index.value(), index);
        EXPECT_EQ(shell.currentPage(), shell.page(index));
        for (int other = 0; other <= SideMenu::kLanguageEntry; ++other)
            EXPECT_EQ(menu.entry(other)->isSelected(), other == index) << other;
    }
    // The loop compared currentPage() with page(index), which two null pointers would also
    // satisfy. These casts prove that the pages exist and have the right type.
    EXPECT_NE(qobject_cast<TaskPage*>(shell.page(IndexPageState::kTask)), nullptr);
    EXPECT_NE(qobject_cast<BindPage*>(shell.page(IndexPageState::kBind)), nullptr);
    EXPECT_NE(qobject_cast<SettingPage*>(shell.page(IndexPageState::kSetting)), nullptr);

    // Leaves page 0, so that the language entry's click below is seen to keep index 1 and not
    // merely the starting value.
    QTest::mouseClick(menu.entry(1), Qt::LeftButton);
    EXPECT_EQ(menu.entry(0)->label(), QStringLiteral("Home"));
    EXPECT_EQ(menu.entry(SideMenu::kLanguageEntry)->shownIcon(), QStringLiteral("tab_language_en"));
    QTest::mouseClick(menu.entry(SideMenu::kLanguageEntry), Qt::LeftButton);
    // The click only begins the switch; the labels are read once the pending work has run.
    TestClock::settle();
    EXPECT_TRUE(locale().isChineseLocale());
    EXPECT_EQ(shell.controller().state().index.value(), 1);
    EXPECT_FALSE(menu.entry(SideMenu::kLanguageEntry)->isSelected());
    EXPECT_EQ(menu.entry(0)->label(), QStringLiteral("首页"));
    EXPECT_EQ(menu.entry(1)->label(), QStringLiteral("任务"));
    EXPECT_EQ(menu.entry(SideMenu::kLanguageEntry)->shownIcon(), QStringLiteral("tab_language_zh"));
    // A second click leads back to English, so the entry toggles between the two languages.
    QTest::mouseClick(menu.entry(SideMenu::kLanguageEntry), Qt::LeftButton);
    TestClock::settle();
    EXPECT_EQ(menu.entry(0)->label(), QStringLiteral("Home"));
}

TEST_F(IndexShellTest, ATaskCardsSettingsButtonOpensTheSettingsOnItsTab) {
    IndexPage& shell = openShell();
    // Selecting the task page builds it, and without that there would be no page to emit the
    // signal from.
    shell.controller().onChangeIndex(IndexPageState::kTask);
    auto* task = qobject_cast<TaskPage*>(shell.page(IndexPageState::kTask));
    ASSERT_NE(task, nullptr);
    // Emitted by the test in place of a click on the card's button. The argument is the tab within
    // the settings: it ends up in SettingController's index, while the shell's own index moves to
    // kSetting.
    emit task->settingsRequested(1);
    EXPECT_EQ(shell.currentPage(), shell.page(IndexPageState::kSetting));
    EXPECT_TRUE(shell.sideMenu()->entry(IndexPageState::kSetting)->isSelected());
    EXPECT_EQ(SettingController::find().index.value(), 1);
}

TEST_F(IndexShellTest, AnIndexWithoutAPageShowsOnlyTheBuildKind) {
    IndexPage& shell = openShell();
    // Selecting an index that has no page leaves the menu usable: the click on entry 0 below
    // brings the home page back.
    shell.controller().onChangeIndex(5);
    EXPECT_EQ(shell.currentPage(), shell.buildKindLabel());
    // An unknown debug state counts as release.
    EXPECT_EQ(shell.buildKindLabel()->text(), AppConfig::isDebug().value_or(false)
                                                  ? QStringLiteral("debug")
                                                  : QStringLiteral("release"));
    QTest::mouseClick(shell.sideMenu()->entry(0), Qt::LeftButton);
    EXPECT_EQ(shell.currentPage(), shell.page(0));
}

TEST_F(IndexShellTest, ALaterShellUsesTheControllerOfTheFirstAndStartsNothingAgain) {
    LogCapture log;
    IndexPage& first = openShell(true);
    first.controller().onChangeIndex(3);
    // The first shell started the area check and the chores.
    ASSERT_TRUE(waitUntil([&] { return global().pcdnStatus.value() == PcdnStatus::areaOpen; }));
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("【Index】")); }, 20000));
    // The shell's check, and the PCDN card's own on the task page.
    const qsizetype checks = api.server().requestsTo(kAreaPath).size();
    EXPECT_GE(checks, 1);
    // The selected index lives in the shared controller, so the second shell opens on page 3
    // although nobody selected a page in it.
    auto second = std::make_unique<IndexPage>();
    EXPECT_EQ(&second->controller(), &first.controller());
    EXPECT_EQ(second->currentPage(), second->page(3));
    // An absent request can only be shown by waiting: a second check would have these 100 ms to
    // reach the server.
    QTest::qWait(100);
    EXPECT_EQ(api.server().requestsTo(kAreaPath).size(), checks);
    // The first shell's main loop still ticks, once every 5 seconds: it was not started
    // a second time. Each tick asks for the agent id while none is known.
    auto fake = std::make_unique<FakeAgentPlugin>();
    // The registry takes ownership of the fake, so a plain pointer is kept for reading its
    // counter.
    FakeAgentPlugin* agent = fake.get();
    Registry::instance().put<AgentPluginPort>(std::move(fake));
    // The loop may be anywhere within its interval at this point, so the reads after the first 5
    // seconds serve as the base. The next 5 seconds must add exactly one; a loop started twice
    // would add two.
    clock.advance(5s);
    TestClock::settle();
    const int reads = agent->idReads;
    EXPECT_GE(reads, 1);
    clock.advance(5s);
    TestClock::settle();
    EXPECT_EQ(agent->idReads, reads + 1);
}

TEST_F(IndexShellTest, ThePagesControllersStartWithTheirPageNotWithTheShell) {
    // No try of any check gets a reply with code 200.
    api.server().setReply(kAreaPath, {200, {}, R"({"code":500,"msg":"busy","data":null})"});
    IndexPage& shell = openShell(true);
    // Each step of the clock lets a waiting retry go ahead, until as many requests as the check
    // has tries are counted.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(500ms);
            return api.server().requestsTo(kAreaPath).size() >= IndexController::kAreaCheckTries;
        },
        30000));
    // Twenty more seconds of test time and a short real wait, so that whatever follows the last
    // try would have happened before the checks below.
    for (int i = 0; i < 40; ++i) clock.advance(500ms);
    QTest::qWait(50);
    // Only the shell's check ran (no card exists to check), and without a reply the
    // status stays 1.
    EXPECT_EQ(global().pcdnStatus(), PcdnStatus::idle);
    // find() gives null for a controller that is not there, so asking does not bring one into
    // being.
    EXPECT_EQ(Registry::instance().find<PCDNController>(), nullptr);
    EXPECT_FALSE(Registry::instance().isRegistered<BindController>());
    EXPECT_FALSE(Registry::instance().isRegistered<SetStorageController>());

    // The task page's first showing makes the PCDN card's controller, which checks.
    api.server().clearRequests();
    shell.controller().onChangeIndex(IndexPageState::kTask);
    EXPECT_NE(Registry::instance().find<PCDNController>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !api.server().requestsTo(kAreaPath).isEmpty(); }));
    shell.controller().onChangeIndex(IndexPageState::kBind);
    EXPECT_TRUE(Registry::instance().isRegistered<BindController>());
    shell.controller().onChangeIndex(IndexPageState::kSetting);
    EXPECT_TRUE(Registry::instance().isRegistered<SetStorageController>());
}

// startChore passes on control when the chore has ended or reached its first wait. A failure up to
// that point becomes a line in the notes, made of the prefix, the exception's text and a line
// break; a later failure leaves the notes as they are.
TEST_F(IndexShellTest, AChoreThatFailsBeforeItsFirstWaitIsNotedInTheRecord) {
    struct Row {
        const char* name;
        bool waitsFirst;
        QString noted;
    };
    const Row rows[] = {
        {"fails at once", false, QStringLiteral("_init.checkAgent: no agent folder\n")},
        {"fails after its first wait", true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool ended = false;
        // The lambda captures nothing and takes its values as parameters, because the closure is
        // gone after this statement while the coroutine may still be asleep. The reference to
        // `ended` stays good, as the loop body waits for the flag before it ends.
        auto chore = [](bool waitsFirst, bool& done) -> QCoro::Task<> {
            if (waitsFirst) co_await sleepFor(1s);
            // Set before the throw, as nothing after it would run. It tells the test that the
            // chore got past its wait.
            done = true;
            throw std::runtime_error("no agent folder");
        }(row.waitsFirst, ended);
        QString notes;
        runTask(IndexController::startChore(notes, QStringLiteral("_init.checkAgent: "),
                                            std::move(chore), QStringLiteral("_init.checkAgent")));
        EXPECT_EQ(notes, row.noted);
        // Wakes the chore of the second row, which then throws. The notes are compared again
        // afterwards to show that this late failure adds nothing.
        clock.advance(1s);
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_EQ(notes, row.noted);
    }
}

TEST_F(IndexShellTest, CommunityLinksOpenOnlyWebLinks) {
    struct Row {
        const char* name;
        Json chatReply;  // the server's data, or null for a failed call
        QString kept;    // the chat link kept after the answer
        bool opens;      // whether a tap opens it
    };
    const QString serverLink = QStringLiteral("https://chat.example/zelto");
    const QString fileLink = QStringLiteral("file:///etc/passwd");
    const Row rows[] = {
        {"the server's link", Json{{"url", serverLink.toStdString()}}, serverLink, true},
        {"an empty link: the built-in one", Json{{"url", ""}}, SideMenu::kBuiltInChatUrl, true},
        {"a failed call: the built-in one", nullptr, SideMenu::kBuiltInChatUrl, true},
        {"a file link is kept but never opened", Json{{"url", fileLink.toStdString()}}, fileLink,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QStringLiteral("/api/v1/url/discord");
        // Replies set for an earlier row would otherwise still be in force.
        api.server().clearOverrides();
        // A null reply in the row stands for a call that fails with HTTP status 500.
        if (row.chatReply.is_null())
            api.server().setReply(path, {500, {}, "down"});
        else
            api.server().setData(path, row.chatReply);
        LinkCapture links;
        Observable<int> index{0};
        // The menu is built alone, without a shell, on an index of the test's own; that index also
        // shows at the end that link taps select no page.
        SideMenu menu(index, {}, &locale());
        menu.show();
        // Before the answer there is no chat link: the tap opens nothing.
        QTest::mouseClick(menu.linkButton(SideMenu::Link::chat), Qt::LeftButton);
        // An empty chat link means that the answer is still out. The wait ends for every row,
        // because an empty or failed answer is replaced by the built-in link.
        ASSERT_TRUE(waitUntil([&] { return !menu.chatUrl().isEmpty(); }));
        EXPECT_EQ(menu.chatUrl(), row.kept);
        QTest::mouseClick(menu.linkButton(SideMenu::Link::chat), Qt::LeftButton);
        QTest::mouseClick(menu.linkButton(SideMenu::Link::social), Qt::LeftButton);
        QTest::mouseClick(menu.linkButton(SideMenu::Link::channel), Qt::LeftButton);
        // The list is compared in order of the taps: chat if it opens, then social, then channel.
        // A link opened by the early tap would make the list one too long.
        QList<QUrl> expected;
        if (row.opens) expected << QUrl(row.kept);
        expected << QUrl(SideMenu::kSocialUrl) << QUrl(SideMenu::kChannelUrl);
        EXPECT_EQ(links.opened, expected);
        EXPECT_EQ(index.value(), 0);
    }
}

TEST_F(IndexShellTest, TheAreaCheckSetsThePcdnStatusByItsAnswer) {
    struct Row {
        const char* name;
        std::optional<FakeApiServer::Reply> reply;  // none: the stand-in's open answer
        PcdnStatus status;
    };
    // The last two rows differ in how a try goes wrong. A body with code 1 leaves the status at
    // idle, while code 0 with an `open` that is text and not a boolean ends in areaClosed.
    const Row rows[] = {
        {"open", std::nullopt, PcdnStatus::areaOpen},
        {"closed", FakeApiServer::Reply{200, {}, R"({"code":0,"msg":"ok","data":{"open":false}})"},
         PcdnStatus::areaClosed},
        {"no reply with code 200 in five tries: unchanged",
         FakeApiServer::Reply{200, {}, R"({"code":1,"msg":"busy"})"}, PcdnStatus::idle},
        {"the last try fails: closed",
         FakeApiServer::Reply{200, {}, R"({"code":0,"msg":"ok","data":{"open":"yes"}})"},
         PcdnStatus::areaClosed},
    };
    IndexController controller(global());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api.server().clearOverrides();
        api.server().clearRequests();
        if (row.reply) api.server().setReply(kAreaPath, *row.reply);
        // Put back for each row: "unchanged" can only be seen from a known start, and the row
        // before has left its own result.
        global().pcdnStatus.set(PcdnStatus::idle);
        finishOnClock(controller.checkOperatingArea());
        EXPECT_EQ(global().pcdnStatus.value(), row.status);
    }
    // The requests are cleared per row, so this counts the last row alone: an answer with an
    // unusable value is tried again until the tries are used up.
    EXPECT_EQ(api.server().requestsTo(kAreaPath).size(), IndexController::kAreaCheckTries);
}

TEST_F(IndexShellTest, ALateAnswerOfAReplacedAreaCheckChangesNothing) {
    IndexController controller(global());
    // The first check's answer (open) comes late; the check started after it answers at
    // once that the area is closed.
    api.server().delay(kAreaPath, 400, 1);
    api.server().setReply(kAreaPath, {200, {}, R"({"code":0,"msg":"ok","data":{"open":false}})"},
                          1);
    testing_support::TaskProbe<bool> first(testing_support::ended(controller.checkOperatingArea()));
    // The first request has to be at the server before the second check begins; otherwise the two
    // could change places and the delay would fall on the wrong one.
    ASSERT_TRUE(waitUntil([&] { return api.server().requestsTo(kAreaPath).size() == 1; }));
    finishOnClock(controller.checkOperatingArea());
    EXPECT_EQ(global().pcdnStatus.value(), PcdnStatus::areaClosed);
    // Only now has the late open answer come in. If the replaced check still counted, the status
    // would turn to areaOpen here.
    ASSERT_TRUE(first.waitDone());
    EXPECT_EQ(global().pcdnStatus.value(), PcdnStatus::areaClosed);
}

// The two addresses follow different rules. A local IP is stored only if none, or an empty one, is
// there; a proxy IP replaces the old one. An empty proxy result and "unknown" for either address
// are passed over, which the "old-proxy" written beforehand makes visible.
TEST_F(IndexShellTest, TheProbedAddressesAreStoredByTheirRules) {
    struct Row {
        const char* name;
        std::optional<QString> storedLocal;
        QString probedLocal, probedProxy;
        QString local, proxy;  // stored afterwards
    };
    const Row rows[] = {
        {"nothing stored yet", std::nullopt, "10.0.0.2", "203.0.113.9", "10.0.0.2", "203.0.113.9"},
        {"an empty stored local IP is replaced", QString(), "10.0.0.2", "", "10.0.0.2",
         "old-proxy"},
        {"a stored local IP stays", QStringLiteral("10.9.9.9"), "10.0.0.2", "203.0.113.9",
         "10.9.9.9", "203.0.113.9"},
        {"unknown is never stored", std::nullopt, "unknown", "unknown", "", "old-proxy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString localKey = QStringLiteral("local_ip");
        // Removed first, so that a row without a stored value begins with no key at all and not
        // with an empty string.
        PreferencesHelper::remove(localKey);
        if (row.storedLocal) PreferencesHelper::setString(localKey, *row.storedLocal);
        PreferencesHelper::setString(QStringLiteral("proxy_ip"), QStringLiteral("old-proxy"));
        IndexController::storeProbedAddresses({{QStringLiteral("local_ip"), row.probedLocal},
                                               {QStringLiteral("proxy_ip"), row.probedProxy}});
        // A missing key reads as an empty string here, which is how the last row expresses that no
        // local IP was stored.
        EXPECT_EQ(PreferencesHelper::getString(localKey).value_or(QString()), row.local);
        EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("proxy_ip")), row.proxy);
    }
}

TEST_F(IndexShellTest, TheAfterStartChoresAreLoggedOnceAsOneRecord) {
    // SetUp has stored a local IP, and a stored one stays. Without this line the probed address
    // checked below would never be written.
    PreferencesHelper::remove(QStringLiteral("local_ip"));
    // The probe script's results are laid down before the chores run, since the probe reads them
    // during the run.
    windows.writeState(
        QStringLiteral("scripts.json"),
        nlohmann::ordered_json{
            {"check_proxy_ip",
             {{"local_ip", "10.1.2.3"}, {"proxy_ip", "203.0.113.9"}, {"proxy_working", "true"}}}});
    LogCapture log;
    IndexController controller(global());
    // Nothing here waits on the clock; moving it on would only run the probe's time limit out.
    runTask(controller.runAfterStartChores());
    QStringList records;
    // Other messages may carry the same tag, so only those with the chores' prefix are collected.
    // The size is asserted before records[0] is read.
    for (const QString& message : log.messages(QStringLiteral("t3"))) {
        if (message.startsWith(QStringLiteral("【Index】"))) records << message;
    }
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains(QStringLiteral("checkip:{")));
    EXPECT_TRUE(records[0].contains(QStringLiteral("killMainProcesses;  result : ")));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("local_ip")), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("proxy_ip")),
              QStringLiteral("203.0.113.9"));
    // The client's instances were counted.
    EXPECT_TRUE(windows.commandLines().contains(
        QStringLiteral("tasklist /FI IMAGENAME eq zelto_network.exe")));
}

}  // namespace
