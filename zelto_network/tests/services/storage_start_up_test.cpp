#include "command/launch_after_command.h"
#include "command/launch_before_command.h"
#include "common/test_clock.h"
#include "config/daemon_config.h"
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

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::driveUntil;
using testing_support::runTask;
using Json = nlohmann::ordered_json;
using Calls = QList<QPair<qint64, QString>>;

namespace {

// The product as the start-up phases leave it: the storage node's configuration prepared
// (the second phase starts that), and the main loop's storage side running on the storage
// node service and the income bridge, which reach the real library.
TEST(StorageStartUp, TheMainLoopChecksTheStorageNodeThroughTheLibraryAtEveryTick) {
    Registry::instance().clear();
    TempFolders folders;
    ASSERT_TRUE(folders.copyShippedConfig());
    TestClock clock;
    LogCapture logs;
    TrevasnStandIn library(folders.install());
    // A node the network has not named yet: the income bridge has nothing to pull.
    library.setRules({{"state",
                       {{"code", 0},
                        {"msg", "success"},
                        {"data", {{"running", true}, {"online", true}, {"errMsg", ""}}}}},
                      {"daemon", {{"nodeId", ""}}}});
    ASSERT_EQ(runTask(LaunchBeforeCommand::setUp()), QString());
    runTask(LaunchAfterCommand::setUp());
    // The storage node's configuration is prepared: with no node id yet, it is written
    // into the repository, through the library.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return library.methods() == QStringList{"mergeConfig"}; }));
    const QString written =
        QDir(*DaemonService::edgeHomeDir()).filePath(QStringLiteral("config.toml"));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        TestClock::settle();
        return QFileInfo::exists(written) && DaemonConfig::getInstance().has_value();
    }));

    Registry& registry = Registry::instance();
    EXPECT_NE(dynamic_cast<DaemonService*>(registry.find<DaemonServicePort>()), nullptr);
    EXPECT_NE(registry.find<StorageService>(), nullptr);
    GlobalService* global = registry.find<GlobalService>();
    ASSERT_NE(global, nullptr);

    global->start();
    const testing_support::Drive drive = driveUntil(
        clock, library, [&] { return library.calls().size() >= 3; }, 11s);
    ASSERT_TRUE(drive.finished);
    EXPECT_EQ(drive.calls, (Calls{{5000, "state"}, {10000, "state"}}));
    EXPECT_TRUE(global->isEdgeRunning());
    EXPECT_TRUE(global->isEdgeOnline());
    // The tick activated the income bridge, made with its controller at that moment.
    EXPECT_NE(dynamic_cast<MinerBridge*>(registry.find<MinerBridgePort>()), nullptr);
    EXPECT_NE(registry.find<MinerController>(), nullptr);
    TestClock::settle();
    testing_support::libraryIdle(testing_support::libraryWorker());
    registry.clear();
}

}  // namespace
