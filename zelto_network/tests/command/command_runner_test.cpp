#include "command/command_result.h"
#include "command/command_runner.h"
#include "command/shell_arguments.h"
#include "command/text_decoding.h"
#include "support/fake_windows.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/test_clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::TaskProbe;
using Status = ProcessOutcome::Status;

namespace {

CommandRequest direct(QString program, QStringList args) {
    CommandRequest request;
    request.program = std::move(program);
    request.arguments = std::move(args);
    return request;
}

CommandRequest shellRequest(QString program, QStringList args) {
    CommandRequest request = direct(std::move(program), std::move(args));
    request.throughShell = true;
    return request;
}

}  // namespace

TEST(CommandResult, TextForm) {
    CommandResult ran{true, 0, QStringLiteral("out"), QStringLiteral("err"), std::nullopt};
    EXPECT_EQ(ran.toString(),
              QStringLiteral("CommandResult{success: true, exitCode: 0, stdout: out, stderr: err, errorMessage: null}"));
    EXPECT_EQ(CommandResult::timedOut(QStringLiteral("late")).toString(),
              QStringLiteral("CommandResult{success: false, exitCode: -1, stdout: , stderr: time out, errorMessage: late}"));
    EXPECT_EQ(CommandResult::failed(QString()).toString(),
              QStringLiteral("CommandResult{success: false, exitCode: -1, stdout: , stderr: error, errorMessage: }"));
}

TEST(Decoding, StrictLenientAndHex) {
    const QByteArray bad("ok\xff\xfe", 4);
    EXPECT_FALSE(decoding::strictUtf8(bad).has_value());
    EXPECT_EQ(*decoding::strictUtf8(QByteArray("名字")), QStringLiteral("名字"));
    EXPECT_EQ(decoding::lenientUtf8(bad), QStringLiteral("ok\uFFFD\uFFFD"));
    EXPECT_EQ(decoding::safeDecode(bad), QStringLiteral("ok\uFFFD\uFFFD"));
    EXPECT_EQ(decoding::hexText(QByteArray("\x0a\xff\x00\x10", 4)), QStringLiteral("HEX:a ff 0 10"));
    EXPECT_EQ(decoding::hexText({}), QStringLiteral("HEX:"));
}

TEST(ShellArguments, RefusesInterpreterSyntax) {
    for (const char* value : {"a%PATH%", "a^b", "a&b", "a\"b", "a!b!", "a|b", "a<b", "a>b", "a\nb", "a\rb"}) {
        EXPECT_FALSE(shell::refusal(QString::fromUtf8(value)).isEmpty()) << value;
    }
    for (const char* value : {"C:\\Program Files (x86)\\Oracle", "IMAGENAME eq agent.exe", "local.driver=virtualbox",
                              "/L*V", "lumora-tobrane", "虚拟机"}) {
        EXPECT_TRUE(shell::refusal(QString::fromUtf8(value)).isEmpty()) << value;
    }
}

