/*
 * Runs the start, stop and restart-check flows of the storage service against a scripted storage
 * library, on a clock that moves only when a test moves it. Each test sets the library's rules and
 * queues the dialog answers before it drives a flow, because a flow waits for its dialog and would
 * not end otherwise. The library's call list, with times in milliseconds, shows what was asked and
 * when. The shared events list shows, in order, which overlays and dialogs the flow put up or
 * closed. The run state is read from the global service, which the flows and the tests share.
 */
#include "services/storage_service.h"

#include "common/test_clock.h"
#include "config/daemon_config.h"
#include "config/error_code_config.h"
#include "l10n/translation.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_stand_in.h"
#include "support/dialog_answers.h"
#include "support/log_capture.h"
#include "support/navigator_host.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "utils/registry.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/message_dialog.h"
#include "widgets/message_dialog_view.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::driveUntil;
using testing_support::runTask;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;
using Calls = QList<QPair<qint64, QString>>;

namespace {

const char* const kIpLimitErrMsg = "The number of IPs exceeds the limit: 3 of 3 in use";

// The screens' port as the application installs it (dialogs through the message dialog,
// whose answers the tests script), with what the flows showed recorded.
class RecordingUiPort : public DialogUiPort {
public:
    // The list is borrowed and has to outlive the port. The fixture owns it and clears the
    // registry, which owns the port, before its own members go.
    explicit RecordingUiPort(QStringList* events) : _events(events) {}

    std::function<void()> showOverlay(const QString& text) override {
        *_events << QStringLiteral("overlay ") + text;
        // The callback captures the list's address and not the port, so it does not depend on the
        // port still being there when a flow hides its overlay.
        return [events = _events] { *events << QStringLiteral("overlay hidden"); };
    }
    // The entry is written before the message is moved on; afterwards its title and text could no
    // longer be relied on.
    QCoro::Task<Choice> showMessage(Message message) override {
        *_events << QStringLiteral("dialog ") + message.title + QStringLiteral(" | ") +
                        message.message;
        return DialogUiPort::showMessage(std::move(message));
    }
    // Passing the call on matters as much as recording it: the test with a storage dialog still
    // open expects that dialog to be really closed.
    void dismissMessage() override {
        *_events << QStringLiteral("dismiss");
        DialogUiPort::dismissMessage();
    }

private:
    QStringList* _events;
};

// Overlay texts reach the port already translated, while most dialog titles and messages reach it
// as bare keys. That is why expectations wrap the overlay texts in this and mostly leave the
// dialog ones as they are.
QString translated(const char* key) {
    return Translation::instance().text(QString::fromLatin1(key));
}

// Member order counts: the library is built from the install folder, and the drives from the clock
// and the library, so each is declared after what it uses and destroyed before it.
class StorageServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is one instance for the whole process, so entries of an earlier test would
        // otherwise still be there.
        Registry::instance().clear();
        ASSERT_TRUE(folders.copyShippedConfig());
        ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
        Registry& registry = Registry::instance();
        global = &registry.put(std::make_unique<GlobalService>());
        auto daemonService = std::make_unique<DaemonService>();
        // The plain pointer is taken before the move, which leaves the unique_ptr null. The
        // registry entry goes under the port type, while the fixture needs the concrete class to
        // load its configuration.
        daemon = daemonService.get();
        registry.put<DaemonServicePort>(std::move(daemonService));
        registry.put<UiPort>(std::make_unique<RecordingUiPort>(&events));
        service = std::make_unique<StorageService>(*global, *daemon);
        runTask(daemon->loadDaemonConfig());
        // Tests compare whole call lists from time 0, so nothing that set-up caused may be left in
        // them.
        drives.forgetCalls();
    }
    void TearDown() override {
        // The service goes first because it was built on references to the global and daemon
        // services, which the registry owns and destroys when it is cleared.
        service.reset();
        // The library worker's last call ends before the stand-in's folder goes.
        testing_support::libraryIdle(testing_support::libraryWorker());
        Registry::instance().clear();
    }

    // Runs a flow to its end on the test clock.
    void run(QCoro::Task<> flow) {
        // The flow yields no value, so ended() wraps it into a task the bool probe can hold. A
        // failed ASSERT here leaves only this helper: the test goes on with its next line, with
        // the failure recorded.
        TaskProbe<bool> probe(testing_support::ended(std::move(flow)));
        ASSERT_TRUE(drives.drive(probe).finished);
    }
    QStringList dialogs() const {
        // The anchor and the trailing space keep entries such as "dialog restart_failed | ..." and
        // drop "dismiss" and the overlay lines, so a count of these is a count of dialogs shown.
        return events.filter(QRegularExpression(QStringLiteral("^dialog ")));
    }

    TempFolders folders;
    TestClock clock;
    TrevasnStandIn library{folders.install()};
    testing_support::LibraryDrives drives{clock, library};
    LogCapture logs;
    QStringList events;
    testing_support::DialogAnswers dialogAnswers;
    // Both pointers are borrowed from the registry and dangle once it is cleared.
    GlobalService* global = nullptr;
    DaemonService* daemon = nullptr;
    std::unique_ptr<StorageService> service;
};

