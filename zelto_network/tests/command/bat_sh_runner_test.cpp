/*
 * Runs the install folder's batch scripts, VBoxManage through psexec, and the disk size functions
 * against a simulated Windows that answers by rule and records the programs started. The fixture
 * tests prepare scripts, rules or tools, run a task, and then check the recorded calls as well as
 * the result, since a right value alone does not show that arguments arrived intact. Commands that
 * hang are held in a probe while a test clock moves, so time limits pass without real waiting. The
 * plain DiskPlugins tests use no simulated programs; two of them change the process-wide current
 * folder and put it back before judging the results.
 */
#include "command/bat_sh_runner.h"
#include "channelService/disk_plugins.h"
#include "command/program_locations.h"
#include "common/test_clock.h"
#include "platform/known_folders.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "support/task_probe.h"

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// GoogleTest builds this fixture anew for each test, so folders and the simulated Windows start
// fresh. The runner is only referred to, not owned, so state that a test needs belongs in the
// other members.
class BatShRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The runner starts its scripts by their full path in the install folder, so they must be
        // there before a test calls it.
        for (const char* script :
             {"check_proxy_ip.bat", "get-systemInfo.bat", "get_files_size.bat"}) {
            fake.installTool(folders.install(), QString::fromLatin1(script));
        }
        programFiles = fake.root() + QStringLiteral("/Program Files");
        // vboxManagePath() falls back to this folder when VirtualBox has no install record.
        // Pointing the variable below the simulated root keeps a real VirtualBox on the test
        // machine out of the result.
        qputenv("ProgramFiles", programFiles.toUtf8());
    }
    // Environment variables belong to the whole process, so the value would otherwise reach later
    // tests in the same binary.
    void TearDown() override { qunsetenv("ProgramFiles"); }

    NodeFolders folders;
    FakeWindows fake;
    QString programFiles;
    BatShRunner& runner = BatShRunner::_instance();
};

}  // namespace

