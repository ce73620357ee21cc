#include "widgets/update_app_widget.h"

#include "l10n/translation.h"
#include "support/folder_tree.h"
#include "support/task_probe.h"
#include "widgets/panel_dialog.h"
#include "widgets/pill_button.h"
#include "widgets/update_paths.h"
#include "widgets/update_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

using namespace std::chrono_literals;
using testing_support::waitUntil;
using State = UpdateDownload::State;
using Json = nlohmann::ordered_json;

namespace {

class UpdatePanelTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        testing_support::runTask(Translation::instance().loadTranslations());
        Translation::instance().useLocale(AppLocale::enUS());
    }
    // The prompt dialog, opened as the update check opens it.
    UpdateAppWidget* openPrompt(UpdateAppWidget::Mode mode = UpdateAppWidget::Mode::prompt) {
        dialog = UpdateAppWidget::openDialog(mode, facts(), &window);
        if (!dialog) return nullptr;
        return qobject_cast<UpdateAppWidget*>(dialog->panel());
    }
    // The prompt, its installer downloaded by HTTPS but one that cannot start (its loader is
    // missing; on Windows a start declined at the consent prompt).
    void downloadUnstartableInstaller(UpdateAppWidget** panel) {
        QByteArray unstartable = package;
        const QByteArray loader("/lib64/ld-linux-x86-64.so.2");
        const qsizetype at = unstartable.indexOf(loader);
        ASSERT_GE(at, 0);
        unstartable.replace(at, loader.size(), QByteArray("/lib64/ld-linux-x86-64.so.9"));
        api.server().setFile(kPackagePath, unstartable);
        failLibraryDownload();
        *panel = openPrompt();
        click(button(*panel));
        ASSERT_TRUE(driveUntil([&] { return updateLines().join('\n').contains("aws: start"); }));
        ASSERT_TRUE(
            waitUntil([&] { return (*panel)->download().downloadState() == State::downloaded; }));
    }
    static PillButton* button(QWidget* panel) {
        TestClock::settle();
        QCoreApplication::processEvents();
        for (auto* b : panel->findChildren<PillButton*>(QStringLiteral("updateButton")))
            if (b->isVisible()) return b;
        return nullptr;
    }
    static QString stateText(QWidget* panel) {
        QCoreApplication::processEvents();
        for (auto* l : panel->findChildren<QLabel*>(QStringLiteral("updateStateText")))
            if (l->isVisible()) return l->text();
        return {};
    }
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void clickClose(UpdateAppWidget* panel) {
        click(panel->findChild<QAbstractButton*>(QStringLiteral("updateClose")));
        QCoreApplication::processEvents();
    }
    bool dialogOpen() const { return dialog && dialog->isVisible(); }

    QPointer<PanelDialog> dialog;
};

// --- the idle panel ---

struct IdleCase {
    const char* name;
    UpdateAppWidget::Mode mode;
    bool hasNew;
    const char* buttonText;
    bool enabled;
};

