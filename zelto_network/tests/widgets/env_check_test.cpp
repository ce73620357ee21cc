/*
 * Tests the environment check from the controller's rules up to its view and dialog. A run starts
 * with beginCheck, which hands out a run number, and is settled by passing that number to
 * reportResult. The outcome lands in the GlobalService status and the controller's EnvState, which
 * the view follows and the close rule consults. Countdowns and watches run on a TestClock, so time
 * moves when a test advances it. The work folder tests go through ensureWorkDir instead, with
 * scripted answers to its copy question.
 */
#include "widgets/env_check/env_check_dialog.h"
#include "widgets/env_check/env_controller.h"
#include "widgets/env_check/environment_monitoring_widget.h"
#include "widgets/env_check/step_item.h"

#include "common/test_clock.h"
#include "config/app_config.h"
#include "l10n/translation.h"
#include "plugins/agent_plugin.h"
#include "services/global_service.h"
#include "services/pcdn_service.h"
#include "support/dialog_answers.h"
#include "support/navigator_host.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/file_helper.h"
#include "utils/registry.h"
#include "widgets/link_recorder.h"
#include "widgets/message_dialog.h"
#include "widgets/toast_helper.h"
#include "widgets/toast_view.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Loads the translations and selects US English; an empty result from the load counts as success.
// The locale is switched even after a failed load, so callers assert the returned value before
// comparing texts.
bool runTaskTranslations() {
    const bool loaded =
        testing_support::runTask(Translation::instance().loadTranslations()).isEmpty();
    Translation::instance().useLocale(AppLocale::enUS());
    return loaded;
}

// Builds steps whose keys count from 1, while the view names its step widgets from 0: stepsOf(3)
// gives pcd_task_step1 to pcd_task_step3, found as step0 to step2.
QList<Steps> stepsOf(int count) {
    QList<Steps> steps;
    for (int i = 0; i < count; ++i)
        steps.append(Steps(QStringLiteral("pcd_task_step%1").arg(i + 1)));
    return steps;
}

// Common ground for the controller, view and dialog tests: a shown window with a navigator,
// scripted dialog answers and a fresh controller on a fresh service. The clock is declared first,
// so it exists before the other members and is destroyed after them.
class EnvCheckTest : public ::testing::Test {
protected:
    TestClock clock;
    QWidget window;
    testing_support::DialogAnswers dialogAnswers;
    // Held by pointer so that SetUp can build them after the registry is cleared and TearDown can
    // choose the order in which they go.
    std::unique_ptr<GlobalService> global;
    std::unique_ptr<EnvController> controller;

    void SetUp() override {
        // The registry is process-wide. Clearing it at both ends keeps a service registered by one
        // test out of the next.
        Registry::instance().clear();
        window.resize(1000, 800);
        testing_support::addNavigator(window);
        window.show();
        global = std::make_unique<GlobalService>();
        // A status from which a check may begin; with idle, beginCheck would refuse and the tests
        // that dereference its result would have no run number.
        global->pcdnStatus = PcdnStatus::areaOpen;
        controller = std::make_unique<EnvController>(*global);
    }
    // The controller goes before the service, because it was built on a reference to it and reads
    // and writes its status.
    void TearDown() override {
        ToastHelper::dismiss();
        controller.reset();
        global.reset();
        Registry::instance().clear();
    }
    EnvState& state() { return controller->state(); }
};

TEST_F(EnvCheckTest, NoCheckBeginsWhileThePcdnSideIsStopped) {
    global->pcdnStatus = PcdnStatus::idle;
    // A refusal is an empty optional, and the status stays as it was instead of moving to
    // checkStarted.
    EXPECT_FALSE(controller->beginCheck().has_value());
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::idle);
}

TEST_F(EnvCheckTest, ACheckResetsTheClosingLineAndReportsStatusFour) {
    // Leftovers of an earlier successful run that the user closed, set by hand so that each reset
    // below is a visible change.
    state().done = true;
    state().closedByUser = true;
    state().countdown = 1;
    ASSERT_TRUE(controller->beginCheck().has_value());
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkStarted);
    EXPECT_FALSE(state().done());
    EXPECT_FALSE(state().closedByUser);
    EXPECT_EQ(state().countdown(), 3);
}