TEST_F(BatShRunnerTest, ProxyProbe) {
    // The answer is at odds with itself, an unknown proxy address beside a working proxy, so it
    // shows that the runner hands values on without weighing them.
    fake.writeState(
        QStringLiteral("scripts.json"),
        Json{{"check_proxy_ip",
              {{"local_ip", "10.1.2.3"}, {"proxy_ip", "unknown"}, {"proxy_working", "true"}}}});
    const auto map = runTask(runner.getCheckProxyIp());
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value(QStringLiteral("local_ip")).toString(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(map->value(QStringLiteral("proxy_working")).toString(),
              QStringLiteral("true"));  // left to the caller
    // The interpreter is recorded before the script it starts, hence first(). The doubled quotes
    // are needed because cmd.exe drops the outermost pair of the line after /c, which leaves the
    // script's path in one pair.
    EXPECT_EQ(fake.commandLines().first(), QStringLiteral("cmd.exe /d /v:off /c \"\"") +
                                               folders.install() +
                                               QStringLiteral("/check_proxy_ip.bat\"\""));

    // The rule takes precedence over the scripts.json answer. The script still runs, but empty
    // output holds no JSON object, so the result is empty rather than an empty map.
    fake.addRule({{"tool", "check_proxy_ip.bat"}, {"stdout", ""}});
    EXPECT_FALSE(runTask(runner.getCheckProxyIp()).has_value());
}

TEST_F(BatShRunnerTest, ProxyProbeLeftRunningAfter30Seconds) {
    fake.addRule({{"tool", "check_proxy_ip.bat"}, {"hang", true}});
    TestClock clock;
    testing_support::TaskProbe<std::optional<QVariantMap>> probe(runner.getCheckProxyIp());
    // The clock may move only once the script is really running; otherwise the test would not show
    // what happens to a started process.
    ASSERT_TRUE(waitUntil(
        [&] { return fake.runningImages().contains(QStringLiteral("check_proxy_ip.bat")); }));
    // This reaches the probe's time limit on the test clock at once.
    clock.advance(30s);
    ASSERT_TRUE(probe.waitDone());
    EXPECT_FALSE(probe.value().has_value());
    // Only the waiting ends at the limit: the caller gets no value, while the script itself is not
    // killed.
    EXPECT_TRUE(fake.runningImages().contains(QStringLiteral("check_proxy_ip.bat")));
}

TEST_F(BatShRunnerTest, SystemInfoWithDrive) {
    const auto map = runTask(runner.getSystemInfo(QStringLiteral("C")));
    ASSERT_TRUE(map.has_value());
    // Nested JSON objects arrive as nested QVariantMaps, so cpu.cores takes two lookups.
    EXPECT_EQ(map->value(QStringLiteral("cpu")).toMap().value(QStringLiteral("cores")).toInt(), 8);
    const auto calls = fake.callsOf(QStringLiteral("cmd.exe"));
    ASSERT_EQ(calls.size(), 1u);
    // Only the three switches are compared here; the fourth argument is the quoted line. /d skips
    // AutoRun commands from the registry, and /v:off keeps an exclamation mark literal.
    EXPECT_EQ(calls[0].args.mid(0, 3),
              (QStringList{QStringLiteral("/d"), QStringLiteral("/v:off"), QStringLiteral("/c")}));
    const auto script = fake.callsOf(QStringLiteral("get-systemInfo.bat"));
    ASSERT_EQ(script.size(), 1u);
    // The script sees C without the quotes that carried it through the interpreter.
    EXPECT_EQ(script[0].args, QStringList{QStringLiteral("C")});

    // The interpreter's syntax in the argument is literal text; what quoting cannot make
    // literal starts nothing.
    fake.clearCalls();
    // Inside quotes the ampersand does not separate commands, so C&calc stays one argument.
    EXPECT_TRUE(runTask(runner.getSystemInfo(QStringLiteral("C&calc"))).has_value());
    EXPECT_EQ(fake.callsOf(QStringLiteral("get-systemInfo.bat")).back().args,
              QStringList{QStringLiteral("C&calc")});
    EXPECT_EQ(fake.calls().size(), 2u);  // the interpreter and the script, no "calc"
    // The interpreter expands %PATH% even inside quotes, so this argument is refused before
    // anything starts.
    EXPECT_FALSE(runTask(runner.getSystemInfo(QStringLiteral("C%PATH%"))).has_value());
    // The count is still 2 from the call before, so neither the interpreter nor the script was
    // started.
    EXPECT_EQ(fake.calls().size(), 2u);
}

// Output that is no JSON object and a script that cannot start yield nothing; the one
// record of the operation names why, its notes parted.
TEST_F(BatShRunnerTest, SystemInfoThatIsNoObjectOrDoesNotStartIsNoted) {
    struct Row {
        const char* name;
        const char* argument;
        const char* stdoutText;  // null: the stand-in's own answer
        QString note;            // in the record, after the script's path and "; "
        const char* plainLine;   // in the plain-text log
    };
    // The record shows the path with the platform's own separators, so the expected text has to be
    // converted as well.
    const QString script =
        QDir::toNativeSeparators(folders.install() + QStringLiteral("/get-systemInfo.bat"));
    // The two rows fail at different points: the first script runs, exits with 0 and prints
    // unusable text, while the second is refused before it starts and so has no exit code or
    // output to note.
    const Row rows[] = {
        {"no JSON", "C", "not json",
         QStringLiteral("exitCode:0;stdout:not json:stderr:; "
                        "getSystemInfo:error: the output is not a JSON object"),
         "INFO[getSystemInfo]: value : null"},
        {"cannot start", "C%PATH%", nullptr, QStringLiteral("Enabled Error in : "),
         "INFO[getSystemInfo]: Error in : "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the rule of the row before, so that "not json" cannot answer in a row that sets
        // no output of its own.
        fake.writeState(QStringLiteral("rules.json"), Json::array());
        if (row.stdoutText)
            fake.addRule({{"tool", "get-systemInfo.bat"}, {"stdout", row.stdoutText}});
        // The capture must exist before the call, and a new one for each row lets the check below
        // expect exactly one record.
        LogCapture logs;
        EXPECT_FALSE(runTask(runner.getSystemInfo(QString::fromLatin1(row.argument))).has_value());
        const QStringList records =
            logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[BatShRunner] : "));
        ASSERT_EQ(records.size(), 1);
        // Only the beginning is compared, so the text after the note, such as the reason for a
        // refusal, may change without breaking the test.
        EXPECT_TRUE(records.first().startsWith(QStringLiteral("[BatShRunner] : getSystemInfo:: ") +
                                               script + QStringLiteral("; ") + row.note))
            << records.first().toStdString();
        EXPECT_FALSE(
            LogCapture::plainTextLines().filter(QString::fromLatin1(row.plainLine)).isEmpty());
    }
}

// The install folder and the measured folder under a user name that holds the
// interpreter's syntax: the scripts run and get their argument literally.
TEST_F(BatShRunnerTest, ScriptsInAFolderNamedWithInterpreterSyntax) {
    // Copies the current folders and replaces only the install folder, so the other locations stay
    // as the fixture set them.
    KnownFolders special = KnownFolders::current();
    special.install = fake.root() + QStringLiteral("/Users/A&B (x)^ 1/install");
    KnownFolders::setCurrent(special);
    // SetUp put the scripts into the former install folder; the runner now looks in this one.
    for (const char* script : {"check_proxy_ip.bat", "get-systemInfo.bat", "get_files_size.bat"})
        fake.installTool(special.install, QString::fromLatin1(script));
    const QString data = fake.root() + QStringLiteral("/Users/A&B (x)^ 1/data");
    QDir().mkpath(data);
    QFile blob(data + QStringLiteral("/blob"));
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
    // The folder's only file has 1234 bytes, which makes that number the whole expected sum below.
    blob.write(QByteArray(1234, 'x'));
    blob.close();

    EXPECT_TRUE(runTask(runner.getCheckProxyIp()).has_value());
    EXPECT_TRUE(runTask(runner.getSystemInfo(QStringLiteral("C"))).has_value());
    // getFileSize gives plain bytes, with no rounding to GiB and no lower value put in its place.
    EXPECT_EQ(runTask(runner.getFileSize(data)), 1234);
    // A list of exactly one element shows that neither the blanks nor the ampersand in the path
    // split it.
    EXPECT_EQ(fake.callsOf(QStringLiteral("get_files_size.bat")).back().args, QStringList{data});
}

TEST_F(BatShRunnerTest, FolderSizes) {
    struct Row {
        Json rule;
        QString format;
        double expected;
    };
    // Output is trimmed and the format's case is ignored: " 3221225472 \r\n" is 3 * 1073741824
    // bytes and gives 3. The result is 2 when the text is no number or the exit code is not 0,
    // even in bytes. 100 bytes as "gb" also gives 2 and not the 0 that plain rounding would yield.
    const std::vector<Row> rows = {
        {Json{{"stdout", " 3221225472 \r\n"}}, QStringLiteral("gb"), 3.0},
        {Json{{"stdout", "3221225472"}}, QStringLiteral("BYTES"), 3221225472.0},
        {Json{{"stdout", "100"}}, QStringLiteral("gb"), 2.0},
        {Json{{"stdout", "1610612736"}}, QStringLiteral("gb"), 2.0},
        {Json{{"stdout", "5905580032"}}, QStringLiteral("gb"), 6.0},  // 5.5 GiB: halves go up
        {Json{{"stdout", "a lot"}}, QStringLiteral("bytes"), 2.0},
        {Json{{"stdout", "100"}, {"exitCode", 1}}, QStringLiteral("bytes"), 2.0},
    };
    const QString folder = folders.work();
    for (const Row& row : rows) {
        // A new simulated Windows for each row starts with no rules and no calls, so the counts
        // below belong to this row alone.
        FakeWindows local;
        Json rule = row.rule;
        // The rows hold only what differs; the tool's name is added here for all of them.
        rule["tool"] = "get_files_size.bat";
        local.addRule(rule);
        EXPECT_EQ(runTask(DiskPlugins::getFolderSize(folder, row.format)), row.expected)
            << row.rule.dump();
        const auto calls = local.callsOf(QStringLiteral("get_files_size.bat"));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, QStringList{folder});
        // Windows runs a batch file through the interpreter; the runner does so itself.
        EXPECT_EQ(local.callsOf(QStringLiteral("cmd.exe")).size(), 1u);
    }
    // With the script gone nothing can start, and the result is 2 again, whether the format is
    // left out or set to bytes.
    QFile::remove(folders.install() + QStringLiteral("/get_files_size.bat"));
    EXPECT_EQ(runTask(DiskPlugins::getFolderSize(folder)), 2.0);
    EXPECT_EQ(runTask(DiskPlugins::getFolderSize(folder, QStringLiteral("bytes"))), 2.0);
}

TEST(DiskPlugins, SizesAreWholeGibibytesWithHalvesRoundedUp) {
    constexpr qint64 gib = 1073741824;
    // 5/2 GiB tells this rounding from rounding halves to even: 2.5 must become 3, and one byte
    // less gives 2. Zero stays zero here, so the value 2 for small folders is not added by
    // wholeGiB.
    for (const auto& [bytes, whole] :
         {std::pair{gib * 3 / 2, 2.0}, std::pair{gib * 5 / 2, 3.0}, std::pair{gib * 5 / 2 - 1, 2.0},
          std::pair{gib / 2 - 1, 0.0}, std::pair{qint64{0}, 0.0}, std::pair{gib * 2048, 2048.0}})
        EXPECT_EQ(DiskPlugins::wholeGiB(bytes), whole) << bytes;
}

TEST(DiskPlugins, DriveLetters) {
    // The letter keeps the case it was given in, as the second check shows with "e:".
    EXPECT_EQ(DiskPlugins::_extractDriveLetter(QStringLiteral("D:\\storage")),
              QStringLiteral("D:"));
    EXPECT_EQ(DiskPlugins::_extractDriveLetter(QStringLiteral("e:/x")), QStringLiteral("e:"));
    // A network share, an empty path and a path without a drive have no letter, which is told by
    // an empty string.
    EXPECT_EQ(DiskPlugins::_extractDriveLetter(QStringLiteral("\\\\server\\share")), QString());
    EXPECT_EQ(DiskPlugins::_extractDriveLetter(QString()), QString());
    EXPECT_EQ(DiskPlugins::_extractDriveLetter(QStringLiteral("/home/x")), QString());
    // Without a drive letter both size functions answer 0.
    EXPECT_EQ(runTask(DiskPlugins::getMaxEnabledDiskSize(QStringLiteral("\\\\server\\share"))),
              0.0);
    EXPECT_EQ(runTask(DiskPlugins::getDiskSpace(QStringLiteral("/home/x"))), 0.0);
}

// A drive whose free space cannot be read is recorded once, as that error; the record of
// a drive with no free space is another one.
TEST(DiskPlugins, ADriveThatCannotBeReadIsRecordedOnceAsItsError) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));  // no "Q:" folder plays that drive here
    LogCapture logs;
    const double size = runTask(DiskPlugins::getMaxEnabledDiskSize(QStringLiteral("Q:\\data")));
    // Put back before any check, because a failing ASSERT leaves the test at once and later tests
    // would run in the wrong folder.
    QDir::setCurrent(before);
    EXPECT_EQ(size, 0.0);
    // Filtering by the path as it was passed in picks out the records of this call.
    const QStringList records =
        logs.messages(QStringLiteral("t3"))
            .filter(QStringLiteral("[DiskPlugins] : DiskSpaceAnalyzer: Q:\\data"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains(QStringLiteral(" Error: the free space of Q: is unknown")))
        << records[0].toStdString();
    EXPECT_FALSE(records[0].contains(QStringLiteral("No free space available")))
        << records[0].toStdString();
}

