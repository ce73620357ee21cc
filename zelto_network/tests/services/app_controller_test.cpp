#include "services/app_controller.h"

#include "common/test_clock.h"
#include "network/clock_deadline.h"
#include "services/app_update_dialogs.h"
#include "support/api_stand_in.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "support/zip_package.h"
#include "utils/md5.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using testing_support::waitUntil;
using Json = FakeApiServer::Json;

namespace {

// Requests are counted per path, so a test can tell a version check from a package download on the
// same server.
const QString kVersionPath = QStringLiteral("/api/v2/app_version");
const QString kPackagePath = QStringLiteral("/files/hot_package.zip");

TEST(VersionComparison, PartByPartWithMissingPartsAsZero) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    };
    for (const Row& row : {
             Row{"1.0", "1.0.0", 0},
             Row{"1.0.0", "1.0", 0},
             Row{"1.0.9", "1.0.10", -1},
             Row{"1.0.10", "1.0.9", 1},
             Row{"1.0.5", "1.0.6", -1},
             Row{"1.0.7", "1.0.6", 1},
             Row{"v1.2.3-beta", "1.2.3", 0},
             Row{"2", "1.9.9", 1},
             Row{"", "0.0", 0},
             Row{"1..2", "1.0.2", 0},
             Row{"1.0.0.1", "1.0", 1},
         }) {
        EXPECT_EQ(
            AppController::compareVersions(QString::fromUtf8(row.a), QString::fromUtf8(row.b)),
            row.expected)
            << row.a << " vs " << row.b;
    }
}

// Checks the splitting that the comparison cases above depend on. In "V 10.20" the letter and the
// space drop out before the split, leaving 10 and 20. An empty text still gives one part, 0, and
// not an empty list.
TEST(VersionComparison, PartsKeepOnlyDigitsAndDots) {
    struct Row {
        const char* text;
        QList<int> parts;
    };
    for (const Row& row : {
             Row{"v1.2.3-beta", {1, 2, 3}},
             Row{"1.0", {1, 0}},
             Row{"", {0}},
             Row{"1..2", {1, 0, 2}},
             Row{"V 10.20", {10, 20}},
         }) {
        EXPECT_EQ(AppController::parseVersionParts(QString::fromUtf8(row.text)), row.parts)
            << row.text;
    }
}

// The screens as the controller sees them: each dialog stays open until the test closes
// it.
class RecordingDialogs final : public AppUpdateDialogs {
public:
    // Set to false to act as a client with no screen that could carry a dialog.
    bool page = true;
    int updateDialogs = 0;
    // One entry per hot update offer, in order: the force flag and the file name the controller
    // passed.
    QList<QPair<bool, QString>> hotDialogs;
    // Dialogs waiting at this moment, unlike the counters above, which keep growing after a dialog
    // closes.
    int open = 0;

    bool hasPage() const override { return page; }
    // Counts before it suspends, so a test can wait for the counter and find the dialog still
    // open.
    QCoro::Task<> showUpdateDialog(AppController&) override {
        ++updateDialogs;
        co_await held();
    }
    QCoro::Task<> showHotUpdateDialog(bool isForceUpdate, QString fileName) override {
        hotDialogs.append({isForceUpdate, fileName});
        co_await held();
    }
    // Resumes every dialog waiting now. The signal is not remembered: with nothing open the call
    // has no effect, and a dialog opened later needs a call of its own.
    void closeAll() { emit _closer.finished(); }

private:
    // Suspends the caller until closeAll emits, which is how the controller experiences a user who
    // has not answered yet. The count drops only after the resume.
    QCoro::Task<> held() {
        ++open;
        co_await qCoro(&_closer, &TaskFinished::finished);
        --open;
    }
    TaskFinished _closer;
};

// Gives each test a fresh controller, server, clock and dialogs. The controller is destroyed by
// hand in TearDown, while the other members it works with still exist.
class AppControllerTest : public ::testing::Test {
protected:
    TestClock clock;
    ApiStandIn api;
    // Not owned here: the registry holds the object, so the pointer is valid from SetUp until
    // TearDown clears the registry.
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<AppController> controller;
    FakeWindows windows;
    // A real archive with one library in it, because a package that is no ZIP archive is refused.
    // Its digest is the one publish states unless a test gives another.
    const QByteArray package = testing_support::zipOf({{"trevasn.dll", "hot update package"}});

