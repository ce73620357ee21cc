#include "plugins/kestrovan_plugin.h"

#include "command/program_locations.h"
#include "common/test_clock.h"
#include "platform/known_folders.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "utils/file_helper.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// googletest builds a new fixture for each test, so settings, rules and recorded calls do not
// carry over from one test to the next.
class KestroVanPluginTest : public ::testing::Test {
protected:
    NodeFolders folders;
    FakeWindows fake;
};

}  // namespace

// Checks that the driver query turns the program's reply, its exit code or its failure into
// success or one exact message, and that it takes a single command each time.
TEST_F(KestroVanPluginTest, LocalDriver) {
    struct Row {
        std::function<void(FakeWindows&)> setUp;
        bool status;
        std::optional<QString> error;
    };
    const std::vector<Row> rows = {
        {[](FakeWindows&) {}, true, std::nullopt},
        {[](FakeWindows& f) {
             // The capitals matter here: "VirtualBox" passes just as the "virtualbox" that
             // setKestroVanDriver writes, so the driver name is compared without regard to case.
             f.setSetting(QStringLiteral("local.driver"), QStringLiteral("VirtualBox"));
         },
         true, std::nullopt},
        {[](FakeWindows& f) {
             f.setSetting(QStringLiteral("local.driver"), QStringLiteral("hyperv"));
         },
         false, QStringLiteral("Incorrect driver configured")},
        {[](FakeWindows& f) {
             // A non-zero exit code fails the query even with no output to explain it, and the
             // code itself goes into the message.
             f.addRule({{"tool", "kestrovan"}, {"exitCode", 1}});
         },
         false, QStringLiteral("Command failed with exit code 1")},
        {[](FakeWindows& f) {
             // The socket failure has two wordings. This rule puts the text on standard output and
             // expects the plugin's own sentence; the next row takes the daemon down and expects
             // the "get failed" text instead.
             f.addRule({{"tool", "kestrovan"},
                        {"stdout", "get failed: cannot connect to the kestrovan socket\n"}});
         },
         false, QStringLiteral("Cannot connect to Kestrovan socket")},
        {[](FakeWindows& f) { f.setDaemonDown(true); }, false,
         QStringLiteral("get failed: cannot connect to the kestrovan socket")},
    };
    for (const Row& row : rows) {
        FakeWindows local;
        row.setUp(local);
        const Result<> result = runTask(KestroVanPlugin::getKestroVanLocalDrive());
        EXPECT_EQ(result.has_value(), row.status);
        // The error is read only when the result holds one. A success becomes an empty optional,
        // which also shows that no message was expected for that row.
        EXPECT_EQ(result ? std::optional<QString>() : result.error().message, row.error);
        EXPECT_EQ(local.commandLines(), QStringList{QStringLiteral("kestrovan get local.driver")});
    }
}

TEST_F(KestroVanPluginTest, LocalDriverTimesOut) {
    fake.addRule({{"tool", "kestrovan"}, {"hang", true}});
    // The clock is in place before the query starts, so that the query's limit is counted on it
    // and the test need not wait five real seconds.
    TestClock clock;
    TaskProbe<Result<>> probe(KestroVanPlugin::getKestroVanLocalDrive());
    // The clock must not move until the program is up; otherwise the five seconds could pass
    // before the wait under test has begun.
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("kestrovan")); }));
    clock.advance(5s);
    ASSERT_TRUE(probe.waitDone());
    ASSERT_FALSE(probe.value());
    EXPECT_EQ(probe.value().error().message, QStringLiteral("Operation timed out"));
    // The hanging program is ended as well, but possibly a moment after the task reports its
    // time-out, so this polls instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return fake.runningImages().isEmpty(); }));
}

TEST_F(KestroVanPluginTest, SetDriverOnlyWhenTheDaemonAnswers) {
    fake.setDaemonDown(true);
    EXPECT_FALSE(runTask(KestroVanPlugin::setKestroVanDriver()));
    // The "list" call serves as the probe: when it fails, neither the set nor the get that would
    // follow is started.
    EXPECT_EQ(fake.commandLines(), QStringList{QStringLiteral("kestrovan list")});

    fake.setDaemonDown(false);
    fake.setSetting(QStringLiteral("local.driver"), QStringLiteral("hyperv"));
    fake.clearCalls();
    // The setting begins as hyperv. The probe answers, the set writes virtualbox, and the closing
    // get reads the value back, so success rests on what the daemon now reports.
    EXPECT_TRUE(runTask(KestroVanPlugin::setKestroVanDriver()));
    EXPECT_EQ(fake.commandLines(),
              (QStringList{QStringLiteral("kestrovan list"),
                           QStringLiteral("kestrovan set local.driver=virtualbox"),
                           QStringLiteral("kestrovan get local.driver")}));
}