// A drive that answers gives its free bytes in whole GiB. Here a relative "E:" folder
// plays the drive, so the free space is that of the file system beneath it.
TEST(DiskPlugins, ADriveThatAnswersGivesItsFreeSpace) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("E:")));
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    // Read before the calls under test, so it can differ a little from what they see.
    const qint64 free = QStorageInfo(root.path()).bytesAvailable();
    // Above one GiB the rounded value is at least 1, so a right answer can be told from the 0 of a
    // failure.
    ASSERT_GT(free, 1073741824) << "the test needs a GiB free";
    const double whole = DiskPlugins::wholeGiB(free);
    const double maxEnabled =
        runTask(DiskPlugins::getMaxEnabledDiskSize(QStringLiteral("E:\\storage")));
    const double space = runTask(DiskPlugins::getDiskSpace(QStringLiteral("E:\\storage")));
    QDir::setCurrent(before);
    // Whole GiB: another writer on the disk may move the value by one at most.
    EXPECT_LE(std::abs(maxEnabled - whole), 1.0) << maxEnabled << " against " << whole;
    EXPECT_LE(std::abs(space - whole), 1.0) << space << " against " << whole;
    // Needed beside the tolerance: if the expected value were 1, a failed read's 0 would still be
    // within one of it.
    EXPECT_GT(maxEnabled, 0.0);
    // The tolerance would also let a fraction through, such as 50.4 against 50, so wholeness is
    // checked by itself.
    EXPECT_EQ(maxEnabled, std::round(maxEnabled));
}

