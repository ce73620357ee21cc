#include "page/setting/pcdn_settings_fixture.h"

#include "page/setting/setting_card.h"
#include "support/flow_notes.h"
#include "widgets/loading_overlay_view.h"
#include "widgets/loading_widget.h"
#include "widgets/message_dialog.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>

namespace pcdn_testing {
namespace {

class PcdnSettingsTest : public PcdnSettingsFixture {
protected:
    // Hidden overlays remain children of the window and are skipped, so an empty list means that
    // none is showing.
    QStringList overlays() const {
        QStringList texts;
        for (auto* overlay : window.findChildren<LoadingOverlayView*>())
            if (overlay->isVisible()) texts << overlay->text();
        return texts;
    }
    // The last message of the t3 logger that starts with `prefix`.
    QString lastLog(const QString& prefix) const {
        // Searched from the newest message back, because repeated readings and saves log the same
        // prefix.
        const QStringList messages = logs.messages(QStringLiteral("t3"));
        for (auto it = messages.crbegin(); it != messages.crend(); ++it)
            if (it->startsWith(prefix)) return *it;
        return {};
    }
    // "local.<vm>.<key>" for the stand-ins' rules.
    std::string setting(const char* key) const {
        return QString(vmKey + QLatin1Char('.') + QLatin1String(key)).toStdString();
    }
    // A command that hangs: its stand-in rule, its command line's start and the limit it
    // is ended on.
    struct Hang {
        // Matched on the leading arguments, so {"list"} also catches "list --format json".
        Json rule;
        // Used as a prefix to see that the command has started, and as a filter to count how often
        // it ran.
        QString line;
        // The tests stop the clock just short of this limit, or pass it whole, to place the
        // command's end exactly.
        std::chrono::seconds limit;
    };
    // The VM manager's listing, which every save and the reading begin with.
    static Hang listHang() {
        return {{{"tool", "kestrovan"}, {"args", {"list"}}, {"hang", true}},
                QStringLiteral("kestrovan list"),
                std::chrono::seconds(120)};
    }
    // The group is missing, so the limit is added through psexec.
    Hang bandwidthAddHang() const {
        // The rule spells out the arguments up to "add". The "set" that runs first through the
        // same tool must not hang: its failure on the missing group is what leads to the add.
        return {{{"tool", "psexec.exe"},
                 {"args",
                  {"-accepteula", "-s",
                   QString(fake.binDir() + QStringLiteral("/VBoxManage.exe")).toStdString(),
                   "bandwidthctl", kVm.toStdString(), "add"}},
                 {"hang", true}},
                QStringLiteral("psexec.exe -accepteula -s ") + fake.binDir() +
                    QStringLiteral("/VBoxManage.exe bandwidthctl ") + kVm + QStringLiteral(" add"),
                std::chrono::seconds(60)};
    }
    const QString vmKey = QStringLiteral("local.") + kVm;
};

// ---------------------------------------------------------------- reading

TEST_F(PcdnSettingsTest, ShowingThePageReadsTheHostsLimitsTheVmAndItsSizes) {
    // The bandwidth shown comes from this preference and not from the VM.
    PreferencesHelper::setString(QStringLiteral("bandwidth"), QStringLiteral("30"));
    showPage();
    EXPECT_EQ(page->field(SaveTag::cpu)->text(), QStringLiteral("6"));
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("8"));
    EXPECT_EQ(page->field(SaveTag::disk)->text(), QStringLiteral("80"));
    EXPECT_EQ(page->field(SaveTag::bandwidth)->text(), QStringLiteral("30"));
    EXPECT_EQ(page->limitLabel(SaveTag::cpu)->text(),
              QStringLiteral("8 ") + tr("task_pcdn_cpu_unit"));
    EXPECT_EQ(page->limitLabel(SaveTag::memory)->text(), QStringLiteral("16 GB"));
    EXPECT_EQ(page->limitLabel(SaveTag::disk)->text(), QStringLiteral("120 GB"));
    EXPECT_EQ(state().vmName, kVm);
    // The VM's disk is the smallest accepted, above the location's 64.
    EXPECT_EQ(state().minDiskGb, 80);