TEST_F(StorageServiceTest, StartThenStopMovesTheRunStateAndShowsNoDialog) {
    int loadingHidden = 0;
    TaskProbe<bool> start(testing_support::ended(
        service->startEarningProcess([&loadingHidden] { ++loadingHidden; })));
    // The status has changed before the clock moves at all: the flow runs up to its first wait as
    // soon as it is created.
    EXPECT_EQ(global->storageStatus(), StorageStatus::starting);
    qint64 startedMs = nowMs();
    const testing_support::Drive started = drives.drive(start);
    ASSERT_TRUE(started.finished);
    // Start request, two polls, then the 2-second pause before the overlay goes.
    EXPECT_EQ(started.calls, (Calls{{0, "startDaemon"}, {1000, "state"}, {2000, "state"}}));
    // The last poll comes at 2000 and the closing pause adds 2000, which gives 4000.
    EXPECT_EQ(nowMs() - startedMs, 4000);
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_TRUE(global->isEdgeOnline());
    EXPECT_EQ(loadingHidden, 1);
    // No dialog of these flows is open: nothing is dismissed.
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char('|')).toStdString();

    events.clear();
    TaskProbe<bool> stop(testing_support::ended(service->stopEarningProcess()));
    // A stop sets idle at its beginning, not when the daemon is down; the polls that confirm it
    // come later.
    EXPECT_EQ(global->storageStatus(), StorageStatus::idle);
    startedMs = nowMs();
    const testing_support::Drive stopped = drives.drive(stop);
    ASSERT_TRUE(stopped.finished);
    EXPECT_EQ(stopped.calls, (Calls{{0, "stopDaemon"}, {1000, "state"}, {2000, "state"}}));
    EXPECT_EQ(nowMs() - startedMs, 5000);  // two polls and the 3-second pause
    EXPECT_EQ(global->storageStatus(), StorageStatus::idle);
    EXPECT_FALSE(global->isEdgeRunning());
    EXPECT_FALSE(global->isEdgeOnline());
    EXPECT_EQ(events, (QStringList{QStringLiteral("overlay ") + translated("msg_dialog_waitStop"),
                                   QStringLiteral("overlay hidden")}));

    // Every reply of the library went back to it once.
    const Json memory = library.memory();
    // One reply is handed out per call. Comparing totals alone could hide one reply given back
    // twice and another kept, so both of those are checked separately below.
    EXPECT_EQ(memory["handedOut"], library.calls().size());
    EXPECT_EQ(memory["givenBack"], memory["handedOut"]);
    EXPECT_EQ(memory["givenBackTwice"], 0);
    EXPECT_EQ(memory["outstanding"], 0);
}

TEST_F(StorageServiceTest, AStartThatStallsEndsAfterFiveMinutesWhileTheUiKeepsTurning) {
    library.setRules({{"startDaemon", Json::array({{{"stallUntil", "go"}}})}});
    int loadingHidden = 0;
    TaskProbe<bool> start(testing_support::ended(
        service->startEarningProcess([&loadingHidden] { ++loadingHidden; })));
    // The call reaches the library on its worker, in real time. The clock stays put until it has
    // arrived, so the stall is in place before the five minutes are counted.
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 1; }));

    int uiTicks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&uiTicks] { ++uiTicks; });
    timer.start(5);
    // Queued ahead because the dialog comes up as soon as the limit is reached, and the start ends
    // only when it is answered.
    dialogAnswers.answerNext(DialogChoice::confirm);
    // The loop makes 299 steps of one second and checks after each that the start is still
    // waiting. The single step after it reaches 300 seconds, so the limit is pinned to the second.
    for (int second = 1; second < 300; ++second) {
        clock.advance(1s);
        ASSERT_FALSE(start.done()) << second;
    }
    EXPECT_EQ(global->storageStatus(), StorageStatus::starting);
    // The timer runs in real time, every 5 ms. Ten ticks while the call is still stalled show that
    // the event loop is not blocked by it.
    ASSERT_TRUE(waitUntil([&] { return uiTicks >= 10; }));  // the library still has the call
    clock.advance(1s);
    ASSERT_TRUE(start.waitDone());
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    EXPECT_EQ(loadingHidden, 1);
    EXPECT_EQ(
        dialogs(),
        QStringList{QStringLiteral("dialog msg_dialog_startupError | msg_dialog_start_timeout")});
    EXPECT_EQ(dialogAnswers.lastAnswered().iconType, DialogIconType::warning);
    EXPECT_EQ(dialogAnswers.lastAnswered().buttonText, QStringLiteral("close"));

    // The late answer changes nothing the user sees.
    library.release(QStringLiteral("go"));
    // The condition is never true, so the clock runs the full 20 seconds and gives the late reply
    // time to cause a second dialog or a second hide, if it could.
    driveUntil(
        clock, library, [] { return false; }, 20s);
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    EXPECT_EQ(dialogs().size(), 1);
    EXPECT_EQ(loadingHidden, 1);
}