TEST_F(BatShRunnerTest, VBoxManageThroughPsExec) {
    // The runner takes psexec from the PSTools folder below the work folder.
    fake.installTool(folders.work() + QStringLiteral("/PSTools"), QStringLiteral("psexec.exe"));
    // The install record's folder; without one the program files' folder, never the bare
    // name (the search order holds folders the user can write to).
    EXPECT_EQ(program_locations::vboxManagePath(),
              fake.binDir() + QStringLiteral("/VBoxManage.exe"));
    // From here on no record names the folder, so the path must come from the ProgramFiles
    // variable set in SetUp.
    fake.removeMachineRecord(FakeWindows::kVirtualBoxKey, QStringLiteral("InstallDir"));
    const QString vbox = programFiles + QStringLiteral("/Oracle/VirtualBox/VBoxManage.exe");
    EXPECT_EQ(program_locations::vboxManagePath(), vbox);  // whether or not it is there
    // The path was already right without the file, but the run below needs a program there to
    // start.
    fake.installTool(programFiles + QStringLiteral("/Oracle/VirtualBox"),
                     QStringLiteral("VBoxManage.exe"));

    const CommandResult result = runTask(runner.runCommand({QStringLiteral("--version")}));
    // The line break that ends VBoxManage's output is kept in stdout, and an errorMessage without
    // a value is printed as null.
    EXPECT_EQ(result.toString(), QStringLiteral("CommandResult{success: true, exitCode: 0, stdout: "
                                                "7.1.6r167084\n, stderr: , errorMessage: null}"));
    const auto psexec = fake.callsOf(QStringLiteral("psexec.exe"));
    ASSERT_EQ(psexec.size(), 1u);
    // -accepteula keeps psexec from stopping at its licence dialog, and -s runs the program under
    // the System account. VBoxManage is named by its full path.
    EXPECT_EQ(psexec[0].args, (QStringList{QStringLiteral("-accepteula"), QStringLiteral("-s"),
                                           vbox, QStringLiteral("--version")}));
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(psexec[0].cwd).canonicalPath(),
              QDir(fake.systemRoot() + QStringLiteral("/System32")).canonicalPath());
}