    // Shown again: everything is read again, so a change made elsewhere shows.
    addVm(kVm, "5", "10G", "90.5G");
    page->hide();
    // Showing the page is what starts a reading, so the counter is taken before show().
    const int before = readings;
    page->show();
    ASSERT_TRUE(waitUntil([&] { return readings > before; }));
    EXPECT_EQ(page->field(SaveTag::cpu)->text(), QStringLiteral("5"));
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("10"));
    // The text 90.5G rounds down to 90, and the smallest accepted disk follows it.
    EXPECT_EQ(page->field(SaveTag::disk)->text(), QStringLiteral("90"));
    EXPECT_EQ(state().minDiskGb, 90);
    // showPage() cleared the recorded calls after the first reading, so these lines belong to the
    // second one alone. The cmd.exe calls are left out, and the rest must match in order: host
    // limits, listing, then CPU, memory and disk.
    QStringList reading;
    for (const QString& line : fake.commandLines())
        if (!line.startsWith(QStringLiteral("cmd.exe"))) reading << line;
    EXPECT_EQ(reading,
              // The install record names the stand-ins' folder, on no drive letter here.
              (QStringList{QStringLiteral("get-systemInfo.bat"),
                           QStringLiteral("kestrovan list --format json"),
                           QStringLiteral("kestrovan get ") + vmKey + QStringLiteral(".cpus"),
                           QStringLiteral("kestrovan get ") + vmKey + QStringLiteral(".memory"),
                           QStringLiteral("kestrovan get ") + vmKey + QStringLiteral(".disk")}))
        << fake.commandLines().join(QLatin1Char('\n')).toStdString();
    const QString logged = lastLog(QStringLiteral("[SetPcdn] : runScript:"));
    EXPECT_TRUE(logged.contains(QStringLiteral("\ngetVmNames:vbName:") + kVm))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("\nget local.vm.disk :{status: true, msg: 90.5G}")))
        << logged.toStdString();
}

TEST_F(PcdnSettingsTest, WithoutANodeVmTheFieldsShowTheDefaultsAndNothingIsRead) {
    removeVmScripts();
    fake.writeState(QStringLiteral("vms/") + kVm + QStringLiteral(".json"), Json());
    QFile::remove(fake.stateDir() + QStringLiteral("/vms/") + kVm + QStringLiteral(".json"));
    // A location outside mainland China in both languages.
    api.server().setData(QStringLiteral("/api/v2/location"), Json{{"ip", "1.2.3.4"},
                                                                  {"continent", "Asia"},
                                                                  {"province", "澳门"},
                                                                  {"city", "Macau"},
                                                                  {"country", "China"},
                                                                  {"latitude", "22.2"},
                                                                  {"longitude", "113.5"},
                                                                  {"area_code", "820000"},
                                                                  {"isp", "CTM"},
                                                                  {"country_code", "CN"}});
    // showPage() is not used here because it clears the recorded calls, which the last check
    // needs.
    const int before = readings;
    page = new SetPcdnPage;
    follow();
    window.layout()->addWidget(page);
    page->show();
    ASSERT_TRUE(waitUntil([&] { return readings > before; }, 20000));
    EXPECT_EQ(page->field(SaveTag::cpu)->text(), QStringLiteral("4"));
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("4"));
    EXPECT_EQ(page->field(SaveTag::disk)->text(), QStringLiteral("64"));
    EXPECT_EQ(page->field(SaveTag::bandwidth)->text(), QString());
    // The disk field's default of 64 and the smallest accepted disk are separate values: the field
    // still shows 64 although this location demands 100.
    EXPECT_EQ(state().minDiskGb, 100);
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("kestrovan get")).isEmpty());
}

TEST_F(PcdnSettingsTest, TheSmallestDiskStays50WhileNoLocationOrDiskIsKnown) {
    removeVmScripts();
    QFile::remove(fake.stateDir() + QStringLiteral("/vms/") + kVm + QStringLiteral(".json"));
    // Without a location neither 64 nor 100 applies, and without a VM there is no disk size to
    // raise the minimum.
    api.server().setReply(QStringLiteral("/api/v2/location"), {404, {}, "{}"});
    showPage();
    EXPECT_EQ(state().minDiskGb, 50);
}

// A failed get puts all three sizes back to the defaults 4, 4 and 64, and the reading goes on. The
// outcome therefore depends on the order CPU, memory, disk: a failure at the CPU is partly
// overwritten by the 8 and 80 read later, while a failure at the disk also discards the CPU and
// memory already read.
TEST_F(PcdnSettingsTest, AFailedReadResetsTheSizesReadBeforeIt) {
    // The CPU count cannot be read; the memory and disk read after it stay.
    fake.addRule({{"tool", "kestrovan"},
                  {"args", {"get", setting("cpus")}},
                  {"exitCode", 2},
                  {"stderr", "get failed"}});
    showPage();
    EXPECT_EQ(page->field(SaveTag::cpu)->text(), QStringLiteral("4"));
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("8"));
    EXPECT_EQ(page->field(SaveTag::disk)->text(), QStringLiteral("80"));

    // The disk, read last, cannot be read: all three fall back.
    fake.writeState(QStringLiteral("rules.json"), Json::array());
    // The rules were emptied first, so the CPU can be read this time and its default of 4 can only
    // come from the disk's failure.
    fake.addRule({{"tool", "kestrovan"}, {"args", {"get", setting("disk")}}, {"exitCode", 2}});
    showPage();
    EXPECT_EQ(page->field(SaveTag::cpu)->text(), QStringLiteral("4"));
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("4"));
    EXPECT_EQ(page->field(SaveTag::disk)->text(), QStringLiteral("64"));
}