TEST(ShellArguments, WindowsCommandLine) {
    struct Row {
        QStringList tokens;
        QString line;
    };
    const std::vector<Row> rows = {
        {{"tasklist", "/FI", "IMAGENAME eq agent.exe"}, R"("tasklist /FI "IMAGENAME eq agent.exe"")"},
        {{"kestrovan", "stop", "--force", "vm-1"}, R"("kestrovan stop --force vm-1")"},
        {{"C:\\Program Files\\x.bat"}, R"(""C:\Program Files\x.bat"")"},
        {{"xcopy", "C:\\a b\\", "D:\\t"}, R"("xcopy "C:\a b\\" D:\t")"},
        {{"set", "local.driver=virtualbox"}, R"("set "local.driver=virtualbox"")"},
        {{"x", ""}, R"("x """)"},
    };
    for (const Row& row : rows) EXPECT_EQ(shell::commandLine(row.tokens), row.line) << row.line.toStdString();
}

TEST(ShellArguments, VmNames) {
    for (const char* name : {"lumora-tobrane", "vm1", "a.b_c-d", "9lives"}) EXPECT_TRUE(shell::isValidVmName(QString::fromUtf8(name)));
    for (const char* name : {"", " vm", "-x", "a b", "a&b", "a;b", "../x", "名字"}) EXPECT_FALSE(shell::isValidVmName(QString::fromUtf8(name)));
    EXPECT_FALSE(shell::isValidVmName(QString(64, QLatin1Char('a'))));
}

class CommandRunnerTest : public ::testing::Test {
protected:
    FakeWindows fake;
};

TEST_F(CommandRunnerTest, RecordsArgumentListsExactly) {
    struct Row {
        CommandRequest request;
        QStringList expected;  // every recorded call, "tool arg…"
    };
    std::vector<Row> rows = {
        {direct(QStringLiteral("where"), {QStringLiteral("kestrovan")}), {QStringLiteral("where kestrovan")}},
        {shellRequest(QStringLiteral("tasklist"), {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq agent.exe")}),
         {QStringLiteral("cmd.exe /c tasklist /FI IMAGENAME eq agent.exe"),
          QStringLiteral("tasklist /FI IMAGENAME eq agent.exe")}},
        {shellRequest(QStringLiteral("kestrovan"), {QStringLiteral("get"), QStringLiteral("local.driver")}),
         {QStringLiteral("cmd.exe /c kestrovan get local.driver"), QStringLiteral("kestrovan get local.driver")}},
    };
    for (Row& row : rows) {
        fake.clearCalls();
        const ProcessOutcome outcome = runTask(CommandRunner::run(row.request));
        EXPECT_EQ(outcome.status, Status::Exited);
        EXPECT_EQ(fake.commandLines(), row.expected);
        // Every call ends with the arguments given: one with blanks stays one.
        EXPECT_EQ(fake.calls().back().args, row.request.arguments);
    }
}

TEST_F(CommandRunnerTest, RefusedShellValuesStartNothing) {
    for (const char* name : {"vm&calc", "vm%PATH%", "vm\"x", "vm!x!", "vm^x"}) {
        const ProcessOutcome outcome = runTask(CommandRunner::run(
            shellRequest(QStringLiteral("kestrovan"), {QStringLiteral("stop"), QString::fromUtf8(name)})));
        EXPECT_EQ(outcome.status, Status::FailedToStart) << name;
        EXPECT_TRUE(outcome.error.contains(QStringLiteral("refused"))) << name;
    }
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(CommandRunnerTest, WorkingFolderEnvironmentAndExitCode) {
    QTemporaryDir work;
    CommandRequest request = direct(QStringLiteral("where"), {QStringLiteral("no-such-tool")});
    request.workingDirectory = work.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AGENT_IS_BOX"), QStringLiteral("true"));
    request.environment = environment;
    const ProcessOutcome outcome = runTask(CommandRunner::run(request));
    EXPECT_EQ(outcome.status, Status::Exited);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.standardError.contains("Could not find files"));
    const auto calls = fake.callsOf(QStringLiteral("where"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(QDir(calls[0].cwd).canonicalPath(), QDir(work.path()).canonicalPath());
    EXPECT_EQ(calls[0].env.value(QStringLiteral("AGENT_IS_BOX")).toString(), QStringLiteral("true"));
}

TEST_F(CommandRunnerTest, MissingProgramFailsToStart) {
    const ProcessOutcome outcome = runTask(CommandRunner::run(direct(QStringLiteral("no-such-program-zz"), {})));
    EXPECT_EQ(outcome.status, Status::FailedToStart);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST_F(CommandRunnerTest, ChattyChildIsDrainedWhileWaiting) {
    const std::string big(3 * 1024 * 1024, 'x');
    fake.addRule({{"tool", "where"}, {"stdout", big}, {"stderr", big}, {"exitCode", 0}});
    TestClock clock;
    CommandRequest request = direct(QStringLiteral("where"), {QStringLiteral("x")});
    request.timeLimit = 5s;
    const ProcessOutcome outcome = runTask(CommandRunner::run(request));
    EXPECT_EQ(outcome.status, Status::Exited);
    EXPECT_EQ(outcome.standardOutput.size(), static_cast<qsizetype>(big.size()));
    EXPECT_EQ(outcome.standardError.size(), static_cast<qsizetype>(big.size()));
}

TEST_F(CommandRunnerTest, TimeLimitKillsOrLeavesTheCommand) {
    for (OnTimeLimit policy : {OnTimeLimit::Kill, OnTimeLimit::Leave}) {
        FakeWindows local;
        local.addRule({{"tool", "where"}, {"hang", true}});
        TestClock clock;
        CommandRequest request = direct(QStringLiteral("where"), {QStringLiteral("x")});
        request.timeLimit = 5s;
        request.onTimeLimit = policy;
        TaskProbe<ProcessOutcome> probe(CommandRunner::run(request));
        ASSERT_TRUE(testing_support::waitUntil([&] { return local.runningImages().contains(QStringLiteral("where")); }));
        clock.advance(4900ms);
        EXPECT_FALSE(probe.done());
        clock.advance(100ms);
        ASSERT_TRUE(probe.waitDone());
        EXPECT_EQ(probe.value().status, Status::TimedOut);
        EXPECT_EQ(probe.value().exitCode, -1);
        if (policy == OnTimeLimit::Kill) {
            EXPECT_TRUE(testing_support::waitUntil([&] { return local.runningImages().isEmpty(); }));
        } else {
            testing_support::waitUntil([] { return false; }, 200);
            EXPECT_EQ(local.runningImages(), QStringList{QStringLiteral("where")});
        }
    }
}