    void SetUp() override {
        Registry::instance().clear();
        // The updater the package goes to, a program the client may start.
        windows.installTool(updaterFolder(), QStringLiteral("zelto_network.exe"));
        auto recording = std::make_unique<RecordingDialogs>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr null.
        dialogs = recording.get();
        Registry::instance().put<AppUpdateDialogs>(std::move(recording));
        controller = std::make_unique<AppController>();
        // The identity that the device lists in the version reply are matched against.
        PreferencesHelper::setString(QStringLiteral("deviceId"), QStringLiteral("DEVICE-1"));
        api.server().setFile(kPackagePath, package);
    }
    // The order matters. An open dialog is a suspended coroutine that may hold a reference to the
    // controller, so dialogs are closed first and settle lets them finish. Then the controller
    // goes, and the registry, which owns the dialogs, is cleared last.
    void TearDown() override {
        dialogs->closeAll();
        TestClock::settle();
        controller.reset();
        Registry::instance().clear();
    }

    // The folder a reply may name: the install folder.
    QString installFolder() const { return api.folders().install(); }
    QString updaterFolder() const { return installFolder() + QStringLiteral("/zeltoUpdater"); }
    // The package's own folder in it, which holds the package and nothing else.
    QString packageFolder() const { return installFolder() + QStringLiteral("/hot_update"); }
    QString savePath() const {
        return QDir(packageFolder()).filePath(QStringLiteral("hot_package.zip"));
    }

    // The package's reply as a server may send it beyond the usual one.
    struct PackageReply {
        std::optional<QString> filePath;  // none: the install folder
        std::optional<QString> url;       // none: the stand-in's https address of the package
        std::optional<QString> md5Hash;   // the digest the reply states; none: the package's

        // Each of these factories sets one field and leaves the other two unset, so a reply
        // differs from the usual one in a single point. An empty string is still a set value:
        // inFolder(QString()) sends an empty file_path and does not fall back to the install
        // folder.
        static PackageReply inFolder(const QString& path) {
            PackageReply reply;
            reply.filePath = path;
            return reply;
        }
        static PackageReply from(const QString& address) {
            PackageReply reply;
            reply.url = address;
            return reply;
        }
        static PackageReply stating(const QString& digest) {
            PackageReply reply;
            reply.md5Hash = digest;
            return reply;
        }
    };
    // Replaces the version reply and first drops any overrides, so a fault on a path must be set
    // up after this call. Files given with setFile stay served. Without withPackage the
    // download_url is empty and the reply carries no hot update. The default digest is that of the
    // fixture's package, so a test that serves other bytes has to state their digest itself.
    void publish(const char* version, bool withPackage = false, Json devices = Json::array(),
                 const char* fileName = "hot_package.zip", const PackageReply& reply = {}) {
        api.server().clearOverrides();
        const QString url = reply.url.value_or(api.base() + kPackagePath);
        api.server().setData(
            kVersionPath,
            {{"cid", "bafy"},
             {"description", "Fixes."},
             {"min_version", "1.0.0"},
             {"size", 10},
             {"url", "https://zelto.example/download"},
             {"version", version},
             {"download_url", withPackage ? url.toStdString() : ""},
             {"file_name", fileName},
             {"file_path", reply.filePath.value_or(installFolder()).toStdString()},
             {"is_force_update", true},
             {"devices", devices},
             {"md5Hash", reply.md5Hash.value_or(md5::ofBytes(package)).toStdString()}});
    }
    void runningVersion(const char* version) {
        controller->currentVersion.set(QString::fromUtf8(version));
    }
    // Runs the whole check, which goes on to open a dialog or fetch a package. Tests that want to
    // start the hot update themselves call checkVersion instead, which stops after the reply is
    // read.
    Result<> check(bool throttle = false) { return runTask(controller->onCheckVer(throttle)); }
    qsizetype versionRequests() { return api.server().requestsTo(kVersionPath).size(); }
    qsizetype packageRequests() { return api.server().requestsTo(kPackagePath).size(); }
    QString storedPopupDay() const { return PreferencesHelper::value(Prefs::lastUpdatePopupDate); }
    // A hot update run to its end, its dialog (if any) closed as soon as it opens.
    void runHotUpdate() {
        // The probe keeps the task running while the test polls it, since the task cannot end
        // while its own dialog is open.
        auto probe = testing_support::TaskProbe<bool>(
            testing_support::ended(controller->checkHotForUpdate()));
        // Closing inside the polled condition catches the dialog whenever it opens. A failed
        // ASSERT returns from this helper only, and the calling test goes on to its own
        // expectations.
        ASSERT_TRUE(waitUntil([&] {
            if (dialogs->open > 0) dialogs->closeAll();
            return probe.done();
        }));
    }
};