class IdlePanelTest : public UpdatePanelTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdlePanelTest, OffersTheNewerVersionOnlyWhenThereIsOne) {
    const IdleCase& row = GetParam();
    hasNew = row.hasNew;
    int taps = 0;
    UpdateAppWidget panel(row.mode, facts(), [&] { ++taps; });
    panel.show();
    PillButton* b = button(&panel);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QString::fromUtf8(row.buttonText));
    EXPECT_EQ(b->isEnabled(), row.enabled);
    EXPECT_EQ(b->size(), QSize(250, 38));
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("downloadPageLink"))->isVisible(),
              row.hasNew);
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("localVersion"))->text(), "V1.0.0");
    EXPECT_EQ(panel.findChild<QWidget*>(QStringLiteral("updateClose")) != nullptr,
              row.mode != UpdateAppWidget::Mode::about);
    click(b);
    TestClock::settle();
    if (row.mode == UpdateAppWidget::Mode::about) {
        EXPECT_EQ(taps, row.enabled ? 1 : 0);
        EXPECT_EQ(panel.download().downloadState(), State::idle);
    } else {
        EXPECT_EQ(taps, 0);
        EXPECT_EQ(panel.download().downloadState(), row.enabled ? State::downloading : State::idle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IdlePanelTest,
    ::testing::Values(IdleCase{"PromptWithNewVersion", UpdateAppWidget::Mode::prompt, true,
                               "Update to V1.2.3", true},
                      IdleCase{"PromptLatest", UpdateAppWidget::Mode::prompt, false,
                               "You have the latest version", false},
                      IdleCase{"AboutWithNewVersion", UpdateAppWidget::Mode::about, true,
                               "Update to V1.2.3", true},
                      IdleCase{"AboutLatest", UpdateAppWidget::Mode::about, false,
                               "You have the latest version", false}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST_F(UpdatePanelTest, TheVersionAndTheOfferFollowTheCheck) {
    hasNew = false;
    UpdateAppWidget panel(UpdateAppWidget::Mode::about, facts());
    panel.show();
    local = QStringLiteral("1.1.0");
    hasNew = true;
    latest = QStringLiteral("1.3.0");
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("localVersion"))->text(), "V1.1.0");
    EXPECT_EQ(button(&panel)->text(), "Update to V1.3.0");
    EXPECT_TRUE(button(&panel)->isEnabled());
}

TEST_F(UpdatePanelTest, TheLinkOpensTheDownloadPage) {
    UpdateAppWidget panel(UpdateAppWidget::Mode::about, facts());
    panel.show();
    QTest::mouseClick(panel.findChild<QWidget*>(QStringLiteral("downloadPageLink")),
                      Qt::LeftButton);
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_EQ(links.opened[0], QUrl(data.url));
}

TEST_F(UpdatePanelTest, TheDownloadModeStartsWhenShown) {
    UpdateAppWidget* panel = openPrompt(UpdateAppWidget::Mode::download);
    ASSERT_NE(panel, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->download().downloadState(), State::downloading);
    const QStringList lines = updateLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("UpdateApp\uFF1Ainitiate")));
}

TEST_F(UpdatePanelTest, TheAboutPanelOpensTheDownloadDialogWhichStartsAtOnce) {
    auto* about = new UpdateAppWidget(UpdateAppWidget::Mode::about, facts(), {}, &window);
    about->show();
    click(button(about));
    QCoreApplication::processEvents();
    PanelDialog* opened = nullptr;
    for (auto* d : window.findChildren<PanelDialog*>(UpdateAppWidget::kDialogName))
        if (d->isVisible()) opened = d;
    ASSERT_NE(opened, nullptr);
    auto* panel = qobject_cast<UpdateAppWidget*>(opened->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mode(), UpdateAppWidget::Mode::download);
    EXPECT_EQ(panel->download().downloadState(), State::downloading);
    EXPECT_EQ(about->download().downloadState(), State::idle);
    EXPECT_TRUE(updateLines().contains(QStringLiteral("UpdateApp\uFF1Ainitiate")));
}

TEST_F(UpdatePanelTest, ClosingWhileNotDownloadingClosesAtOnce) {
    for (State state : {State::idle, State::downloaded, State::failed}) {
        UpdateAppWidget* panel = openPrompt();
        ASSERT_NE(panel, nullptr);
        panel->download().downloadState = state;
        clickClose(panel);
        EXPECT_FALSE(dialogOpen()) << static_cast<int>(state);
        EXPECT_FALSE(MessageDialog::isOpen());
    }
}

// --- the library download ---

