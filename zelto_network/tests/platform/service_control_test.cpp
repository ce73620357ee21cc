#include "platform/service_control.h"
#include "support/fake_windows.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

// The service manager's stop of a service: here the stand-in service manager's, which ends
// the service's daemon as Windows' does and leaves a daemon started apart from it.
TEST(ServiceControl, StopsAServiceThroughTheServiceManager) {
    FakeWindows fake;
    fake.startVmManagerService();
    ASSERT_EQ(fake.runningImages(), QStringList{QStringLiteral("kestrovand.exe")});
    fake.startProcess(QStringLiteral("kestrovand.exe"));  // started apart from the service
    fake.clearCalls();

    const ServiceStop stopped = stopService(u"Kestrovan", 5s);
    EXPECT_TRUE(stopped.stopped) << stopped.failure;
    EXPECT_TRUE(stopped.wasRunning);
    EXPECT_TRUE(stopped.failure.empty()) << stopped.failure;
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("stopped"));
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("kestrovand.exe")});
    EXPECT_EQ(fake.commandLines(), (QStringList{QStringLiteral("sc query Kestrovan"),
                                                QStringLiteral("sc stop Kestrovan"),
                                                QStringLiteral("sc query Kestrovan")}));

    // A stopped service is left as it is.
    const ServiceStop again = stopService(u"Kestrovan", 5s);
    EXPECT_TRUE(again.stopped);
    EXPECT_FALSE(again.wasRunning);
}

TEST(ServiceControl, FailuresSayWhy) {
    FakeWindows fake;
    const ServiceStop missing = stopService(u"NoSuchService", 1s);
    EXPECT_FALSE(missing.stopped);
    EXPECT_NE(missing.failure.find("1060"), std::string::npos) << missing.failure;

    // The service manager refuses the stop (access denied).
    fake.addRule({{"tool", "sc"}, {"args", {"stop"}}, {"exitCode", 5}});
    const ServiceStop refused = stopService(u"Kestrovan", 1s);
    EXPECT_FALSE(refused.stopped);
    EXPECT_TRUE(refused.wasRunning);
    EXPECT_NE(refused.failure.find("refused"), std::string::npos) << refused.failure;

    // The stop is taken but the service never reports stopped: the wait ends at its limit.
    fake.writeState(QStringLiteral("rules.json"), nlohmann::ordered_json::array());
    fake.addRule({{"tool", "sc"}, {"args", {"stop"}}, {"exitCode", 0}});
    const ServiceStop hung = stopService(u"Kestrovan", 300ms);
    EXPECT_FALSE(hung.stopped);
    EXPECT_NE(hung.failure.find("limit"), std::string::npos) << hung.failure;
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("running"));
}

}  // namespace
}  // namespace platform
