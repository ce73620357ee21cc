#include "config/daemon_config.h"

#include "support/daemon_token.h"

#include <gtest/gtest.h>

namespace {

using testing_support::base64;
using testing_support::withToken;

// The configuration and its cached ids are process-wide and these tests need them fresh:
// ctest runs each case in a process of its own.
TEST(DaemonConfigFirstUse, WithoutAMapThereIsNoConfiguration) {
    const Result<DaemonConfig*> none = DaemonConfig::getInstance();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "kvMap is required for first initialization");
    DaemonConfig& config = DaemonConfig::getInstance(toml::table{});
    EXPECT_EQ(DaemonConfig::getInstance().value(), &config);
    EXPECT_EQ(config.nodeId(), "");
}

TEST(DaemonConfigIds, AreTriedAgainUntilATokenHoldsThem) {
    DaemonConfig& config = DaemonConfig::getInstance(toml::table{});
    EXPECT_EQ(config.nodeId(), "");
    DaemonConfig::getInstance(withToken("garbage"));
    EXPECT_EQ(config.nodeId(), "");
    DaemonConfig::getInstance(withToken(base64(R"({"area_id":"a"})")));
    EXPECT_EQ(config.nodeId(), "");
    EXPECT_EQ(config.areaId(), "a");
    DaemonConfig::getInstance(withToken(base64(R"({"node_id":"n-5"})")));
    EXPECT_EQ(config.nodeId(), "n-5");
}

}  // namespace
