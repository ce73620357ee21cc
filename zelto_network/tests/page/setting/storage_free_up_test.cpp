#include "page/setting/countdown_timer.h"
#include "page/setting/free_space_dialog.h"
#include "page/setting/set_storage_controller.h"
#include "page/setting/set_storage_page.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/storage_service.h"
#include "services/storage_stand_in.h"
#include "support/dialog_answers.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "utils/time_utils.h"
#include "widgets/dialog_ui_port.h"
#include "widgets/message_dialog.h"
#include "widgets/message_dialog_view.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// Members are destroyed in reverse order, so the window goes first and the folders last, after the
// library that was built from their install path. The three raw pointers refer to objects the
// registry owns and dangle once TearDown has cleared it.
class StorageFreeUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry outlives a single test, so it is emptied before anything is registered. The
        // ASSERT lines that follow end SetUp on failure, and the test body is then skipped.
        Registry::instance().clear();
        ASSERT_TRUE(folders.copyShippedConfig());
        ASSERT_TRUE(PreferencesHelper::init());
        ASSERT_TRUE(runTask(Translation::instance().loadTranslations()).isEmpty());
        Translation::instance().useLocale(AppLocale::enUS());
        Registry& registry = Registry::instance();
        global = &registry.put(std::make_unique<GlobalService>());
        // The raw pointer is taken before the move because the service is registered under its
        // port type, while the tests need the concrete one for loadDaemonConfig and for building a
        // StorageService.
        auto daemonService = std::make_unique<DaemonService>();
        daemon = daemonService.get();
        registry.put<DaemonServicePort>(std::move(daemonService));
        registry.put<UiPort>(std::make_unique<DialogUiPort>());
        runTask(daemon->loadDaemonConfig());
        controller = &registry.put(std::make_unique<SetStorageController>());
        // Sets the ceiling for a request: with 20.0, a size of 20 is accepted while 21 and 25 are
        // refused. Tests that show the page type 1 instead, as the measured folder is smaller.
        controller->state().folderSize.set(20.0);
        window.resize(1400, 788);
        window.show();
    }
    void TearDown() override {
        // A toast is reached through a static helper, so one left showing could be read by the
        // next test.
        ToastHelper::dismiss();
        // The library worker's last call ends before the stand-in's folder goes.
        testing_support::libraryIdle(testing_support::libraryWorker());
        Registry::instance().clear();
    }
    // Moves both flags together for the usual cases. A node that runs without being online has its
    // own warning, and that test sets the flags one by one.
    void nodeRuns(bool runs) {
        global->isEdgeRunning.set(runs);
        global->isEdgeOnline.set(runs);
    }
    // Gives an empty string when no toast shows, so tests that expect no toast compare
    // ToastHelper::current() with null instead.
    QString toastText() const {
        ToastView* toast = ToastHelper::current();
        return toast ? toast->message() : QString();
    }
    static QString tr(const char* key) {
        return Translation::instance().text(QString::fromLatin1(key));
    }
    // Lets the storage library's replies in.
    void advance(std::chrono::milliseconds by) {
        // The order matters: the clock fires timers that queue library calls, the idle wait lets
        // the worker finish them, and settling delivers the replies to this thread. With 0ms no
        // time passes, so the call just brings in replies already due.
        clock.advance(by);
        testing_support::libraryIdle(testing_support::libraryWorker());
        TestClock::settle();
    }

    TempFolders folders;
    TestClock clock;
    // Built from the folder's install path, so it has to stay declared after folders.
    TrevasnStandIn library{folders.install()};
    QWidget window;
    GlobalService* global = nullptr;
    DaemonService* daemon = nullptr;
    SetStorageController* controller = nullptr;
};