// The install record decides: the search order (which holds folders the user can write
// to) is never asked, nor is a program of the bare name started.
TEST_F(KestroVanPluginTest, InstalledProbes) {
    EXPECT_TRUE(runTask(KestroVanPlugin::isKestroVanInstalled()));
    EXPECT_EQ(fake.commandLines(), QStringList{QStringLiteral("kestrovan --version")});

    // A program that is present but exits with 1 counts as not installed: finding the file is not
    // enough, its version call has to succeed.
    fake.clearCalls();
    fake.addRule({{"tool", "kestrovan"}, {"exitCode", 1}});
    EXPECT_FALSE(runTask(KestroVanPlugin::isKestroVanInstalled()));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("where")).empty());

    // The failing rule is cleared first, so that the next false answer comes from the removed
    // program and not from the exit code of the step before.
    fake.writeState(QStringLiteral("rules.json"), Json::array());
    fake.removeTool(QStringLiteral("kestrovan"));
    EXPECT_FALSE(runTask(KestroVanPlugin::isKestroVanInstalled()));
    EXPECT_EQ(program_locations::kestrovanPath(), QString());
}

TEST_F(KestroVanPluginTest, NoUsableInstallRecordIsNotInstalledWhateverTheSearchPathHolds) {
    const struct {
        const char* name;
        std::optional<QString> record;
    } rows[] = {
        {"no record", std::nullopt},
        {"a record naming a folder that is gone", fake.root() + QStringLiteral("/gone")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round sets or removes the record itself, so the cases do not depend on their order.
        // In the second case a record exists, but its folder does not.
        if (row.record)
            fake.setMachineRecord(FakeWindows::kVmManagerKey, QStringLiteral("InstallDir"),
                                  *row.record);
        else
            fake.removeMachineRecord(FakeWindows::kVmManagerKey, QStringLiteral("InstallDir"));
        fake.clearCalls();
        EXPECT_FALSE(runTask(KestroVanPlugin::isKestroVanInstalled()));
        EXPECT_EQ(program_locations::kestrovanPath(), QString());
        // A general command fails in the same way as the probe: without a path from the record it
        // returns an error and starts nothing.
        EXPECT_FALSE(runTask(KestroVanPlugin::runCommand({QStringLiteral("list")})).has_value());
        EXPECT_TRUE(fake.commandLines().isEmpty()) << "kestrovan on PATH was never started";
    }
}

TEST_F(KestroVanPluginTest, PathFromTheInstallRecord) {
    // The path is the record's folder with the program's file name added. Looking it up starts no
    // program, which the empty command list confirms.
    EXPECT_EQ(program_locations::kestrovanPath(), fake.binDir() + QStringLiteral("/kestrovan.exe"));
    EXPECT_TRUE(fake.commandLines().isEmpty());
}

TEST_F(KestroVanPluginTest, InstallRunsTheInstallerWhenMissing) {
    runTask(KestroVanPlugin::installKestroVan());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("msiexec.exe")).empty());  // already installed

    // From here the program is missing, so whether the installer runs depends on a package lying
    // in the install folder.
    fake.removeTool(QStringLiteral("kestrovan"));
    runTask(KestroVanPlugin::installKestroVan());
    EXPECT_TRUE(fake.callsOf(QStringLiteral("msiexec.exe")).empty());  // no installer package

    const QString package = folders.install() + QStringLiteral("/kestrovan-1.15.0+win-win64.msi");
    QFile(package).open(QIODevice::WriteOnly);
    fake.writeState(QStringLiteral("install.json"), Json{{"binDir", fake.binDir().toStdString()}});
    runTask(KestroVanPlugin::installKestroVan());
    const auto calls = fake.callsOf(QStringLiteral("msiexec.exe"));
    // A fatal check, because the next line reads the first call and would go out of range on an
    // empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("/i"), package, QStringLiteral("/L*V"),
                                          KestroVanPlugin::installLogPath()}));
    // The log lands in the logs folder, not in the current folder (System32 at a start
    // by Windows).
    EXPECT_EQ(KestroVanPlugin::installLogPath(),
              QDir::toNativeSeparators(*FileHelper::getLogsPath() +
                                       QStringLiteral("/kestrovan_install.log")));
    EXPECT_TRUE(runTask(KestroVanPlugin::isKestroVanInstalled()));
}