TEST_F(PcdnSettingsTest, AListedNameThatCouldRedirectASettingIsNeverUsedInACommand) {
    removeVmScripts();
    QFile::remove(fake.stateDir() + QStringLiteral("/vms/") + kVm + QStringLiteral(".json"));
    // Put into a key, this name would give "local.x.disk=1 y.cpus", which begins like an
    // assignment to the disk of another VM.
    fake.addRule({{"tool", "kestrovan"},
                  {"args", {"list"}},
                  {"stdout", R"({"list": [{"name": "x.disk=1 y"}]})"}});
    showPage();
    // The state keeps the name as it was listed; the check comes where a command would be built.
    EXPECT_EQ(state().vmName, QStringLiteral("x.disk=1 y"));
    fake.clearCalls();
    showPage();
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("kestrovan get")).isEmpty());
    EXPECT_EQ(page->field(SaveTag::cpu)->text(), QStringLiteral("4"));

    // One save for each tool: the CPU goes through the VM manager's client and the bandwidth
    // through PsExec. Both must stop before their first command, so not even the listing runs.
    for (SaveTag tag : {SaveTag::cpu, SaveTag::bandwidth}) {
        fake.clearCalls();
        save(tag, tag == SaveTag::cpu ? QStringLiteral("5") : QStringLiteral("20"));
        EXPECT_EQ(vmCommands(), QStringList()) << int(tag);
        EXPECT_EQ(toastText(), tr("task_pcdn_tip2")) << int(tag);
    }
}

// Without a VM name a save still asks its questions in their order: the disk's
// confirmation, then whether the agent runs; only then does it find no instance.
TEST_F(PcdnSettingsTest, ASaveWithoutAVmNameAsksTheDiskQuestionAndTheAgentFirst) {
    removeVmScripts();
    QFile::remove(fake.stateDir() + QStringLiteral("/vms/") + kVm + QStringLiteral(".json"));
    showPage();
    ASSERT_TRUE(state().vmName.isEmpty());
    struct Row {
        bool agentRuns;
        QString toast;
    };
    // The same value and the same answer in both rows, so only the agent's state decides which
    // message appears.
    for (const Row& row : {Row{true, tr("task_pcdn_tip8")}, Row{false, tr("task_pcdn_tip2")}}) {
        SCOPED_TRACE(row.agentRuns);
        global->isAgentRunning.set(row.agentRuns);
        fake.clearCalls();
        ToastHelper::dismiss();
        // Queued before the save, because save() returns only when the save has ended and the
        // question comes in between.
        dialogAnswers.answerNext(DialogChoice::confirm);
        // 70 lies between the location's minimum of 64 and the host's 120 GB, so the value itself
        // is not refused and the questions are reached.
        save(SaveTag::disk, QStringLiteral("70"));
        EXPECT_EQ(dialogAnswers.lastAnswered().message, tr("task_pcdn_tip9"));
        EXPECT_EQ(toastText(), row.toast);
        EXPECT_EQ(vmCommands(), QStringList());
    }
}

// ---------------------------------------------------------------- time limits of reading

TEST_F(PcdnSettingsTest, AHangingListEndsTheReadingAfter120Seconds) {
    fake.addRule({{"tool", "kestrovan"}, {"args", {"list"}}, {"hang", true}});
    // showPage() would wait for the reading to end, which cannot happen until the clock is moved,
    // so the page is built by hand.
    const int before = readings;
    page = new SetPcdnPage;
    follow();
    window.layout()->addWidget(page);
    page->show();
    for (SaveTag tag : {SaveTag::cpu, SaveTag::memory, SaveTag::disk, SaveTag::bandwidth}) {
        EXPECT_TRUE(page->spinner(tag)->isVisible());
        EXPECT_EQ(page->spinner(tag)->radius(), 8);
        EXPECT_EQ(page->spinner(tag)->strokeWidth(), 2);
    }
    EXPECT_FALSE(page->limitLabel(SaveTag::cpu)->isVisible());
    // At 119 seconds the reading must still be waiting; the one second added below reaches the
    // limit.
    passOnceStarted(QStringLiteral("kestrovan list"), 119s);
    EXPECT_EQ(readings, before);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return readings > before; }));
    EXPECT_FALSE(state().isLoading());
    EXPECT_FALSE(page->spinner(SaveTag::cpu)->isVisible());
    // The name is not taken from the scanner when the listing fails: nothing is read.
    EXPECT_TRUE(fake.commandLines().filter(QStringLiteral("kestrovan get")).isEmpty());
    EXPECT_TRUE(
        lastLog(QStringLiteral("[SetPcdn] : runScript:"))
            .contains(QStringLiteral("getVmNames error:Command timed out after 120 seconds")));
}