TEST_F(StorageFreeUpTest, TheCountdownReadsHoursMinutesAndSeconds) {
    struct Case {
        std::chrono::seconds ahead;
        QStringList parts;
    };
    // Minutes are expected without a leading zero when they are not zero: 5min reads 00, 5, 00,
    // while a zero part reads 00.
    const Case cases[] = {
        {90min, {"01", "30", "00"}},
        {5min, {"00", "5", "00"}},
        {30s, {"00", "00", "30"}},
    };
    for (const Case& c : cases) {
        // The first redraw comes a second after the countdown is shown.
        const qint64 end = clock.now().addSecs(c.ahead.count() + 1).toSecsSinceEpoch();
        // Timers are counted against this baseline, so others already running do not disturb the
        // check that the countdown adds one and later gives it back.
        const int timersBefore = clock.activeTimerCount();
        CountdownTimer countdown({}, end, Qt::yellow, false);
        EXPECT_EQ(clock.activeTimerCount(), timersBefore + 1);
        clock.advance(1s);
        EXPECT_EQ(countdown.parts(), c.parts) << c.ahead.count();
        // One second has already gone, so exactly c.ahead is left; the extra 2s carry the clock
        // past the end, where the parts collapse to the single entry "ok".
        clock.advance(c.ahead + 2s);
        EXPECT_EQ(countdown.parts(), QStringList{QStringLiteral("ok")});
        // Past the moment it stops: the release polling takes the card over.
        EXPECT_EQ(clock.activeTimerCount(), timersBefore);
    }
    EXPECT_EQ(CountdownTimer::unitLabel(0), tr("settings_storage_hours"));
    EXPECT_EQ(CountdownTimer::unitLabel(2), tr("settings_storage_seconds"));
    // The labels have indexes 0 to 2; an index past them gives an empty text.
    EXPECT_EQ(CountdownTimer::unitLabel(3), QString());
}

TEST_F(StorageFreeUpTest, AStoppedNodeShowsTheButtonAndTheReleasePollFollowsTheNode) {
    controller->onVisibilityChanged(true);
    // One period of the release poll. With the node stopped, the state still counts as loaded and
    // the list holds the single marker "online" instead of three time parts.
    advance(500ms);
    EXPECT_TRUE(controller->state().releaseStateLoaded());
    EXPECT_EQ(controller->state().releaseTimeList(), QStringList{QStringLiteral("online")});

    // A running node that released within the day reports the next moment.
    // The next tick comes half a second later.
    const qint64 next = clock.now().addSecs(90 * 60 + 1).toSecsSinceEpoch();
    library.setRules(
        {{"stateFreeUpDisk", {{"code", 0}, {"msg", "ok"}, {"data", Json{{"nextTime", next}}}}}});
    nodeRuns(true);
    advance(500ms);
    EXPECT_EQ(controller->state().releaseTimeList(),
              (QStringList{QStringLiteral("01"), QStringLiteral("30"), QStringLiteral("00")}));
    EXPECT_EQ(controller->state().nextTime, next);

    // The moment has passed: "ok", and the poll stops.
    library.setRules({{"stateFreeUpDisk",
                       {{"code", 0},
                        {"msg", "ok"},
                        {"data", Json{{"nextTime", clock.now().toSecsSinceEpoch() - 1}}}}}});
    advance(500ms);
    EXPECT_EQ(controller->state().releaseTimeList(), QStringList{QStringLiteral("ok")});
    // Taken after the poll has seen the passed moment. The following 5s would hold ten more
    // periods, so an unchanged count proves that polling ended.
    const qsizetype queries = library.methods().count(QStringLiteral("stateFreeUpDisk"));
    advance(5s);
    EXPECT_EQ(library.methods().count(QStringLiteral("stateFreeUpDisk")), queries);

    // Hidden: the list empties and nothing polls.
    controller->onVisibilityChanged(false);
    EXPECT_TRUE(controller->state().releaseTimeList().isEmpty());
    EXPECT_FALSE(controller->state().releaseStateLoaded());
}

