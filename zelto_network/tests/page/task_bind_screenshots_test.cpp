/*
 * Renders the task page and the binding wizard in a fixed-size window and writes one PNG per state
 * and language. Each test shows a page once, then changes the shared state in GlobalService, the
 * bind state or the miner and saves a picture after each change. The pictures are not compared
 * with anything: a test fails when a file can't be written or an expected view is missing. SetUp()
 * has to fill the registry before a page is built, since the pages work on the controllers
 * registered there.
 */
#include "page/bind/bind_controller.h"
#include "page/bind/bind_page.h"
#include "page/bind/step4.h"
#include "page/bind/wallet_help_dialog.h"
#include "page/task/pcdn_controller.h"
#include "page/task/storage_controller.h"
#include "page/task/task_page.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "styles/app_theme.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QAbstractButton>
#include <QDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Pictures of the task page and of each step of the binding wizard, in both languages.
namespace {

// The parameter picks the language: true is Chinese, false is English.
class TaskBindScreenshots : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        AppTheme::apply();
        testing_support::runTask(Translation::instance().loadTranslations());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
    }
    void SetUp() override {
        // Clearing first keeps services left by an earlier test from being found by the pages of
        // this one.
        Registry::instance().clear();
        ASSERT_TRUE(PreferencesHelper::init());
        Translation::instance().useLocale(GetParam() ? AppLocale::zhCN() : AppLocale::enUS());
        Registry& registry = Registry::instance();
        global = &registry.put(std::make_unique<GlobalService>());
        miner = &registry.put(std::make_unique<MinerController>());
        // The controllers without their start-up calls: the pictures show set states.
        registry.put(std::make_unique<StorageController>(*global));
        registry.put(std::make_unique<PCDNController>(*global));
        bind = &registry.put(std::make_unique<BindController>(*global, *miner));
        window.setFixedSize(1400, 788);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.show();
    }
    void TearDown() override {
        // The page goes before the registry is cleared, because the registry owns the controllers
        // the page was built on.
        delete content;
        Registry::instance().clear();
        PreferencesHelper::close();
    }
    void show(QWidget* page) {
        content = page;
        window.layout()->addWidget(page);
    }
    // The language is added to the name, so "task_off" becomes task_off_en.png or task_off_zh.png
    // and the two runs don't overwrite each other.
    void save(const char* name) {
        TestClock::settle();
        const QString file =
            QStringLiteral("%1_%2.png")
                .arg(QLatin1String(name), GetParam() ? QStringLiteral("zh") : QStringLiteral("en"));
        const QString path = QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR)).filePath(file);
        ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    }

    TempFolders folders;
    TestClock clock;
    QWidget window;
    QWidget* content = nullptr;
    GlobalService* global = nullptr;
    MinerController* miner = nullptr;
    BindController* bind = nullptr;
};

TEST_P(TaskBindScreenshots, TaskPage) {
    show(new TaskPage);
    // The order matters from here on: each picture keeps whatever the steps before it set, so
    // moving a step changes the later pictures too.
    global->pcdnStatus = PcdnStatus::areaClosed;
    save("task_off");
    global->pcdnStatus = PcdnStatus::idle;
    save("task_checking");
    global->isEdgeRunning = true;
    global->isEdgeOnline = true;
    global->isAgentRunning = true;
    global->isAgentOnline = true;
    global->pcdnStatus = PcdnStatus::running;
    save("task_running");
}

TEST_P(TaskBindScreenshots, BindWizard) {
    BindPageState& state = bind->state();
    show(new BindPage);
    save("bind_loading");
    state.isLoaded = true;
    state.bindStatus = 3;
    save("bind_step1");
    state.email = QStringLiteral("first.last+node@example.com");
    state.codeSendStatus = 2;
    state.codeDigits[0] = QStringLiteral("4");
    state.codeDigits[1] = QStringLiteral("2");
    state.currentStep = 2;
    // The timer is started before the clock moves, so the picture shows it three seconds in. With
    // the test clock that moment is the same in each run.
    bind->startTimer();
    clock.advance(3s);
    save("bind_step2");
    state.bindStatus = 1;
    save("bind_step2_known_account");
    miner->account = QStringLiteral("first.last+node@example.com");
    state.userData = UserData{QStringLiteral("zelto1qv9d5n7c3f0exampleexample7h2k"), QString(),
                              QStringLiteral("0x8b1f5e0c2d7a9e3f4b6c8d0e1f2a3b4c5d6e7f80")};
    state.bindStatus = 0;
    save("bind_bound");
    state.userData = UserData{QString(), QStringLiteral("first.last+node@example.com"), QString()};
    miner->walletAddress = QString();
    save("bind_bound_no_wallet");
    // The cast to BindPage holds because show() was given one above. The checked cast to Step4
    // fails the test if the bound state brought up another step.
    auto* bound = dynamic_cast<Step4*>(static_cast<BindPage*>(content)->stepView());
    ASSERT_NE(bound, nullptr);
    bound->usdcWhy()->click();
    save("bind_usdc_help");
}

// The generator turns the bool into a readable suffix, so a failing case is listed by its
// language.
INSTANTIATE_TEST_SUITE_P(Languages, TaskBindScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Chinese" : "English"; });

}  // namespace