TEST_F(UpdatePanelTest, TheLibraryDownloadIsPolledEveryThreeSecondsWithItsProgress) {
    TempFolders::writeFile(api.folders().appSupport(), QStringLiteral("installer/1.2.3_zelto.exe"),
                           "an earlier attempt");
    UpdateAppWidget* panel = openPrompt();
    ASSERT_NE(panel, nullptr);
    QStringList seen;
    QObject::connect(&panel->download().progressText, &ObservableBase::changed, panel, [&] {
        seen << panel->findChild<QLabel*>(QStringLiteral("updateStateText"))->text();
    });
    click(button(panel));
    // The folder is secured in a worker before the library starts: the clock stands still
    // until the first 3 s pause runs.
    ASSERT_TRUE(waitUntil([&] {
        testing_support::libraryIdle(testing_support::libraryWorker());
        return clock.activeTimerCount() > 0;
    }));
    const testing_support::Drive drive = testing_support::driveUntil(
        clock, library, [&] { return panel->download().downloadState() != State::downloading; },
        60s);
    ASSERT_TRUE(drive.finished);
    EXPECT_EQ(panel->download().downloadState(), State::downloaded);

    QList<QPair<qint64, QString>> polls;
    for (const auto& call : drive.calls)
        if (call.second == QLatin1String("downloadProgress")) polls << call;
    ASSERT_EQ(polls.size(), 3);
    EXPECT_EQ(polls[0].first, 3000);
    EXPECT_EQ(polls[1].first, 6000);
    EXPECT_EQ(polls[2].first, 9000);
    EXPECT_EQ(seen,
              (QStringList{"Downloading the installer: 0.0%", "Downloading the installer: 33.3%",
                           "Downloading the installer: 66.7%"}));
    EXPECT_EQ(library.calls()[0]["params"]["cid"], "bafy-setup-123");
    EXPECT_EQ(library.calls()[0]["params"]["download_path"], installerPath().toStdString());

    EXPECT_EQ(stateText(panel), "Download complete");
    EXPECT_EQ(button(panel)->text(), "Install now");
    const QString path = installerPath();
    EXPECT_EQ(updateLines().mid(0, 6),
              (QStringList{QStringLiteral("UpdateApp：filePath: ") + path,
                           QStringLiteral("UpdateApp：delete: ") + path,
                           QStringLiteral("UpdateApp：_onUpdate: start"),
                           QStringLiteral("UpdateApp：storage: start"),
                           QStringLiteral("UpdateApp：storage: result=true"),
                           QStringLiteral("UpdateApp: result: true")}))
        << updateLines().join('\n').toStdString();
}

// The tray's update check opens its panel while the About tab's download runs: the second
// panel follows that download, its progress and then its end, instead of deleting the file
// and fetching it a second time into the same path.
TEST_F(UpdatePanelTest, ASecondPanelFollowsTheDownloadUnderWayInsteadOfStartingOne) {
    UpdateAppWidget first(UpdateAppWidget::Mode::prompt, facts());
    first.show();
    click(button(&first));
    ASSERT_TRUE(waitUntil([&] {
        testing_support::libraryIdle(testing_support::libraryWorker());
        return clock.activeTimerCount() > 0;
    }));
    UpdateAppWidget second(UpdateAppWidget::Mode::prompt, facts());
    second.show();
    click(button(&second));
    TestClock::settle();
    EXPECT_EQ(second.download().downloadState(), State::downloading);
    const testing_support::Drive drive = testing_support::driveUntil(
        clock, library, [&] { return first.download().downloadState() != State::downloading; },
        60s);
    ASSERT_TRUE(drive.finished);
    EXPECT_EQ(first.download().downloadState(), State::downloaded);
    EXPECT_EQ(second.download().downloadState(), State::downloaded);
    EXPECT_EQ(second.download().progressText(), first.download().progressText());
    EXPECT_EQ(library.methods().count(QStringLiteral("downloadFile")), 1);
    EXPECT_EQ(updateLines().filter(QStringLiteral("_onUpdate: start")).size(), 1)
        << updateLines().join('\n').toStdString();
    EXPECT_EQ(stateText(&second), "Download complete");
    EXPECT_EQ(button(&second)->text(), "Install now");

    // Closed, the following panel leaves the download it followed alone.
    second.download().abandon();
    TestClock::settle();
    EXPECT_EQ(first.download().downloadState(), State::downloaded);
    EXPECT_EQ(library.methods().count(QStringLiteral("downloadCancel")), 0);
}

