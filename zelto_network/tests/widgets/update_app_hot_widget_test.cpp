#include "widgets/update_app_hot_widget.h"

#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "support/flow_notes.h"
#include "support/zip_package.h"
#include "utils/file_helper.h"
#include "utils/md5.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/zip_archive.h"
#include "widgets/message_dialog.h"
#include "widgets/panel_dialog.h"
#include "widgets/pill_button.h"
#include "widgets/toast_helper.h"
#include "widgets/update_paths.h"
#include "widgets/update_support.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace std::chrono_literals;
using testing_support::waitUntil;

namespace {

class HotUpdateTest : public UpdateFixture {
protected:
    void SetUp() override {
        UpdateFixture::SetUp();
        testing_support::runTask(Translation::instance().loadTranslations());
        Translation::instance().useLocale(AppLocale::enUS());
        install = FileHelper::getCurrentPath();
        QDir().mkpath(install + QStringLiteral("/zeltoUpdater"));
        windows.installTool(install + QStringLiteral("/zeltoUpdater"),
                            QStringLiteral("zelto_network.exe"));
        keepPackage(QStringLiteral("patch-1.2.3.zip"),
                    zipOf({{"trevasn.dll", "MZ storage"}, {"assets/images/ic_logo2.png", "png"}}));
    }
    using Entries = testing_support::ZipEntries;
    static QByteArray zipOf(const Entries& entries) { return testing_support::zipOf(entries); }
    // A package whose one entry has the bytes `name` without the UTF-8 flag.
    static QByteArray rawNamePackage(const char* name) {
        QTemporaryDir temp;
        const QByteArray zip = temp.filePath(QStringLiteral("raw.zip")).toUtf8();
        int code = 0;
        zip_t* archive = zip_open(zip.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        static const char content[] = "MZ";
        zip_source_t* data = zip_source_buffer(archive, content, sizeof content - 1, 0);
        EXPECT_GE(zip_file_add(archive, name, data, ZIP_FL_ENC_RAW), 0);
        EXPECT_EQ(zip_close(archive), 0);
        QFile packed(QString::fromUtf8(zip));
        EXPECT_TRUE(packed.open(QIODevice::ReadOnly));
        return packed.readAll();
    }
    // A package whose one entry `name` is packed as a symbolic link.
    static QByteArray linkPackage(const char* name) {
        QTemporaryDir temp;
        const QByteArray zip = temp.filePath(QStringLiteral("link.zip")).toUtf8();
        int code = 0;
        zip_t* archive = zip_open(zip.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        static const char target[] = "../../Windows/System32";
        zip_source_t* data = zip_source_buffer(archive, target, sizeof target - 1, 0);
        const zip_int64_t index = zip_file_add(archive, name, data, 0);
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, (0120777u) << 16);
        EXPECT_EQ(zip_close(archive), 0);
        QFile packed(QString::fromUtf8(zip));
        EXPECT_TRUE(packed.open(QIODevice::ReadOnly));
        return packed.readAll();
    }
    QByteArray installedConfig() const {
        QFile file(install + QStringLiteral("/assets/configs/config.toml"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // The package as the hot update keeps it: in its own folder, its digest stored.
    void keepPackage(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(update_paths::hotPackageFolder());
        QFile file(update_paths::hotPackageFolder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        ASSERT_TRUE(PreferencesHelper::setString(QString::fromLatin1(Prefs::md5Hash.key),
                                                 md5::ofBytes(bytes)));
    }
    UpdateAppHotWidget* open(bool force,
                             const QString& fileName = QStringLiteral("patch-1.2.3.zip")) {
        dialog = UpdateAppHotWidget::openDialog(force, fileName, &window);
        return dialog ? qobject_cast<UpdateAppHotWidget*>(dialog->panel()) : nullptr;
    }
    static PillButton* named(QWidget* panel, const char* name) {
        return panel->findChild<PillButton*>(QString::fromLatin1(name));
    }
    std::vector<FakeWindows::Call> updaterCalls() const {
        return windows.callsOf(QStringLiteral("zelto_network.exe"));
    }
    void expectRefused(const char* failure) {
        const qsizetype before = plainLines(QStringLiteral("update failed: ")).size();
        UpdateAppHotWidget* panel = open(false);
        ASSERT_NE(panel, nullptr);
        QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !panel->isUpdating(); }));
        const QStringList failures = plainLines(QStringLiteral("update failed: "));
        ASSERT_EQ(failures.size(), before + 1);
        EXPECT_TRUE(failures.last().contains(QString::fromLatin1(failure)))
            << failures.last().toStdString();
        EXPECT_TRUE(updaterCalls().empty());
        EXPECT_FALSE(exitCode.has_value());
    }
    static QStringList plainLines(const QString& fragment) {
        return LogCapture::plainTextLines().filter(fragment);
    }

    QString install;
    QPointer<PanelDialog> dialog;
};

TEST_F(HotUpdateTest, TheUpdaterStartsDirectlyWithItsFiveArgumentsThenTheClientEnds) {
    windows.addRule(
        {{"tool", "zelto_network.exe"}, {"stderr", "extract: disk full"}, {"exitCode", 3}});
    UpdateAppHotWidget* panel = open(false);
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    EXPECT_TRUE(panel->isUpdating());
    EXPECT_FALSE(named(panel, "hotUpdate")->isEnabled());
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("hotSpinner"))->isVisible());
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);