// One get that hangs costs only its own limit, and the reading goes on with the next setting. The
// memory falls back to 4, and the disk read after it still shows 80.
TEST_F(PcdnSettingsTest, AHangingGetIsAbandonedAfter30Seconds) {
    showPage();
    // Added after the first reading, so that only the second one meets the hanging command.
    fake.addRule({{"tool", "kestrovan"}, {"args", {"get", setting("memory")}}, {"hang", true}});
    page->hide();
    const int before = readings;
    page->show();
    passOnceStarted(QStringLiteral("kestrovan get ") + vmKey + QStringLiteral(".memory"), 29s);
    EXPECT_EQ(readings, before);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return readings > before; }));
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("4"));
    EXPECT_EQ(page->field(SaveTag::disk)->text(), QStringLiteral("80"));
}

TEST_F(PcdnSettingsTest, ASaveWhileReadingIsRefused) {
    fake.addRule({{"tool", "kestrovan"}, {"args", {"list"}}, {"hang", true}});
    page = new SetPcdnPage;
    follow();
    window.layout()->addWidget(page);
    page->show();
    // Loading starts together with show(), without a turn of the event loop, so a save pressed
    // right away already finds it.
    ASSERT_TRUE(state().isLoading());
    // A refused save also announces its end, which is what save() waits for.
    save(SaveTag::memory, QStringLiteral("8"));
    EXPECT_EQ(toastText(), tr("task_pcdn_tip"));
    EXPECT_EQ(toastTitle(), tr("msg_dialog_error"));
    // Lets the listing reach its limit, so the reading is over before the test ends.
    passOnceStarted(QStringLiteral("kestrovan list"), 120s);
    ASSERT_TRUE(waitUntil([&] { return !state().isLoading(); }));
}

// ---------------------------------------------------------------- saving