TEST_F(StorageServiceTest, AStopThatStallsEndsAfterFiveMinutes) {
    library.setRules({{"stopDaemon", Json::array({{{"stallUntil", "go"}}})}});
    TaskProbe<bool> stop(testing_support::ended(service->stopEarningProcess()));
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 1; }));
    dialogAnswers.answerNext(DialogChoice::confirm);
    // One jump to a second before the limit, then one more second: the stop gets the same 300
    // seconds as the start.
    clock.advance(299s);
    EXPECT_FALSE(stop.done());
    clock.advance(1s);
    ASSERT_TRUE(stop.waitDone());
    // After a timeout the status is startEnded, although the stop set idle when it began. A stop
    // that fails on a bad reply leaves idle instead.
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    // The overlay is hidden before the dialog is shown; the whole list is compared so that this
    // order is checked too.
    EXPECT_EQ(
        events,
        (QStringList{QStringLiteral("overlay ") + translated("msg_dialog_waitStop"),
                     QStringLiteral("overlay hidden"),
                     QStringLiteral("dialog msg_dialog_startupError | msg_dialog_stop_timeout")}));
    library.release(QStringLiteral("go"));
    driveUntil(
        clock, library, [] { return false; }, 20s);
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
}

// Whatever fails below the flow reaches the user as the start's error dialog.
struct StartFailure {
    const char* name;
    // A null value means that no rules are set and the library behaves as it does by default.
    Json rules;
    const char* library;  // what lies in the install folder: "full", "none", "withoutFree"
    // The dialog's message: the code in corner brackets, then the table's text for it or
    // the library's message (its start).
    int code;
    // Left empty only for a code the error table has, since the test dereferences the table's
    // answer without checking it.
    const char* message;  // empty: the error table's text for the code
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages;
// without it the row would appear as raw bytes.
void PrintTo(const StartFailure& row, std::ostream* os) { *os << row.name; }

class StartFailureTest : public StorageServiceTest,
                         public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ShowsTheCodeAndItsMessage) {
    const StartFailure& row = GetParam();
    const QString installed = QDir(folders.install()).filePath(QStringLiteral("libtrevasn.so"));
    // For "withoutFree" the removal has to come before the copy as well, because QFile::copy does
    // not overwrite an existing file and would return false.
    if (QLatin1String(row.library) != QLatin1String("full")) QFile::remove(installed);
    if (QLatin1String(row.library) == QLatin1String("withoutFree")) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_TREVASN_WITHOUT_FREE_LIBRARY), installed));
    }
    if (!row.rules.is_null()) library.setRules(row.rules);
    dialogAnswers.answerNext(DialogChoice::confirm);
    run(service->startEarningProcess());

    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    const QStringList shown = dialogs();
    ASSERT_EQ(shown.size(), 1);
    // With an empty message the text comes from the table: the row with -978 expects whatever the
    // table holds for -978. The row with code 1 expects its own "disk full", so its dialog starts
    // with 【1】disk full.
    const QString text =
        *row.message ? QString::fromUtf8(row.message) : *ErrorCodeConfig::getMessage(row.code);
    // Only the beginning is compared, since some expected texts are just the start of the message,
    // as with "cannot open the storage node library ".
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("dialog msg_dialog_startupError | 【") +
                                    QString::number(row.code) + QStringLiteral("】") + text))
        << shown[0].toStdString();
    EXPECT_EQ(dialogAnswers.lastAnswered().iconType, DialogIconType::warning);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StartFailureTest,
    ::testing::Values(
        StartFailure{"NoLibrary", nullptr, "none", -1001, "cannot open the storage node library "},
        StartFailure{"NoFunction", nullptr, "withoutFree", -1002,
                     "the storage node library has no function FreeCString"},
        StartFailure{"NullReply",
                     {{"startDaemon", {{"null", true}}}, {"state", {{"null", true}}}},
                     "full",
                     -996,
                     ""},
        StartFailure{"InvalidUtf8",
                     {{"startDaemon", {{"invalidUtf8", true}}}, {"state", {{"invalidUtf8", true}}}},
                     "full",
                     -996,
                     ""},
        StartFailure{"LibraryCode",
                     {{"startDaemon", {{"code", 1}, {"msg", "disk full"}}}},
                     "full",
                     1,
                     "disk full"},
        StartFailure{"TableCode", {{"startDaemon", {{"fail", true}}}}, "full", -978, ""}),
    [](const ::testing::TestParamInfo<StartFailure>& info) {
        // The name becomes the last part of the test's name, so it may hold only letters, digits
        // and underscores and must differ from row to row.
        return std::string(info.param.name);
    });