    // The error output is logged once the updater has ended; the client ends 500 ms later,
    // without the exit sequence.
    ASSERT_TRUE(
        waitUntil([&] { return !plainLines(QStringLiteral("run updater stderr")).isEmpty(); }));
    EXPECT_TRUE(plainLines(QStringLiteral("run updater stderr"))[0].endsWith(
        QStringLiteral("run updater stderr: extract: disk full")));
    clock.advance(499ms);
    EXPECT_FALSE(exitCode.has_value());
    clock.advance(1ms);
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0);

    const std::vector<FakeWindows::Call> calls = updaterCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (QStringList{QStringLiteral("main=") + install + "/zelto_network.exe",
                           QStringLiteral("isEn=true"),
                           QStringLiteral("libsPath=") + install + QStringLiteral("/hot_update"),
                           QStringLiteral("extractToPath=") + install,
                           QStringLiteral("agentFileName=patch-1.2.3.zip")}));
    EXPECT_TRUE(windows.callsOf(QStringLiteral("cmd")).empty());
}

TEST_F(HotUpdateTest, TheUpdaterIsToldWhenTheLanguageIsChinese) {
    Registry::instance().clear();
    auto& locale = Registry::instance().put(std::make_unique<LocaleController>());
    testing_support::runTask(locale.changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    Registry::instance().put(std::make_unique<GlobalService>());
    UpdateAppHotWidget* panel = open(true);
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !updaterCalls().empty(); }));
    EXPECT_EQ(updaterCalls()[0].args[1], "isEn=false");
    // The client gives way once the updater has ended.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(UpdateAppHotWidget::kExitDelay);
        return exitCode.has_value();
    }));
}

TEST_F(HotUpdateTest, AFailedStartIsLoggedAndTheButtonWorksAgain) {
    QFile::remove(install + QStringLiteral("/zeltoUpdater/zelto_network.exe"));
    UpdateAppHotWidget* panel = open(false);
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !panel->isUpdating(); }));
    EXPECT_TRUE(named(panel, "hotUpdate")->isEnabled());
    EXPECT_EQ(named(panel, "hotUpdate")->text(), "Update now");
    const QStringList failures = plainLines(QStringLiteral("update failed: "));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_FALSE(exitCode.has_value());
}

// A start that fails says so on the panel, and a forced update, which has no skip before,
// gets one as its way out: the same refusal would come again at every tap.
TEST_F(HotUpdateTest, AFailedStartLeavesAWayOutAlsoOfAForcedUpdate) {
    QFile::remove(install + QStringLiteral("/zeltoUpdater/zelto_network.exe"));
    for (const bool force : {true, false}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        UpdateAppHotWidget* panel = open(force);
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->findChild<QLabel*>(QStringLiteral("hotFailed"))->isVisible());
        EXPECT_EQ(named(panel, "hotSkip") != nullptr, !force);
        for (int tap = 0; tap < 2; ++tap) {
            QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return !panel->isUpdating(); }));
        }
        const auto* failed = panel->findChild<QLabel*>(QStringLiteral("hotFailed"));
        EXPECT_TRUE(failed->isVisible());
        EXPECT_EQ(failed->text(), l10n::text(QStringLiteral("hot_update_failed")));
        EXPECT_EQ(panel->findChildren<PillButton*>(QStringLiteral("hotSkip")).size(), 1);
        PillButton* skip = named(panel, "hotSkip");
        ASSERT_NE(skip, nullptr);
        EXPECT_TRUE(skip->isVisible());
        EXPECT_TRUE(panel->rect().contains(skip->geometry()));
        QTest::mouseClick(skip, Qt::LeftButton);
        EXPECT_FALSE(dialog && dialog->isVisible());
        EXPECT_TRUE(updaterCalls().empty());
        EXPECT_FALSE(exitCode.has_value());
    }
}

