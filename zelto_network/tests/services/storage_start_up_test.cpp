#include "command/launch_before_command.h"
#include "common/test_clock.h"
#include "services/daemon_service.h"
#include "services/global_service.h"
#include "services/miner_bridge.h"
#include "services/miner_controller.h"
#include "services/storage_service.h"
#include "services/storage_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/registry.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::driveUntil;
using testing_support::runTask;
using Json = nlohmann::ordered_json;
using Calls = QList<QPair<qint64, QString>>;

namespace {

// The product as the first start-up phase leaves it: the main loop's storage side runs on
// the storage node service and the income bridge, which reach the real library.
TEST(StorageStartUp, TheMainLoopChecksTheStorageNodeThroughTheLibraryAtEveryTick) {
    Registry::instance().clear();
    TempFolders folders;
    ASSERT_TRUE(folders.copyShippedConfig());
    TestClock clock;
    LogCapture logs;
    TrevasnStandIn library(folders.install());
    library.setRules({{"state",
                       {{"code", 0},
                        {"msg", "success"},
                        {"data", {{"running", true}, {"online", true}, {"errMsg", ""}}}}}});
    ASSERT_EQ(runTask(LaunchBeforeCommand::setUp()), QString());

    Registry& registry = Registry::instance();
    EXPECT_NE(dynamic_cast<DaemonService*>(registry.find<DaemonServicePort>()), nullptr);
    EXPECT_NE(registry.find<StorageService>(), nullptr);
    GlobalService* global = registry.find<GlobalService>();
    ASSERT_NE(global, nullptr);

    global->start();
    const testing_support::Drive drive = driveUntil(
        clock, library, [&] { return library.calls().size() >= 2; }, 11s);
    ASSERT_TRUE(drive.finished);
    EXPECT_EQ(drive.calls, (Calls{{5000, "state"}, {10000, "state"}}));
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_TRUE(global->isEdgeOnline());
    // The tick activated the income bridge, made with its controller at that moment.
    EXPECT_NE(dynamic_cast<MinerBridge*>(registry.find<MinerBridgePort>()), nullptr);
    EXPECT_NE(registry.find<MinerController>(), nullptr);
    TestClock::settle();
    registry.clear();
}

}  // namespace
