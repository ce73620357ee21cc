#include "channelService/native_app.h"
#include "plugins/agent_isolate.h"
#include "plugins/kestrovan_plugin.h"
#include "support/fake_windows.h"
#include "support/node_folders.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <functional>

using testing_support::runTask;

// Every operation against the stand-ins, and the exact command lines it ran (each line
// "tool arg…"). Programs start directly: no line goes through cmd.exe.
TEST(CommandTable, OperationsRunExactlyTheseCommands) {
    struct Row {
        const char* operation;
        std::function<void(FakeWindows&)> setUp;
        std::function<QCoro::Task<>()> run;
        QStringList expected;
    };
    // The operations return different result types; awaiting them here and discarding the value
    // gives the rows one task type. Taking the task by value keeps it alive in the coroutine until
    // it has finished.
    const auto drop = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
    const std::vector<Row> rows = {
        {"isKestroVanInstalled",
         {},
         [&] { return drop(KestroVanPlugin::isKestroVanInstalled()); },
         {QStringLiteral("kestrovan --version")}},
        {"getKestroVanLocalDrive",
         {},
         [&] { return drop(KestroVanPlugin::getKestroVanLocalDrive()); },
         {QStringLiteral("kestrovan get local.driver")}},
        {"checKestrovanService (stopped)",
         [](FakeWindows& f) {
             // With the service already stopped, the expected list goes from the query straight to
             // the start, with no "net stop" between them.
             f.setService(QStringLiteral("Kestrovan"), QStringLiteral("stopped"));
         },
         [&] { return KestroVanPlugin::checKestrovanService(); },
         // The service's start starts its daemon.
         {QStringLiteral("sc query Kestrovan"), QStringLiteral("net start Kestrovan"),
          QStringLiteral("kestrovand.exe")}},
        {"killProcesses (daemon down)",
         {},
         [&] { return KestroVanPlugin::killProcesses(); },
         {QStringLiteral("sc query Kestrovan"), QStringLiteral("sc stop Kestrovan"),
          QStringLiteral("sc query Kestrovan"),
          QStringLiteral("tasklist /FI IMAGENAME eq kestrovand.exe")}},
        {"runCommand set",
         [](FakeWindows& f) { f.addVm(QStringLiteral("lumora-tobrane")); },
         [&] {
             return drop(KestroVanPlugin::runCommand(
                 {QStringLiteral("set"), QStringLiteral("local.lumora-tobrane.memory=8G")}));
         },
         {QStringLiteral("kestrovan set local.lumora-tobrane.memory=8G")}},
        {"runCommand list json",
         {},
         [&] {
             // The 120-second limit bounds the wait and leaves no trace in the expected command
             // line.
             return drop(KestroVanPlugin::runCommand(
                 {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("json")},
                 std::chrono::seconds(120)));
         },
         {QStringLiteral("kestrovan list --format json")}},
        {"forceStopVm",
         [](FakeWindows& f) { f.addVm(QStringLiteral("lumora-tobrane")); },
         [&] { return drop(AgentIsolate::forceStopVm(QStringLiteral("lumora-tobrane"))); },
         {QStringLiteral("kestrovan stop --force lumora-tobrane")}},
        {"isVmRunning",
         {},
         [&] { return drop(AgentIsolate::isVmRunning()); },
         {QStringLiteral("kestrovan list")}},
        {"killMainProcesses",
         {},
         [&] { return drop(AgentIsolate::killMainProcesses()); },
         {QStringLiteral("tasklist /FI IMAGENAME eq zelto_network.exe")}},
        {"restartWindows",
         {},
         [&] { return NativeApp::restartWindows(); },
         {QStringLiteral("shutdown /r /f /t 0")}},
    };
    for (const Row& row : rows) {
        NodeFolders folders;
        FakeWindows fake;
        // Rows that need no preparation hold an empty function, and calling an empty std::function
        // throws.
        if (row.setUp) row.setUp(fake);
        runTask(row.run());
        EXPECT_EQ(fake.commandLines(), row.expected) << row.operation;
    }
}

TEST(CommandTable, FolderCopies) {
    NodeFolders folders;
    FakeWindows fake;
    const QString source = folders.work();
    const QString target = folders.appSupport() + QStringLiteral("/copy");
    runTask(NativeApp::copyFile(source, target));
    runTask(NativeApp::copyFileNew(source, target));
    // robocopy leaves junctions and links out (/XJ) and goes on after an error at once.
    const QString line = QStringLiteral("robocopy ") + source + QLatin1Char(' ') + target +
                         QStringLiteral(" /E /XJ /R:0 /W:0");
    // Both copy operations must give the same line, once each. The extra parentheses keep the
    // comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(fake.commandLines(), (QStringList{line, line}));
}