// The card shows the time left until the next release instead of its button, counts it
// down every second, and gives the button back once the node allows a release again.
TEST_F(StorageFreeUpTest, TheCardCountsDownToTheNextReleaseThenShowsTheButton) {
    // Looks the label up by its translated text among the page's children. Visibility is tested
    // too, since a hidden label would still be found.
    const auto remainingLabelShown = [](QWidget& page) {
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->text() == tr("settings_storage_time_remaining") && label->isVisible())
                return true;
        return false;
    };
    nodeRuns(true);
    const qint64 next = clock.now().addSecs(90 * 60 + 1).toSecsSinceEpoch();
    library.setRules(
        {{"stateFreeUpDisk", {{"code", 0}, {"msg", "ok"}, {"data", Json{{"nextTime", next}}}}}});
    // Created on the heap so that it can be deleted at the end of the body, before TearDown clears
    // the registry with the controller in it.
    auto* page = new SetStoragePage(&window);
    page->show();
    // The countdown exists only after the first poll has brought nextTime, so the pointer is
    // asserted before it is used.
    advance(500ms);
    ASSERT_NE(page->countdown(), nullptr);
    EXPECT_TRUE(page->countdown()->isVisible());
    EXPECT_TRUE(remainingLabelShown(*page));
    EXPECT_FALSE(page->freeUpButton()->isVisible());
    EXPECT_EQ(page->countdown()->parts(),
              (QStringList{QStringLiteral("01"), QStringLiteral("30"), QStringLiteral("00")}));
    // Its own second: one second less.
    advance(1s);
    EXPECT_EQ(page->countdown()->parts(),
              (QStringList{QStringLiteral("01"), QStringLiteral("29"), QStringLiteral("59")}));
    // A full minute on from 01, 29, 59 leaves the seconds as they were and takes one from the
    // minutes.
    advance(60s);
    EXPECT_EQ(page->countdown()->parts(),
              (QStringList{QStringLiteral("01"), QStringLiteral("28"), QStringLiteral("59")}));

    // The node allows a release again: the button is back.
    library.setRules({{"stateFreeUpDisk",
                       {{"code", 0},
                        {"msg", "ok"},
                        {"data", Json{{"nextTime", clock.now().toSecsSinceEpoch() - 1}}}}}});
    advance(500ms);
    // The page drops the countdown altogether instead of hiding it, so pointers to it must not be
    // kept across a poll.
    EXPECT_EQ(page->countdown(), nullptr);
    EXPECT_FALSE(remainingLabelShown(*page));
    EXPECT_TRUE(page->freeUpButton()->isVisible());
    EXPECT_EQ(page->freeUpButton()->text(), tr("settings_storage_space_release_btn"));
    delete page;
}