// The library's statuses besides "downloading" and "successed": "failed" ends the library
// download (cancelled) and the HTTPS one follows; any other keeps the polls going.
struct LibraryStatusCase {
    const char* name;
    const char* status;
    bool fellBack;
};

class LibraryStatusTest : public UpdatePanelTest,
                          public ::testing::WithParamInterface<LibraryStatusCase> {};

TEST_P(LibraryStatusTest, DecidesBetweenPollingOnAndTheHttpsFallBack) {
    const Json record{{"status", GetParam().status}, {"total_size", 100}, {"done_size", 40}};
    // Two polls answer the status; later ones are the stand-in's own download.
    const Json answer{{"code", 0}, {"msg", "ok"}, {"data", record}};
    library.setRules({{"downloadProgress", Json::array({answer, answer})}});
    UpdateAppWidget* panel = openPrompt();
    ASSERT_NE(panel, nullptr);
    click(button(panel));
    // The HTTPS download runs in real time once it has begun.
    ASSERT_TRUE(driveUntil([&] {
        return panel->download().downloadState() != State::downloading ||
               updateLines().join('\n').contains("aws: start");
    }));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() != State::downloading; }));
    EXPECT_EQ(panel->download().downloadState(), State::downloaded);
    const QStringList methods = library.methods();
    const QStringList lines = updateLines();
    EXPECT_EQ(methods.contains(QStringLiteral("downloadCancel")), GetParam().fellBack);
    EXPECT_EQ(lines.contains(QStringLiteral("UpdateApp：aws: start")), GetParam().fellBack)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.contains(QStringLiteral("UpdateApp：storage: result=true")),
              !GetParam().fellBack);
    // "failed" stops at its first answer; another status is polled past both answers.
    EXPECT_EQ(methods.count(QStringLiteral("downloadProgress")), GetParam().fellBack ? 1 : 2 + 3);
    QFile file(installerPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll() == package, GetParam().fellBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, LibraryStatusTest,
                         ::testing::Values(LibraryStatusCase{"Failed", "failed", true},
                                           LibraryStatusCase{"Unknown", "paused", false}),
                         [](const ::testing::TestParamInfo<LibraryStatusCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(UpdatePanelTest, ADownloadGoingDuringTheProgressPauseEndsItsCoroutinesAtOnce) {
    auto download = std::make_unique<UpdateDownload>(facts(), &window);
    auto ended = std::make_shared<bool>(false);
    [](QCoro::Task<> update, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await std::move(update);
        *done = true;
    }(download->onUpdate(), ended);
    ASSERT_TRUE(waitUntil([&] {
        testing_support::libraryIdle(testing_support::libraryWorker());
        return clock.activeTimerCount() > 0;
    })) << "the library download started and its first 3 s pause runs";
    EXPECT_FALSE(*ended);
    download.reset();
    EXPECT_TRUE(*ended) << "nothing stays suspended on the pause";
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

// --- the HTTPS fall-back, the install ---

TEST_F(UpdatePanelTest, TheHttpsFallBackDownloadsAndTheInstallerStartsDirectly) {
    failLibraryDownload();
    UpdateAppWidget* panel = openPrompt();
    ASSERT_NE(panel, nullptr);
    click(button(panel));
    ASSERT_TRUE(driveUntil([&] { return updateLines().join('\n').contains("aws: start"); }));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() != State::downloading; }));
    ASSERT_EQ(panel->download().downloadState(), State::downloaded);
    EXPECT_EQ(panel->download().progressText(), "100.0%");
    QFile file(installerPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), package);
    const QStringList lines = updateLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("UpdateApp：storage: result=false")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("UpdateApp：aws: result:true")));
    EXPECT_TRUE(lines.contains(QStringLiteral("UpdateApp: result: true")));

    click(button(panel));
    ASSERT_TRUE(
        waitUntil([&] { return !windows.callsOf(QStringLiteral("1.2.3_zelto.exe")).empty(); }));
    const std::vector<FakeWindows::Call> calls = windows.callsOf(QStringLiteral("1.2.3_zelto.exe"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].args.isEmpty());
    // Started where it was downloaded, the folder only administrators can change.
    EXPECT_EQ(QDir(calls[0].cwd).canonicalPath(),
              QDir(update_paths::installerStartFolder()).canonicalPath());
    EXPECT_TRUE(windows.callsOf(QStringLiteral("cmd")).empty());
    TestClock::settle();
    clock.advance(1900ms);
    EXPECT_FALSE(exitCode.has_value());
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 3000));
    EXPECT_EQ(*exitCode, 0);
}