TEST_F(EnvCheckTest, SuccessCountsDownThreeThreeTwoOneAndClosesAtFourSeconds) {
    // From the result on, the line reads 3 at once, 3 after one second, 2 after two, 1 after
    // three, and the action runs at the fourth. The first second therefore leaves the number
    // unchanged.
    const quint64 run = *controller->beginCheck();
    int finished = 0;
    controller->reportResult(run, true, [&] { ++finished; });
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::running);
    EXPECT_TRUE(state().done());
    QList<int> shown{state().countdown()};
    for (int second = 1; second <= 3; ++second) {
        clock.advance(1s);
        shown << state().countdown();
    }
    EXPECT_EQ(shown, (QList<int>{3, 3, 2, 1}));
    EXPECT_EQ(finished, 0);
    clock.advance(1s);
    EXPECT_EQ(finished, 1);
    // Well past the end, to show that the action runs once and the countdown does not start over.
    clock.advance(5s);
    EXPECT_EQ(finished, 1);
}

TEST_F(EnvCheckTest, AFailureReportsStatusFiveAndResetsTheCountdown) {
    const quint64 run = *controller->beginCheck();
    // Pretends that a countdown had already got down to 1. The failure must put it back to 3, so
    // that a later success starts from the full count.
    state().countdown = 1;
    controller->reportResult(run, false, {});
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
    EXPECT_FALSE(state().done());
    EXPECT_EQ(state().countdown(), 3);
}

TEST_F(EnvCheckTest, AResultOfAReplacedRunChangesNothing) {
    const quint64 first = *controller->beginCheck();
    // Beginning again makes the first number stale; from here on, results count under the second
    // one.
    const quint64 second = *controller->beginCheck();
    // A marker that neither beginCheck nor a result would set: had the stale success been
    // accepted, the status would read running.
    global->pcdnStatus = PcdnStatus::starting;
    int finished = 0;
    controller->reportResult(first, true, [&] { ++finished; });
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::starting);
    EXPECT_FALSE(state().done());
    // Longer than the four seconds a countdown takes, so an action wrongly scheduled by the stale
    // run would have fired.
    clock.advance(10s);
    EXPECT_EQ(finished, 0);
    controller->reportResult(second, false, {});
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::checkFailed);
}

TEST_F(EnvCheckTest, ASuccessAfterTheDialogWasClosedStillCountsButClosesNothing) {
    const quint64 run = *controller->beginCheck();
    controller->reportResult(run, false, {});
    // The close is granted because the failed check left the status at checkFailed. It does not
    // retire the run number: the success reported next under the same number still sets running
    // and done, but its closing action is not run.
    controller->onCloseDoalog(&window);
    int finished = 0;
    controller->reportResult(run, true, [&] { ++finished; });
    EXPECT_EQ(global->pcdnStatus(), PcdnStatus::running);
    EXPECT_TRUE(state().done());
    clock.advance(10s);
    EXPECT_EQ(finished, 0);
}

TEST_F(EnvCheckTest, AGuideTheSystemCannotOpenGivesTheConsoleLineAndTheToast) {
    ASSERT_TRUE(runTaskTranslations());
    struct Row {
        const char* name;
        const char* slot;  // the handler's method; a missing one makes the system refuse
        bool fails;
    };
    for (const Row& row : {Row{"opened", "open", false}, Row{"refused", "noSuchMethod", true}}) {
        SCOPED_TRACE(row.name);
        // Removes a toast left by an earlier row, so that the one read below belongs to this row.
        ToastHelper::dismiss();
        LinkRecorder links;
        // With a handler registered for https, the link goes to the recorder and not to a browser.
        // Qt calls the slot by name, so a name the recorder lacks makes the call fail and openUrl
        // report false.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, row.slot);
        ::testing::internal::CaptureStdout();
        testing_support::runTask(controller->openHelp());
        const std::string console = ::testing::internal::GetCapturedStdout();
        // The recorder lives for one pass of the loop, so the handler is removed while it still
        // exists, and before an assertion could leave the test early.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        EXPECT_EQ(console.find("Error opening help: ") != std::string::npos, row.fails);
        ToastView* toast = ToastHelper::current();
        if (!row.fails) {
            EXPECT_EQ(toast, nullptr);
            EXPECT_EQ(links.opened.size(), 1);
            continue;
        }
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->message(), QStringLiteral("Failed to open help documentation"));
        EXPECT_EQ(toast->title(), l10n::text(QStringLiteral("msg_dialog_error")));
        EXPECT_EQ(toast->config().duration, 5000ms);
    }
}