TEST_F(StorageFreeUpTest, EachPollSkipsItsTicksWhileItsLastQueryStillWaits) {
    const auto queries = [this] {
        return library.methods().count(QStringLiteral("stateFreeUpDisk"));
    };
    // Ticks without letting the library's replies in.
    const auto tick = [this](std::chrono::milliseconds period) {
        for (int i = 0; i < 4; ++i) {
            // The worker is not waited for here, so a held answer stays outstanding through all
            // four periods.
            clock.advance(period);
            TestClock::settle();
        }
    };
    nodeRuns(true);
    // A moment still ahead keeps the poll going after the answer arrives; a passed one would stop
    // it, and the second query expected below would never come.
    const qint64 tomorrow = clock.now().addDays(1).toSecsSinceEpoch();
    library.setRules({{"stateFreeUpDisk",
                       {{"stallUntil", "answer"},
                        {"code", 0},
                        {"msg", "ok"},
                        {"data", Json{{"nextTime", tomorrow}}}}}});
    controller->onVisibilityChanged(true);
    tick(500ms);
    // The call is recorded on the worker's side, so the test waits for it instead of reading the
    // count at once.
    ASSERT_TRUE(waitUntil([&] { return queries() == 1; }));
    // Four ticks of the release poll came while its one query waited.
    EXPECT_EQ(testing_support::libraryWorker()->pendingCount(), 1);
    library.release(QStringLiteral("answer"));
    advance(0ms);
    EXPECT_EQ(queries(), 1);
    advance(500ms);
    EXPECT_EQ(queries(), 2);
    // Ends the release poll, so the queries counted from here belong to the follow-up of the
    // request.
    controller->onVisibilityChanged(false);

    // The 2-second poll of a release under way.
    library.setRules(
        {{"reqFreeUpDisk", {{"code", 0}, {"msg", "ok"}}},
         {"stateFreeUpDisk", {{"stallUntil", "released"}, {"code", 0}, {"msg", "ok"}}}});
    // (Showing the page measured the folder again: 2.0 GB now.)
    controller->state().freeUpInput.set(QStringLiteral("1"));
    runTask(controller->reqFreeUpDisk(&window));
    tick(2s);
    ASSERT_TRUE(waitUntil([&] { return queries() >= 3; })) << queries();
    // Two queries came from the first half, so the third is the single one sent during four
    // 2-second periods.
    EXPECT_EQ(queries(), 3);
    EXPECT_EQ(testing_support::libraryWorker()->pendingCount(), 1);
    library.release(QStringLiteral("released"));
    advance(0ms);
    EXPECT_EQ(queries(), 3);
    // An answer with code 0 ends the release and sets the status back to 0, which frees the
    // button.
    EXPECT_EQ(controller->state().freeUpStatus(), 0);
}

TEST_F(StorageFreeUpTest, TheButtonAsksARunningNodeForTheSizeAndStartsAStoppedOneFirst) {
    testing_support::DialogAnswers dialogAnswers;
    SetStoragePageState& state = controller->state();
    library.setRules({{"reqFreeUpDisk", {{"code", 0}, {"msg", "ok"}}}});
    // The title of the last answered dialog tells which question was reached: the one about
    // starting the node or the one about the size.
    const auto asked = [&] { return dialogAnswers.lastAnswered().title; };
    const auto requests = [&] { return library.methods().count(QStringLiteral("reqFreeUpDisk")); };
    nodeRuns(true);

    // Cancel empties the field and asks the node nothing.
    state.freeUpInput.set(QStringLiteral("5"));
    dialogAnswers.answerNext(DialogChoice::cancel);
    // The call does not wait for the dialog to be answered, so the results below are awaited.
    controller->freeUpSpace(&window);
    ASSERT_TRUE(waitUntil([&] { return asked() == tr("settings_storage_free_space_tip"); }));
    EXPECT_TRUE(waitUntil([&] { return state.freeUpInput().isEmpty(); }));
    EXPECT_EQ(requests(), 0);

    // Apply sends the size typed.
    state.freeUpInput.set(QStringLiteral("5"));
    dialogAnswers.answerNext(DialogChoice::confirm);
    controller->freeUpSpace(&window);
    // The request leaves after the dialog has closed, so each round of the wait drains the worker
    // again before counting.
    ASSERT_TRUE(waitUntil([&] {
        testing_support::libraryIdle(testing_support::libraryWorker());
        return requests() == 1;
    }));
    // The typed text reaches the library as a number, not as a string.
    EXPECT_EQ(library.calls().back()["params"]["size"], 5);
    EXPECT_TRUE(waitUntil([&] { return state.freeUpStatus() == 1; }));
    // Hiding stops the follow-up but leaves the status at 1, so the test resets it by hand;
    // otherwise the button would still count as busy.
    controller->onVisibilityChanged(false);
    state.freeUpStatus.set(0);

    // A stopped node: the start question first; the size is asked once the node runs and a
    // release is allowed.
    Registry::instance().put(std::make_unique<StorageService>(*global, *daemon));
    nodeRuns(false);
    // Hiding emptied the list. "ok" is put back because the size question waits for a release to
    // be allowed.
    state.releaseTimeList.set({QStringLiteral("ok")});
    dialogAnswers.answerNext(DialogChoice::confirm);  // start the node
    dialogAnswers.answerNext(DialogChoice::cancel);   // the size
    controller->freeUpSpace(&window);
    ASSERT_TRUE(
        testing_support::driveUntil(
            clock, library, [&] { return asked() == tr("settings_storage_free_space_tip"); }, 2min)
            .finished)
        << asked().toStdString();
    EXPECT_TRUE(library.methods().contains(QStringLiteral("startDaemon")));
    EXPECT_TRUE(global->isEdgeRunning());
    // Still the one request from the Apply step, as the size question after the start was
    // cancelled.
    EXPECT_EQ(requests(), 1);
}