bool othersMayWrite(const QString& path) {
    return (QFile::permissions(path) & (QFile::WriteGroup | QFile::WriteOther)) != 0;
}

// The installer is written straight into the folder only administrators can change, made
// so before the library writes there; the documents folder, where a user's process could
// swap a file, is neither written nor read: a startable program left at the old place is
// not what the install checks.
TEST_F(UpdatePanelTest, TheInstallerIsDownloadedIntoTheSecuredFolderAndTheDocumentsStayUntouched) {
    TempFolders::writeFile(api.folders().documents(),
                           QStringLiteral("downloadFile/1.2.3_zelto.exe"), package);
    const QMap<QString, QByteArray> documents = treeOf(api.folders().documents());
    const QString folder = update_paths::installerStartFolder();
    const QString planted =
        TempFolders::writeFile(folder, QStringLiteral("version.dll"), "a user's");
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther));
    ASSERT_TRUE(QFile::setPermissions(planted, QFile::permissions(planted) | QFile::WriteOther));

    UpdateAppWidget* panel = openPrompt();
    click(button(panel));
    ASSERT_TRUE(
        waitUntil([&] { return library.methods().contains(QStringLiteral("downloadFile")); }));
    EXPECT_FALSE(othersMayWrite(folder)) << "secured before the library writes there";
    EXPECT_FALSE(QFileInfo::exists(planted));
    ASSERT_TRUE(driveUntil([&] { return panel->download().downloadState() == State::downloaded; }));
    EXPECT_EQ(library.calls()[0]["params"]["download_path"], installerPath().toStdString());
    EXPECT_EQ(QFileInfo(installerPath()).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(installerPath()).isFile());

    // The library's bytes are no program: the install refuses them and starts nothing.
    click(button(panel));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() == State::failed; }));
    EXPECT_TRUE(windows.calls().empty());
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_EQ(treeOf(api.folders().documents()), documents);
}

struct RefusedCase {
    const char* name;
    bool fromLibrary;  // the library's bytes, which are no program; else a program cut short
};