// The daemon is its service's: the service is stopped through the service manager first,
// then a daemon of the VM manager's folder that still runs (started apart from the service)
// is listed and ended.
TEST_F(KestroVanPluginTest, KillsTheDaemonOnlyWhenListed) {
    // The service starts out running, so it is queried, stopped and queried again. The listing
    // then shows no daemon, and no taskkill follows.
    runTask(KestroVanPlugin::killProcesses());
    EXPECT_EQ(
        fake.commandLines(),
        (QStringList{QStringLiteral("sc query Kestrovan"), QStringLiteral("sc stop Kestrovan"),
                     QStringLiteral("sc query Kestrovan"),
                     QStringLiteral("tasklist /FI IMAGENAME eq kestrovand.exe")}));
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("stopped"));
    // This daemon runs while its service is already stopped. The second pass therefore skips the
    // stop and the repeated query, and ends the process by its id.
    fake.startProcess(QStringLiteral("kestrovand.exe"));
    fake.clearCalls();
    runTask(KestroVanPlugin::killProcesses());
    // Process ids differ between runs, so they are replaced by a fixed mark before comparing. The
    // kill names both the image and one id, which keeps it from reaching other processes of the
    // same name.
    EXPECT_EQ(FakeWindows::idsHidden(fake.commandLines()),
              (QStringList{QStringLiteral("sc query Kestrovan"),
                           QStringLiteral("tasklist /FI IMAGENAME eq kestrovand.exe"),
                           QStringLiteral("taskkill /F /IM kestrovand.exe /FI PID eq <id>")}));
    EXPECT_TRUE(fake.runningImages().isEmpty());

    // The daemon the service manager started ends with its service: nothing is left to kill.
    fake.startVmManagerService();
    // Makes sure a daemon is really up before the kill; without this, the empty process list below
    // would prove nothing.
    ASSERT_EQ(fake.runningImages(), QStringList{QStringLiteral("kestrovand.exe")});
    fake.clearCalls();
    runTask(KestroVanPlugin::killProcesses());
    EXPECT_TRUE(fake.runningImages().isEmpty());
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("stopped"));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("taskkill")).empty());
}

// The elevated client ends only what it started: a daemon of the same name that another
// account runs from another folder is listed but left, and one of its own beside it ends.
TEST_F(KestroVanPluginTest, LeavesADaemonOfAnotherAccount) {
    // With the service stopped beforehand, what remains is the choice between processes that share
    // one image name.
    fake.setService(QStringLiteral("Kestrovan"), QStringLiteral("stopped"));
    fake.startForeignProcess(QStringLiteral("kestrovand.exe"));
    fake.clearCalls();
    runTask(KestroVanPlugin::killProcesses());
    EXPECT_EQ(fake.commandLines(),
              (QStringList{QStringLiteral("sc query Kestrovan"),
                           QStringLiteral("tasklist /FI IMAGENAME eq kestrovand.exe")}));
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("kestrovand.exe")});
    fake.startProcess(QStringLiteral("kestrovand.exe"));
    fake.clearCalls();
    runTask(KestroVanPlugin::killProcesses());
    // Skips the first two commands, the service query and the listing, which were checked in the
    // round above. Exactly one kill may follow them.
    EXPECT_EQ(FakeWindows::idsHidden(fake.commandLines().mid(2)),
              QStringList{QStringLiteral("taskkill /F /IM kestrovand.exe /FI PID eq <id>")});
    // Two processes of this name were running and one is left, so a single entry here means that
    // the other account's daemon survived.
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("kestrovand.exe")});
}