TEST_F(AppControllerTest, ANewerVersionOpensTheFullUpdateDialogOncePerCalendarDay) {
    runningVersion("1.0.5");
    publish("1.0.6");
    ASSERT_TRUE(check());
    EXPECT_TRUE(controller->hasUpdate());
    EXPECT_EQ(controller->remoteVersion(), QStringLiteral("1.0.6"));
    EXPECT_FALSE(controller->isHotUpdate());
    // The check has already returned although the dialog stays open, so it does not wait for the
    // user, and the dialog has to be waited for separately.
    ASSERT_TRUE(waitUntil([&] { return dialogs->updateDialogs == 1; }));
    // The day is stored as its midnight, without the time of the check.
    EXPECT_EQ(storedPopupDay(), QStringLiteral("2026-12-15T00:00:00.000"));
    EXPECT_FALSE(controller->canShowDialog());
    dialogs->closeAll();
    ASSERT_TRUE(waitUntil([&] { return controller->canShowDialog(); }));
    EXPECT_EQ(controller->lastCheckTime(), clock.now());

    // The two checks that follow are two seconds apart, 23:59:59 and 00:00:01. Only the second
    // opens a dialog, which shows that the calendar date decides and not 24 hours passed.
    clock.setNow(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)));
    ASSERT_TRUE(check());
    // Lets queued work run before looking for something that must not happen; otherwise the count
    // could be read too early and pass for the wrong reason.
    TestClock::settle();
    EXPECT_EQ(dialogs->updateDialogs, 1) << "the same day";

    clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)));
    ASSERT_TRUE(check());
    ASSERT_TRUE(waitUntil([&] { return dialogs->updateDialogs == 2; }));
    EXPECT_EQ(storedPopupDay(), QStringLiteral("2026-12-16T00:00:00.000"));
}

TEST_F(AppControllerTest, AnOpenDialogKeepsASecondOneAway) {
    runningVersion("1.0.5");
    publish("1.0.6");
    ASSERT_TRUE(check());
    ASSERT_TRUE(waitUntil([&] { return dialogs->updateDialogs == 1; }));
    // Two days later the once-a-day rule would allow a dialog, so only the one still open can hold
    // the second back. The stored day stays the 15th: a dialog that was held back does not use up
    // its day.
    clock.setNow(QDateTime(QDate(2026, 12, 17), QTime(9, 0)));
    ASSERT_TRUE(check());
    TestClock::settle();
    EXPECT_EQ(dialogs->updateDialogs, 1);
    EXPECT_EQ(storedPopupDay(), QStringLiteral("2026-12-15T00:00:00.000"));
}

TEST_F(AppControllerTest, WithoutAPageTheVersionsAreComparedButNothingOpens) {
    dialogs->page = false;
    runningVersion("1.0.5");
    publish("1.0.6");
    ASSERT_TRUE(check());
    TestClock::settle();
    EXPECT_TRUE(controller->hasUpdate());
    EXPECT_EQ(dialogs->updateDialogs, 0);
    // No day is stored for a dialog that could not open, so the day's one popup is not spent.
    EXPECT_EQ(storedPopupDay(), QString());
}