class RefusedInstallerTest : public UpdatePanelTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInstallerTest, IsDeletedNotStartedAndShownAsTheFailure) {
    if (GetParam().fromLibrary) {
        UpdateAppWidget* panel = openPrompt();
        click(button(panel));
        ASSERT_TRUE(
            driveUntil([&] { return panel->download().downloadState() == State::downloaded; }));
    } else {
        failLibraryDownload();
        api.server().setFile(kPackagePath, package.left(package.size() / 2));
        UpdateAppWidget* panel = openPrompt();
        click(button(panel));
        ASSERT_TRUE(driveUntil([&] { return updateLines().join('\n').contains("aws: start"); }));
        ASSERT_TRUE(
            waitUntil([&] { return panel->download().downloadState() == State::downloaded; }));
    }
    auto* panel = qobject_cast<UpdateAppWidget*>(dialog->panel());
    windows.clearCalls();
    click(button(panel));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() == State::failed; }));
    EXPECT_EQ(stateText(panel),
              "The installer 1.2.3_zelto.exe failed its signature check and was not started");
    EXPECT_FALSE(QFileInfo::exists(installerPath()));
    EXPECT_TRUE(windows.calls().empty());
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_TRUE(updateLines().last().startsWith(QStringLiteral("UpdateApp：installer refused: ")));
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedInstallerTest,
                         ::testing::Values(RefusedCase{"NoProgram", true},
                                           RefusedCase{"CutShort", false}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// An installer that passes the check but cannot be started (here: its loader is missing;
// on Windows a start declined at the consent prompt) is an error shown once. The sound
// download stays for another try: nothing is fetched again, and nothing loops.
TEST_F(UpdatePanelTest, AnInstallerThatDoesNotStartIsShownOnceAndNotDownloadedAgain) {
    UpdateAppWidget* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(downloadUnstartableInstaller(&panel));
    const qsizetype fetches = api.server().requestsTo(kPackagePath).size();
    const qsizetype libraryCalls = library.calls().size();

    dialogAnswers.answerNext(DialogChoice::confirm);
    click(button(panel));
    ASSERT_TRUE(waitUntil(
        [&] { return updateLines().join('\n').contains("UpdateApp：installer not started: "); }));
    TestClock::settle();
    clock.advance(5s);
    TestClock::settle();
    EXPECT_EQ(dialogAnswers.lastAnswered().message,
              "The installer 1.2.3_zelto.exe could not be started. Try again, or download it from "
              "the website.");
    EXPECT_EQ(panel->download().downloadState(), State::downloaded);
    EXPECT_TRUE(QFileInfo::exists(installerPath()));
    EXPECT_EQ(api.server().requestsTo(kPackagePath).size(), fetches);
    EXPECT_EQ(library.calls().size(), libraryCalls);
    EXPECT_EQ(updateLines().filter(QStringLiteral("installer not started")).size(), 1);
    EXPECT_FALSE(exitCode.has_value());
}

// "Install" runs once at a time: a second tap while the folder is secured, the installer
// checked and its start awaited starts nothing, and the button shows it busy until then.
TEST_F(UpdatePanelTest, InstallTappedTwiceChecksAndStartsTheInstallerOnce) {
    UpdateAppWidget* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(downloadUnstartableInstaller(&panel));

    dialogAnswers.answerNext(DialogChoice::confirm);
    QAbstractButton* install = button(panel);
    click(install);
    EXPECT_TRUE(install->property("busy").toBool());
    EXPECT_FALSE(install->isEnabled());
    click(install);
    ASSERT_TRUE(waitUntil(
        [&] { return updateLines().join('\n').contains("UpdateApp：installer not started: "); }));
    TestClock::settle();
    clock.advance(5s);
    TestClock::settle();
    EXPECT_EQ(updateLines().filter(QStringLiteral("installer not started")).size(), 1);
    EXPECT_TRUE(button(panel)->isEnabled()) << "free again after the failed start";
    EXPECT_FALSE(exitCode.has_value());
}

// Closing the panel while "Install" waits shows nothing and leaves no flow of the panel: while
// the folder is secured and the installer checked nothing starts; once the installer has
// started, the client ends as after any start, the panel gone or not.
struct ClosedInstallCase {
    const char* name;
    bool afterTheStart;  // closed once the installer runs, while its early end is awaited
};

class ClosedInstallTest : public UpdatePanelTest,
                          public ::testing::WithParamInterface<ClosedInstallCase> {};

TEST_P(ClosedInstallTest, ShowsNothingAndStartsTheInstallerAtMostOnce) {
    const ClosedInstallCase& row = GetParam();
    failLibraryDownload();
    UpdateAppWidget* panel = openPrompt();
    click(button(panel));
    ASSERT_TRUE(driveUntil([&] { return updateLines().join('\n').contains("aws: start"); }));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() == State::downloaded; }));
    const auto starts = [&] { return windows.callsOf(QStringLiteral("1.2.3_zelto.exe")).size(); };

    QAbstractButton* install = button(panel);
    click(install);
    click(install);
    if (row.afterTheStart) {
        ASSERT_TRUE(waitUntil([&] { return starts() == 1; }));
    }
    const QPointer<UpdateAppWidget> gone(panel);
    clickClose(panel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    EXPECT_FALSE(dialogOpen());

    for (int step = 0; step < 5; ++step) {
        TestClock::settle();
        clock.advance(1s);
    }
    TestClock::settle();
    EXPECT_EQ(starts(), row.afterTheStart ? 1u : 0u);
    EXPECT_EQ(exitCode.has_value(), row.afterTheStart);
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(clock.activeTimerCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosedInstallTest,
                         ::testing::Values(ClosedInstallCase{"WhileChecked", false},
                                           ClosedInstallCase{"AfterTheStart", true}),
                         [](const ::testing::TestParamInfo<ClosedInstallCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(UpdatePanelTest, AMissingInstallerIsDownloadedAgain) {
    UpdateAppWidget* panel = openPrompt();
    panel->download().downloadState = State::downloaded;
    click(button(panel));
    EXPECT_EQ(panel->download().downloadState(), State::downloading);
    EXPECT_TRUE(windows.calls().empty());
}

// --- failure, retry, cancel ---

TEST_F(UpdatePanelTest, BothDownloadsFailingShowTheFailureDialogAndTheRetryDownloadsAgain) {
    failLibraryDownload();
    api.server().setReply(kPackagePath, {503, {}, "busy"}, 1);
    dialogAnswers.answerNext(DialogChoice::confirm);
    UpdateAppWidget* panel = openPrompt();
    click(button(panel));
    ASSERT_TRUE(driveUntil([&] { return updateLines().join('\n').contains("aws: start"); }));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() == State::failed; }));
    EXPECT_EQ(panel->download().progress(), 0.0);
    EXPECT_EQ(stateText(panel), "The update failed");
    EXPECT_EQ(button(panel)->text(), "Try again");
    const MessageDialogConfig& shown = dialogAnswers.lastAnswered();
    EXPECT_EQ(shown.title, "msg_dialog_error");
    EXPECT_EQ(shown.message, "download_error");
    EXPECT_EQ(shown.buttonText, "confirm");
    ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }, 2000));
    EXPECT_EQ(links.opened[0], QUrl(data.url));
    EXPECT_FALSE(QFileInfo::exists(installerPath()));
    EXPECT_TRUE(updateLines().contains(QStringLiteral("UpdateApp: result: false")));

    click(button(panel));
    ASSERT_TRUE(driveUntil([&] { return updateLines().filter("aws: start").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() == State::downloaded; }));
}