TEST_F(PcdnSettingsTest, EachSaveRunsItsOwnCommands) {
    struct Row {
        SaveTag tag;
        const char* typed;
        // The whole sequence expected from vmCommands(), in order.
        QStringList commands;
        const char* title;
    };
    const QString psexec = QStringLiteral("psexec.exe -accepteula -s ") + fake.binDir() +
                           QStringLiteral("/VBoxManage.exe ");
    // The order of the rows matters because they share one VM. The bandwidth row with 20 finds no
    // group: its first "set" fails, "add" creates the group, "modifyvm" attaches it to the network
    // card and "set" is run again. The row with 35 finds that group and needs a single "set".
    const Row rows[] = {
        {SaveTag::cpu,
         "7",
         {QStringLiteral("kestrovan list --format json"),
          QStringLiteral("kestrovan stop --force ") + kVm,
          QStringLiteral("kestrovan set ") + vmKey + QStringLiteral(".cpus=7")},
         "settings_pcdn_cpu_name"},
        {SaveTag::memory,
         "12",
         {QStringLiteral("kestrovan list --format json"),
          QStringLiteral("kestrovan stop --force ") + kVm,
          QStringLiteral("kestrovan set ") + vmKey + QStringLiteral(".memory=12G")},
         "settings_pcdn_memory_name"},
        {SaveTag::disk,
         "100",
         {QStringLiteral("kestrovan list --format json"),
          QStringLiteral("kestrovan stop --force ") + kVm,
          QStringLiteral("kestrovan set ") + vmKey + QStringLiteral(".disk=100G")},
         "settings_pcdn_memory_disk"},
        // The first limit makes the group; the VM keeps running.
        {SaveTag::bandwidth,
         "20",
         {psexec + QStringLiteral("bandwidthctl ") + kVm + QStringLiteral(" set Limit --limit 20m"),
          psexec + QStringLiteral("bandwidthctl ") + kVm +
              QStringLiteral(" add Limit --type network --limit 20m"),
          psexec + QStringLiteral("modifyvm ") + kVm +
              QStringLiteral(" --nicbandwidthgroup1 Limit"),
          psexec + QStringLiteral("bandwidthctl ") + kVm +
              QStringLiteral(" set Limit --limit 20m")},
         "task_pcdn_bandwidth"},
        {SaveTag::bandwidth,
         "35",
         {psexec + QStringLiteral("bandwidthctl ") + kVm +
          QStringLiteral(" set Limit --limit 35m")},
         "task_pcdn_bandwidth"},
    };
    showPage();
    for (const Row& row : rows) {
        fake.clearCalls();
        dialogAnswers.answerNext(DialogChoice::confirm);
        save(row.tag, QString::fromLatin1(row.typed));
        EXPECT_EQ(vmCommands(), row.commands) << row.typed;
        EXPECT_EQ(toastTitle(), tr(row.title)) << row.typed;
        EXPECT_EQ(toastText(), tr("msg_dialog_change_ok")) << row.typed;
        // The overlay must be gone by the time the save announces its end.
        EXPECT_TRUE(overlays().isEmpty());
    }
    // The CPU count is stored bare, while memory and disk carry the G that the save appends to the
    // typed number.
    EXPECT_EQ(vm()["cpus"], "7");
    EXPECT_EQ(vm()["memory"], "12G");
    EXPECT_EQ(vm()["disk"], "100G");
    EXPECT_EQ(vm()["state"], "Stopped");  // left stopped after a size change
    EXPECT_EQ(
        fake.readState(QStringLiteral("vbox/") + kVm + QStringLiteral(".json"))["groups"]["Limit"],
        "35m");
    // The later of the two bandwidth saves wins.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("bandwidth")), QStringLiteral("35"));
    EXPECT_TRUE(lastLog(QStringLiteral("[SetPcdn] : onSave: tag = 4"))
                    .contains(QStringLiteral("runLimitScript:CommandResult{success: true")));
    EXPECT_TRUE(lastLog(QStringLiteral("[SetPcdn] : onSave: tag = 2"))
                    .contains(QStringLiteral("set ") + vmKey +
                              QStringLiteral(".disk=100G : {status: true, msg: }")));
}

// Cancelling ends the save quietly: no toast, and no command at all, since the question comes
// before the listing and the forced stop.
TEST_F(PcdnSettingsTest, TheDiskIsChangedOnlyAfterTheUserConfirms) {
    showPage();
    dialogAnswers.answerNext(DialogChoice::cancel);
    save(SaveTag::disk, QStringLiteral("100"));
    EXPECT_EQ(vmCommands(), QStringList());
    EXPECT_EQ(toastText(), QString());
    const MessageDialogConfig& asked = dialogAnswers.lastAnswered();
    EXPECT_EQ(asked.title, tr("gentleReminder"));
    EXPECT_EQ(asked.message, tr("task_pcdn_tip9"));
    EXPECT_EQ(asked.buttonText, tr("confirm"));
    EXPECT_EQ(asked.cancelButtonText, tr("cancel"));
    EXPECT_EQ(asked.iconType, DialogIconType::error);
    EXPECT_FALSE(asked.showClose);
    EXPECT_EQ(vm()["disk"], "80G");
}

TEST_F(PcdnSettingsTest, RefusedValuesRunNoCommand) {
    showPage();  // 8 cores, 16 GB, 120 GB free; the VM's disk is 80 GB
    const QString above = tr("task_pcdn_tip7") + QLatin1Char(' ');
    struct Row {
        SaveTag tag;
        const char* typed;
        QString toast;
    };
    // The rows sit on the edges of the accepted ranges. The lower bound itself is allowed and the
    // host's limit is not, so 79 fails against the VM's own 80 and 120 fails against the 120 free.
    // An empty field has its own message, also for the bandwidth, where it is not treated as a
    // number that is too small.
    const Row rows[] = {
        {SaveTag::cpu, "", tr("task_pcdn_tip3")},
        {SaveTag::cpu, "3", tr("task_pcdn_tip4")},
        {SaveTag::cpu, "8", above + QStringLiteral("8 ") + tr("task_pcdn_cpu_unit")},
        {SaveTag::memory, "3", tr("task_pcdn_tip5")},
        {SaveTag::memory, "16", above + QStringLiteral("16G")},
        {SaveTag::disk, "79", tr("task_pcdn_tip6").replace(QLatin1Char('@'), QStringLiteral("80"))},
        {SaveTag::disk, "120", above + QStringLiteral("120G")},
        {SaveTag::bandwidth, "9", tr("task_pcdn_tip10")},
        {SaveTag::bandwidth, "", tr("task_pcdn_tip3")},
    };
    for (const Row& row : rows) {
        fake.clearCalls();
        // Clears the previous row's toast, so that an old message cannot satisfy the checks below.
        ToastHelper::dismiss();
        save(row.tag, QString::fromLatin1(row.typed));
        EXPECT_EQ(toastText(), row.toast) << int(row.tag) << " " << row.typed;
        EXPECT_EQ(toastTitle(), tr("msg_dialog_error"));
        EXPECT_EQ(vmCommands(), QStringList()) << row.typed;
    }
    // The field takes digits only, at most 12.
    typeAndSave(SaveTag::memory, QStringLiteral("1x2-3.4 56789012345"));
    // Fifteen of the typed characters are digits. The others are dropped, and so are the last
    // three digits, 345, once the field holds twelve.
    EXPECT_EQ(page->field(SaveTag::memory)->text(), QStringLiteral("123456789012"));
}