TEST_F(AppControllerTest, TheThrottledCheckWaitsTwoMinutesTheTrayNever) {
    // The running version is above the published one, so no dialog opens whose closing would
    // restart the throttle and disturb the timing below.
    runningVersion("1.0.7");
    publish("1.0.6");
    ASSERT_TRUE(check(true));
    EXPECT_EQ(versionRequests(), 1);
    clock.advance(90s);
    ASSERT_TRUE(check(true));
    // A check held back by the throttle still returns success; only the request count shows that
    // nothing was sent.
    EXPECT_EQ(versionRequests(), 1) << "90 s after the last throttled check";
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(check(false));
    EXPECT_EQ(versionRequests(), 3) << "the tray's checks";
    // This makes 120 s since the first throttled check, and the request goes out, so the limit
    // itself already counts as passed. The two unthrottled checks at 90 s did not restart the
    // wait, or this one would be held back.
    clock.advance(30s);
    ASSERT_TRUE(check(true));
    EXPECT_EQ(versionRequests(), 4);
    // An older published version offers nothing.
    EXPECT_FALSE(controller->hasUpdate());
    EXPECT_FALSE(controller->isHotUpdate());
    TestClock::settle();
    EXPECT_EQ(dialogs->updateDialogs, 0);
    EXPECT_TRUE(dialogs->hotDialogs.isEmpty());
}

TEST_F(AppControllerTest, ClosingADialogRestartsTheThrottle) {
    runningVersion("1.0.5");
    publish("1.0.6");
    ASSERT_TRUE(check(true));
    ASSERT_TRUE(waitUntil([&] { return dialogs->updateDialogs == 1; }));
    // The dialog stays open for ten minutes, far past the two-minute wait. A check 119 s after it
    // closes is still held back and one at 120 s is sent, so the wait runs from the closing and
    // not from the first check.
    clock.advance(10min);
    dialogs->closeAll();
    ASSERT_TRUE(waitUntil([&] { return controller->canShowDialog(); }));
    clock.advance(119s);
    ASSERT_TRUE(check(true));
    EXPECT_EQ(versionRequests(), 1);
    clock.advance(1s);
    ASSERT_TRUE(check(true));
    EXPECT_EQ(versionRequests(), 2);
}

TEST_F(AppControllerTest, AFailedVersionCallChangesNothing) {
    runningVersion("1.0.5");
    publish("1.0.6");
    ASSERT_TRUE(check());
    api.server().clearOverrides();
    api.server().setReply(kVersionPath, {500, {}, "down"});
    const Result<bool> unanswered = runTask(controller->checkVersion());
    // A server error is a result with the value false, not an error result, and what the earlier
    // check learned stays in place.
    ASSERT_TRUE(unanswered.has_value());
    EXPECT_FALSE(*unanswered);
    EXPECT_TRUE(controller->hasUpdate());
    EXPECT_EQ(controller->remoteVersion(), QStringLiteral("1.0.6"));
    api.server().clearOverrides();
    // Status and code both report success, but the version is a number where text is expected.
    // Here the check itself returns an error, unlike the 500 above, and the remote version is
    // again left alone.
    api.server().setReply(kVersionPath, {200, {}, R"({"code":0,"msg":"ok","data":{"version":7}})"});
    EXPECT_FALSE(check().has_value()) << "a reply that cannot be read fails the check";
    EXPECT_EQ(controller->remoteVersion(), QStringLiteral("1.0.6"));
}