// The view that asked for a release of a stopped node goes while the node starts: the node
// still starts once, and the size is asked nowhere else.
TEST_F(StorageFreeUpTest, AReleaseAskedFromAViewThatWentWhileTheNodeStartedAsksNothing) {
    testing_support::DialogAnswers dialogAnswers;
    Registry::instance().put(std::make_unique<StorageService>(*global, *daemon));
    const auto starts = [&] { return library.methods().count(QStringLiteral("startDaemon")); };
    nodeRuns(false);
    controller->state().releaseTimeList.set({QStringLiteral("ok")});
    // Holds the start open, so that the view can be deleted while the controller is still waiting
    // for the node.
    library.setRules({{"startDaemon", {{"stallUntil", "started"}}}});
    // A separate child of the window, so the asking view can go while the window stays, as it
    // would if a page were closed.
    auto* view = new QWidget(&window);
    view->show();
    dialogAnswers.answerNext(DialogChoice::confirm);  // start the node
    controller->freeUpSpace(view);
    ASSERT_TRUE(testing_support::driveUntil(
                    clock, library, [&] { return starts() == 1; }, 1min)
                    .finished);
    delete view;
    library.release(QStringLiteral("started"));
    ASSERT_TRUE(
        testing_support::driveUntil(
            clock, library, [&] { return global->isEdgeRunning() && global->isEdgeOnline(); }, 2min)
            .finished);
    // The start's own end comes a few seconds after the node runs.
    testing_support::driveUntil(
        clock, library, [] { return MessageDialog::isOpen(); }, 10s);
    EXPECT_EQ(starts(), 1);
    // The start question remains the last one answered, which shows that no size question was
    // opened and answered in between.
    EXPECT_EQ(dialogAnswers.lastAnswered().title, tr("msg_dialog_start_continue"));
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(ToastHelper::current(), nullptr) << toastText().toStdString();
}

TEST_F(StorageFreeUpTest, ABusyButtonIgnoresTaps) {
    testing_support::DialogAnswers dialogAnswers;
    nodeRuns(true);
    SetStoragePage page(&window);
    page.show();
    SetStoragePageState& state = controller->state();
    // The state is set by hand instead of polled: a loaded state makes the button visible and
    // status 1 makes it busy.
    state.releaseStateLoaded.set(true);
    state.freeUpStatus.set(1);
    TestClock::settle();
    ASSERT_TRUE(page.freeUpButton()->isVisible());
    EXPECT_EQ(page.freeUpButton()->text(), tr("settings_storage_freeing_space_load"));
    QTest::mouseClick(page.freeUpButton(), Qt::LeftButton);
    // Lets work posted by the click run, so a dialog that was merely delayed would be caught by
    // the next check.
    TestClock::settle();
    EXPECT_FALSE(MessageDialog::isOpen());
    state.freeUpStatus.set(0);
    EXPECT_EQ(page.freeUpButton()->text(), tr("settings_storage_space_release_btn"));
}