// A status and whether the close button is granted in it.
struct CloseCase {
    PcdnStatus status;
    bool closes;
};
// Makes googletest print the status number of a failing case; without it the parameter would be
// shown as raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) { *os << "status " << toInt(c.status); }

// EnvCheckTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CloseRuleTest : public EnvCheckTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseRuleTest, TheCloseButtonByStatus) {
    ASSERT_TRUE(runTaskTranslations());
    const CloseCase& c = GetParam();
    global->pcdnStatus = c.status;
    // The spy has to be connected before the call, since it records signals from its creation on.
    QSignalSpy closing(controller.get(), &EnvController::closeRequested);
    controller->onCloseDoalog(&window);
    EXPECT_EQ(closing.size(), c.closes ? 1 : 0);
    // A refused close must leave the flag alone: a set flag marks the dialog as closed by the
    // user, and a later success would then not run its closing action.
    EXPECT_EQ(state().closedByUser, c.closes);
    ToastView* toast = ToastHelper::current();
    if (c.closes) {
        EXPECT_EQ(toast, nullptr);
    } else {
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->message(), l10n::text(QStringLiteral("pcd_env_tip_error")));
        EXPECT_EQ(toast->title(), l10n::text(QStringLiteral("gentleReminder")));
        EXPECT_EQ(toast->config().duration, 5000ms);
    }
}

// Closing is granted once a check has an outcome, failed or running, and when the area is closed.
// In the other states, idle included, the button answers with a toast.
INSTANTIATE_TEST_SUITE_P(Statuses, CloseRuleTest,
                         ::testing::Values(CloseCase{PcdnStatus::idle, false},
                                           CloseCase{PcdnStatus::areaClosed, true},
                                           CloseCase{PcdnStatus::areaOpen, false},
                                           CloseCase{PcdnStatus::checkStarted, false},
                                           CloseCase{PcdnStatus::checkFailed, true},
                                           CloseCase{PcdnStatus::running, true},
                                           CloseCase{PcdnStatus::starting, false}));

TEST_F(EnvCheckTest, ClosingStopsTheCountdownAndItsAction) {
    const quint64 run = *controller->beginCheck();
    int finished = 0;
    controller->reportResult(run, true, [&] { ++finished; });
    clock.advance(2s);
    // The success made the status running, so this close is granted. Two seconds in, the line
    // reads 2 and must stay there; the five seconds that follow would otherwise have passed the
    // end at four.
    controller->onCloseDoalog(&window);
    clock.advance(5s);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(state().countdown(), 2);
}

TEST_F(EnvCheckTest, ClosingAFailedCheckEndsTheAgentWatch) {
    Registry::instance().put(std::make_unique<PCDNService>(*global));
    std::vector<bool> reports;
    // The watch belongs to a singleton, while its callback writes to a local vector, so it must
    // not outlive this test.
    AgentPlugin::instance().monitorAgentStatus(4, std::make_shared<QList<Steps>>(stepsOf(5)),
                                               [&](bool ok) { reports.push_back(ok); });
    global->pcdnStatus = PcdnStatus::checkFailed;
    controller->onCloseDoalog(&window);
    // Without the close, the watch would report its failure at 180 s.
    clock.advance(200s);
    EXPECT_TRUE(reports.empty());
    // Ends the watch explicitly as well, so that even when the expectation above fails no callback
    // is left pointing at the local vector.
    AgentPlugin::instance().closeSchedulerAgentStatusTask();
}

// ---------------------------------------------------------------- the view