TEST_F(AppControllerTest, AHotUpdatePackageIsFetchedCheckedAndOfferedOnce) {
    // Running and published versions are equal, so there is no full update, and the download
    // address alone makes this a hot update.
    runningVersion("1.0.6");
    publish("1.0.6", true);
    ASSERT_TRUE(check());
    EXPECT_TRUE(controller->isHotUpdate());
    EXPECT_FALSE(controller->hasUpdate());
    ASSERT_TRUE(waitUntil([&] { return dialogs->hotDialogs.size() == 1; }));
    EXPECT_EQ(dialogs->hotDialogs.first(),
              (QPair<bool, QString>{true, QStringLiteral("hot_package.zip")}));
    EXPECT_EQ(packageRequests(), 1);
    // The digest kept here is what later runs compare with to recognise a package already dealt
    // with.
    EXPECT_EQ(PreferencesHelper::value(Prefs::md5Hash), md5::ofBytes(package));
    QFile saved(savePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), package);
    EXPECT_EQ(storedPopupDay(), QString()) << "no full-update dialog, no day stored";
    dialogs->closeAll();
    ASSERT_TRUE(waitUntil([&] { return controller->canShowDialog(); }));

    // The package on disk is the one offered: later runs stop before downloading.
    for (int run = 0; run < 2; ++run) runHotUpdate();
    EXPECT_EQ(packageRequests(), 1);
    EXPECT_EQ(dialogs->hotDialogs.size(), 1);

    // The same package downloaded again (the file was gone) is not offered again.
    ASSERT_TRUE(QFile::remove(savePath()));
    runHotUpdate();
    EXPECT_EQ(packageRequests(), 2);
    EXPECT_EQ(dialogs->hotDialogs.size(), 1);

    // A new package is.
    const QByteArray newer = testing_support::zipOf({{"trevasn.dll", "the next package"}});
    api.server().setFile(kPackagePath, newer);
    // The digest must be stated, because publish would otherwise send that of the fixture's first
    // package and the new bytes would fail the comparison.
    publish("1.0.6", true, Json::array(), "hot_package.zip",
            PackageReply::stating(md5::ofBytes(newer)));
    ASSERT_TRUE(runTask(controller->checkVersion()));
    // With nothing at the save path the next run has to download.
    ASSERT_TRUE(QFile::remove(savePath()));
    runHotUpdate();
    EXPECT_EQ(dialogs->hotDialogs.size(), 2);
    EXPECT_EQ(PreferencesHelper::value(Prefs::md5Hash), md5::ofBytes(newer));
}

// What would refuse the updater's start is read when the package is kept, before the
// offer: a package the updater may not take, or an updater the client may not start, is
// logged and never offered, the client runs on, and later checks neither fetch nor offer
// that package again.
TEST_F(AppControllerTest, APackageTheUpdaterWouldRefuseIsNeverOffered) {
    struct Row {
        const char* what;
        QByteArray package;
        bool soundUpdater;
        const char* logged;
    };
    for (const Row& row : {
             Row{"a package that would replace the program",
                 testing_support::zipOf({{"zelto_network.exe", "MZ"}}), true, "may not change"},
             Row{"no archive", QByteArray("PK no archive"), true, "no ZIP archive"},
             Row{"an updater that is no sound program", package, false,
                 "zelto_network.exe was not started: the file is no program"},
         }) {
        SCOPED_TRACE(row.what);
        // Installs a sound updater again for each row, so a row that breaks it cannot affect
        // another, whatever their order.
        windows.installTool(updaterFolder(), QStringLiteral("zelto_network.exe"));
        if (!row.soundUpdater) {
            const QString updater = updaterFolder() + QStringLiteral("/zelto_network.exe");
            QFile::remove(updater);
            QFile file(updater);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("MZ no program");
        }
        // Without this reset, a digest or file left by the row before could make the run stop
        // early, and its dialogs and requests would be counted again.
        PreferencesHelper::remove(QStringLiteral("md5Hash"));
        QFile::remove(savePath());
        dialogs->hotDialogs.clear();
        api.server().clearRequests();
        api.server().setFile(kPackagePath, row.package);
        runningVersion("1.0.6");
        publish("1.0.6", true, Json::array(), "hot_package.zip",
                PackageReply::stating(md5::ofBytes(row.package)));
        ASSERT_TRUE(runTask(controller->checkVersion()));
        // The captured log may already hold such lines from earlier rows, so the test expects
        // exactly one more than before instead of a fixed number.
        const qsizetype before =
            LogCapture::plainTextLines().filter(QStringLiteral("hot update not offered: ")).size();
        runHotUpdate();
        EXPECT_TRUE(dialogs->hotDialogs.isEmpty());
        EXPECT_TRUE(controller->canShowDialog());
        const QStringList logged =
            LogCapture::plainTextLines().filter(QStringLiteral("hot update not offered: "));
        ASSERT_EQ(logged.size(), before + 1);
        EXPECT_TRUE(logged.last().contains(QString::fromLatin1(row.logged)))
            << logged.last().toStdString();
        // The digest is stored although nothing was offered. Together with the file kept on disk
        // it lets the two runs below end without another request.
        EXPECT_EQ(PreferencesHelper::value(Prefs::md5Hash), md5::ofBytes(row.package));

        for (int run = 0; run < 2; ++run) runHotUpdate();
        EXPECT_EQ(packageRequests(), 1);
        EXPECT_TRUE(dialogs->hotDialogs.isEmpty());
    }
}