// "Skip" while the start's checks still run: the start ends with its panel, so no updater
// runs and the client does not end.
TEST_F(HotUpdateTest, ASkipDuringTheStartsChecksStartsNothing) {
    FlowNotes notes;
    UpdateAppHotWidget* panel = open(false);
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    ASSERT_TRUE(panel->isUpdating());
    QTest::mouseClick(named(panel, "hotSkip"), Qt::LeftButton);
    // The start ends with its panel: closed, or gone once deleted.
    ASSERT_TRUE(waitUntil(
        [&] { return !notes.lines().filter(QStringLiteral("hot updater: its")).isEmpty(); }));
    clock.advance(UpdateAppHotWidget::kExitDelay * 2);
    TestClock::settle();
    EXPECT_TRUE(updaterCalls().empty());
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
}

// The button, tapped twice while Windows holds the updater's start and the panel closed
// before the start returns: one updater went and nothing stayed shown; the client still
// ends, as a started updater needs.
TEST_F(HotUpdateTest, TheButtonTappedTwiceWithThePanelClosedStartsOneUpdater) {
    // The panel's own start finds no updater, which gives the button back.
    const QString folder = install + QStringLiteral("/zeltoUpdater");
    QFile::remove(folder + QStringLiteral("/zelto_network.exe"));
    UpdateAppHotWidget* panel = open(false);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !panel->isUpdating(); }));
    windows.installTool(folder, QStringLiteral("zelto_network.exe"));
    windows.addRule({{"tool", "zelto_network.exe"}, {"delayMs", 800}, {"continue", true}});
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !updaterCalls().empty(); }));
    dialog->finish();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(UpdateAppHotWidget::kExitDelay);
        return exitCode.has_value();
    }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(updaterCalls().size(), 1u);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(MessageDialog::isOpen());
    EXPECT_EQ(ToastHelper::current(), nullptr);
}