TEST_F(EnvCheckTest, TheBlockHeightFollowsTheNumberOfSteps) {
    EnvironmentMonitoringWidget view(*controller, *global);
    // The height does not simply grow with the count: 3 and 5 steps have heights of their own,
    // while 4 steps get the same 600 as 6, which is more than 5 steps take.
    for (const auto& [count, height] :
         {std::pair{3, 360}, std::pair{5, 510}, std::pair{6, 600}, std::pair{4, 600}}) {
        state().steps.set(stepsOf(count));
        // Looked up again after each change of the steps, so the test does not depend on the old
        // block widget surviving the update.
        const QWidget* block = view.findChild<QWidget*>(QStringLiteral("block"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->height(), height) << count << " steps";
    }
    // Before a run has built its steps: the header alone, with its close cross.
    state().steps.set({});
    const QWidget* block = view.findChild<QWidget*>(QStringLiteral("block"));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block->findChild<QAbstractButton*>(QStringLiteral("close")), nullptr);
    EXPECT_EQ(block->findChild<QWidget*>(QStringLiteral("step0")), nullptr);
    EXPECT_LT(block->height(), 360);
}

TEST_F(EnvCheckTest, OnlyTheCurrentFailedStepInStatusFiveShowsItsErrorBox) {
    QList<Steps> steps = stepsOf(5);
    // Steps 0 and 1 are given the same failure, text and retry action. What sets them apart below
    // is the current step alone.
    for (int i : {0, 1}) {
        steps[i].isActive = true;
        steps[i].subtitle = QStringLiteral("pcd_task_failed");
        steps[i].des = QStringLiteral("pcd_task_des1");
        steps[i].txt = QStringLiteral("pcd_task_fix");
        steps[i].onRetry = [] {};
    }
    EnvironmentMonitoringWidget view(*controller, *global);
    state().steps.set(steps);
    state().currentStep = 1;
    global->pcdnStatus = PcdnStatus::starting;
    // The failure data is already in place, but while the status is starting the step keeps its
    // plain height of 80.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("step1"))->height(), 80);
    global->pcdnStatus = PcdnStatus::checkFailed;
    // Fetched anew after the status change, as the view may have replaced the widget. With the
    // error box the step grows from 80 to 145.
    auto* failed = view.findChild<QWidget*>(QStringLiteral("step1"));
    EXPECT_EQ(failed->height(), 145);
    EXPECT_NE(failed->findChild<QWidget*>(QStringLiteral("errorBox")), nullptr);
    EXPECT_NE(failed->findChild<QAbstractButton*>(QStringLiteral("fix")), nullptr);
    EXPECT_NE(failed->findChild<QAbstractButton*>(QStringLiteral("retest")), nullptr);
    auto* earlier = view.findChild<QWidget*>(QStringLiteral("step0"));
    // The earlier failed step stays at 80 without a box, but keeps its badge.
    EXPECT_EQ(earlier->height(), 80);
    EXPECT_EQ(earlier->findChild<QWidget*>(QStringLiteral("errorBox")), nullptr);
    EXPECT_NE(earlier->findChild<QLabel*>(QStringLiteral("badge")), nullptr);
}

TEST_F(EnvCheckTest, TheActionRowShowsTheActionsTheStepHas) {
    struct Row {
        bool fix, retest;
    };
    EnvironmentMonitoringWidget view(*controller, *global);
    global->pcdnStatus = PcdnStatus::checkFailed;
    // Each button depends on its own field: the fix button on a text in txt, the retest button on
    // a callable onRetry. A step with neither shows neither, even in a failed check.
    for (const Row& row : {Row{true, false}, Row{false, true}, Row{false, false}}) {
        QList<Steps> steps = stepsOf(3);
        steps[0].isActive = true;
        if (row.fix) steps[0].txt = QStringLiteral("pcd_task_fix");
        if (row.retest) steps[0].onRetry = [] {};
        // currentStep is left as a fresh state has it, and step0 is the step expected to show the
        // buttons.
        state().steps.set(steps);
        auto* step = view.findChild<QWidget*>(QStringLiteral("step0"));
        EXPECT_EQ(step->findChild<QAbstractButton*>(QStringLiteral("fix")) != nullptr, row.fix);
        EXPECT_EQ(step->findChild<QAbstractButton*>(QStringLiteral("retest")) != nullptr,
                  row.retest);
    }
}