TEST_F(StorageFreeUpTest, ARequestIsCheckedThenFollowedUntilTheNodeHasReleased) {
    SetStoragePageState& state = controller->state();
    struct Case {
        const char* typed;
        bool running;
        bool online;
        const char* warning;
    };
    // Each row breaks one condition: no size typed, node stopped, or node running but not online.
    // All are refused before a request is sent, and the status stays 0.
    const Case refusals[] = {
        {"", true, true, "settings_storage_freeing_space_null"},
        {"5", false, false, "settings_storage_freeing_space_node_error"},
        {"5", true, false, "settings_storage_freeing_space_line_error"},
    };
    for (const Case& c : refusals) {
        state.freeUpInput.set(QString::fromLatin1(c.typed));
        global->isEdgeRunning.set(c.running);
        global->isEdgeOnline.set(c.online);
        runTask(controller->reqFreeUpDisk(&window));
        EXPECT_EQ(toastText(), tr(c.warning)) << c.warning;
        EXPECT_EQ(state.freeUpStatus(), 0);
    }
    nodeRuns(true);
    // Above the 20.0 limit, so the request is refused and the field emptied. The star in the
    // translated text is filled with the limit.
    state.freeUpInput.set(QStringLiteral("25"));
    runTask(controller->reqFreeUpDisk(&window));
    EXPECT_EQ(
        toastText(),
        tr("settings_storage_max_free_space").replace(QLatin1Char('*'), QStringLiteral("20.0GB")));
    EXPECT_EQ(state.freeUpInput(), QString());
    EXPECT_FALSE(library.methods().contains(QStringLiteral("reqFreeUpDisk")));

    const char* const refusal =
        "request free up disk error Less than 1 days have passed since the last release";
    // An array gives one answer per call, in order: the first request is accepted and the next two
    // refused, while the state query answers twice with "freeing" and then with code 0.
    library.setRules({{"reqFreeUpDisk", Json::array({{{"code", 0}, {"msg", "ok"}},
                                                     {{"code", -983}, {"msg", refusal}},
                                                     {{"code", -983}, {"msg", refusal}}})},
                      {"stateFreeUpDisk", Json::array({{{"code", -983}, {"msg", "freeing"}},
                                                       {{"code", -983}, {"msg", "freeing"}},
                                                       {{"code", 0}, {"msg", "ok"}}})}});
    state.freeUpInput.set(QStringLiteral("5"));
    runTask(controller->reqFreeUpDisk(&window));
    EXPECT_EQ(state.freeUpStatus(), 1);
    // Two queries answer "still under way", the third that it is done.
    advance(2s);
    advance(2s);
    EXPECT_EQ(state.freeUpStatus(), 1);
    advance(2s);
    EXPECT_TRUE(waitUntil([&state] { return state.freeUpStatus() == 0; }));
    EXPECT_EQ(toastText(), tr("settings_storage_freeing_space_ok"));
    controller->onVisibilityChanged(false);
    // A second request the same day is refused with the library's text; in Chinese
    // with the fixed text. (The release measured the folder again: 2.0 GB now.)
    state.freeUpInput.set(QStringLiteral("1"));
    runTask(controller->reqFreeUpDisk(&window));
    EXPECT_EQ(toastText(), QString::fromLatin1(refusal));
    EXPECT_EQ(state.freeUpStatus(), 0);
    Translation::instance().useLocale(AppLocale::zhCN());
    // Filled in again, so that the check for an empty field cannot answer in place of the
    // library's refusal.
    state.freeUpInput.set(QStringLiteral("1"));
    runTask(controller->reqFreeUpDisk(&window));
    EXPECT_EQ(toastText(), QStringLiteral("距上次发起存储清理请求的时间不足一天，请晚点再试"));
    Translation::instance().useLocale(AppLocale::enUS());
}

