#include "common/test_clock.h"
#include "config/daemon_config.h"
#include "config/toml_text.h"
#include "services/global_service.h"
#include "services/miner_bridge.h"
#include "services/miner_controller.h"
#include "support/api_stand_in.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

// The storage configuration is loaded once per process and never unloaded: ctest runs each
// case in a process of its own.
TEST(MinerBridgeFirstUse, APullBeforeTheConfigurationIsLoadedFailsAndSendsNothing) {
    ApiStandIn api;
    TestClock clock;
    GlobalService global;
    MinerController controller;
    MinerBridge bridge(controller, global);

    const Result<> pulled = runTask(bridge.pullInfo());
    ASSERT_FALSE(pulled);
    EXPECT_EQ(pulled.error().message, QStringLiteral("kvMap is required for first initialization"));
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/v2/device")).isEmpty());

    // Nothing was left marked busy: once the configuration is there, a pull goes out.
    const QByteArray token = QByteArray(R"({"node_id":"node-1","area_id":"area-1"})").toBase64();
    DaemonConfig::getInstance(
        *toml_text::parse(QStringLiteral("[Basic]\nToken = \"%1\"\n").arg(QLatin1String(token))));
    ASSERT_TRUE(runTask(bridge.pullInfo()));
    EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/v2/device")).size(), 1);
}

}  // namespace