TEST_F(UpdatePanelTest, ConfirmingTheCloseCancelsTheHttpsDownloadAndDeletesItsPartialFile) {
    failLibraryDownload();
    api.server().stallMidway(kPackagePath);
    UpdateAppWidget* panel = openPrompt();
    click(button(panel));
    ASSERT_TRUE(driveUntil([&] { return updateLines().join('\n').contains("aws: start"); }));
    // Half the installer has arrived when the server stalls.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(installerPath()).size() == package.size() / 2; }));

    dialogAnswers.answerNext(DialogChoice::cancel);
    clickClose(panel);
    EXPECT_EQ(dialogAnswers.lastAnswered().title, "gentleReminder");
    EXPECT_EQ(dialogAnswers.lastAnswered().message, "hot_tip5");
    EXPECT_EQ(dialogAnswers.lastAnswered().iconType, DialogIconType::info);
    EXPECT_FALSE(dialogAnswers.lastAnswered().showClose);
    EXPECT_TRUE(dialogOpen());
    EXPECT_EQ(panel->download().downloadState(), State::downloading);

    const qsizetype before = library.calls().size();
    dialogAnswers.answerNext(DialogChoice::confirm);
    clickClose(panel);
    EXPECT_FALSE(dialogOpen());
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(installerPath()); }));
    testing_support::libraryIdle(testing_support::libraryWorker());
    const QList<TrevasnStandIn::Json> calls = library.calls();
    ASSERT_GT(calls.size(), before);
    EXPECT_EQ(calls.last()["method"], "downloadCancel");
    EXPECT_EQ(calls.last()["params"]["file_path"], installerPath().toStdString());
    EXPECT_FALSE(updateLines().join('\n').contains("aws: result"));
}

