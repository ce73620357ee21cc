/*
 * Builds the window shell for one state and one language, moves the test clock on until the
 * picture is due, and saves a PNG of the window. The fixture registers the services the shell
 * depends on; the test body then sets their observable values directly, so what is drawn comes
 * from the rows at the end and from fillIncome. Order matters: the language and the online flags
 * are set before the shell is built, income, node kind and hint after it, and the grab comes last.
 * The test fails only if the picture cannot be saved, not by how it looks.
 */
#include "page/home/home_controller.h"
#include "page/index/index_controller.h"
#include "page/index/index_page.h"

#include "common/test_clock.h"
#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "network/network_helper.h"
#include "services/agent_controller.h"
#include "services/global_service.h"
#include "services/miner_controller.h"
#include "styles/app_theme.h"
#include "support/api_stand_in.h"
#include "support/fake_windows.h"
#include "support/run_task.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;

// Pictures of the window shell with the home page in its main states, in both languages.
namespace {

// The two online fields each drive a pair of flags, running and online, so a service that runs but
// is offline is not among these states.
struct Shot {
    const char* name;
    bool storageOnline;
    bool agentOnline;
    bool withIncome;
    int nodeKind;
    bool pcdnHint = false;  // the PCDN tile's hint, opened 3 seconds after the build
};

// The bool of the pair picks the language: true for Chinese, false for English.
class HomeScreenshots : public ::testing::TestWithParam<std::pair<Shot, bool>> {
protected:
    static void SetUpTestSuite() {
        AppTheme::apply();
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
    }
    // The registry is shared by the whole process, so each picture starts from an empty one.
    // GlobalService goes in before AgentController, which is built from it.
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
    }
    void TearDown() override { Registry::instance().clear(); }

    TestClock clock;
    ApiStandIn api;
    FakeWindows windows;
};

void fillIncome(MinerController& miner, AgentController& agent) {
    const double storage[] = {1.2, 2.5, 2.1, 3.8, 4.6, 3.9, 5.2,
                              6.8, 6.1, 7.4, 8.9, 7.7, 9.6, 10.0};
    // Works on a copy of the chart's list and changes only y, so the other fields of each day
    // stay. An empty list stays empty, and days past the fourteenth keep their value.
    QList<IncomeData> days = miner.chartIncomeList.value();
    for (int i = 0; i < days.size() && i < 14; ++i) days[i].y = storage[i];
    miner.chartIncomeList.set(days);
    miner.totalIncome.set(1234.56789);
    miner.weekIncome.set(56.25);
    miner.todayIncome.set(10);
    const double usdc[] = {0.12, 0.18, 0.15, 0.22, 0.31, 0.27, 0.35,
                           0.42, 0.38, 0.4,  0.47, 0.44, 0.5,  0.52};
    QList<NodeIncomeDetail> list;
    // Income is twenty times the U figure: 0.12 gives 2.4, and the last value, 0.52, gives the
    // 10.4 that the node below shows for today.
    for (double value : usdc) {
        NodeIncomeDetail day;
        day.incomeU = value;
        day.income = value * 20;
        list.append(day);
    }
    agent.incomeList.set(list);
    NodeInfo node;
    node.income = 86.4;
    node.incomeU = 4.33;
    node.todayIncome = 10.4;
    agent.nodeInfo.set(node);
    // The last five values of the series above; the sum set next is theirs, 2.33, and has to be
    // changed along with them.
    agent.last7DaysIncomeU.set({0.4, 0.47, 0.44, 0.5, 0.52});
    agent.last7DaysIncomeUSum.set(2.33);
}

TEST_P(HomeScreenshots, Home) {
    const auto& [shot, chinese] = GetParam();
    auto& locale = Registry::instance().get<LocaleController>();
    runTask(chinese ? locale.changeLocale(QStringLiteral("zh"), QStringLiteral("CN"))
                    : locale.changeLocale(QStringLiteral("en"), QStringLiteral("US")));
    GlobalService& global = Registry::instance().get<GlobalService>();
    global.isEdgeRunning.set(shot.storageOnline);
    global.isEdgeOnline.set(shot.storageOnline);
    global.isAgentRunning.set(shot.agentOnline);
    global.isAgentOnline.set(shot.agentOnline);

    QWidget window;
    window.setFixedSize(1400, 788);
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, QColor(0x11, 0x11, 0x11));
    window.setPalette(ground);
    window.setAutoFillBackground(true);
    // A shell whose controller is registered already starts no chores: the pictures need none.
    Registry::instance().put(std::make_unique<IndexController>(global));
    // The window owns the shell, so both are gone when the test body ends, before TearDown takes
    // the controllers away.
    auto* shell = new IndexPage(&window);
    shell->setGeometry(0, 0, 1400, 788);
    if (shot.withIncome)
        fillIncome(Registry::instance().get<MinerController>(),
                   Registry::instance().get<AgentController>());
    // The fixture registers no HomeController, so this lookup belongs after the shell is built.
    Registry::instance().get<HomeController>().state().nodeKind.set(shot.nodeKind);
    global.showPcdnTooltip.set(shot.pcdnHint);
    window.show();
    // With the hint, 3400 ms is its 3 seconds plus the same 400 ms the other pictures get.
    clock.advance(shot.pcdnHint ? 3400ms : 400ms);
    const QString path =
        QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR))
            .filePath(QStringLiteral("home_%1_%2.png")
                          .arg(QString::fromLatin1(shot.name),
                               chinese ? QStringLiteral("zh") : QStringLiteral("en")));
    ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
}

const Shot kShots[] = {
    {"off_empty", false, false, false, HomePageState::kStorage},
    {"storage_running", true, false, true, HomePageState::kStorage},
    {"both_online", true, true, true, HomePageState::kPcdn},
    {"storage_pcdn_hint", true, false, true, HomePageState::kStorage, true},
};

// Four states in two languages make eight pictures. The pairs alternate English and Chinese, so
// the test with index 5 is both_online in Chinese.
INSTANTIATE_TEST_SUITE_P(States, HomeScreenshots,
                         ::testing::Values(std::pair{kShots[0], false}, std::pair{kShots[0], true},
                                           std::pair{kShots[1], false}, std::pair{kShots[1], true},
                                           std::pair{kShots[2], false}, std::pair{kShots[2], true},
                                           std::pair{kShots[3], false},
                                           std::pair{kShots[3], true}));

}  // namespace