// A code the error table does not know, in a reply without a message.
TEST_F(StorageServiceTest, AnUnknownCodeWithoutAMessageShowsTheUnknownErrorText) {
    // Guards the premise: if the table gained a text for 77, the flow would show that text and
    // this test would no longer reach the fallback.
    ASSERT_FALSE(ErrorCodeConfig::getMessage(77));
    library.setRules({{"startDaemon", {{"raw", R"({"code":77})"}}}});
    dialogAnswers.answerNext(DialogChoice::confirm);
    run(service->startEarningProcess());
    // Rules out a lookup that merely hands back the key, which would let the comparison below pass
    // without a real sentence.
    ASSERT_NE(translated("error_unknown"), QStringLiteral("error_unknown"));
    EXPECT_EQ(dialogs(), QStringList{QStringLiteral("dialog msg_dialog_startupError | 【77】") +
                                     translated("error_unknown")});
}

TEST_F(StorageServiceTest, ADaemonOfflineForTheIpLimitGetsItsOwnWarning) {
    // The start request itself is accepted here; the daemon just never comes online and gives a
    // reason. That reason picks a title and text of their own in place of the general start error.
    library.setRules({{"daemon", {{"neverOnline", true}, {"errMsg", kIpLimitErrMsg}}}});
    dialogAnswers.answerNext(DialogChoice::confirm);
    run(service->startEarningProcess());
    EXPECT_EQ(
        dialogs(),
        QStringList{QStringLiteral("dialog msg_dialog_startup_prompt | msg_dialog_ip_limit")});
    // The dialog shows a fixed key, so the library's full wording, with its numbers, is kept only
    // in ipError.
    EXPECT_EQ(global->ipError(), QString::fromUtf8(kIpLimitErrMsg));
}