TEST_F(KestroVanPluginTest, ServiceRestart) {
    // The service's start starts its daemon from the VM manager's folder.
    runTask(KestroVanPlugin::checKestrovanService());
    // A running service is stopped and started again, so the daemon in the last entry is a new
    // one. A stopped service, as in the second half, is just started.
    EXPECT_EQ(
        fake.commandLines(),
        (QStringList{QStringLiteral("sc query Kestrovan"), QStringLiteral("net stop Kestrovan"),
                     QStringLiteral("net start Kestrovan"), QStringLiteral("kestrovand.exe")}));
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("running"));
    EXPECT_EQ(fake.runningImages(), QStringList{QStringLiteral("kestrovand.exe")});
    // Stops the service together with its daemon, which sets up the second half: the next check
    // finds it stopped and leaves out "net stop".
    runTask(KestroVanPlugin::killProcesses());
    EXPECT_TRUE(fake.runningImages().isEmpty());
    fake.clearCalls();
    runTask(KestroVanPlugin::checKestrovanService());
    EXPECT_EQ(fake.commandLines(), (QStringList{QStringLiteral("sc query Kestrovan"),
                                                QStringLiteral("net start Kestrovan"),
                                                QStringLiteral("kestrovand.exe")}));
    EXPECT_EQ(fake.serviceState(QStringLiteral("Kestrovan")), QStringLiteral("running"));
}

// The service query that never answers ends at its 5 s: the time-out is noted and
// nothing is stopped or started.
TEST_F(KestroVanPluginTest, AServiceQueryThatHangsEndsAtItsLimit) {
    // The rule covers every sc call, so a stop sent through sc would hang and be recorded too; the
    // command list at the end shows that none was.
    fake.addRule({{"tool", "sc"}, {"hang", true}});
    TestClock clock;
    ::testing::internal::CaptureStdout();
    // The service check yields no value, so ended() wraps it into a task with a bool that the
    // probe can hold.
    TaskProbe<bool> restart(testing_support::ended(KestroVanPlugin::checKestrovanService()));
    ASSERT_TRUE(waitUntil([&] { return fake.runningImages().contains(QStringLiteral("sc")); }));
    // Tests the limit from both sides: at 4.9 s the task must still be waiting, and the next 100
    // ms bring the clock to 5.0 s, where it must end.
    clock.advance(4900ms);
    EXPECT_FALSE(restart.waitDone(200));
    clock.advance(100ms);
    ASSERT_TRUE(restart.waitDone());
    // Reading the text also ends the capture, so it waits until the task is done and its note has
    // been printed.
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(printed.contains(QStringLiteral("Operation timed out: "))) << printed.toStdString();
    // No running state may be reported when the query gave no answer; acting on a guessed state
    // could stop or start the service needlessly.
    EXPECT_FALSE(printed.contains(QStringLiteral("isRunning:")));
    EXPECT_EQ(fake.commandLines(), QStringList{QStringLiteral("sc query Kestrovan")});
    EXPECT_TRUE(waitUntil([&] { return fake.runningImages().isEmpty(); }));
}

TEST_F(KestroVanPluginTest, VmNamesFromTheRealScanner) {
    // The real scanner is used here, so its rules for reading scripts are tested together with the
    // plugin's own filtering.
    folders.installScanner();
    folders.addScript(QStringLiteral("a.bat"),
                      "set \"VM_NAME=vm-a\"\r\nSET   \"vm_name=vm-b\"\r\n");
    // Nine assignments in the two scripts give five names. The second vm-a, the empty value, the
    // bytes that are not UTF-8 and "-rf", which a command could read as an option, are dropped.
    // The spaces around vm-c are trimmed, while "x&calc" and the name with inner spaces and
    // Chinese characters stay whole.
    folders.addScript(
        QStringLiteral("b.bat"),
        "set \"VM_NAME=vm-a\"\nset \"VM_NAME=\"\nset \"VM_NAME=\xff\xfe\"\nset \"VM_NAME=x&calc\"\n"
        "set \"VM_NAME= vm-c \"\nset \"VM_NAME=-rf\"\nset \"VM_NAME=my vm "
        "\xe8\x8a\x82\xe7\x82\xb9\"\n");
    const Result<QStringList> names = runTask(KestroVanPlugin::getVmNames());
    ASSERT_TRUE(names);
    // The order counts too: names come in the order of the files and of the lines within them,
    // with a repeated name kept at its first place.
    EXPECT_EQ(*names,
              (QStringList{QStringLiteral("vm-a"), QStringLiteral("vm-b"), QStringLiteral("x&calc"),
                           QStringLiteral("vm-c"), QStringLiteral("my vm \u8282\u70B9")}));
    EXPECT_TRUE(fake.callsOf(QStringLiteral("cmd.exe")).empty());  // started directly
}