TEST_F(EnvCheckTest, TheFixButtonRunsTheStepsFix) {
    QList<Steps> steps = stepsOf(3);
    int fixes = 0;
    steps[0].isActive = true;
    steps[0].txt = QStringLiteral("pcd_task_fix");
    // The handler is set before the steps are passed to the state. Capturing the counter by
    // reference works because click() runs the handler before it returns.
    steps[0].onTap = [&] { ++fixes; };
    EnvironmentMonitoringWidget view(*controller, *global);
    global->pcdnStatus = PcdnStatus::checkFailed;
    state().steps.set(steps);
    view.findChild<QWidget*>(QStringLiteral("step0"))
        ->findChild<QAbstractButton*>(QStringLiteral("fix"))
        ->click();
    EXPECT_EQ(fixes, 1);
}

TEST_F(EnvCheckTest, TheClosingLineShowsOnlyAfterSuccess) {
    ASSERT_TRUE(runTaskTranslations());
    EnvironmentMonitoringWidget view(*controller, *global);
    state().steps.set(stepsOf(5));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("closingLine")), nullptr);
    // No time passes after the success, so the line still shows the starting 3 and the empty
    // callback is not reached.
    const quint64 run = *controller->beginCheck();
    controller->reportResult(run, true, {});
    auto* line = view.findChild<QLabel*>(QStringLiteral("closingLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(),
              QStringLiteral("3") + l10n::text(QStringLiteral("pcd_task_close_dialog")));
}

// The expected address is kept as a function, so the table names the AppConfig entry and the
// address is fetched when the case is compared.
struct HelpCase {
    bool home, chinese;
    QString (*url)();
};

TEST(EnvHelp, TheGuideByEditionAndLanguage) {
    // Mind the order: a case lists the edition first and the language second, while helpUrl takes
    // the language first. Swapping them would still compile, since both are bools, and would mix
    // up the second and third cases.
    for (const HelpCase& c : {HelpCase{true, true, &AppConfig::t4HomeHelpUrlCn},
                              HelpCase{true, false, &AppConfig::t4HomeHelpUrlEn},
                              HelpCase{false, true, &AppConfig::t4MajorHelpUrlCn},
                              HelpCase{false, false, &AppConfig::t4MajorHelpUrlEn}})
        EXPECT_EQ(EnvController::helpUrl(c.chinese, c.home), c.url());
}

// ---------------------------------------------------------------- the work folder

class WorkFolderTest : public EnvCheckTest {
protected:
    // As a member it is constructed before SetUp runs, so the temporary folders are in place when
    // the controller is created.
    TempFolders folders;
    QString work() const { return FileHelper::getAppSupportDir(); }
    // The folder the agent is copied from; the tests fill it or leave it out to steer
    // ensureWorkDir.
    QString source() const {
        return QDir(FileHelper::getParentPath()).filePath(QStringLiteral("zelto_network_agent"));
    }
    // Asks for a regular file, so a folder that happened to be called agent.exe would not count.
    bool workHoldsAgent() const {
        return QFileInfo(QDir(work()).filePath(QStringLiteral("agent.exe"))).isFile();
    }
    // Runs ensureWorkDir to its answer. With nullopt no choice is queued, which is how a test
    // states that no question is expected; otherwise the choice is queued before the task starts.
    bool ensure(std::optional<DialogChoice> answer) {
        if (answer) dialogAnswers.answerNext(*answer);
        return testing_support::runTask(controller->ensureWorkDir(&window));
    }
};

TEST_F(WorkFolderTest, ACompleteWorkFolderIsReadyWithoutAQuestion) {
    TempFolders::writeFile(source(), QStringLiteral("agent.exe"), "agent");
    TempFolders::writeFile(work(), QStringLiteral("agent.exe"), "agent");
    EXPECT_TRUE(ensure(std::nullopt));
    EXPECT_FALSE(MessageDialog::isOpen());
}