// The updater unpacks the package into the installation with the client's rights: a
// package changed since its digest was checked, or an updater that is no sound program,
// is never started.
TEST_F(HotUpdateTest, AChangedPackageIsNeverHandedToTheUpdater) {
    QFile file(update_paths::hotPackageFolder() + QStringLiteral("/patch-1.2.3.zip"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("appended later");
    file.close();
    expectRefused("is not the one checked when it was kept");
}

// The updater unpacks into the install folder: a package reaches only what a hot update
// exists to replace, never the program, the updater or who may sign downloads.
TEST_F(HotUpdateTest, APackageThatWouldChangeWhatAHotUpdateMayNotIsNeverUnpacked) {
    QByteArray publishers = installedConfig();
    publishers.replace("Installer = \"\"", "Installer = \"Someone Else\"");
    ASSERT_NE(publishers, installedConfig());
    struct Row {
        const char* what;
        QByteArray package;
        const char* failure;
    };
    const QByteArray dll("MZ");
    for (const Row& row : {
             Row{"the program", zipOf({{"zelto_network.exe", dll}}), "may not change"},
             Row{"the program in another case", zipOf({{"Zelto_Network.EXE", dll}}),
                 "may not change"},
             Row{"the program's short name", zipOf({{"ZELTO_~1.EXE", dll}}), "no plain name"},
             Row{"the program's manifest", zipOf({{"zelto_network.exe.manifest", "<xml/>"}}),
                 "may not change"},
             Row{"a redirection of its libraries",
                 zipOf({{"zelto_network.exe.local/Qt6Core.dll", dll}}), "may not change"},
             Row{"the updater", zipOf({{"zeltoUpdater/zelto_network.exe", dll}}), "may not change"},
             Row{"the updater's folder", zipOf({{"zeltoupdater\\helper.dll", dll}}),
                 "may not change"},
             Row{"the package folder", zipOf({{"hot_update/patch-1.2.3.zip", "PK"}}),
                 "may not change"},
             Row{"the signers of downloads",
                 zipOf({{"trevasn.dll", dll}, {"assets/configs/config.toml", publishers}}),
                 "changes [Publishers]"},
             Row{"the signers dropped", zipOf({{"assets/configs/config.toml", "[Network]\n"}}),
                 "changes [Publishers]"},
             Row{"a configuration that is no TOML",
                 zipOf({{"assets/configs/config.toml", "[Publishers"}}), "is no TOML"},
             Row{"a way out of the folder", zipOf({{"../outside.dll", dll}}),
                 "leaves the install folder"},
             Row{"a deeper way out", zipOf({{"assets/../../outside.dll", dll}}),
                 "leaves the install folder"},
             Row{"a drive", zipOf({{"C:/Windows/System32/evil.dll", dll}}),
                 "leaves the install folder"},
             Row{"a stream", zipOf({{"trevasn.dll:evil", dll}}), "leaves the install folder"},
             Row{"a device", zipOf({{"assets/NUL.dll", dll}}), "no plain name"},
             Row{"a trailing point", zipOf({{"zelto_network.exe.", dll}}), "no plain name"},
             Row{"one name twice", zipOf({{"trevasn.dll", dll}, {"TREVASN.dll", dll}}),
                 "comes twice"},
             Row{"a link", linkPackage("assets/images"), "is a link"},
             // Decoded by each unpacker in a code page of its own: which file it writes is
             // its guess.
             Row{"a name beyond ASCII without the UTF-8 flag", rawNamePackage("assets/\x81.dll"),
                 "without the UTF-8 flag"},
             Row{"no archive", QByteArray("PK no archive"), "no ZIP archive"},
         }) {
        SCOPED_TRACE(row.what);
        keepPackage(QStringLiteral("patch-1.2.3.zip"), row.package);
        expectRefused(row.failure);
        if (dialog) dialog->finish();
    }
}

// What a hot update exists to replace: the storage library, Qt's libraries, the scripts,
// the assets, the servers' addresses with the same signers.
TEST_F(HotUpdateTest, APackageOfWhatAHotUpdateReplacesReachesTheUpdater) {
    QByteArray addresses = installedConfig();
    addresses.replace("https://127.0.0.1:18443", "https://127.0.0.2:18443");
    keepPackage(QStringLiteral("patch-1.2.3.zip"),
                zipOf({{"trevasn.dll", "MZ"},
                       {"Qt6Core.dll", "MZ"},
                       {"platforms/qwindows.dll", "MZ"},
                       {"start_main_run.bat", "@echo off"},
                       {"assets/l10n/en.json", "{}"},
                       {QStringLiteral("assets/images/标志.png"), "png"},
                       {"Assets/Configs/config.toml", addresses}}));
    UpdateAppHotWidget* panel = open(false);
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !updaterCalls().empty(); }));
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(UpdateAppHotWidget::kExitDelay);
        return exitCode.has_value();
    }));
}

TEST_F(HotUpdateTest, AnUpdaterThatIsNoSoundProgramIsNeverStarted) {
    const QString updater = install + QStringLiteral("/zeltoUpdater/zelto_network.exe");
    QFile::remove(updater);
    QFile file(updater);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ no program");
    file.close();
    expectRefused("zelto_network.exe was not started: the file is no program");
}

TEST_F(HotUpdateTest, AFileNameThatIsNoPlainNameNeverReachesTheUpdater) {
    UpdateAppHotWidget* panel = open(false, QStringLiteral("..\\..\\Windows\\system32.zip"));
    QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
    EXPECT_FALSE(panel->isUpdating());
    EXPECT_EQ(plainLines(QStringLiteral("update failed: ")).size(), 1);
    TestClock::settle();
    EXPECT_TRUE(updaterCalls().empty());
}

TEST_F(HotUpdateTest, OnlyAnUpdateThatIsNotForcedCanBeSkipped) {
    UpdateAppHotWidget* forced = open(true);
    EXPECT_EQ(named(forced, "hotSkip"), nullptr);
    EXPECT_EQ(named(forced, "hotUpdate")->size(), QSize(300, 45));
    dialog->finish();

    UpdateAppHotWidget* optional = open(false);
    PillButton* skip = named(optional, "hotSkip");
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(skip->text(), "Skip");
    QTest::mouseClick(skip, Qt::LeftButton);
    EXPECT_FALSE(dialog && dialog->isVisible());
    EXPECT_TRUE(updaterCalls().empty());
}

}  // namespace