TEST_F(AppControllerTest, AHotUpdateCheckDuringADownloadStartsNoSecondOne) {
    runningVersion("1.0.6");
    publish("1.0.6", true);
    // Only the reply is read here. The full check would start a download of its own before the
    // probe does.
    ASSERT_TRUE(runTask(controller->checkVersion()));
    // The late answer keeps the first run inside its download while runHotUpdate starts the
    // second.
    api.server().delay(kPackagePath, 300, 1);
    auto first =
        testing_support::TaskProbe<bool>(testing_support::ended(controller->checkHotForUpdate()));
    runHotUpdate();
    // This dialog belongs to the first run, which cannot finish until it is closed.
    ASSERT_TRUE(waitUntil([&] { return dialogs->hotDialogs.size() == 1; }));
    dialogs->closeAll();
    ASSERT_TRUE(first.waitDone());
    EXPECT_EQ(packageRequests(), 1);
}

TEST_F(AppControllerTest, WhatKeepsAHotUpdatePackageAway) {
    struct Row {
        const char* what;
        Json devices;
        const char* fileName;
        bool offered;
    };
    // The row with this computer's id is the only one offered, and it shows that spaces around a
    // listed id are ignored. The name rows use an empty device list, which admits every device, so
    // only the name can be the reason for a refusal. Reserved device names are refused in either
    // case and despite the .zip ending.
    for (const Row& row : {
             Row{"a device list without this computer", Json::array({"OTHER", "DEVICE-2"}),
                 "hot_package.zip", false},
             Row{"a device list with this computer", Json::array({"OTHER", " DEVICE-1 "}),
                 "hot_package.zip", true},
             Row{"a file name that leaves the folder", Json::array(), "../hot_package.zip", false},
             Row{"a file name Windows refuses", Json::array(), "hot_package.zip.", false},
             Row{"a file name with a character Windows refuses", Json::array(), "hot<package>.zip",
                 false},
             Row{"a script the installation ships", Json::array(), "check_proxy_ip.bat", false},
             Row{"a program the installation ships", Json::array(), "zelto_network.exe", false},
             Row{"a device Windows reserves", Json::array(), "NUL.zip", false},
             Row{"a serial port", Json::array(), "com1.zip", false},
             Row{"no name but the package's form", Json::array(), ".zip", false},
         }) {
        SCOPED_TRACE(row.what);
        PreferencesHelper::remove(QStringLiteral("md5Hash"));
        QFile::remove(savePath());
        dialogs->hotDialogs.clear();
        api.server().clearRequests();
        runningVersion("1.0.6");
        publish("1.0.6", true, row.devices, row.fileName);
        ASSERT_TRUE(runTask(controller->checkVersion()));
        runHotUpdate();
        // The download address is the same in every row whatever the file name, so a count of 0
        // means the refusal came before any request.
        EXPECT_EQ(packageRequests(), row.offered ? 1 : 0);
        EXPECT_EQ(dialogs->hotDialogs.size(), row.offered ? 1 : 0);
    }
}

