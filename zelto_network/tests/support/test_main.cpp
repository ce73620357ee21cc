#include "command/command_runner.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A test ends as the client quits: a command it left running is ended and its run
// returns, so nothing of one test waits on into the next or leaks at the end.
class EndCommandsAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { CommandRunner::endAll(); }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndCommandsAfterEachTest);
    return RUN_ALL_TESTS();
}