TEST_F(PcdnSettingsTest, NothingChangesWhileTheAgentRuns) {
    showPage();
    global->isAgentRunning.set(true);
    for (SaveTag tag : {SaveTag::cpu, SaveTag::memory, SaveTag::disk, SaveTag::bandwidth}) {
        fake.clearCalls();
        ToastHelper::dismiss();
        dialogAnswers.answerNext(DialogChoice::confirm);
        // Each value lies within its limits, 5 for the CPU and memory, 100 for the disk and 50 for
        // the bandwidth, so the running agent is the only reason left to refuse it.
        save(tag, tag == SaveTag::disk
                      ? QStringLiteral("100")
                      : QStringLiteral("5") +
                            QString(tag == SaveTag::bandwidth ? QStringLiteral("0") : QString()));
        EXPECT_EQ(toastText(), tr("task_pcdn_tip8")) << int(tag);
        EXPECT_EQ(vmCommands(), QStringList()) << int(tag);
    }
}

// Both rows get as far as the listing and no further: without a confirmed instance neither the
// stop nor the set may run.
TEST_F(PcdnSettingsTest, AnEmptyOrUnreadableListingSetsNothing) {
    showPage();
    struct Row {
        Json rule;
        QString toast;
    };
    const Row rows[] = {
        {Json{{"tool", "kestrovan"}, {"args", {"list"}}, {"stdout", R"({"list": []})"}},
         tr("task_pcdn_tip2")},
        {Json{{"tool", "kestrovan"},
              {"args", {"list"}},
              {"exitCode", 2},
              {"stderr", "list failed: cannot connect to the kestrovan socket"}},
         tr("task_pcdn_tip2") + QStringLiteral(" (")},
    };
    for (const Row& row : rows) {
        // Writing the whole file replaces the previous row's rule, where addRule() would leave
        // both in force.
        fake.writeState(QStringLiteral("rules.json"), Json::array({row.rule}));
        fake.clearCalls();
        save(SaveTag::memory, QStringLiteral("8"));
        // Only the beginning is compared, because a failed listing adds its reason in brackets
        // after the message.
        EXPECT_TRUE(toastText().startsWith(row.toast)) << toastText().toStdString();
        EXPECT_EQ(vmCommands(), QStringList{QStringLiteral("kestrovan list --format json")});
        EXPECT_TRUE(overlays().isEmpty());
        // Tag 3 is the memory save in the log.
        EXPECT_FALSE(lastLog(QStringLiteral("[SetPcdn Error] : onSave: tag = 3")).isEmpty());
    }
}

// ---------------------------------------------------------------- time limits of saving