// What a package must pass before it reaches the save path and the updater: the
// client's own folder, an https address, the digest the reply states.
TEST_F(AppControllerTest, WhatAHotUpdatePackageMustPassToBeOffered) {
    // Lies outside the install folder; it is also searched after each row to show that nothing was
    // written there.
    const QString outside = QDir(api.folders().appSupport()).filePath(QStringLiteral("hot"));
    struct Row {
        const char* what;
        PackageReply reply;
        bool fetched;
        bool offered;
    };
    const QString digest = md5::ofBytes(package);
    // Two flags are needed because a refusal can come at two points. A wrong folder, an address
    // that is not https or a digest left blank stops the run before any request, while a digest
    // that differs shows only after the download, hence true and false in that row. The upper-case
    // row passes because the digests are compared without regard to case.
    for (const Row& row : {
             Row{"the install folder named", PackageReply(), true, true},
             Row{"no folder named", PackageReply::inFolder(QString()), true, true},
             Row{"the install folder named relatively", PackageReply::inFolder(QStringLiteral(".")),
                 true, true},
             Row{"the install folder with a trailing separator",
                 PackageReply::inFolder(installFolder() + QLatin1Char('/')), true, true},
             Row{"a folder outside the install folder", PackageReply::inFolder(outside), false,
                 false},
             Row{"a way out of the install folder",
                 PackageReply::inFolder(installFolder() + QStringLiteral("/../x")), false, false},
             Row{"an address in clear",
                 PackageReply::from(QString(api.base() + kPackagePath).replace("https:", "http:")),
                 false, false},
             Row{"a local file's address", PackageReply::from(QStringLiteral("file:///etc/passwd")),
                 false, false},
             Row{"the digest the reply states", PackageReply::stating(digest.toUpper()), true,
                 true},
             Row{"another digest than the reply states",
                 PackageReply::stating(md5::ofBytes("other bytes")), true, false},
             Row{"no digest stated", PackageReply::stating(QString()), false, false},
             Row{"a blank digest stated", PackageReply::stating(QStringLiteral("  ")), false,
                 false},
         }) {
        SCOPED_TRACE(row.what);
        PreferencesHelper::remove(QStringLiteral("md5Hash"));
        QFile::remove(savePath());
        dialogs->hotDialogs.clear();
        api.server().clearRequests();
        runningVersion("1.0.6");
        publish("1.0.6", true, Json::array(), "hot_package.zip", row.reply);
        ASSERT_TRUE(runTask(controller->checkVersion()));
        ::testing::internal::CaptureStdout();
        // GoogleTest allows one stdout capture at a time, so each pass must collect its own before
        // the next begins. A failed ASSERT inside runHotUpdate does not skip that, as it leaves
        // only the helper.
        runHotUpdate();
        const std::string console = ::testing::internal::GetCapturedStdout();
        // A refusal says why, then where it was met.
        EXPECT_EQ(console.find("hot: error: ") != std::string::npos, !row.offered) << console;
        EXPECT_EQ(
            console.find("hot: stackTrace: AppController::offerHotUpdate") != std::string::npos,
            !row.offered)
            << console;
        EXPECT_EQ(packageRequests(), row.fetched ? 1 : 0);
        EXPECT_EQ(dialogs->hotDialogs.size(), row.offered ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(savePath()), row.offered);
        // A refused package leaves no digest behind, so it is not taken for one already handled.
        EXPECT_EQ(PreferencesHelper::value(Prefs::md5Hash), row.offered ? digest : QString());
        EXPECT_FALSE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("hot_package.zip"))));
        EXPECT_EQ(QDir(packageFolder()).entryList({QStringLiteral("*.download")}, QDir::Files),
                  QStringList());
    }
}

TEST_F(AppControllerTest, PartialPackagesAQuitLeftAreRemovedAtTheNextCheck) {
    // The first two names follow the form of a partial download: a package name, six characters,
    // then .download. They go even though one belongs to a different package name, while
    // notes.download lacks that form and stays. No request is made, so the cleaning does not
    // depend on a download.
    const QDir folder(packageFolder());
    for (const char* name :
         {"hot_package.zip.a1B2c3.download", "older_name.zip.ZZ9zz9.download", "notes.download"})
        TempFolders::writeFile(packageFolder(), QString::fromLatin1(name), "cut short");
    // A device the package is not meant for checks all the same.
    runningVersion("1.0.6");
    publish("1.0.6", true, Json::array({"ANOTHER-DEVICE"}));
    ASSERT_TRUE(runTask(controller->checkVersion()));
    runHotUpdate();
    EXPECT_EQ(packageRequests(), 0);
    EXPECT_EQ(folder.entryList({QStringLiteral("*.download")}, QDir::Files),
              QStringList{QStringLiteral("notes.download")});
}