// A work folder under a user name that holds the interpreter's syntax: the scanner runs
// on it and its names come back.
TEST_F(KestroVanPluginTest, VmNamesInAFolderNamedWithInterpreterSyntax) {
    // Starts from a copy of the current folders and changes the application data path alone, so
    // the other known folders still point into the test's own tree.
    KnownFolders special = KnownFolders::current();
    special.appSupport = fake.root() + QStringLiteral("/Users/A&B (x)^ 1/AppData");
    KnownFolders::setCurrent(special);
    const QString work = special.appSupport + QStringLiteral("/zelto_network_agent");
    QDir().mkpath(work + QStringLiteral("/apps"));
    // The scanner and the script are placed by hand below the new path, in the same layout of work
    // folder and apps folder that the other scanner tests use.
    QFile::copy(QStringLiteral(PELLISK_PROGRAM), work + QStringLiteral("/pellisk.exe"));
    QFile script(work + QStringLiteral("/apps/start.bat"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("set \"VM_NAME=vm-a\"\r\n");
    // Closing flushes the text to disk; the scanner is a separate process and could otherwise read
    // an empty script.
    script.close();

    const Result<QStringList> names = runTask(KestroVanPlugin::getVmNames());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, QStringList{QStringLiteral("vm-a")});
}

// The scanner runs with administrator rights: one that others could have replaced, or
// one in a work folder others could change, is never started.
TEST_F(KestroVanPluginTest, AScannerOthersCouldChangeIsNeverStarted) {
    folders.installScanner();
    folders.addScript(QStringLiteral("a.bat"), "set \"VM_NAME=vm-a\"\r\n");
    const QString scanner = folders.work() + QStringLiteral("/pellisk.exe");
    // The program and its folder are opened up one at a time, since write access to the folder
    // alone is enough to swap the file inside it.
    for (const QString& opened : {scanner, folders.work()}) {
        SCOPED_TRACE(opened.toStdString());
        const QFile::Permissions before = QFile::permissions(opened);
        ASSERT_TRUE(QFile::setPermissions(opened, before | QFile::WriteGroup));
        // A refused scanner gives an empty list and not an error, so a caller cannot tell it from
        // a scan that found no names.
        EXPECT_EQ(*runTask(KestroVanPlugin::getVmNames()), QStringList());
        // Puts the old permissions back, so that the second round tests the folder alone and the
        // closing call can show that the same scanner works once neither is open.
        ASSERT_TRUE(QFile::setPermissions(opened, before));
    }
    EXPECT_EQ(*runTask(KestroVanPlugin::getVmNames()), QStringList{QStringLiteral("vm-a")});
}

TEST_F(KestroVanPluginTest, VmNamesFailuresGiveAnEmptyList) {
    EXPECT_EQ(*runTask(KestroVanPlugin::getVmNames()), QStringList());  // no scanner
    folders.installScanner();
    QDir().mkpath(folders.work() + QStringLiteral("/apps"));
    // The apps folder exists but holds no script; the scanner's non-zero exit for that case is
    // also turned into an empty list.
    EXPECT_EQ(*runTask(KestroVanPlugin::getVmNames()), QStringList());  // exit 7: nothing found

    fake.installTool(folders.work(), QStringLiteral("pellisk.exe"));  // a scanner that never ends
    TestClock clock;
    TaskProbe<Result<QStringList>> probe(KestroVanPlugin::getVmNames());
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("pellisk.exe")); }));
    clock.advance(5s);
    ASSERT_TRUE(probe.waitDone());
    // Unlike the driver query, a scan that times out is a success with no names. The program is
    // still ended, as the next check shows.
    EXPECT_EQ(*probe.value(), QStringList());
    EXPECT_TRUE(waitUntil([&] { return fake.runningImages().isEmpty(); }));

    // With the work folder itself gone the call returns an error. This is the one case in this
    // test that is not reported as an empty list.
    QDir(folders.work()).removeRecursively();
    EXPECT_FALSE(runTask(KestroVanPlugin::getVmNames()));
}

