// The one reading of a `tasklist` listing that the kills and the stop's closing check share.

#include "plugins/image_kill.h"

#include <gtest/gtest.h>

namespace {

ProcessOutcome listing(int exitCode, const QByteArray& out) {
    ProcessOutcome outcome;
    outcome.status = ProcessOutcome::Status::Exited;
    outcome.exitCode = exitCode;
    outcome.standardOutput = out;
    return outcome;
}

}  // namespace

// Windows image names know no letter case: a listing that prints the file's own spelling
// names the image all the same, for the kills and for the stop's check alike.
TEST(ImageKillTest, AListingNamesTheImageWhateverItsLetterCase) {
    const QByteArray out = "Image Name     PID\nAgent.EXE     1234 Console\n";
    EXPECT_TRUE(listingNames(listing(0, out), QStringLiteral("agent.exe")));
    EXPECT_TRUE(listingNames(listing(0, out), QStringLiteral("AGENT.exe")));
    EXPECT_FALSE(listingNames(listing(0, out), QStringLiteral("controller.exe")));
    EXPECT_FALSE(
        listingNames(listing(0, "INFO: No tasks are running"), QStringLiteral("agent.exe")));
}

// A listing that did not run to a zero exit code names nothing.
TEST(ImageKillTest, AFailedListingNamesNothing) {
    EXPECT_FALSE(listingNames(listing(1, "agent.exe"), QStringLiteral("agent.exe")));
    ProcessOutcome timedOut = listing(0, "agent.exe");
    timedOut.status = ProcessOutcome::Status::TimedOut;
    EXPECT_FALSE(listingNames(timedOut, QStringLiteral("agent.exe")));
}
