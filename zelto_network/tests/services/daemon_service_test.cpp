#include "services/daemon_service.h"

#include "common/test_clock.h"
#include "config/daemon_config.h"
#include "l10n/translation.h"
#include "services/global_service.h"
#include "services/storage_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "utils/file_helper.h"
#include "utils/registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using testing_support::Drive;
using testing_support::runTask;
using testing_support::TaskProbe;
using Json = nlohmann::ordered_json;
using Calls = QList<QPair<qint64, QString>>;

namespace {

const QString kFirstPollError = QStringLiteral("The number of IPs exceeds the limit (3 of 3)");

class DaemonServiceTest : public ::testing::Test {
protected:
    // The registry outlives a single test, so it is emptied first. If copying the configuration
    // fails, the ASSERT leaves SetUp with both service pointers still null, and GoogleTest then
    // skips the test body but still runs TearDown.
    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(folders.copyShippedConfig());
        global = &Registry::instance().put(std::make_unique<GlobalService>());
        // The concrete pointer is taken before the move, because the service is registered under
        // its port type while the tests call members of DaemonService.
        auto service = std::make_unique<DaemonService>();
        daemon = service.get();
        Registry::instance().put<DaemonServicePort>(std::move(service));
    }
    void TearDown() override {
        // The library worker's last call ends before the stand-in's folder goes.
        testing_support::libraryIdle(testing_support::libraryWorker());
        Registry::instance().clear();
    }

    QString edgeHome() const { return *DaemonService::edgeHomeDir(); }
    QString logsFolder() const { return *FileHelper::getLogsPath(); }

    // The configuration as start-up reads it, with the library's calls forgotten.
    void loadConfig() {
        runTask(daemon->loadDaemonConfig());
        // Several tests expect exactly one record of a kind or an exact list of calls, so whatever
        // the load itself logged or asked must not be counted.
        logs.clear();
        drives.forgetCalls();
    }

    // Looks only at messages captured under "t3" and keeps those that contain the fragment, in
    // their captured order. A test that needs the messages of every kind calls logs.messages()
    // itself.
    QStringList records(const QString& fragment) const {
        return logs.messages(QStringLiteral("t3")).filter(fragment);
    }

    TempFolders folders;
    TestClock clock;
    TrevasnStandIn library{folders.install()};
    testing_support::LibraryDrives drives{clock, library};
    LogCapture logs;
    // Neither pointer owns its service; both are valid only until the registry is cleared.
    GlobalService* global = nullptr;
    DaemonService* daemon = nullptr;
};

// --- the requests, byte for byte ---

struct RequestCase {
    // Also becomes the test's name suffix, so it must be unique within the suite and use only
    // characters GoogleTest accepts there.
    const char* name;
    // Methods with different result types fit into one table because each lambda wraps its call in
    // ignore(), which turns it into a plain Task<>.
    std::function<QCoro::Task<>(DaemonService&)> call;
    // The first request; {home} is the edge home, {logs} the logs folder, {app-support} the
    // application-support folder.
    const char* request;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const RequestCase& row, std::ostream* os) { *os << row.name; }

class DaemonRequestTest : public DaemonServiceTest,
                          public ::testing::WithParamInterface<RequestCase> {};

// Only the first request is compared, since a method such as startDaemon goes on to poll the
// state. The configuration is loaded beforehand because the start and download requests carry the
// locator URL from it.
TEST_P(DaemonRequestTest, SendsTheMethodWithItsParametersInOrder) {
    loadConfig();
    TaskProbe<bool> probe(testing_support::ended(GetParam().call(*daemon)));
    ASSERT_TRUE(drives.drive(probe).finished);
    const QStringList requests = library.requests();
    // An ASSERT rather than an EXPECT, because front() on an empty list is undefined.
    ASSERT_FALSE(requests.isEmpty());
    // The folders differ from run to run, so the rows hold placeholders that are filled in here.
    // The result is compared as text, so member order, spacing and escaping all count.
    const QString expected = QString::fromUtf8(GetParam().request)
                                 .replace(QStringLiteral("{home}"), edgeHome())
                                 .replace(QStringLiteral("{logs}"), logsFolder())
                                 .replace(QStringLiteral("{app-support}"), folders.appSupport());
    EXPECT_EQ(requests.front(), expected);
}

// The task is taken by value so that it lives in this coroutine's frame while it is suspended; a
// reference could dangle once the calling lambda has returned. The awaited result is dropped,
// failures included.
QCoro::Task<> ignore(auto task) { co_await std::move(task); }

