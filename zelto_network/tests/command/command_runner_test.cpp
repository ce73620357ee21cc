/*
 * Checks the path from a command request to a finished process. Lower helpers are tested first:
 * text decoding, quoting for cmd.exe, the refusal of arguments, and the choice of a program's
 * path. CommandRunner::run is then driven against a simulated Windows that records calls, starting
 * programs directly and batch files through the interpreter. Its outcomes are kept apart as
 * exited, timed out and failed to start. The quoting tests rest on the simulated interpreter
 * reading lines as cmd.exe does, which has a test of its own.
 */
#include "command/command_runner.h"

#include "command/command_result.h"
#include "command/program_locations.h"
#include "command/shell_arguments.h"
#include "command/text_decoding.h"
#include "common/test_clock.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "support/task_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::TaskProbe;
using Status = ProcessOutcome::Status;

namespace {

// Sets only the program and its arguments; folder, environment and time limit keep their defaults
// unless a test fills them in. Batch files are requested in the same way, because run() decides by
// itself whether the interpreter is needed.
CommandRequest direct(QString program, QStringList args) {
    CommandRequest request;
    request.program = std::move(program);
    request.arguments = std::move(args);
    return request;
}

// "tool arg|arg…" of every call but the interpreter's own.
QStringList programCalls(const FakeWindows& fake) {
    // Arguments are joined with '|' and not with blanks, so that "c d" as one argument looks
    // different from c and d as two.
    QStringList lines;
    for (const FakeWindows::Call& call : fake.calls()) {
        if (call.tool != QLatin1String("cmd.exe"))
            lines << call.tool + QLatin1Char(' ') + call.args.join(QLatin1Char('|'));
    }
    return lines;
}

// The interpreter's command line for a batch file and its arguments, as the runner builds it.
QStringList interpreterWords(const QString& line) {
    // The line after /c is a single element, however many tokens it quotes, so the outer quotes
    // around it are part of that element.
    return {QStringLiteral("/d"), QStringLiteral("/v:off"), QStringLiteral("/c"), line};
}

}  // namespace

TEST(CommandResult, TextForm) {
    // The fields are, in order, success, exit code, stdout, stderr and the optional error message.
    CommandResult ran{true, 0, QStringLiteral("out"), QStringLiteral("err"), std::nullopt};
    EXPECT_EQ(ran.toString(), QStringLiteral("CommandResult{success: true, exitCode: 0, stdout: "
                                             "out, stderr: err, errorMessage: null}"));
    // The caller's text goes to errorMessage, while stderr gets the fixed words "time out".
    EXPECT_EQ(CommandResult::timedOut(QStringLiteral("late")).toString(),
              QStringLiteral("CommandResult{success: false, exitCode: -1, stdout: , stderr: time "
                             "out, errorMessage: late}"));
    // An empty message is still a message: it prints as nothing, whereas a result without one
    // prints null.
    EXPECT_EQ(CommandResult::failed(QString()).toString(),
              QStringLiteral("CommandResult{success: false, exitCode: -1, stdout: , stderr: error, "
                             "errorMessage: }"));
}

TEST(Decoding, StrictAndLenient) {
    // The bytes 0xFF and 0xFE never occur in UTF-8, so strict decoding has to refuse the whole
    // text, valid start included.
    const QByteArray bad("ok\xff\xfe", 4);
    EXPECT_FALSE(decoding::strictUtf8(bad).has_value());
    EXPECT_EQ(*decoding::strictUtf8(QByteArray("名字")), QStringLiteral("名字"));
    // Lenient decoding keeps "ok" and puts one replacement character in place of each bad byte,
    // two in all.
    EXPECT_EQ(decoding::lenientUtf8(bad), QStringLiteral("ok\uFFFD\uFFFD"));
}

