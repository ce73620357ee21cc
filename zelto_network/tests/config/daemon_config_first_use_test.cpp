#include "config/daemon_config.h"

#include <gtest/gtest.h>

namespace {

QString base64(const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); }

toml::table withToken(const QString& token) {
    toml::table map;
    map.insert_or_assign("Basic", toml::table{{"Token", token.toStdString()}});
    return map;
}

// In a program of its own: the configuration and its cached ids are process-wide,
// and these tests need them fresh.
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
