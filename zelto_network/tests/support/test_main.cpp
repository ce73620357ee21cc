#include "command/command_runner.h"
#include "network/http_client_utils.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A test ends as the client quits: a command or an exchange it left running is ended
// and its flow returns, so nothing of one test waits on into the next or leaks at the end.
class EndRunsAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        CommandRunner::endAll();
        HttpClientUtils::endAll();
    }
};

}  // namespace

// Every test binary runs with a real application object on the offscreen platform,
// so widgets, timers, sockets and processes behave as in the product.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folders a test makes are writable by their owner only, whatever the session's
    // mask: the client starts programs only from folders no one else can change.
    ::umask(022);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndRunsAfterEachTest);
    return RUN_ALL_TESTS();
}