TEST(ShellArguments, BatchFilesAreQuotedTokenByToken) {
    struct Row {
        QStringList tokens;
        QString line;  // empty: refused
    };
    const std::vector<Row> rows = {
        {{"C:\\x\\check_proxy_ip.bat"}, R"(""C:\x\check_proxy_ip.bat"")"},
        {{"C:\\Users\\A&B (x)^ 1\\get_files_size.bat", "D:\\a|b<c>d"},
         R"(""C:\Users\A&B (x)^ 1\get_files_size.bat" "D:\a|b<c>d"")"},
        {{"x.bat", "", "a,b;c=d", "wow!", "C:\\dir\\"},
         R"(""x.bat" "" "a,b;c=d" "wow!" "C:\dir\"")"},
        {{"x.bat", "a%PATH%b"}, {}},
        {{"x.bat", "a\"b"}, {}},
        {{"x.bat", "a\nb"}, {}},
        {{"x.bat", "a\rb"}, {}},
        {{"x.bat", QStringLiteral("a\x01")}, {}},
        {{"x%TEMP%.bat"}, {}},
    };
    for (const Row& row : rows) {
        const Result<QStringList> words = shell::interpreterArguments(row.tokens);
        if (row.line.isEmpty()) {
            // The check has to stop the test here, since the error read next exists only in a
            // refused result.
            ASSERT_FALSE(words) << row.tokens.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(words.error().message.startsWith(QStringLiteral("refused to pass")));
        } else {
            ASSERT_TRUE(words) << words.error().message.toStdString();
            // Compares the complete list, so the switches and their order are pinned along with
            // the quoting.
            EXPECT_EQ(*words, interpreterWords(row.line));
        }
    }
}

TEST(ShellArguments, OnlyBatchFilesNeedTheInterpreter) {
    // Only the last extension counts, in either case: start_main_run.BAT is a batch file, while
    // x.bat.exe and the extensionless "batfile" are not.
    for (const char* name : {"C:\\a\\x.bat", "start_main_run.BAT", "y.cmd"})
        EXPECT_TRUE(shell::isBatchFile(QString::fromUtf8(name))) << name;
    for (const char* name : {"tasklist", "C:\\a\\pellisk.exe", "x.bat.exe", "kestrovan", "batfile"})
        EXPECT_FALSE(shell::isBatchFile(QString::fromUtf8(name))) << name;
}