TEST_F(StorageServiceTest, ADaemonThatStaysOfflineShowsTheResult) {
    // Without an errMsg there is no special warning, and a reply code of 0 gives no error code to
    // show in brackets. The dialog falls back to the result as JSON: "bool" is false, and "r"
    // holds the start reply as escaped text.
    library.setRules({{"daemon", {{"neverOnline", true}}}});
    dialogAnswers.answerNext(DialogChoice::confirm);
    run(service->startEarningProcess());
    // The reply said 0, so the message is the result itself.
    EXPECT_EQ(
        dialogs(),
        QStringList{QStringLiteral(
            R"(dialog msg_dialog_startupError | {"bool":false,"r":"{\"code\":0,\"msg\":\"success\"}"})")});
}

TEST_F(StorageServiceTest, AnUnexpectedFailureShowsTheErrorRecord) {
    library.setRules({{"startDaemon", {{"raw", "panic: nil map"}}}});
    int loadingHidden = 0;
    dialogAnswers.answerNext(DialogChoice::confirm);
    // The callback that hides the loading display has to run on failure too, and just once, or the
    // screen would go on loading behind the error.
    run(service->startEarningProcess([&loadingHidden] { ++loadingHidden; }));
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    EXPECT_EQ(loadingHidden, 1);
    const QStringList shown = dialogs();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(
        QStringLiteral(R"(dialog msg_dialog_startupError | {"error":"the reply is no JSON)")))
        << shown[0].toStdString();
}

TEST_F(StorageServiceTest, AReplyWhoseCodeIsNoNumberShowsTheUnexpectedErrorText) {
    // The reply is valid JSON, so this is a different case from an unreadable reply. A code that
    // is text gives -1 with a fixed sentence, and the reply's own msg, "later", does not appear.
    library.setRules({{"startDaemon", {{"raw", R"({"code":"busy","msg":"later"})"}}}});
    dialogAnswers.answerNext(DialogChoice::confirm);
    run(service->startEarningProcess());
    EXPECT_EQ(dialogs(),
              QStringList{QStringLiteral("dialog msg_dialog_startupError | -1:An unexpected error "
                                         "occurred:the reply's code is no integer")});
}

TEST_F(StorageServiceTest, AFailedStopShowsTheStopTitle) {
    library.setRules({{"stopDaemon", {{"raw", "??"}}}});
    dialogAnswers.answerNext(DialogChoice::confirm);
    // The same kind of unreadable reply as for a start gives the same kind of error record, but
    // under the shutdown title and with the status left at idle.
    run(service->stopEarningProcess());
    const QStringList shown = dialogs();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(
        shown[0].startsWith(QStringLiteral("dialog msg_dialog_shutdownError | {\"error\":")));
    EXPECT_EQ(global->storageStatus(), StorageStatus::idle);
}

// A storage folder the elevated node must not use: the start stops before the library is
// asked, with a sentence that tells the user what to do, in the start's dialog and in the
// restart's.
TEST_F(StorageServiceTest, AStorageFolderThatCannotBeHeldStopsTheStartWithASentence) {
    struct Row {
        const char* what;
        // Puts the folder into the state to be refused; the reason in the row's last field then
        // has to turn up in the sentence.
        std::function<void(const QString& folder)> lay;
        const char* why;
    };
    const QString elsewhere = QDir(folders.documents()).filePath(QStringLiteral("elsewhere"));
    const std::vector<Row> rows = {
        {"a link in its place",
         [&elsewhere](const QString& folder) {
             QDir().mkpath(elsewhere);
             // Creates a link at the storage path that points to the other folder, which does
             // exist, so the refusal is due to the link and not to a broken target.
             QFile::link(elsewhere, folder);
         },
         "it is a link"},
        {"writable by its group",
         [](const QString& folder) {
             QDir().mkpath(folder);
             // The permissions are set outright, with read, write and enter for owner and group,
             // because those mkpath gives depend on the process's umask.
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::WriteGroup |
                                               QFile::ExeGroup);
         },
         "others can write to it"},
    };
    const QString folder = QDir(folders.documents()).filePath(QStringLiteral("disk/zeltoStorage"));
    // Creates only the parent, "disk". The storage folder itself is left to each row, which lays
    // it as a link or as a directory.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    DaemonConfig::getInstance().value()->setStoragePath(folder);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first call removes a link without touching its target but cannot remove a directory;
        // the second removes a directory. Whichever the previous row left is gone before the next
        // is laid.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        row.lay(folder);
        // The refusal goes into the translated sentence as its argument: the folder's path
        // followed by, for the first row, " is refused (it is a link)".
        const QString sentence = translated("msg_dialog_storage_folder_refused")
                                     .arg(folder + QStringLiteral(" is refused (") +
                                          QLatin1String(row.why) + QLatin1Char(')'));
        events.clear();
        // Taken before both flows and compared after them, so neither the start nor the restart
        // may have made a single library call.
        const qsizetype calls = library.calls().size();
        dialogAnswers.answerNext(DialogChoice::confirm);
        run(service->startEarningProcess());
        EXPECT_EQ(dialogs(),
                  QStringList{QStringLiteral("dialog msg_dialog_startupError | ") + sentence});
        EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
        // The daemon service also keeps the refusal, as the same finished sentence the dialog
        // showed.
        EXPECT_EQ(daemon->storageFolderRefusal(), sentence);

        events.clear();
        // One answer is enough: after a refusal the restart shows only this dialog, and the
        // question whether to continue does not follow.
        dialogAnswers.answerNext(DialogChoice::confirm);
        run(service->onRestartAfter(nullptr, [] { FAIL() << "the action ran"; }));
        EXPECT_EQ(dialogs(), QStringList{QStringLiteral("dialog restart_failed | ") + sentence});
        EXPECT_EQ(library.calls().size(), calls) << "the library was asked";
    }
}

// --- after a configuration change ---

TEST_F(StorageServiceTest, ARunningOnlineDaemonIsCheckedAndTheActionRunsTwoSecondsLater) {
    // A full start first, so that the daemon is both running and online; otherwise the restart
    // check would start or restart it.
    run(service->startEarningProcess());
    events.clear();
    int actions = 0;
    TaskProbe<bool> restart(
        testing_support::ended(service->onRestartAfter(nullptr, [&actions] { ++actions; })));
    const qint64 startedMs = nowMs();
    const testing_support::Drive checked = drives.drive(restart);
    ASSERT_TRUE(checked.finished);
    // One look finds the daemon online, so no restart is sent. The 2000 ms that follow are the
    // pause before the action, and the overlay stays up through them.
    EXPECT_EQ(checked.calls, (Calls{{0, "state"}}));
    EXPECT_EQ(nowMs() - startedMs, 2000);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(events, (QStringList{QStringLiteral("overlay ") + translated("restarting"),
                                   QStringLiteral("overlay hidden")}));
}

Json state(bool running, bool online) {
    // The code is 0, so the reading itself succeeds and the flow decides by the two flags alone,
    // which is unlike a state call that fails.
    return {{"code", 0},
            {"msg", "success"},
            {"data", {{"running", running}, {"online", online}, {"errMsg", ""}}}};
}

TEST_F(StorageServiceTest, ADaemonThatStaysOfflineIsRestartedFiveTimesThenTheUserAsked) {
    // The flags are set by hand, without a start. With isEdgeRunning false the flow would start
    // the daemon instead of looking at its state.
    global->isEdgeRunning.set(true);
    global->isEdgeOnline.set(true);
    library.setRules(
        {{"state", state(true, false)}, {"restart", {{"code", 0}, {"msg", "success"}}}});
    dialogAnswers.answerNext(DialogChoice::cancel);
    int actions = 0;
    TaskProbe<bool> restart(
        testing_support::ended(service->onRestartAfter(nullptr, [&actions] { ++actions; })));
    const qint64 startedMs = nowMs();
    const testing_support::Drive drive = drives.drive(restart);
    ASSERT_TRUE(drive.finished);
    // Each round looks, restarts and then pauses 2 seconds longer than the round before: 2, 4, 6,
    // 8 and 10 seconds. The looks therefore fall at 0, 2000, 6000, 12000 and 20000, and the flow
    // ends at 30000.
    EXPECT_EQ(drive.calls, (Calls{{0, "state"},
                                  {0, "restart"},
                                  {2000, "state"},
                                  {2000, "restart"},
                                  {6000, "state"},
                                  {6000, "restart"},
                                  {12000, "state"},
                                  {12000, "restart"},
                                  {20000, "state"},
                                  {20000, "restart"}}));
    EXPECT_EQ(nowMs() - startedMs, 30000);  // the last pause, 10 seconds, ran too
    // The answer was cancel, so the action does not run.
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(dialogs(),
              QStringList{QStringLiteral("dialog restart_failed | restart_failed_continue")});
    const MessageDialogConfig& asked = dialogAnswers.lastAnswered();
    EXPECT_EQ(asked.iconType, DialogIconType::error);
    EXPECT_EQ(asked.buttonText, QStringLiteral("confirm_continue"));
    EXPECT_EQ(asked.cancelButtonText, QStringLiteral("cancel"));
}

TEST_F(StorageServiceTest, AStateThatCannotBeReadIsAskedAgainWithLongerPauses) {
    global->isEdgeRunning.set(true);
    global->isEdgeOnline.set(true);
    // A code other than 0 tells nothing about the daemon, so no restart is sent, in contrast to a
    // daemon that is known to be offline.
    library.setRules({{"state", {{"code", 5}, {"msg", "busy"}}}});
    dialogAnswers.answerNext(DialogChoice::cancel);
    TaskProbe<bool> restart(testing_support::ended(service->onRestartAfter(nullptr, [] {})));
    const qint64 startedMs = nowMs();
    const testing_support::Drive drive = drives.drive(restart);
    ASSERT_TRUE(drive.finished);
    // The pauses start at 4 seconds and grow by 2: 4, 6, 8, 10 and a last one of 12. That puts the
    // looks at 0, 4000, 10000, 18000 and 28000 and the end at 40000.
    EXPECT_EQ(
        drive.calls,
        (Calls{
            {0, "state"}, {4000, "state"}, {10000, "state"}, {18000, "state"}, {28000, "state"}}));
    EXPECT_EQ(nowMs() - startedMs, 40000);
    EXPECT_EQ(dialogs(),
              QStringList{QStringLiteral("dialog restart_failed | restart_failed_continue")});
}

TEST_F(StorageServiceTest, ACallerGoneMeanwhileIsNotAsked) {
    global->isEdgeRunning.set(true);
    global->isEdgeOnline.set(true);
    library.setRules({{"state", state(false, false)}});
    auto view = std::make_unique<QObject>();
    // The flow is handed the caller's pointer, and the caller is destroyed before the clock moves.
    // No answer is queued, so a question asked after all would leave the flow waiting and the
    // drive unfinished.
    TaskProbe<bool> restart(testing_support::ended(service->onRestartAfter(view.get(), [] {})));
    view.reset();
    ASSERT_TRUE(drives.drive(restart).finished);
    EXPECT_TRUE(dialogs().isEmpty());
}

// A flow pausing on the clock when the service goes ends there and then, and nothing of
// it runs later: neither what follows its pause nor another call to the library.
TEST_F(StorageServiceTest, AFlowPausingWhenTheServiceGoesEndsThere) {
    using Flow = std::function<QCoro::Task<>(StorageService&, int& later)>;
    struct Row {
        const char* name;
        bool running;  // the daemon runs when the flow starts
        Json rules;
        // Each value falls inside the pause meant. The start pauses from 2000 to 4000, so 3 s; the
        // stop from 2000 to 5000, so 4 s; the checked daemon from 0 to 2000, so 1 s; the failed
        // look from 0 to 4000, so 2 s.
        std::chrono::milliseconds intoPause;  // from the flow's start
        Flow flow;
    };
    const Row rows[] = {
        {"the start's closing pause", false, Json::object(), 3s,
         [](StorageService& storage, int& later) {
             return storage.startEarningProcess([&later] { ++later; });
         }},
        {"the stop's closing pause", true, Json::object(), 4s,
         [](StorageService& storage, int&) { return storage.stopEarningProcess(); }},
        {"the pause before the checked daemon's action", true, Json::object(), 1s,
         [](StorageService& storage, int& later) {
             return storage.onRestartAfter(nullptr, [&later] { ++later; });
         }},
        {"the pause between two looks at the daemon",
         true,
         {{"state", {{"code", 5}, {"msg", "busy"}}}},
         2s,
         [](StorageService& storage, int& later) {
             return storage.onRestartAfter(nullptr, [&later] { ++later; });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row destroys the service, so each begins with a new one on the same global and
        // daemon services.
        service = std::make_unique<StorageService>(*global, *daemon);
        // The last row's rules are dropped first, or they could disturb the start or stop that
        // brings the daemon into position.
        library.setRules(Json::object());
        // The run state carries over from row to row, as the stop row shows by leaving the daemon
        // stopped, so it is brought to what this row needs by a complete flow.
        if (row.running != global->isEdgeRunning())
            run(row.running ? service->startEarningProcess() : service->stopEarningProcess());
        ASSERT_EQ(global->isEdgeRunning(), row.running);
        library.setRules(row.rules);
        events.clear();
        int later = 0;
        TaskProbe<bool> flow(testing_support::ended(row.flow(*service, later)));
        driveUntil(
            clock, library, [] { return false; }, row.intoPause);
        ASSERT_FALSE(flow.done());
        // Counted while the flow is still paused, so that any call made after the service has gone
        // shows as a difference.
        const qsizetype calls = library.calls().size();
        service.reset();
        // The clock has not moved since the reset, so the flow was ended by the destruction itself
        // and not by its pause running out.
        EXPECT_TRUE(flow.done());
        // A minute outlasts each of the pauses cut short here, so a continuation still tied to the
        // clock would have run by the end of it.
        driveUntil(
            clock, library, [] { return false; }, 1min);
        EXPECT_EQ(later, 0);
        // Hiding the overlay comes after the pause, so it counts among the things that must not
        // happen any more.
        EXPECT_FALSE(events.contains(QStringLiteral("overlay hidden")));
        EXPECT_TRUE(dialogs().isEmpty());
        EXPECT_EQ(library.calls().size(), calls);
    }
}

TEST_F(StorageServiceTest, AStoppedDaemonIsStartedAndThenTheActionRuns) {
    int actions = 0;
    TaskProbe<bool> restart(
        testing_support::ended(service->onRestartAfter(nullptr, [&actions] { ++actions; })));
    ASSERT_TRUE(drives.drive(restart).finished);
    // There is no state call before startDaemon: the flow goes by the shared run flag, and the two
    // state calls are the start's own polls.
    EXPECT_EQ(library.methods(), (QStringList{QStringLiteral("startDaemon"),
                                              QStringLiteral("state"), QStringLiteral("state")}));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(events, (QStringList{QStringLiteral("overlay ") + translated("restarting"),
                                   QStringLiteral("overlay hidden")}));
    // The restart flow leaves the storage status alone.
    EXPECT_EQ(global->storageStatus(), StorageStatus::idle);
}

TEST_F(StorageServiceTest, AStoppedDaemonThatCannotStartEndsInTheQuestion) {
    library.setRules({{"startDaemon", {{"code", 1}, {"msg", "no"}}}});
    // The answers are used in order: confirm closes the start's error, then cancel answers the
    // question whether to continue.
    dialogAnswers.answerNext(DialogChoice::confirm);
    dialogAnswers.answerNext(DialogChoice::cancel);
    run(service->onRestartAfter(nullptr, [] { FAIL() << "the action ran"; }));
    // The start's own error under the restart title, then the question.
    ASSERT_FALSE(dialogs().isEmpty());
    // Within a restart the start's error keeps its text, 【1】no, but carries the restart title in
    // place of the start's.
    EXPECT_EQ(dialogs().first(), QStringLiteral("dialog restart_failed | 【1】no"));
    EXPECT_EQ(dialogs().last(), QStringLiteral("dialog restart_failed | restart_failed_continue"));
}

// Another flow's message dialog (the proxy warning before a PCDN start, a question) is
// open when a storage start succeeds: it stays open, and its answer still counts.
TEST_F(StorageServiceTest, ASuccessLeavesAnotherFlowsDialogAndItsAnswer) {
    // No answer is queued in this test, so a real dialog has to open and stay open, and it needs a
    // window with a navigator to appear in.
    QWidget window;
    window.resize(1000, 700);
    testing_support::addNavigator(window);
    window.show();
    // Shown directly and not through the recording port, so it belongs to no storage flow and
    // leaves no entry in the events.
    TaskProbe<UiPort::Choice> other(showMessageDialog(
        {UiPort::Icon::warning, QStringLiteral("run_vpn_tip2"), QStringLiteral("run_vpn_tip"),
         QStringLiteral("run_vpn_btn1"), QStringLiteral("run_vpn_btn2")}));
    ASSERT_TRUE(MessageDialog::isOpen());
    events.clear();
    run(service->startEarningProcess());
    EXPECT_EQ(global->storageStatus(), StorageStatus::startEnded);
    EXPECT_TRUE(global->isEdgeOnline());
    EXPECT_FALSE(events.contains(QStringLiteral("dismiss")));
    ASSERT_TRUE(MessageDialog::isOpen());
    EXPECT_FALSE(other.done());
    // Clicking the real button shows that the dialog is still tied to its waiting caller, which a
    // dialog left merely visible would not prove.
    auto* confirm = MessageDialog::openView()->findChild<QAbstractButton*>(
        QStringLiteral("MessageDialogConfirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(other.waitDone());
    EXPECT_EQ(other.value(), UiPort::Choice::confirm);
}

// A start that timed out still shows its warning when a later stop succeeds: that dialog
// of the storage flows, now out of date, is closed.
TEST_F(StorageServiceTest, ASuccessClosesTheStorageFlowsOwnDialogStillOpen) {
    QWidget window;
    window.resize(1000, 700);
    testing_support::addNavigator(window);
    window.show();
    library.setRules({{"startDaemon", Json::array({{{"stallUntil", "go"}}})}});
    TaskProbe<bool> start(testing_support::ended(service->startEarningProcess()));
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 1; }));
    clock.advance(300s);
    // The limit is reached in one step. With no answer queued the timeout warning stays open, and
    // the start remains unfinished because it is waiting for that dialog.
    ASSERT_TRUE(waitUntil([] { return MessageDialog::isOpen(); }));
    EXPECT_FALSE(start.done());
    // The stalled call is let go before the stop begins, so the start's late reply arrives while
    // the stop is under way and must not disturb it.
    library.release(QStringLiteral("go"));
    events.clear();
    TaskProbe<bool> stop(testing_support::ended(service->stopEarningProcess()));
    ASSERT_TRUE(drives.drive(stop).finished);
    EXPECT_TRUE(events.contains(QStringLiteral("dismiss")))
        << events.join(QLatin1Char('|')).toStdString();
    // Closing the dialog also ends the wait of the start that showed it, so no flow is left
    // hanging on a dialog that has gone.
    EXPECT_TRUE(start.waitDone());
    EXPECT_FALSE(MessageDialog::isOpen());
}

// The restart of a stopped daemon waits for its start as long as a start may take, under
// the full-window overlay, and no longer: then the overlay goes and the restart question
// comes. The late answer changes nothing.
TEST_F(StorageServiceTest, ARestartWhoseStartStallsEndsAfterFiveMinutesInTheQuestion) {
    library.setRules({{"startDaemon", Json::array({{{"stallUntil", "go"}}})}});
    dialogAnswers.answerNext(DialogChoice::cancel);
    int actions = 0;
    TaskProbe<bool> restart(
        testing_support::ended(service->onRestartAfter(nullptr, [&actions] { ++actions; })));
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 1; }));
    // At 299 seconds the overlay still covers the window and the flow is pending; the next second
    // ends both.
    clock.advance(299s);
    EXPECT_FALSE(restart.done());
    EXPECT_FALSE(events.contains(QStringLiteral("overlay hidden")));
    clock.advance(1s);
    ASSERT_TRUE(restart.waitDone());
    // A start that runs out of time shows no dialog of its own within a restart. Only the question
    // follows, whereas a start that fails with a code shows its error first.
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("overlay ") + translated("restarting"),
                           QStringLiteral("overlay hidden"),
                           QStringLiteral("dialog restart_failed | restart_failed_continue")}));
    library.release(QStringLiteral("go"));
    // Twenty more seconds after the late reply: the action must still not run, and no second
    // dialog may appear.
    driveUntil(
        clock, library, [] { return false; }, 20s);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(dialogs().size(), 1);
}

}  // namespace