TEST_F(WorkFolderTest, AMissingCopySourceFailsEvenWithACompleteWorkFolder) {
    TempFolders::writeFile(work(), QStringLiteral("agent.exe"), "agent");
    // The source is required even when nothing needs copying, and its absence is reported without
    // a question, since there would be nothing to offer.
    EXPECT_FALSE(ensure(std::nullopt));
    EXPECT_FALSE(MessageDialog::isOpen());
}

TEST_F(WorkFolderTest, AWorkFolderWithoutTheAgentIsCopiedIntoOnConfirm) {
    TempFolders::writeFile(source(), QStringLiteral("agent.exe"), "agent");
    // A file in a subfolder, to show that the copy goes down into the tree.
    TempFolders::writeFile(source(), QStringLiteral("scripts/start.bat"), "@echo off");
    ASSERT_TRUE(QDir().mkpath(work()));  // there, but without the agent
    // Needed for the message checks below: the paths are filled into the translated sentence, and
    // a bare key would have no place for them.
    ASSERT_TRUE(runTaskTranslations());
    EXPECT_TRUE(ensure(DialogChoice::confirm));
    EXPECT_TRUE(workHoldsAgent());
    EXPECT_TRUE(QFileInfo(QDir(work()).filePath(QStringLiteral("scripts/start.bat"))).isFile());
    const MessageDialogConfig& asked = dialogAnswers.lastAnswered();
    EXPECT_EQ(asked.title, QStringLiteral("gentleReminder"));
    EXPECT_TRUE(asked.message.contains(QDir::toNativeSeparators(source())));
    // The question names the folder that holds the work folder as the destination, not the work
    // folder itself. The check for @ below shows that no placeholder was left unfilled.
    EXPECT_TRUE(asked.message.contains(QDir::toNativeSeparators(QFileInfo(work()).path())));
    EXPECT_FALSE(asked.message.contains(QLatin1Char('@')));
    EXPECT_EQ(asked.buttonText, QStringLiteral("pcdn_run_copy"));
    EXPECT_EQ(asked.cancelButtonText, QStringLiteral("cancel"));
    EXPECT_EQ(asked.iconType, DialogIconType::error);
    EXPECT_EQ(asked.width, 320);
    EXPECT_EQ(asked.radius, 24);
}

// The agent starts from the work folder with administrator rights: the check's copy lands
// in a folder closed to others, as the start-up's does, and what others could change goes.
TEST_F(WorkFolderTest, TheCopyLandsInAFolderClosedToOthers) {
    TempFolders::writeFile(source(), QStringLiteral("agent.exe"), "agent");
    const QString planted =
        TempFolders::writeFile(work(), QStringLiteral("PSTools/version.dll"), "dll");
    // Write access for others is added to the permissions the file already has, so the owner keeps
    // theirs. The folder gets the same treatment below, for group and others.
    ASSERT_TRUE(QFile::setPermissions(planted, QFile::permissions(planted) | QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(
        work(), QFile::permissions(work()) | QFile::WriteGroup | QFile::WriteOther));
    ASSERT_TRUE(runTaskTranslations());
    EXPECT_TRUE(ensure(DialogChoice::confirm));
    EXPECT_TRUE(workHoldsAgent());
    EXPECT_FALSE(QFile::permissions(work()) & (QFile::WriteGroup | QFile::WriteOther));
    // The source holds no such file, so its absence means that it was removed, not overwritten by
    // the copy.
    EXPECT_FALSE(QFileInfo::exists(planted));
}

TEST_F(WorkFolderTest, CancellingTheCopyLeavesTheWorkFolderAndAnswersNo) {
    TempFolders::writeFile(source(), QStringLiteral("agent.exe"), "agent");
    // Nothing was written to the work folder beforehand, so a missing agent afterwards shows that
    // the refusal stopped the copy.
    EXPECT_FALSE(ensure(DialogChoice::cancel));
    EXPECT_FALSE(workHoldsAgent());
}

TEST_F(WorkFolderTest, ACopyThatLeavesNoAgentFailsWithAToast) {
    // The source folder exists, so the question is asked and the copy goes ahead. Success is then
    // judged by whether the agent is in the work folder, not by the copying having finished.
    TempFolders::writeFile(source(), QStringLiteral("readme.txt"), "no agent here");
    ASSERT_TRUE(runTaskTranslations());
    EXPECT_FALSE(ensure(DialogChoice::confirm));
    ToastView* toast = ToastHelper::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), l10n::text(QStringLiteral("pcdn_run_copying_failed")));
    EXPECT_EQ(toast->title(), l10n::text(QStringLiteral("msg_dialog_error")));
    EXPECT_EQ(toast->config().duration, 5000ms);
    EXPECT_EQ(toast->config().primaryColor, QColor(0x9D, 0x9D, 0x9C));
}