TEST_F(BatShRunnerTest, BandwidthLimit) {
    fake.installTool(folders.work() + QStringLiteral("/PSTools"), QStringLiteral("psexec.exe"));
    fake.addVm(QStringLiteral("lumora-tobrane"));
    // The blanks around the name are trimmed before it is checked; the calls below show the bare
    // name.
    EXPECT_TRUE(
        runTask(runner.runLimitScript(QStringLiteral("20"), QStringLiteral(" lumora-tobrane ")))
            .success);
    QStringList vbox;
    for (const auto& call : fake.callsOf(QStringLiteral("VBoxManage")))
        vbox << call.args.join(QLatin1Char(' '));
    // The first set fails because the new VM has no group yet. The group is then added, tied to
    // the first network adapter and set once more. The limit "20" is passed as 20m, which
    // VBoxManage reads as megabits per second.
    EXPECT_EQ(vbox,
              (QStringList{QStringLiteral("bandwidthctl lumora-tobrane set Limit --limit 20m"),
                           QStringLiteral(
                               "bandwidthctl lumora-tobrane add Limit --type network --limit 20m"),
                           QStringLiteral("modifyvm lumora-tobrane --nicbandwidthgroup1 Limit"),
                           QStringLiteral("bandwidthctl lumora-tobrane set Limit --limit 20m")}));
    // Reads the simulated machine's state, which shows the effect of the commands and not just
    // their text.
    const Json machine = fake.readState(QStringLiteral("vbox/lumora-tobrane.json"));
    EXPECT_EQ(machine["groups"]["Limit"], "20m");
    EXPECT_EQ(machine["nic1BandwidthGroup"], "Limit");  // the adapter stays limited

    fake.clearCalls();
    EXPECT_TRUE(
        runTask(runner.runLimitScript(QStringLiteral("30"), QStringLiteral("lumora-tobrane")))
            .success);
    EXPECT_EQ(fake.callsOf(QStringLiteral("VBoxManage")).size(),
              1u);  // the group exists: one command

    // psexec joins its arguments into one command line that VBoxManage parses again: only
    // a name of the VM manager's own form and a whole number pass, and nothing starts.
    fake.clearCalls();
    // Each row breaks one rule: a limit with more than digits, then names with a quote, a blank, a
    // dot, a leading hyphen and no characters at all.
    const std::pair<const char*, const char*> refusals[] = {
        {"20 --x", "lumora-tobrane"},
        {"20", "lumora\" --cpus 64 \"x"},
        {"20", "lumora tobrane"},
        {"20", "lumora.tobrane"},
        {"20", "-lumora"},
        {"20", ""},
    };
    for (const auto& [limit, name] : refusals) {
        const CommandResult refused =
            runTask(runner.runLimitScript(QString::fromUtf8(limit), QString::fromUtf8(name)));
        EXPECT_FALSE(refused.success) << name;
        // An ASSERT, because the next line reads the optional's value.
        ASSERT_TRUE(refused.errorMessage.has_value()) << name;
        EXPECT_TRUE(refused.errorMessage->startsWith(QStringLiteral("Exception: "))) << name;
    }
    // The calls were cleared before the loop, so this covers all six refusals together.
    EXPECT_TRUE(fake.callsOf(QStringLiteral("psexec.exe")).empty());
}

TEST_F(BatShRunnerTest, PsExecTimeOutIsLeftRunning) {
    fake.installTool(folders.work() + QStringLiteral("/PSTools"), QStringLiteral("psexec.exe"));
    fake.addRule({{"tool", "psexec.exe"}, {"hang", true}});
    TestClock clock;
    testing_support::TaskProbe<CommandResult> probe(
        runner.runCommand({QStringLiteral("list"), QStringLiteral("vms")}));
    // Waits for the process itself, so that the limit runs out on a started command.
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("psexec.exe")); }));
    // psexec commands get 60 seconds, twice the time of the proxy script.
    clock.advance(60s);
    ASSERT_TRUE(probe.waitDone());
    // The fixed text in stdErr and the exit code -1 tell a time-out from a command that ended by
    // itself.
    EXPECT_EQ(probe.value().stdErr, QStringLiteral("time out"));
    EXPECT_EQ(probe.value().exitCode, -1);
    // The message also names the command line, so a log shows which command was given up.
    EXPECT_TRUE(
        probe.value().errorMessage->contains(QStringLiteral("time out : psexec -accepteula -s")));
    EXPECT_TRUE(fake.runningImages().contains(QStringLiteral("psexec.exe")));
}