TEST_F(PcdnSettingsTest, HangingCommandsOfASaveEndOnTheirTimeLimits) {
    showPage();
    struct Row {
        const char* name;
        Hang hang;
        SaveTag tag;
        QString toast;
    };
    // Each row hangs a different step. A listing, a set or a PsExec call that runs out of time
    // ends the save with its error, but a stop that does so is passed over and the save still
    // succeeds.
    const Row rows[] = {
        {"list", listHang(), SaveTag::cpu,
         tr("task_pcdn_tip2") + QStringLiteral(" (Command timed out after 120 seconds)")},
        {"set",
         {{{"tool", "kestrovan"}, {"args", {"set"}}, {"hang", true}},
          QStringLiteral("kestrovan set"),
          30s},
         SaveTag::cpu,
         QStringLiteral("{status: false, msg: Command timed out after 30 seconds}")},
        // A stop that does not end is killed after 5 s; the change goes on.
        {"stop",
         {{{"tool", "kestrovan"}, {"args", {"stop"}}, {"hang", true}},
          QStringLiteral("kestrovan stop"),
          5s},
         SaveTag::cpu,
         tr("msg_dialog_change_ok")},
        // The group is missing, so the limit is added: that command hangs.
        {"psexec", bandwidthAddHang(), SaveTag::bandwidth,
         QStringLiteral("CommandResult{success: false, exitCode: -1, stdout: , stderr: time out, "
                        "errorMessage: time out : psexec -accepteula -s ") +
             fake.binDir() + QStringLiteral("/VBoxManage.exe bandwidthctl ") + kVm +
             QStringLiteral(" add Limit --type network --limit 40m}")},
    };
    for (const Row& row : rows) {
        // Only this row's command hangs; the rest of the save's commands run as usual.
        fake.writeState(QStringLiteral("rules.json"), Json::array({row.hang.rule}));
        ToastHelper::dismiss();
        fake.clearCalls();
        const int before = saves;
        typeAndSave(row.tag,
                    row.tag == SaveTag::bandwidth ? QStringLiteral("40") : QStringLiteral("5"));
        // One second short of the limit, the save must still be waiting.
        passOnceStarted(row.hang.line, row.hang.limit - 1s);
        // The condition never holds, so this is 100 ms of real waiting in which a save that ends
        // too early would show itself.
        testing_support::waitUntil([] { return false; }, 100);
        EXPECT_EQ(saves, before) << row.name;
        // The overlay has to cover the tab for as long as the command runs.
        EXPECT_FALSE(overlays().isEmpty()) << row.name;
        clock.advance(1s);
        ASSERT_TRUE(waitUntil([&] { return saves > before; })) << row.name;
        EXPECT_EQ(toastText(), row.toast) << row.name;
        EXPECT_TRUE(overlays().isEmpty()) << row.name;
        fake.writeState(QStringLiteral("rules.json"), Json::array());
    }
    // The one bandwidth save in the table timed out, so nothing may have been stored.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("bandwidth")), std::nullopt);
}

TEST_F(PcdnSettingsTest, TheBandwidthIsStoredOnlyOnceTheLimitIsApplied) {
    showPage();
    // The rule names no arguments, so the "add" that follows the failed "set" fails as well and
    // the save cannot recover.
    fake.addRule({{"tool", "VBoxManage"}, {"exitCode", 1}, {"stderr", "VBoxManage: error: busy"}});
    save(SaveTag::bandwidth, QStringLiteral("50"));
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("CommandResult{success: false, exitCode: 1")))
        << toastText().toStdString();
    // A stored value would be shown on the next visit as if it were in force, so it is written
    // only after success.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("bandwidth")), std::nullopt);

    fake.writeState(QStringLiteral("rules.json"), Json::array());
    save(SaveTag::bandwidth, QStringLiteral("50"));
    EXPECT_EQ(toastText(), tr("msg_dialog_change_ok"));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("bandwidth")), QStringLiteral("50"));
    // The next visit shows the stored limit.
    page->field(SaveTag::bandwidth)->clear();
    // The field and the state are both emptied, so the 50 seen after the next visit can only come
    // from the preferences.
    state().bandwidthText.set(QString());
    showPage();
    EXPECT_EQ(page->field(SaveTag::bandwidth)->text(), QStringLiteral("50"));
}

TEST_F(PcdnSettingsTest, TheHoveredCardIsDrawnHighlighted) {
    showPage();
    struct Row {
        SaveTag tag;
        // The card's position in hoverCard, where 0 stands for none. It is not the tag number seen
        // in the log: the disk is card 1 but is logged as tag 2.
        int number;
    };
    for (const Row& row : {Row{SaveTag::disk, 1}, Row{SaveTag::cpu, 2}, Row{SaveTag::memory, 3},
                           Row{SaveTag::bandwidth, 4}}) {
        // The save button sits directly on its card, so the parent is the widget that receives the
        // hover events.
        auto* card = qobject_cast<SettingCard*>(page->saveButton(row.tag)->parentWidget());
        ASSERT_TRUE(card);
        // Sent straight to the card, so the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(card, &enter);
        EXPECT_EQ(state().hoverCard(), row.number);
        EXPECT_TRUE(card->isHighlighted());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(card, &leave);
        EXPECT_EQ(state().hoverCard(), 0);
    }
}

// ---------------------------------------------------------------- flows that meet