// ---------------------------------------------------------------- the dialog

TEST_F(EnvCheckTest, TheDialogClosesOnlyWhenTheCloseRuleAllowsIt) {
    state().steps.set(stepsOf(5));
    EnvCheckDialog* dialog = EnvCheckDialog::open(*controller, *global, &window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("pcdn_check"));
    // A click beside the panel does not dismiss the dialog; closing goes through the cross and its
    // rule.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));  // outside the panel
    EXPECT_EQ(EnvCheckDialog::current(), dialog);
    // The same button is pressed under two statuses: starting refuses and leaves the dialog open,
    // checkFailed grants the close and the dialog is gone as soon as click() returns.
    global->pcdnStatus = PcdnStatus::starting;
    dialog->findChild<QAbstractButton*>(QStringLiteral("close"))->click();
    EXPECT_EQ(EnvCheckDialog::current(), dialog);
    global->pcdnStatus = PcdnStatus::checkFailed;
    dialog->findChild<QAbstractButton*>(QStringLiteral("close"))->click();
    EXPECT_EQ(EnvCheckDialog::current(), nullptr);
}

TEST_F(EnvCheckTest, TheCountdownsEndClosesTheOpenDialog) {
    state().steps.set(stepsOf(5));
    ASSERT_NE(EnvCheckDialog::open(*controller, *global, &window), nullptr);
    const quint64 run = *controller->beginCheck();
    // The dialog is closed by the action handed to reportResult, not by the success itself: it is
    // still open at three seconds and gone at four.
    controller->reportResult(run, true, [] { EnvCheckDialog::finish(); });
    clock.advance(3s);
    EXPECT_NE(EnvCheckDialog::current(), nullptr);
    clock.advance(1s);
    EXPECT_EQ(EnvCheckDialog::current(), nullptr);
}

// A modal always offers a way out: before the run has built its steps the dialog shows its
// title and close cross, and Escape (on the dialog or the window under it) asks for the close
// as the cross does, granted or refused by the same rule.
TEST_F(EnvCheckTest, TheDialogAlwaysShowsItsCloseAndEscapeIsItsTwin) {
    state().steps.set({});
    struct Row {
        PcdnStatus status;
        bool onWindow;
        bool closes;
    };
    // Both statuses are tried with the key sent to the dialog and to the window. The result must
    // follow the status and not the widget that received the key.
    for (const Row row :
         {Row{PcdnStatus::starting, false, false}, Row{PcdnStatus::starting, true, false},
          Row{PcdnStatus::checkFailed, false, true}, Row{PcdnStatus::checkFailed, true, true}}) {
        EnvCheckDialog* dialog = EnvCheckDialog::open(*controller, *global, &window);
        ASSERT_NE(dialog, nullptr);
        auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("close"));
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isVisible());
        EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("title"))->isVisible());
        // Taller than its two margins together, so there is real content between them even without
        // steps.
        EXPECT_GT(dialog->findChild<EnvironmentMonitoringWidget*>()->height(),
                  2 * EnvironmentMonitoringWidget::kMargin);
        // Set once the dialog is open, so the rule has to read the status when Escape arrives, not
        // when the dialog was built.
        global->pcdnStatus = row.status;
        QTest::keyClick(row.onWindow ? &window : static_cast<QWidget*>(dialog), Qt::Key_Escape);
        EXPECT_EQ(EnvCheckDialog::current() == nullptr, row.closes)
            << int(row.status) << row.onWindow;
        // A refused row leaves its dialog and a toast behind; both are removed so that the next
        // row opens a fresh dialog. After a granted close this call finds no dialog open.
        EnvCheckDialog::finish();
        ToastHelper::dismiss();
    }
}

}  // namespace