// --- the rules of progress and paths ---

struct ProgressCase {
    std::optional<qint64> done, total;
    double progress;
    const char* text;
};

TEST_F(UpdatePanelTest, ProgressIsTheClampedRatioWithOneDecimal) {
    const ProgressCase rows[] = {
        {std::nullopt, std::nullopt, 0.0, "0.0%"},
        {1, 3, 1.0 / 3, "33.3%"},
        {2, 3, 2.0 / 3, "66.7%"},
        {3, 3, 1.0, "100.0%"},
        {512, 0, 1.0, "100.0%"},  // no length: the first bytes fill the bar
        {512, std::nullopt, 1.0, "100.0%"},
        {0, 0, 0.0, "0.0%"},
        {10, 5, 1.0, "100.0%"},
        {-4, 5, 0.0, "0.0%"},
    };
    UpdateDownload download(facts(), &window);
    for (const ProgressCase& row : rows) {
        download.updateProgress(row.done, row.total);
        EXPECT_DOUBLE_EQ(download.progress(), row.progress) << row.text;
        EXPECT_EQ(download.progressText(), row.text);
    }
}

TEST_F(UpdatePanelTest, TheInstallerPathNeedsAPlainFileName) {
    const QString folder = api.folders().appSupport() + QStringLiteral("/installer/");
    EXPECT_EQ(update_paths::installerPath(QStringLiteral("1.2.3")), folder + "1.2.3_zelto.exe");
    for (const char* version : {"../../evil", "..\\x", "C:x", "1.2/3", "a\x01", "1.2.3|calc"})
        EXPECT_EQ(update_paths::installerPath(QString::fromLatin1(version)), QString()) << version;
    for (const char* name : {"patch-1.2.3.zip", "hot update.zip", "更新包.zip", "CONSOLE.zip",
                             "COM10.zip", "LPT.zip", "nul_patch.zip", "AUXILIARY.zip"})
        EXPECT_TRUE(update_paths::isPlainFileName(QString::fromUtf8(name))) << name;
    // Windows' devices, which a name stands for in any folder.
    for (const char* name :
         {"",         ".",        "..",       "a/b.zip",       "a\\b.zip",   "x.zip ",
          "x.",       "a:b",      "a*b",      "a?b",           "\"a\"",      "<a>",
          "CON.zip",  "NUL.zip",  "COM1.zip", "con.zip",       "nul",        "Lpt9.tar.zip",
          "AUX .zip", "COM0.zip", "PRN.zip",  "COM\u00b9.zip", "CONIN$.zip", "conout$"})
        EXPECT_FALSE(update_paths::isPlainFileName(QString::fromUtf8(name))) << name;
}

TEST_F(UpdatePanelTest, AVersionThatIsNoPlainFileNameDownloadsNothing) {
    latest = QStringLiteral("../../../escape");
    dialogAnswers.answerNext(DialogChoice::confirm);  // the error's one button
    UpdateAppWidget* panel = openPrompt();
    click(button(panel));
    ASSERT_TRUE(waitUntil([&] { return panel->download().downloadState() == State::failed; }));
    EXPECT_TRUE(library.calls().isEmpty());
    EXPECT_TRUE(api.server().requestsTo(kPackagePath).isEmpty());
}

}  // namespace