// JSONParams is itself a string of JSON, hence the escaped quotes inside the raw literals. Methods
// without parameters differ in what they send: state and stopDaemon pass an empty string, while
// stateFreeUpDisk and restart pass "{}". Adjacent raw literals join into one text, so a long
// request can be split without adding a line break to it.
INSTANTIATE_TEST_SUITE_P(
    Methods, DaemonRequestTest,
    ::testing::Values(
        RequestCase{"State", [](DaemonService& d) { return ignore(d.daemonState()); },
                    R"({"method":"state","JSONParams":""})"},
        RequestCase{
            "StartDaemon", [](DaemonService& d) { return ignore(d.startDaemon()); },
            R"({"method":"startDaemon","JSONParams":"{\"repoPath\":\"{home}\",\"logPath\":\"{logs}/edge.log\",)"
            R"(\"locatorURL\":\"https://127.0.0.1:18443/locator\",\"logRotate\":true}"})"},
        RequestCase{"StopDaemon", [](DaemonService& d) { return ignore(d.stopDaemon()); },
                    R"({"method":"stopDaemon","JSONParams":""})"},
        RequestCase{
            "Sign", [](DaemonService& d) { return ignore(d.sign(QStringLiteral("code-7"))); },
            R"({"method":"sign","JSONParams":"{\"repoPath\":\"{home}\",\"hash\":\"code-7\"}"})"},
        RequestCase{"DownloadFile",
                    [](DaemonService& d) {
                        // The first argument shapes the file name and the second becomes the cid:
                        // "1.0.6" gives installer/1.0.6_zelto.exe below the application-support
                        // folder.
                        return ignore(
                            d.downloadFile(QStringLiteral("1.0.6"), QStringLiteral("bafy")));
                    },
                    R"({"method":"downloadFile","JSONParams":"{\"cid\":\"bafy\",)"
                    R"(\"download_path\":\"{app-support}/installer/1.0.6_zelto.exe\",)"
                    R"(\"locator_url\":\"https://127.0.0.1:18443/locator\"}"})"},
        RequestCase{
            "DownloadProgress",
            [](DaemonService& d) { return ignore(d.downloadProgress(QStringLiteral("/d/x.exe"))); },
            R"({"method":"downloadProgress","JSONParams":"{\"file_path\":\"/d/x.exe\"}"})"},
        RequestCase{
            "DownloadCancel",
            [](DaemonService& d) { return ignore(d.downloadCancel(QStringLiteral("/d/x.exe"))); },
            R"({"method":"downloadCancel","JSONParams":"{\"file_path\":\"/d/x.exe\"}"})"},
        RequestCase{"ReqFreeUpDisk", [](DaemonService& d) { return ignore(d.reqFreeUpDisk(20)); },
                    R"({"method":"reqFreeUpDisk","JSONParams":"{\"size\":20}"})"},
        RequestCase{"StateFreeUpDisk", [](DaemonService& d) { return ignore(d.stateFreeUpDisk()); },
                    R"({"method":"stateFreeUpDisk","JSONParams":"{}"})"},
        RequestCase{"StateFreeUpDiskResp",
                    [](DaemonService& d) { return ignore(d.stateFreeUpDiskResp()); },
                    R"({"method":"stateFreeUpDisk","JSONParams":"{}"})"},
        RequestCase{"Restart", [](DaemonService& d) { return ignore(d.restart()); },
                    R"({"method":"restart","JSONParams":"{}"})"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(DaemonServiceTest, MergeConfigSendsTheRepositoryAndTheWholeConfigurationAsToml) {
    loadConfig();
    EXPECT_EQ(runTask(daemon->writeDaemonCfgs()), 0);
    const QList<Json> calls = library.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0]["method"], "mergeConfig");
    // ordered_json keeps its members in insertion order and compares them in that order, so
    // repoPath has to be added before config.
    Json expected;
    expected["repoPath"] = edgeHome().toStdString();
    expected["config"] = (*DaemonConfig::getInstance())->toTomlText().toStdString();
    EXPECT_EQ(calls[0]["params"], expected);  // members in this order
}

// --- start and stop ---

TEST_F(DaemonServiceTest, AStartRetriesASecondApartThenPollsUntilOnline) {
    library.setRules({{"startDaemon", Json::array({{{"code", 1}, {"msg", "busy"}},
                                                   {{"code", 1}, {"msg", "busy"}},
                                                   Json::object()})}});
    loadConfig();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    const Drive drive = drives.drive(start);
    ASSERT_TRUE(drive.finished);
    // The requests at 0 and 1000 are refused and the one at 2000 succeeds. Each poll comes after a
    // pause of a second, so the first is at 3000; the node is not yet online there, and the poll
    // at 4000 ends the start.
    EXPECT_EQ(drive.calls, (Calls{{0, "startDaemon"},
                                  {1000, "startDaemon"},
                                  {2000, "startDaemon"},
                                  {3000, "state"},
                                  {4000, "state"}}));
    ASSERT_TRUE(start.value());
    EXPECT_TRUE(start.value()->done);
    EXPECT_EQ(start.value()->reply, QStringLiteral(R"({"code":0,"msg":"success"})"));
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_TRUE(global->isEdgeOnline());

    // The whole start is gathered into one record, with its three attempts inside it, whereas each
    // poll writes a record of its own. That is why one count is taken within the text and the
    // other over the list.
    const QStringList buffered = records(QStringLiteral("【startDaemon：】"));
    ASSERT_EQ(buffered.size(), 1);
    EXPECT_TRUE(buffered[0].startsWith(
        QStringLiteral("[MinerBridge]:【startDaemon：】\nstartDaemonArgsJSON={")));
    EXPECT_EQ(buffered[0].count(QStringLiteral("retryJsonCall:[args=")), 3);
    EXPECT_TRUE(
        buffered[0].contains(QStringLiteral("] ;[jsonResult:{\"code\":1,\"msg\":\"busy\"} ]\n\n")));
    EXPECT_TRUE(buffered[0].endsWith(QStringLiteral("isDaemonRunning=true \n")));
    EXPECT_EQ(records(QStringLiteral("[MinerBridge]:verifyDaemonRunning..retryCount=")).size(), 2);
}

// A refused request is followed by a one-second pause even when no attempt is left, and the poll
// adds its own. After the last refusal at 2000 the first poll therefore comes at 4000, not at 3000
// as after a success. Five polls without an online node end the start.
TEST_F(DaemonServiceTest, AStartWhoseEveryRequestFailsStillPausesAfterTheLastAndPolls) {
    library.setRules({{"startDaemon", {{"code", 1}, {"msg", "no disk"}}}});
    loadConfig();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    const Drive drive = drives.drive(start);
    ASSERT_TRUE(drive.finished);
    EXPECT_EQ(drive.calls, (Calls{{0, "startDaemon"},
                                  {1000, "startDaemon"},
                                  {2000, "startDaemon"},
                                  {4000, "state"},
                                  {5000, "state"},
                                  {6000, "state"},
                                  {7000, "state"},
                                  {8000, "state"}}));
    ASSERT_TRUE(start.value());
    // Running out of attempts is not an error of the Result: it holds a value with done false and
    // the library's last reply. Callers have to look at done as well.
    EXPECT_FALSE(start.value()->done);
    EXPECT_EQ(start.value()->reply, QStringLiteral(R"({"code":1,"msg":"no disk"})"));
    EXPECT_EQ(start.value()->toJson(),
              (Json{{"bool", false}, {"r", R"({"code":1,"msg":"no disk"})"}}));
}

// A daemon that never comes online would otherwise be polled five times; the error text ends the
// start after one. The running flag is still taken from that poll, so the node counts as running
// but not online.
TEST_F(DaemonServiceTest, AnErrorTextOnTheFirstPollEndsTheStartAndIsKept) {
    library.setRules(
        {{"daemon", {{"errMsg", kFirstPollError.toStdString()}, {"neverOnline", true}}}});
    loadConfig();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    const Drive drive = drives.drive(start);
    ASSERT_TRUE(drive.finished);
    EXPECT_EQ(drive.calls, (Calls{{0, "startDaemon"}, {1000, "state"}}));
    ASSERT_TRUE(start.value());
    EXPECT_FALSE(start.value()->done);
    EXPECT_EQ(global->ipError(), kFirstPollError);
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_FALSE(global->isEdgeOnline());
}

// A stop ends at the first poll that reports the daemon offline, whatever its process does.
struct StopCase {
    const char* name;
    Json behaviour;
    int polls;  // state polls after the stop request
    // Expected outcome of the stop, which follows the online flag and not the process: offline
    // with the process still running counts as done.
    bool done;
    bool runningAfter;
};

void PrintTo(const StopCase& row, std::ostream* os) { *os << row.name; }

class StopCheckTest : public DaemonServiceTest, public ::testing::WithParamInterface<StopCase> {};

// The daemon has to be started first, or the first poll would already find it offline. The second
// drive reports its own calls with times from its own beginning, so the stop request stands at 0
// again.
TEST_P(StopCheckTest, EndsAtTheFirstPollThatReportsOffline) {
    const StopCase& row = GetParam();
    library.setRules({{"daemon", row.behaviour}});
    loadConfig();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    ASSERT_TRUE(drives.drive(start).finished);

    TaskProbe<Result<DaemonService::SwitchResult>> stop(daemon->stopDaemon());
    const Drive drive = drives.drive(stop);
    ASSERT_TRUE(drive.finished);
    Calls expected{{0, "stopDaemon"}};
    // The polls lie a second apart after the stop request: a row with 3 polls expects state calls
    // at 1000, 2000 and 3000, and none after that.
    for (int poll = 1; poll <= row.polls; ++poll) expected.append({poll * 1000, "state"});
    EXPECT_EQ(drive.calls, expected);
    ASSERT_TRUE(stop.value());
    EXPECT_EQ(stop.value()->done, row.done);
    EXPECT_EQ(global->isEdgeOnline(), !row.done);
    EXPECT_EQ(global->isEdgeRunning(), row.runningAfter);
    // value(0) yields an empty string when no record was captured, so a missing record fails the
    // comparison instead of reading past the end of the list.
    EXPECT_TRUE(records(QStringLiteral("【stopDaemon：】"))
                    .value(0)
                    .endsWith(QStringLiteral("isDaemonStopped=") +
                              (row.done ? QStringLiteral("true") : QStringLiteral("false")) +
                              QStringLiteral(" \n")));
}

// The rows set the two conditions apart: offline while still running ends the stop with the
// running flag left true, offline and stopped together clears both flags, and never offline uses
// up all five polls and ends with done false.
INSTANTIATE_TEST_SUITE_P(
    Daemons, StopCheckTest,
    ::testing::Values(StopCase{"OfflineAtTheThirdPollStillRunning",
                               {{"offlineAfterPolls", 3}, {"stoppedAfterPolls", 99}},
                               3,
                               true,
                               true},
                      StopCase{"OfflineAndStoppedAtTheSecondPoll",
                               {{"offlineAfterPolls", 2}, {"stoppedAfterPolls", 2}},
                               2,
                               true,
                               false},
                      StopCase{"NeverOffline",
                               {{"offlineAfterPolls", 99}, {"stoppedAfterPolls", 99}},
                               5,
                               false,
                               true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Whether this process has `folder` open.
bool heldOpen(const QString& folder) {
    // Linux lists the process's open descriptors in /proc/self/fd as links that name the real
    // path, so symbolic links in the wanted path are resolved before the texts are compared.
    const QString wanted = QFileInfo(folder).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry :
         descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFileInfo(descriptors.filePath(entry)).symLinkTarget() == wanted) return true;
    return false;
}

// The shipped storage folder is made in the install folder on the first start and held, as
// every level above it, until the node has stopped.
TEST_F(DaemonServiceTest, TheStorageFolderIsHeldFromTheStartUntilTheStop) {
    loadConfig();
    const QString storage = DaemonConfig::getInstance().value()->storagePath();
    // If the folder were there already, the check after the start could not tell making it from
    // finding it.
    ASSERT_FALSE(QFileInfo::exists(storage));
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    // Checked before the drives carry the task along: the folder must exist from the beginning of
    // the start, not only once the node is online.
    EXPECT_TRUE(QFileInfo(storage).isDir());
    ASSERT_TRUE(drives.drive(start).finished);
    ASSERT_TRUE(start.value() && start.value()->done);
    EXPECT_TRUE(heldOpen(storage));
    // The parent folder is held as well, not just the storage folder itself.
    EXPECT_TRUE(heldOpen(QFileInfo(storage).absolutePath()));
    EXPECT_EQ(daemon->storageFolderRefusal(), QString());

    TaskProbe<Result<DaemonService::SwitchResult>> stop(daemon->stopDaemon());
    EXPECT_TRUE(heldOpen(storage));  // while the library stops
    ASSERT_TRUE(drives.drive(stop).finished);
    ASSERT_TRUE(stop.value() && stop.value()->done);
    EXPECT_FALSE(heldOpen(storage));
}

// A folder the user picked is used as it is: missing, it is not made again.
TEST_F(DaemonServiceTest, AMissingFolderOfTheUsersIsNotMadeAndTheLibraryNotAsked) {
    ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
    // The refusal is compared word for word below, so the language is fixed here.
    Translation::instance().useLocale(AppLocale::enUS());
    loadConfig();
    const QString picked = QDir(folders.documents()).filePath(QStringLiteral("zeltoStorage"));
    DaemonConfig::getInstance().value()->setStoragePath(picked);
    // Counted after the configuration is loaded, so that only a request made by the refused start
    // could change the number.
    const qsizetype calls = library.calls().size();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    // Waited for without the drives, because the refusal comes before any library call or timed
    // pause.
    ASSERT_TRUE(start.waitDone());
    ASSERT_FALSE(start.value());
    EXPECT_EQ(start.value().error().message,
              QStringLiteral("The storage folder cannot be used: ") + picked +
                  QStringLiteral(" is refused (it cannot be opened as a folder: No such file or "
                                 "directory). Choose a new storage folder in Settings to go on."));
    // The service keeps the refusal, so the same text can be asked for after the start has ended.
    // After a successful start it is an empty string.
    EXPECT_EQ(start.value().error().message, daemon->storageFolderRefusal());
    EXPECT_FALSE(QFileInfo::exists(picked));
    EXPECT_EQ(library.calls().size(), calls);
}

TEST_F(DaemonServiceTest, AStopRetriesFiveTimes) {
    library.setRules({{"stopDaemon", {{"code", -976}, {"msg", "daemon stop failed"}}}});
    loadConfig();
    TaskProbe<Result<DaemonService::SwitchResult>> stop(daemon->stopDaemon());
    const Drive drive = drives.drive(stop);
    ASSERT_TRUE(drive.finished);
    // Five requests at 0 to 4000 are all refused. The pause after the last one and the poll's own
    // pause put the first state call at 6000. Only these six calls are compared.
    EXPECT_EQ(drive.calls.mid(0, 6), (Calls{{0, "stopDaemon"},
                                            {1000, "stopDaemon"},
                                            {2000, "stopDaemon"},
                                            {3000, "stopDaemon"},
                                            {4000, "stopDaemon"},
                                            {6000, "state"}}));
    // Never started: neither online nor running at the first poll.
    ASSERT_TRUE(stop.value());
    // The poll decides the outcome, not the replies: the stop counts as done although the library
    // refused every request.
    EXPECT_TRUE(stop.value()->done);
}

TEST_F(DaemonServiceTest, AReplyThatIsNoJsonFailsTheStart) {
    library.setRules({{"startDaemon", {{"raw", "segmentation fault"}}}});
    loadConfig();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    ASSERT_TRUE(drives.drive(start).finished);
    ASSERT_FALSE(start.value());
    EXPECT_TRUE(start.value().error().message.contains(QStringLiteral("no JSON")));
    EXPECT_EQ(library.methods(), QStringList{QStringLiteral("startDaemon")});
}

// --- the state check ---

struct StateCase {
    const char* name;
    Json rule;
    // Whether the check returns without an error. This is separate from the flags: a check can
    // fail after setting them or succeed without touching them.
    bool ok;
    bool flagsSet;
};

void PrintTo(const StateCase& row, std::ostream* os) { *os << row.name; }

class StateCheckTest : public DaemonServiceTest, public ::testing::WithParamInterface<StateCase> {};

// Both flags begin as false in the fixture's new global service, so a row with flagsSet false
// shows that nothing raised them.
TEST_P(StateCheckTest, ReadsTheFlagsIntoTheRunState) {
    const StateCase& row = GetParam();
    if (!row.rule.is_null()) library.setRules({{"state", row.rule}});
    const Result<> checked = runTask(daemon->checkEdgeExeState());
    EXPECT_EQ(checked.has_value(), row.ok);
    EXPECT_EQ(global->isEdgeRunning(), row.flagsSet);
    EXPECT_EQ(global->isEdgeOnline(), row.flagsSet);
}

// The nested braces become a JSON object because each inner list is a pair that begins with a
// string.
Json stateRule(const Json& data) { return {{"code", 0}, {"msg", "success"}, {"data", data}}; }

// NoErrorText fails yet has both flags set, so the flags are stored before the missing errMsg is
// noticed. FlagsAsText fails with neither set, because the text "true" is not accepted as a
// boolean. A non-zero code and a missing reply are no failures; they only leave the flags alone.
INSTANTIATE_TEST_SUITE_P(
    Replies, StateCheckTest,
    ::testing::Values(
        StateCase{"RunningAndOnline",
                  stateRule({{"running", true}, {"online", true}, {"errMsg", ""}}), true, true},
        StateCase{"Stopped", nullptr, true, false},
        StateCase{"ANonZeroCodeLeavesTheFlags", {{"code", -985}, {"msg", "network"}}, true, false},
        StateCase{"NoErrorText", stateRule({{"running", true}, {"online", true}}), false, true},
        StateCase{"FlagsAsText", stateRule({{"running", "true"}, {"online", true}, {"errMsg", ""}}),
                  false, false},
        StateCase{"NoJson", {{"raw", "<html>"}}, false, false},
        StateCase{"NoReply", {{"null", true}}, true, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Loading first clears the log, so the single load record found at the end can only come from the
// state check. The state rule makes the node look online without a start.
TEST_F(DaemonServiceTest, ARunningOnlineNodeWithoutAnIdReadsItsConfigurationAgain) {
    loadConfig();
    library.setRules({{"state", stateRule({{"running", true}, {"online", true}, {"errMsg", ""}})}});
    ASSERT_TRUE(runTask(daemon->checkEdgeExeState()));
    EXPECT_EQ(records(QStringLiteral("【loadDaemonConfig：】")).size(), 1);
}

// --- the configuration ---

TEST_F(DaemonServiceTest, WithoutARepositoryConfigurationTheShippedOneIsUsedAlone) {
    // Called directly instead of through loadConfig(), which would clear the very record examined
    // below.
    runTask(daemon->loadDaemonConfig());
    DaemonConfig* config = *DaemonConfig::getInstance();
    EXPECT_EQ(config->storageGB(), 50);
    EXPECT_EQ(config->storagePath(),
              QDir(folders.install()).filePath(QStringLiteral("zeltoL2/storage")));
    EXPECT_TRUE(QFileInfo::exists(*DaemonService::zeltoL2ConfigPath()));
    const QStringList buffered = records(QStringLiteral("【loadDaemonConfig：】"));
    ASSERT_EQ(buffered.size(), 1);
    for (const char* note : {"keymap:", "targetConfigFilePath:", "mergeConfigs:", "config:"}) {
        EXPECT_TRUE(buffered[0].contains(QLatin1String(note))) << note;
    }
    EXPECT_FALSE(buffered[0].contains(QStringLiteral("error:")));
}

TEST_F(DaemonServiceTest, TheRepositoryValuesWinSectionBySection) {
    // The file sets StorageGB but no storage path, so the merge must go key by key: 20 comes from
    // here while the path stays the shipped one. The token is base64 of a small JSON object, from
    // which the node id n-5 is read. A section the shipped configuration does not have is dropped.
    TempFolders::writeFile(edgeHome(), QStringLiteral("config.toml"),
                           "[Storage]\nStorageGB = 20\n[Basic]\nToken = \"" +
                               QByteArray("{\"node_id\":\"n-5\"}").toBase64() +
                               "\"\n[Elsewhere]\nKey = 1\n");
    runTask(daemon->loadDaemonConfig());
    DaemonConfig* config = *DaemonConfig::getInstance();
    EXPECT_EQ(config->storageGB(), 20);
    EXPECT_EQ(config->storagePath(),
              QDir(folders.install()).filePath(QStringLiteral("zeltoL2/storage")));
    EXPECT_EQ(config->nodeId(), QStringLiteral("n-5"));
    EXPECT_EQ(config->locatorURL(), QStringLiteral("https://127.0.0.1:18443/locator"));
    EXPECT_FALSE(config->map().contains("Elsewhere"));
}

TEST_F(DaemonServiceTest, AnUnreadableRepositoryConfigurationIsNotedAndTheOldOneKept) {
    loadConfig();
    // The section header is never closed, so the text is not valid TOML. The load still ends
    // normally; the problem shows only as an "error:" note in its record.
    TempFolders::writeFile(edgeHome(), QStringLiteral("config.toml"), "[Storage\nbroken");
    runTask(daemon->loadDaemonConfig());
    EXPECT_EQ((*DaemonConfig::getInstance())->storageGB(), 50);
    EXPECT_TRUE(records(QStringLiteral("【loadDaemonConfig：】"))
                    .value(0)
                    .contains(QStringLiteral("error:")));
}

struct WriteCase {
    const char* name;
    Json rule;
    int outcome;
};

void PrintTo(const WriteCase& row, std::ostream* os) { *os << row.name; }

class WriteConfigTest : public DaemonServiceTest,
                        public ::testing::WithParamInterface<WriteCase> {};

// The record has to hold both the configuration and the result for the failing rows too, and a
// single write must produce exactly one record.
TEST_P(WriteConfigTest, AnswersZeroOnlyForCodeZero) {
    loadConfig();
    if (!GetParam().rule.is_null()) library.setRules({{"mergeConfig", GetParam().rule}});
    EXPECT_EQ(runTask(daemon->writeDaemonCfgs()), GetParam().outcome);
    const QStringList buffered = records(QStringLiteral("【writeDaemonCfgs：】"));
    ASSERT_EQ(buffered.size(), 1);
    EXPECT_TRUE(buffered[0].contains(QStringLiteral("configFile：[")));
    EXPECT_TRUE(buffered[0].contains(QStringLiteral("result:")));
}

INSTANTIATE_TEST_SUITE_P(Replies, WriteConfigTest,
                         ::testing::Values(WriteCase{"Written", nullptr, 0},
                                           WriteCase{"Code3", {{"code", 3}, {"msg", "denied"}}, -1},
                                           WriteCase{"NoJson", {{"raw", "denied"}}, -1},
                                           WriteCase{"NoReply", {{"null", true}}, -1}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DaemonServiceTest, InitRegistersANodeWithoutAnIdAndReadsItBack) {
    library.setRules({{"daemon", {{"nodeId", "node-42"}, {"areaId", "area-9"}}}});
    runTask(daemon->init());
    EXPECT_EQ(library.methods(), QStringList{QStringLiteral("mergeConfig")});
    DaemonConfig* config = *DaemonConfig::getInstance();
    EXPECT_EQ(config->nodeId(), QStringLiteral("node-42"));
    EXPECT_EQ(config->areaId(), QStringLiteral("area-9"));
    // The library really wrote the repository's configuration.
    const QString written = QDir(edgeHome()).filePath(QStringLiteral("config.toml"));
    ASSERT_TRUE(QFileInfo::exists(written));

    // A node with an id is left as it is.
    runTask(daemon->init());
    // The method list keeps growing across calls, so an unchanged single entry means the second
    // init sent nothing.
    EXPECT_EQ(library.methods(), QStringList{QStringLiteral("mergeConfig")});
}

// The refused merge is seen through the log line and the node id that stays empty; what init
// returns is not looked at.
TEST_F(DaemonServiceTest, InitThatCannotWriteTheConfigurationSaysSo) {
    library.setRules({{"mergeConfig", {{"code", -989}, {"msg", "permission"}}}});
    runTask(daemon->init());
    EXPECT_TRUE(logs.contains(QStringLiteral("DaemonBridge: Failed to initialize daemon config")));
    EXPECT_TRUE((*DaemonConfig::getInstance())->nodeId().isEmpty());
}

// --- the other methods ---

TEST_F(DaemonServiceTest, SignReturnsTheLibrarysReplyWithASignatureOfTheHash) {
    const Result<QString> reply = runTask(daemon->sign(QStringLiteral("bind-code-1")));
    ASSERT_TRUE(reply);
    const Json decoded = Json::parse(reply->toStdString());
    EXPECT_EQ(decoded["code"], 0);
    const QByteArray expected =
        QCryptographicHash::hash((edgeHome() + QStringLiteral("\nbind-code-1")).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex();
    // The data member is a string that holds JSON of its own, so it is parsed a second time.
    EXPECT_EQ(Json::parse(decoded["data"].get<std::string>())["signature"], expected.toStdString());
}

TEST_F(DaemonServiceTest, ADownloadIsWrittenAsItsProgressIsAskedFor) {
    loadConfig();
    const Result<QString> path =
        runTask(daemon->downloadFile(QStringLiteral("1.0.6"), QStringLiteral("bafy-1")));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folders.appSupport() + QStringLiteral("/installer/1.0.6_zelto.exe"));
    Json progress;
    for (int look = 0; look < 3; ++look) {
        const Result<Json> reply = runTask(daemon->downloadProgress(*path));
        ASSERT_TRUE(reply);
        progress = Json::parse((*reply)["data"].get<std::string>());
    }
    EXPECT_EQ(progress["status"], "successed");
    EXPECT_EQ(progress["done_size"], progress["total_size"]);
    EXPECT_EQ(QFileInfo(*path).size(), progress["total_size"].get<qint64>());
}

// The library writes with the client's rights: only into the installer's folder, secured
// first (others' write rights and what others could change in it gone), and only under a
// plain file name.
TEST_F(DaemonServiceTest, ADownloadGoesOnlyIntoTheSecuredInstallerFolder) {
    loadConfig();
    const QString folder = folders.appSupport() + QStringLiteral("/installer");
    // A file that others may write to is put into the folder before the download, and the folder
    // is opened to others as well. The download must take the group's and others' write rights
    // from the folder and remove the file.
    const QString planted = TempFolders::writeFile(folder, QStringLiteral("version.dll"), "x");
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(planted, QFile::permissions(planted) | QFile::WriteOther));
    ASSERT_TRUE(runTask(daemon->downloadFile(QStringLiteral("1.0.6"), QStringLiteral("bafy-1"))));
    EXPECT_FALSE(QFile::permissions(folder) & (QFile::WriteGroup | QFile::WriteOther));
    EXPECT_FALSE(QFileInfo::exists(planted));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/1.0.6_zelto.exe")).isFile());
    EXPECT_FALSE(QFileInfo::exists(folders.documents() + QStringLiteral("/downloadFile")));

    const qsizetype before = library.calls().size();
    // As a version this would make a path that climbs out of the installer folder. It must be
    // refused before the library is asked, which the unchanged call count shows.
    EXPECT_FALSE(runTask(daemon->downloadFile(QStringLiteral("../../x"), QStringLiteral("b"))));
    EXPECT_EQ(library.calls().size(), before);
}

// Code 0 is the only success here. A refusal carries the library's own message into the error, and
// a reply that is no JSON fails as well.
TEST_F(DaemonServiceTest, ACancelTheLibraryRefusedOrDidNotAnswerIsAFailure) {
    library.setRules({{"downloadCancel", {{"code", 0}, {"msg", "ok"}}}});
    EXPECT_TRUE(runTask(daemon->downloadCancel(QStringLiteral("/d/x.exe"))));
    library.setRules({{"downloadCancel", {{"code", -988}, {"msg", "no such download"}}}});
    const Result<> refused = runTask(daemon->downloadCancel(QStringLiteral("/nowhere")));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("no such download")));
    library.setRules({{"downloadCancel", {{"raw", "???"}}}});
    EXPECT_FALSE(runTask(daemon->downloadCancel(QStringLiteral("/nowhere"))));
}

TEST_F(DaemonServiceTest, FreeingSpaceAndRestartingYieldTheDecodedReplies) {
    const Result<Json> refused = runTask(daemon->reqFreeUpDisk(5));
    ASSERT_TRUE(refused);
    // A refusal by the library still yields a value, because only the decoding decides whether the
    // Result holds one. Callers have to read the reply's own members.
    EXPECT_EQ((*refused)["msg"], "please start edge service first");
    const Result<Json> state = runTask(daemon->stateFreeUpDiskResp());
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["code"], 0);
    // An empty array is valid JSON but no object, and it is treated as a failure.
    library.setRules({{"restart", {{"raw", "[]"}}}});
    EXPECT_FALSE(runTask(daemon->restart()));
}

// --- secrets ---

TEST_F(DaemonServiceTest, TheTokenAndSignaturesAreMaskedInEveryLine) {
    library.setRules({{"daemon", {{"nodeId", "node-secret-id"}}}});
    runTask(daemon->init());
    const QString token = (*DaemonConfig::getInstance())->token();
    // Every string contains the empty string, so an empty token would make each line below fail
    // without saying anything about masking.
    ASSERT_FALSE(token.isEmpty());
    // The load, the write, the signing and the start all run with the log kept, so that the
    // records which could show the token or the signature are there to be searched.
    runTask(daemon->loadDaemonConfig());
    runTask(daemon->writeDaemonCfgs());
    const Result<QString> signed_ = runTask(daemon->sign(QStringLiteral("bind-code")));
    const std::string signature =
        Json::parse(Json::parse(signed_->toStdString())["data"].get<std::string>())["signature"]
            .get<std::string>();
    TaskProbe<Result<DaemonService::SwitchResult>> start(daemon->startDaemon());
    ASSERT_TRUE(drives.drive(start).finished);

    // Takes the messages of every kind, not only those under "t3".
    const QStringList lines = logs.messages();
    // Without these two checks the loop could pass merely because the records that deal with the
    // configuration were never captured.
    ASSERT_FALSE(lines.filter(QStringLiteral("【writeDaemonCfgs：】")).isEmpty());
    ASSERT_FALSE(lines.filter(QStringLiteral("【loadDaemonConfig：】")).isEmpty());
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromStdString(signature))) << line.toStdString();
    }
}

}  // namespace