TEST_F(KestroVanPluginTest, RunCommand) {
    fake.addVm(QStringLiteral("lumora-tobrane"));
    struct Row {
        QStringList args;
        bool status;
        QString msg;
    };
    const std::vector<Row> rows = {
        {{QStringLiteral("get"), QStringLiteral("local.lumora-tobrane.cpus")},
         true,
         QStringLiteral("2")},
        {{QStringLiteral("set"), QStringLiteral("local.lumora-tobrane.cpus=4")}, true, QString()},
        {{QStringLiteral("get"), QStringLiteral("local.lumora-tobrane.cpus")},
         true,
         QStringLiteral("4")},
        {{QStringLiteral("get"), QStringLiteral("local.nobody.cpus")},
         false,
         QStringLiteral("get failed: unknown key 'local.nobody.cpus'")},
        // No interpreter reads the value: it arrives as it was given.
        {{QStringLiteral("set"), QStringLiteral("local.x=4&calc")}, true, QString()},
        {{QStringLiteral("get"), QStringLiteral("local.x")}, true, QStringLiteral("4&calc")},
    };
    for (const Row& row : rows) {
        const Result<QString> reply = runTask(KestroVanPlugin::runCommand(row.args));
        EXPECT_EQ(reply.has_value(), row.status) << row.args.join(QLatin1Char(' ')).toStdString();
        // One column serves both outcomes: the program's output on success, the error message on
        // failure.
        EXPECT_EQ(reply ? *reply : reply.error().message, row.msg);
    }
    EXPECT_TRUE(fake.callsOf(QStringLiteral("cmd.exe")).empty());

    // kestrovan prints UTF-8 in every call: a name of any script comes as it is, bytes that
    // are no UTF-8 are no answer (never read in another code page).
    fake.addRule(
        {{"tool", "kestrovan"}, {"args", {"list", "utf8"}}, {"stdoutHex", "e5b7a5e4bd9c2d766d0a"}});
    // The rule names its arguments, so it answers this one command and leaves other kestrovan
    // calls alone.
    const Result<QString> chinese =
        runTask(KestroVanPlugin::runCommand({QStringLiteral("list"), QStringLiteral("utf8")}));
    ASSERT_TRUE(chinese.has_value());
    EXPECT_EQ(*chinese, QStringLiteral("工作-vm"));
    fake.addRule(
        {{"tool", "kestrovan"}, {"args", {"list", "gbk"}}, {"stdoutHex", "b9a4d7f72d766d0a"}});
    const Result<QString> oem =
        runTask(KestroVanPlugin::runCommand({QStringLiteral("list"), QStringLiteral("gbk")}));
    // The program itself did not fail here; the reply is refused because its bytes cannot be read
    // as UTF-8, so a caller gets an error in place of a garbled name.
    ASSERT_FALSE(oem.has_value());
    EXPECT_EQ(oem.error().message, QStringLiteral("Unexpected error: output is not valid UTF-8"));

    // Without arguments the rule applies to any kestrovan call, which is why it is added after the
    // checks that need an answer.
    fake.addRule({{"tool", "kestrovan"}, {"hang", true}});
    TestClock clock;
    TaskProbe<Result<QString>> probe(KestroVanPlugin::runCommand(
        {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("json")}, 120s));
    ASSERT_TRUE(
        waitUntil([&] { return fake.runningImages().contains(QStringLiteral("kestrovan")); }));
    // Moves the clock by exactly the limit passed to the call; the same number then appears in the
    // message as "120 seconds".
    clock.advance(120s);
    ASSERT_TRUE(probe.waitDone());
    ASSERT_FALSE(probe.value());
    EXPECT_EQ(probe.value().error().message, QStringLiteral("Command timed out after 120 seconds"));
    // The condition is never true, so this simply waits 100 ms, enough for a kill to show if one
    // had been sent.
    waitUntil([] { return false; }, 100);
    // A general command that times out is given up but not ended, unlike the driver query, whose
    // program is gone after its limit.
    EXPECT_TRUE(fake.runningImages().contains(QStringLiteral("kestrovan")));  // left running
}