// A release under way when the page goes is followed again when it comes back: its end
// frees the button instead of leaving it on "freeing…", and it is told on the page.
TEST_F(StorageFreeUpTest, AReleaseThePageLeftIsFollowedAgainOnItsReturn) {
    SetStoragePageState& state = controller->state();
    nodeRuns(true);
    library.setRules({{"reqFreeUpDisk", Json::array({{{"code", 0}, {"msg", "ok"}}})},
                      {"stateFreeUpDisk", Json::array({{{"code", -983}, {"msg", "freeing"}},
                                                       {{"code", 0}, {"msg", "ok"}}})}});
    state.freeUpInput.set(QStringLiteral("5"));
    runTask(controller->reqFreeUpDisk(&window));
    EXPECT_EQ(state.freeUpStatus(), 1);
    // Taken once the request has been accepted, so any growth while the page is hidden would come
    // from a poll that should have stopped.
    const qsizetype queries = library.methods().count(QStringLiteral("stateFreeUpDisk"));
    controller->onVisibilityChanged(false);
    advance(2s);
    advance(2s);
    EXPECT_EQ(state.freeUpStatus(), 1) << "no query while the page is away";
    EXPECT_EQ(library.methods().count(QStringLiteral("stateFreeUpDisk")), queries);
    // The window is passed along as the place where the ending can be shown, since the view that
    // made the request may be gone.
    controller->onVisibilityChanged(true, &window);
    advance(2s);
    advance(2s);
    EXPECT_TRUE(waitUntil([&state] { return state.freeUpStatus() == 0; }));
    EXPECT_EQ(toastText(), tr("settings_storage_freeing_space_ok"));
    controller->onVisibilityChanged(false);
}

TEST_F(StorageFreeUpTest, TheDialogFieldTakesNoLeadingZerosAndNothingAboveTheUsedSize) {
    EXPECT_EQ(FreeSpaceDialog::filterInput(QStringLiteral("0")), QString());
    // Non-digits and leading zeros both go: 007a5 loses the letter and the two zeros and becomes
    // 75.
    EXPECT_EQ(FreeSpaceDialog::filterInput(QStringLiteral("007a5")), QStringLiteral("75"));
    SetStoragePageState& state = controller->state();
    // One above the limit: the field is emptied instead of being cut down to 20, and the toast
    // names the limit.
    state.freeUpInput.set(QStringLiteral("21"));
    FreeSpaceDialog::handleInputChange(&window, state);
    EXPECT_EQ(state.freeUpInput(), QString());
    EXPECT_EQ(
        toastText(),
        tr("settings_storage_max_free_space").replace(QLatin1Char('*'), QStringLiteral("20.0GB")));
    // The limit itself is allowed, so the whole used size can be requested.
    state.freeUpInput.set(QStringLiteral("20"));
    FreeSpaceDialog::handleInputChange(&window, state);
    EXPECT_EQ(state.freeUpInput(), QStringLiteral("20"));
}

TEST_F(StorageFreeUpTest, TheUsedSpaceStandsInForTheStarWithItsBlanks) {
    struct Row {
        AppLocale locale;
        double size;
        const char* text;
    };
    // The size carries one decimal even when whole, so 20 reads 20.0. The rows also fix the blanks
    // around the number in both languages.
    const Row rows[] = {
        {AppLocale::enUS(), 20, "Space used by Zelto Network: 20.0 GB"},
        {AppLocale::enUS(), 2.5, "Space used by Zelto Network: 2.5 GB"},
        {AppLocale::zhCN(), 20, "Zelto Network 已占用 20.0 GB"},
    };
    for (const Row& row : rows) {
        Translation::instance().useLocale(row.locale);
        EXPECT_EQ(FreeSpaceDialog::usedSpaceText(row.size), QString::fromUtf8(row.text));
    }
    Translation::instance().useLocale(AppLocale::enUS());
}