// The file at the save path is replaced only by a whole package whose digest holds: a
// failed, cut or refused download leaves it as it was, and no partial file behind.
TEST_F(AppControllerTest, AnEarlierPackageStaysUntilANewOneIsProven) {
    const QByteArray earlier("the earlier package");
    struct Row {
        const char* what;
        std::function<void()> serve;
        QString statedDigest;
    };
    // The first three rows state the true digest, so only the transfer can fail. The last
    // transfers the package whole but states the digest of other bytes.
    for (const Row& row : {
             Row{"the transfer is cut short", [this] { api.server().truncate(kPackagePath); },
                 md5::ofBytes(package)},
             Row{"the connection is reset", [this] { api.server().resetConnection(kPackagePath); },
                 md5::ofBytes(package)},
             Row{"the server answers 404",
                 [this] {
                     api.server().setReply(kPackagePath, {404, {}, "no such file"});
                 },
                 md5::ofBytes(package)},
             Row{"the digest differs", [] {}, md5::ofBytes("another package")},
         }) {
        SCOPED_TRACE(row.what);
        api.server().setFile(kPackagePath, package);
        PreferencesHelper::setString(QStringLiteral("md5Hash"), md5::ofBytes(earlier));
        {
            // Opening a file for writing does not create its folder.
            QDir().mkpath(packageFolder());
            QFile file(savePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(earlier);
        }
        dialogs->hotDialogs.clear();
        runningVersion("1.0.6");
        publish("1.0.6", true, Json::array(), "hot_package.zip",
                PackageReply::stating(row.statedDigest));
        ASSERT_TRUE(runTask(controller->checkVersion()));
        // Has to follow publish, which clears the overrides that these faults are set as.
        row.serve();
        // The package on disk is no longer the one offered, so a new one is fetched.
        PreferencesHelper::setString(QStringLiteral("md5Hash"), QStringLiteral("offered-before"));
        runHotUpdate();
        EXPECT_TRUE(dialogs->hotDialogs.isEmpty());
        QFile file(savePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), earlier);
        // The stored digest still names no file on disk, so the failed attempt is not recorded as
        // a package already handled.
        EXPECT_EQ(PreferencesHelper::value(Prefs::md5Hash), QStringLiteral("offered-before"));
        EXPECT_EQ(QDir(packageFolder()).entryList({QStringLiteral("*.download")}, QDir::Files),
                  QStringList());
    }
}

// A package never takes the place of a file the installation ships, whatever its name:
// it lives in a folder of its own, which holds nothing but the package.
TEST_F(AppControllerTest, APackageIsKeptInAFolderOfItsOwnAndNothingElse) {
    // Shares its name with a shipped script, and lies directly in the install folder, one level
    // above the package's folder.
    const QString script = QDir(installFolder()).filePath(QStringLiteral("check_proxy_ip.bat"));
    {
        // The inner scope closes the file, which flushes its bytes to disk before the controller
        // runs.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("@echo shipped");
    }
    // Leaves a subfolder and a stray archive in the package's folder, so the test covers the
    // removal of both kinds of entry.
    QDir().mkpath(packageFolder() + QStringLiteral("/left"));
    {
        QFile stray(packageFolder() + QStringLiteral("/old_package.zip"));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    }
    runningVersion("1.0.6");
    publish("1.0.6", true);
    ASSERT_TRUE(runTask(controller->checkVersion()));
    runHotUpdate();
    ASSERT_EQ(dialogs->hotDialogs.size(), 1);
    // AllEntries lists folders as well as files, so a subfolder left behind would fail this too.
    EXPECT_EQ(QDir(packageFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("hot_package.zip")});
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("@echo shipped"));
}

}  // namespace