// Windows' own tools are started from the system folder, never found through the search
// order (which holds the current folder and the user's own PATH entries).
TEST(ProgramLocations, WindowsToolsComeFromTheSystemFolder) {
    const QString system = QStringLiteral("C:/Windows/System32");
    // A known tool's name is matched without regard to case and gets .exe if it has none, so
    // "TaskKill" becomes taskkill.exe in the system folder and cmd.exe is not given a second
    // extension. Other programs, names that already have a path, and names with another extension
    // such as tasklist.bat stay as they are.
    const std::pair<const char*, QString> rows[] = {
        {"tasklist", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/tasklist.exe"))},
        {"TaskKill", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/taskkill.exe"))},
        {"cmd.exe", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/cmd.exe"))},
        {"reg", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/reg.exe"))},
        {"net", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/net.exe"))},
        {"sc", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/sc.exe"))},
        {"tar", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/tar.exe"))},
        {"shutdown", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/shutdown.exe"))},
        {"xcopy", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/xcopy.exe"))},
        {"robocopy", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/robocopy.exe"))},
        {"where", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/where.exe"))},
        {"msiexec", QDir::toNativeSeparators(QStringLiteral("C:/Windows/System32/msiexec.exe"))},
        {"kestrovan", QStringLiteral("kestrovan")},
        {"VBoxManage", QStringLiteral("VBoxManage")},
        {"D:\\tools\\tasklist.exe", QStringLiteral("D:\\tools\\tasklist.exe")},
        {"tasklist.bat", QStringLiteral("tasklist.bat")},
    };
    for (const auto& [program, started] : rows) {
        EXPECT_EQ(program_locations::inSystemFolder(QString::fromUtf8(program), system), started)
            << program;
        // When the system folder is not known, even a listed tool keeps the name it was given.
        EXPECT_EQ(program_locations::inSystemFolder(QString::fromUtf8(program), QString()),
                  QString::fromUtf8(program));
    }
}

// The VM manager's and VirtualBox's programs by the folder their install records name,
// the bare name only when there is no such program.
TEST(ProgramLocations, InstalledProgramsByTheirFolder) {
    QTemporaryDir folder;
    // An empty file is enough, because programIn looks only for the program's presence and does
    // not start it.
    QFile program(folder.filePath(QStringLiteral("kestrovan.exe")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    EXPECT_EQ(program_locations::programIn(folder.path(), QStringLiteral("kestrovan.exe"),
                                           QStringLiteral("kestrovan")),
              QDir::toNativeSeparators(folder.filePath(QStringLiteral("kestrovan.exe"))));
    // A slash at the end of the recorded folder must not lead to a doubled separator in the path.
    EXPECT_EQ(
        program_locations::programIn(folder.path() + QLatin1Char('/'),
                                     QStringLiteral("kestrovan.exe"), QStringLiteral("kestrovan")),
        QDir::toNativeSeparators(folder.filePath(QStringLiteral("kestrovan.exe"))));
    // The folder exists but holds no such program, so the bare name is returned.
    EXPECT_EQ(program_locations::programIn(folder.path(), QStringLiteral("VBoxManage.exe"),
                                           QStringLiteral("VBoxManage")),
              QStringLiteral("VBoxManage"));
    // An empty folder, as when there is no install record, gives the bare name too.
    EXPECT_EQ(program_locations::programIn(QString(), QStringLiteral("kestrovan.exe"),
                                           QStringLiteral("kestrovan")),
              QStringLiteral("kestrovan"));
}

// Names pass exactly as they are; only what would change the command is refused, and for
// a batch file what the interpreter still reads inside its quotes.
TEST(ShellArguments, VmNames) {
    struct Row {
        const char* name;
        bool program;  // taken by a program started directly
        bool batch;    // taken by a batch file
    };
    // A leading hyphen is refused for both kinds, since the name would be read as an option;
    // "a-b-" passes because only the first character matters. Empty names and control characters
    // are refused for both as well. A percent sign or a quote is refused only for batch files:
    // "vm%x%" reaches a directly started program unchanged, but the interpreter would expand it.
    const std::vector<Row> rows = {
        {"lumora-tobrane", true, true}, {"9lives", true, true},   {"a b", true, true},
        {"名字 vm", true, true},        {"a&b;c", true, true},    {"../x", true, true},
        {"vm%x%", true, false},         {"say\"hi", true, false}, {"", false, false},
        {"-x", false, false},           {"--help", false, false}, {"a\tb", false, false},
        {"a\nb", false, false},         {"a\x7f", false, false},  {"a-b-", true, true},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromUtf8(row.name);
        // The function returns the reason for a refusal, so an empty text means that the name is
        // accepted.
        EXPECT_EQ(shell::nameArgumentRefusal(QStringLiteral("kestrovan"), name).isEmpty(),
                  row.program)
            << row.name;
        // The program's extension alone decides which rules apply; nothing has to exist at this
        // path.
        EXPECT_EQ(
            shell::nameArgumentRefusal(QStringLiteral("C:\\tools\\kestrovan.cmd"), name).isEmpty(),
            row.batch)
            << row.name;
    }
    // The length of a name is no reason to refuse it; 300 characters pass.
    EXPECT_TRUE(
        shell::nameArgumentRefusal(QStringLiteral("kestrovan"), QString(300, u'a')).isEmpty());
}

// Sets up only the simulated programs. A test that depends on the client's own folders creates a
// NodeFolders itself.
class CommandRunnerTest : public ::testing::Test {
protected:
    FakeWindows fake;
};

TEST_F(CommandRunnerTest, ProgramsStartDirectlyAndBatchFilesThroughTheInterpreter) {
    const QString script = fake.binDir() + QStringLiteral("/get_files_size.bat");
    struct Row {
        CommandRequest request;
        QStringList expected;  // every recorded call, "tool arg…"
    };
    // The direct programs leave one recorded call each, with "a=1&calc" untouched because no
    // interpreter reads it. The script leaves two, the interpreter with the quoted line and then
    // the script with the plain argument.
    std::vector<Row> rows = {
        {direct(QStringLiteral("where"), {QStringLiteral("kestrovan")}),
         {QStringLiteral("where kestrovan")}},
        {direct(QStringLiteral("tasklist"),
                {QStringLiteral("/FI"), QStringLiteral("IMAGENAME eq agent.exe")}),
         {QStringLiteral("tasklist /FI IMAGENAME eq agent.exe")}},
        {direct(QStringLiteral("kestrovan"), {QStringLiteral("set"), QStringLiteral("a=1&calc")}),
         {QStringLiteral("kestrovan set a=1&calc")}},
        {direct(script, {fake.root()}),
         {QStringLiteral("cmd.exe /d /v:off /c \"\"") + script + QStringLiteral("\" \"") +
              fake.root() + QStringLiteral("\"\""),
          QStringLiteral("get_files_size.bat ") + fake.root()}},
    };
    for (Row& row : rows) {
        // The rows share one simulated Windows, so calls of the row before must go first.
        fake.clearCalls();
        const ProcessOutcome outcome = runTask(CommandRunner::run(row.request));
        EXPECT_EQ(outcome.status, Status::Exited);
        EXPECT_EQ(outcome.exitCode, 0);
        // Compares the complete list of calls, so an interpreter started for a plain program would
        // show up as an extra entry.
        EXPECT_EQ(fake.commandLines(), row.expected);
        // Every call ends with the arguments given: one with blanks stays one.
        EXPECT_EQ(fake.calls().back().args, row.request.arguments);
    }
}

// A batch file in a folder whose name holds the interpreter's syntax, as a Windows user
// name may, with arguments that hold it too: each token reaches the script literally.
TEST_F(CommandRunnerTest, BatchFileInAFolderNamedWithInterpreterSyntax) {
    const QString folder = fake.root() + QStringLiteral("/A&B (x)^ 1");
    fake.installTool(folder, QStringLiteral("get_files_size.bat"));
    // Unquoted, the ampersand would end the command, '|' and '<' would redirect it, and commas,
    // semicolons and equals signs would split arguments. The folder comes first because the script
    // measures its first argument.
    const QStringList arguments{folder, QStringLiteral("a|b <c> (d)"), QStringLiteral("e,f;g=h"),
                                QStringLiteral("wow!")};
    const ProcessOutcome outcome = runTask(
        CommandRunner::run(direct(folder + QStringLiteral("/get_files_size.bat"), arguments)));
    EXPECT_EQ(outcome.status, Status::Exited);
    // The script's error output is shown on failure, as it tells what the script made of its
    // arguments.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    // Through the interpreter, as Windows runs every batch file, and still literal.
    EXPECT_EQ(fake.callsOf(QStringLiteral("cmd.exe")).size(), 1u);
    // The four arguments must come back in order and unsplit; the interpreter's own call is left
    // out by programCalls.
    EXPECT_EQ(programCalls(fake), QStringList{QStringLiteral("get_files_size.bat ") +
                                              arguments.join(QLatin1Char('|'))});
}

TEST_F(CommandRunnerTest, WhatQuotingCannotProtectStartsNothing) {
    const QString script = fake.binDir() + QStringLiteral("/get_files_size.bat");
    // Each value defeats quoting in its own way: a variable is expanded inside quotes, a quote
    // ends them, and a line break ends the command line.
    for (const char* value : {"vm%PATH%", "vm\"x", "a\nb"}) {
        const ProcessOutcome outcome =
            runTask(CommandRunner::run(direct(script, {QString::fromUtf8(value)})));
        // A refusal is reported like a program that could not be started, so callers need no
        // separate case for it.
        EXPECT_EQ(outcome.status, Status::FailedToStart) << value;
        EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("refused to pass"))) << value;
    }
    // One check after the loop covers all three values, as nothing clears the calls in between.
    EXPECT_TRUE(fake.calls().empty());
    // A program gets the same values as plain arguments.
    runTask(CommandRunner::run(
        direct(QStringLiteral("where"), {QStringLiteral("vm%PATH%"), QStringLiteral("vm\"x")})));
    // Without the interpreter the percent signs and the quote are ordinary characters, so the same
    // values are allowed.
    EXPECT_EQ(programCalls(fake), QStringList{QStringLiteral("where vm%PATH%|vm\"x")});
}

// The interpreter stand-in reads its command line as cmd.exe does, so that the tests above
// prove what quoting protects: the same lines, quoted and not, give what cmd.exe gives.
TEST_F(CommandRunnerTest, InterpreterStandInReadsLinesAsTheInterpreterDoes) {
    const QString bin = fake.binDir();
    const QString spaced = fake.root() + QStringLiteral("/with space");
    // A program in a folder with a blank serves the last two rows. With two quotes the path stays
    // whole. With four, the first and last are dropped, leaving the path unquoted at its start, so
    // the command ends at the blank and is not recognized.
    fake.installTool(spaced, QStringLiteral("where"));
    // Lets the rows tell a set variable from an unset one: the set one becomes v, while the unset
    // one stays on the line with its percent signs.
    qputenv("FAKE_CMD_VALUE", "v");
    // 9009 is 35 * 256 + 49, so the tests see 49 for a command that is not recognized.
    const int notRecognized = 9009 % 256;  // POSIX keeps 8 bits of the interpreter's 9009
    struct Row {
        // The switches are part of the row because /v:on and /v:off change how exclamation marks
        // are read, even inside quotes.
        QStringList switches;
        QString line;  // after /c
        QStringList calls;
        int exitCode;
    };
    // A caret makes the next character literal, so a^&b is the argument a&b. In the chained row
    // "where a" fails, so && skips b, || runs c, and & runs the last command whatever came before.
    // That one finds kestrovan, and its 0 is the exit code of the whole line.
    const std::vector<Row> rows = {
        {{"/d", "/v:off"},
         "\"\"" + bin + "/get_files_size.bat\" \"A&B (x)^ 1\"\"",
         {"get_files_size.bat A&B (x)^ 1"},
         1},
        // Unquoted, the same folder is a command that ends at '&' and a second one, "B".
        {{"/d", "/v:off"},
         bin + "/get_files_size.bat A&B (x)^ 1",
         {"get_files_size.bat A"},
         notRecognized},
        // A backslash means nothing to the interpreter; to the program it escapes the quote.
        {{}, "where a^&b \"c d\" x^|y e\\\"f", {"where a&b|c d|x|y|e\"f"}, 1},
        {{},
         "\"\"" + bin + "/get_files_size.bat\" a,b;c=d \"e,f\"\"",
         {"get_files_size.bat a|b|c|d|e,f"},
         1},
        {{},
         "where \"%FAKE_CMD_VALUE%\" %NO_SUCH_VARIABLE_ZZ%",
         {"where v|%NO_SUCH_VARIABLE_ZZ%"},
         1},
        {{"/v:on"}, "where \"!FAKE_CMD_VALUE!\"", {"where v"}, 1},
        {{"/v:off"}, "where \"!FAKE_CMD_VALUE!\"", {"where !FAKE_CMD_VALUE!"}, 1},
        {{},
         "where a && where b || where c & where kestrovan",
         {"where a", "where c", "where kestrovan"},
         0},
        // Two quotes around a program's name with a blank stay; more quotes lose the outer pair.
        {{}, "\"" + spaced + "/where\" x", {"where x"}, 1},
        {{}, "\"" + spaced + "/where\" \"x\"", {}, notRecognized},
    };
    for (const Row& row : rows) {
        // The calls of this row are counted in the local object, although the paths in the lines
        // lead into the fixture's bin folder, which has to exist throughout the loop.
        FakeWindows local;
        // Here cmd.exe is the requested program itself, so its line is passed on without the
        // quoting that run() applies to batch files.
        const ProcessOutcome outcome = runTask(
            CommandRunner::run(direct(QStringLiteral("cmd.exe"),
                                      row.switches + QStringList{QStringLiteral("/c"), row.line})));
        EXPECT_EQ(outcome.exitCode, row.exitCode) << row.line.toStdString();
        EXPECT_EQ(programCalls(local), row.calls) << row.line.toStdString();
    }
    // The variable is process-wide and would otherwise stay set for the tests that follow.
    qunsetenv("FAKE_CMD_VALUE");

    const QString out = fake.root() + QStringLiteral("/out.txt");
    // Only the file's path is quoted; the '>' has to stay outside the quotes to act as a
    // redirection.
    runTask(CommandRunner::run(direct(
        QStringLiteral("cmd.exe"),
        {QStringLiteral("/c"), QStringLiteral("where kestrovan > \"") + out + QLatin1Char('"')})));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file holds the path that "where" would have printed, and trimming removes the line end
    // after it.
    EXPECT_EQ(written.readAll().trimmed(), (bin + QStringLiteral("/kestrovan")).toUtf8());
}

TEST_F(CommandRunnerTest, WorkingFolderEnvironmentAndExitCode) {
    QTemporaryDir work;
    // A tool that cannot be found makes "where" end with 1, which gives a non-zero exit code to
    // check.
    CommandRequest request = direct(QStringLiteral("where"), {QStringLiteral("no-such-tool")});
    request.workingDirectory = work.path();
    // Starts from the process's own environment and adds one variable, so the child still has PATH
    // and the others.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("AGENT_IS_BOX"), QStringLiteral("true"));
    request.environment = environment;
    const ProcessOutcome outcome = runTask(CommandRunner::run(request));
    // A non-zero exit code still counts as Exited; FailedToStart is kept for commands that never
    // ran.
    EXPECT_EQ(outcome.status, Status::Exited);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.standardError.contains("Could not find files"));
    const auto calls = fake.callsOf(QStringLiteral("where"));
    ASSERT_EQ(calls.size(), 1u);
    // The temporary folder may lie behind a symbolic link, so both sides are resolved before they
    // are compared.
    EXPECT_EQ(QDir(calls[0].cwd).canonicalPath(), QDir(work.path()).canonicalPath());
    EXPECT_EQ(calls[0].env.value(QStringLiteral("AGENT_IS_BOX")).toString(),
              QStringLiteral("true"));
}

// The client's own folder and environment are where it was started from: a command that
// names neither runs in the install folder with TEMP and TMP in the client's folder.
TEST_F(CommandRunnerTest, ACommandNamingNoFolderGetsTheInstallFolderAndItsOwnTemp) {
    // Provides the install and client folders that run() falls back to; it must exist before the
    // command starts.
    const NodeFolders folders;
    // These values would reach the child if it simply inherited the environment, so the checks
    // below can tell the two cases apart.
    qputenv("TEMP", "/tmp/users-own");
    qputenv("TMP", "/tmp/users-own");
    const ProcessOutcome outcome =
        runTask(CommandRunner::run(direct(QStringLiteral("where"), {QStringLiteral("kestrovan")})));
    EXPECT_EQ(outcome.status, Status::Exited);
    const auto calls = fake.callsOf(QStringLiteral("where"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(QDir(calls[0].cwd).canonicalPath(), QDir(folders.install()).canonicalPath());
    const QString temp = folders.appSupport() + QStringLiteral("/temp");
    // The variables alone would not do: a program that writes to TEMP needs the folder to exist.
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_EQ(calls[0].env.value(QStringLiteral("TEMP")).toString(), temp);
    EXPECT_EQ(calls[0].env.value(QStringLiteral("TMP")).toString(), temp);
}

TEST_F(CommandRunnerTest, MissingProgramFailsToStart) {
    const ProcessOutcome outcome =
        runTask(CommandRunner::run(direct(QStringLiteral("no-such-program-zz"), {})));
    // No process ever existed, so the exit code is -1 and the reason is found in the error text.
    EXPECT_EQ(outcome.status, Status::FailedToStart);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_FALSE(outcome.error.isEmpty());
}

TEST_F(CommandRunnerTest, ChattyChildIsDrainedWhileWaiting) {
    // 3 MiB is far more than a pipe buffers, so the child blocks unless it is read while it runs.
    // Both streams are filled because reading one to its end before the other would also block.
    const std::string big(3 * 1024 * 1024, 'x');
    fake.addRule({{"tool", "where"}, {"stdout", big}, {"stderr", big}, {"exitCode", 0}});
    TestClock clock;
    CommandRequest request = direct(QStringLiteral("where"), {QStringLiteral("x")});
    // The test clock is never advanced, so this limit cannot end the run; a blocked child would
    // show as a hanging test.
    request.timeLimit = 5s;
    const ProcessOutcome outcome = runTask(CommandRunner::run(request));
    EXPECT_EQ(outcome.status, Status::Exited);
    // Equal sizes show that neither stream lost its tail when the process ended.
    EXPECT_EQ(outcome.standardOutput.size(), static_cast<qsizetype>(big.size()));
    EXPECT_EQ(outcome.standardError.size(), static_cast<qsizetype>(big.size()));
}

TEST_F(CommandRunnerTest, TimeLimitKillsOrLeavesTheCommand) {
    // Both policies must give the caller the same outcome; they differ only in what becomes of the
    // process.
    for (OnTimeLimit policy : {OnTimeLimit::Kill, OnTimeLimit::Leave}) {
        FakeWindows local;
        local.addRule({{"tool", "where"}, {"hang", true}});
        TestClock clock;
        CommandRequest request = direct(QStringLiteral("where"), {QStringLiteral("x")});
        request.timeLimit = 5s;
        request.onTimeLimit = policy;
        TaskProbe<ProcessOutcome> probe(CommandRunner::run(request));
        // The child has to be running first, or the check that Leave keeps it would prove nothing.
        ASSERT_TRUE(testing_support::waitUntil(
            [&] { return local.runningImages().contains(QStringLiteral("where")); }));
        // 4.9 of 5 seconds must not end the run; the next 100 ms bring the clock to exactly 5
        // seconds, which already counts as the limit.
        clock.advance(4900ms);
        EXPECT_FALSE(probe.done());
        clock.advance(100ms);
        ASSERT_TRUE(probe.waitDone());
        EXPECT_EQ(probe.value().status, Status::TimedOut);
        EXPECT_EQ(probe.value().exitCode, -1);
        if (policy == OnTimeLimit::Kill) {
            // The process may disappear a moment after the run has returned, so its end is waited
            // for.
            EXPECT_TRUE(
                testing_support::waitUntil([&] { return local.runningImages().isEmpty(); }));
        } else {
            // The condition is never true, so this is a plain pause that gives a late kill the
            // time to show itself.
            testing_support::waitUntil([] { return false; }, 200);
            EXPECT_EQ(local.runningImages(), QStringList{QStringLiteral("where")});
        }
    }
}

// As the client quits: every command still running is ended, and each run returns as a
// command ended from outside does.
TEST_F(CommandRunnerTest, EndAllEndsEveryRunningCommandAndReturnsItsRun) {
    fake.addRule({{"tool", "where"}, {"hang", true}});
    TaskProbe<ProcessOutcome> first(CommandRunner::run(direct(QStringLiteral("where"), {"a"})));
    TaskProbe<ProcessOutcome> second(CommandRunner::run(direct(QStringLiteral("where"), {"b"})));
    // Both children must be up before endAll() is called, since the test is about commands that
    // are already running.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return fake.runningImages().count(QStringLiteral("where")) == 2; }));
    CommandRunner::endAll();
    for (const auto* run : {&first, &second}) {
        // done() is asked without waiting: both runs must have returned by the time endAll() does.
        ASSERT_TRUE(run->done());
        EXPECT_EQ(run->value().status, Status::Exited);
        // The exit code is 1, as for a process terminated from outside, and not the -1 of a
        // time-out or a failed start.
        EXPECT_EQ(run->value().exitCode, 1);
    }
    // The simulated processes may take a moment longer to vanish than their runs take to return.
    EXPECT_TRUE(testing_support::waitUntil([&] { return fake.runningImages().isEmpty(); }));
}

// Nothing is written to a command: one that reads its standard input (PsExec, PowerShell)
// sees its end at once instead of waiting on an open pipe until its time limit.
TEST_F(CommandRunnerTest, StandardInputIsTheNullDevice) {
    // The simulated psexec reads its input to the end before it answers, so an input left open
    // would keep it from finishing.
    fake.addRule({{"tool", "psexec"}, {"readsStdin", true}, {"stdout", "done"}});
    TestClock clock;
    CommandRequest request =
        direct(QStringLiteral("psexec"), {QStringLiteral("-s"), QStringLiteral("x")});
    request.timeLimit = 60s;  // on the test clock: it never passes here
    TaskProbe<ProcessOutcome> probe(CommandRunner::run(request));
    // Waiting is bounded here by the probe and not by the command's limit, which stands still with
    // the test clock.
    ASSERT_TRUE(probe.waitDone()) << "psexec still waits for its standard input";
    EXPECT_EQ(probe.value().status, Status::Exited);
    // The first line reports how much input was read: 0 bytes shows an immediate end, and "done"
    // that the command went on after it.
    EXPECT_EQ(probe.value().standardOutput, "stdin: 0 bytes\ndone");
}