// Each card's save tapped twice while its command hangs, and the tab closed before the
// command's limit: one save ran, and its ending (a failure) showed nothing anywhere.
TEST_F(PcdnSettingsTest, EachSaveTappedTwiceRunsOnceAndEndsWithItsTab) {
    struct Row {
        SaveTag tag;
        const char* typed;
        bool asks;  // the disk question comes first
        Hang hang;
    };
    // The first three saves begin with the listing and hang there. The bandwidth save runs no
    // listing, so it needs a hanging command of its own.
    const Row rows[] = {
        {SaveTag::cpu, "5", false, listHang()},
        {SaveTag::memory, "10", false, listHang()},
        {SaveTag::disk, "100", true, listHang()},
        {SaveTag::bandwidth, "40", false, bandwidthAddHang()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // The previous row deleted its page, so each row starts with a new one.
        showPage();
        // Set only after the page has been read, because the reading runs the same listing and
        // would hang on the rule too.
        fake.writeState(QStringLiteral("rules.json"), Json::array({row.hang.rule}));
        ToastHelper::dismiss();
        fake.clearCalls();
        const int before = saves;
        if (row.asks) dialogAnswers.answerNext(DialogChoice::confirm);
        typeAndSave(row.tag, QString::fromLatin1(row.typed));
        // Moves the clock by nothing; it only waits until the command is running, so the second
        // click falls into the middle of the save.
        passOnceStarted(row.hang.line, 0s);
        QTest::mouseClick(page->saveButton(row.tag), Qt::LeftButton);
        EXPECT_FALSE(page->saveButton(row.tag)->isEnabled());
        // Only the tab goes. The controller stays, ends the save and still announces it, which is
        // why the counter can be awaited below.
        delete page;
        page = nullptr;
        clock.advance(row.hang.limit);
        ASSERT_TRUE(waitUntil([&] { return saves > before; }));
        // Leaves time for a second save or a late toast to appear before the counts are checked.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(saves, before + 1);
        EXPECT_EQ(fake.commandLines().filter(row.hang.line).size(), 1);
        EXPECT_EQ(ToastHelper::current(), nullptr);
        EXPECT_TRUE(overlays().isEmpty());
        EXPECT_FALSE(MessageDialog::isOpen());
        fake.writeState(QStringLiteral("rules.json"), Json::array());
    }
}

// The controller gone while the reading or a save waits for its hanging command (the
// program ending under the tab): the command ran once, and when it reached its limit its
// ending was dropped and noted; nothing was shown and no end was announced.
TEST_F(PcdnSettingsTest, EachWaitEndsWithTheControllerAndShowsNothing) {
    struct Row {
        const char* name;
        // The reading row comes without a tag and shows the tab itself instead of saving.
        std::optional<SaveTag> tag;  // none: the reading as the tab shows
        const char* typed;
        Hang hang;
    };
    const Row rows[] = {
        {"the reading", std::nullopt, "", listHang()},
        {"the CPU save", SaveTag::cpu, "5", listHang()},
        {"the bandwidth save", SaveTag::bandwidth, "40", bandwidthAddHang()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A save needs a page that has finished reading, and that must happen before the hanging
        // rule is written. The reading row builds its page later, under the rule.
        if (row.tag) showPage();
        FlowNotes notes;
        fake.writeState(QStringLiteral("rules.json"), Json::array({row.hang.rule}));
        ToastHelper::dismiss();
        fake.clearCalls();
        const int readingsBefore = readings;
        const int savesBefore = saves;
        if (row.tag) {
            typeAndSave(*row.tag, QString::fromLatin1(row.typed));
        } else {
            delete page;
            page = new SetPcdnPage;
            follow();
            window.layout()->addWidget(page);
            page->show();
        }
        passOnceStarted(row.hang.line, 0s);
        delete page;
        page = nullptr;
        Registry::instance().remove<SetPcdnController>();
        // The connections went with the removed controller. Without this reset follow() would do
        // nothing in the next row, and showPage() would wait for a reading that is never counted.
        connected = false;
        clock.advance(row.hang.limit);
        // With the controller gone no signal tells of the end, so the note about the dropped
        // ending is what can be waited for.
        ASSERT_TRUE(waitUntil([&] { return !notes.afterTheirOwner().isEmpty(); }));
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(readings, readingsBefore);
        EXPECT_EQ(saves, savesBefore);
        EXPECT_EQ(fake.commandLines().filter(row.hang.line).size(), 1);
        EXPECT_EQ(ToastHelper::current(), nullptr);
        EXPECT_TRUE(overlays().isEmpty());
        EXPECT_FALSE(MessageDialog::isOpen());
        // The dropped save never raises `saves`. Unless the two counters are made equal again,
        // TearDown would take it for a save still running and use up all its rounds of waiting.
        savesStarted = saves;
        fake.writeState(QStringLiteral("rules.json"), Json::array());
    }
}

}  // namespace
}  // namespace pcdn_testing