TEST_F(StorageFreeUpTest, TheDialogIsTallerInChinese) {
    for (const auto& [locale, height] :
         {std::pair{AppLocale::zhCN(), 387}, std::pair{AppLocale::enUS(), 365}}) {
        Translation::instance().useLocale(locale);
        EXPECT_EQ(FreeSpaceDialog::heightFor(locale), height);
        // Not run to its end with runTask, because no answer is prepared; the test closes the
        // dialog itself.
        auto showing = FreeSpaceDialog::show(&window, controller->state(), [] {});
        ASSERT_TRUE(waitUntil([] { return MessageDialog::openView() != nullptr; }));
        clock.advance(300ms);
        EXPECT_EQ(MessageDialog::openView()->card()->size(), QSize(360, height));
        // The old dialog has to be gone before the next round, or the wait for an open view could
        // succeed on it and the wrong height would be measured.
        MessageDialog::dismiss();
        TestClock::settle();
    }
    Translation::instance().useLocale(AppLocale::enUS());
}

// Apply closes the dialog first: what the request then shows (a warning, another dialog)
// lands on the page, not under the closing dialog. Cancel asks for nothing.
TEST_F(StorageFreeUpTest, ApplyClosesTheDialogBeforeTheReleaseIsAskedFor) {
    testing_support::DialogAnswers dialogAnswers;
    // Gains one entry per call of ask, saying whether a dialog was open then. A single false
    // therefore proves both that it was called once and that the dialog had closed.
    std::vector<bool> openWhenAsked;
    const auto ask = [&] { openWhenAsked.push_back(MessageDialog::isOpen()); };
    dialogAnswers.answerNext(DialogChoice::confirm);
    runTask(FreeSpaceDialog::show(&window, controller->state(), ask));
    EXPECT_EQ(openWhenAsked, std::vector<bool>{false});
    dialogAnswers.answerNext(DialogChoice::cancel);
    runTask(FreeSpaceDialog::show(&window, controller->state(), ask));
    // Cancel added no entry, so the callback did not run.
    EXPECT_EQ(openWhenAsked.size(), 1u);
    EXPECT_EQ(dialogAnswers.lastAnswered().title, tr("settings_storage_free_space_tip"));
}

// Tapped twice while the node holds its answer to the request, the page closed before the
// answer: one request went, no second size question came (the dialogs are MessageDialogs),
// and the ending showed nothing.
TEST_F(StorageFreeUpTest, TappedTwiceWithThePageClosedItAsksOnceAndShowsNothing) {
    testing_support::DialogAnswers dialogAnswers;
    SetStoragePageState& state = controller->state();
    const auto requests = [&] { return library.methods().count(QStringLiteral("reqFreeUpDisk")); };
    nodeRuns(true);
    // The request is held while the state query would answer at once, so a follow-up started after
    // the page has gone would finish and could show its toast.
    library.setRules({{"reqFreeUpDisk", {{"stallUntil", "answer"}, {"code", 0}, {"msg", "ok"}}},
                      {"stateFreeUpDisk", {{"code", 0}, {"msg", "ok"}}}});
    auto* page = new SetStoragePage(&window);
    page->show();
    state.releaseStateLoaded.set(true);
    state.freeUpStatus.set(0);
    TestClock::settle();
    // (Showing the page measured the folder: 2.0 GB.)
    state.freeUpInput.set(QStringLiteral("1"));
    ASSERT_TRUE(page->freeUpButton()->isVisible());
    // One answer is prepared, for the first tap. A second size question would have none waiting,
    // and the isOpen check after the second tap looks for it.
    dialogAnswers.answerNext(DialogChoice::confirm);
    QTest::mouseClick(page->freeUpButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return requests() == 1; }));
    QTest::mouseClick(page->freeUpButton(), Qt::LeftButton);
    TestClock::settle();
    EXPECT_FALSE(MessageDialog::isOpen());
    // The page goes while the request is still held, so the answer released next arrives with no
    // page to show anything on.
    delete page;
    library.release(QStringLiteral("answer"));
    advance(0ms);
    // Two periods of the 2-second follow-up, enough for a late query, dialog or toast to appear
    // before the checks.
    advance(2s);
    advance(2s);
    EXPECT_EQ(requests(), 1);
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(ToastHelper::current(), nullptr) << toastText().toStdString();
}

}  // namespace
