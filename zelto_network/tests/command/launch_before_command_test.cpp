/*
 * Runs the first start phase, LaunchBeforeCommand::setUp, on temporary folders and checks the
 * controllers, preference store, language and log notes it leaves. Most tests call it through
 * runPhase, where an empty string means it ended without an error, while the last two go through
 * startNodeClient to see the window start after a failure. Notes are read from logBuffer, which
 * still holds them after the phase, or from the single "[BeforeCommand]" record. The Registry and
 * PreferencesHelper are process-wide, so a test that starts the client again first clears the one
 * and closes the other.
 */
#include "command/launch_before_command.h"

#include "common/test_clock.h"
#include "controllers/locale_controller.h"
#include "controllers/system_tray_manager.h"
#include "l10n/translation.h"
#include "page/index/app_start.h"
#include "page/index/my_app.h"
#include "services/global_service.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/native_path.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_navigator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class FirstPhaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Registry::instance().clear();
        // A failed assertion in SetUp makes the test framework skip the test body, so no test runs
        // without its configuration.
        ASSERT_TRUE(folders.copyShippedConfig());
    }
    void TearDown() override {
        TestClock::settle();
        Registry::instance().clear();
    }
    QString languageFile() const {
        return QDir(folders.install()).filePath(LaunchBeforeCommand::kLanguageFile);
    }
    // The error text is taken before the clock settles, so it describes the phase itself and not
    // work that follows it.
    QString runPhase() {
        const QString error = testing_support::runTask(LaunchBeforeCommand::setUp());
        TestClock::settle();
        return error;
    }

    // Members are destroyed in reverse order, so the log capture and the clock go before the
    // folders.
    TempFolders folders;
    TestClock clock;
    LogCapture logs;
};

TEST_F(FirstPhaseTest, RegistersTheFirstControllersAndLogsOneRecord) {
    EXPECT_EQ(runPhase(), QString());
    ASSERT_NE(Registry::instance().find<LocaleController>(), nullptr);
    ASSERT_NE(Registry::instance().find<GlobalService>(), nullptr);
    // Compares addresses: the service must hold the registered controller itself. With a second
    // instance, a language change made through one would not be seen through the other.
    EXPECT_EQ(Registry::instance().find<GlobalService>()->localeController(),
              Registry::instance().find<LocaleController>());
    const QString notes = LaunchBeforeCommand::logBuffer();
    for (const char* note : {"init packageInfo :", "init TomlConfig complete:", "update ConfigToml",
                             "init sp complete", "deviceId:", "init zelto dirs:",
                             "init controller complete", "init load translations complete"}) {
        EXPECT_TRUE(notes.contains(QString::fromUtf8(note))) << note;
    }
    // The phase gathers its many notes and writes them as one record.
    EXPECT_EQ(logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[BeforeCommand]")).size(),
              1);
    EXPECT_FALSE(PreferencesHelper::value(Prefs::deviceId).isEmpty());
    // QUuid::toString puts braces around an id by default; the stored id must not contain the
    // opening one.
    EXPECT_FALSE(PreferencesHelper::value(Prefs::deviceId).contains(QLatin1Char('{')));
}

// The install folder, whose scripts and installers the client runs, is checked level by
// level: one others can change is said in the phase's record.
TEST_F(FirstPhaseTest, AnInstallFolderOthersCanChangeIsNoted) {
    // Adds the write bit for others to the existing permissions, so the owner's own access to the
    // folder stays as it was.
    ASSERT_TRUE(QFile::setPermissions(folders.install(),
                                      QFile::permissions(folders.install()) | QFile::WriteOther));
    EXPECT_EQ(runPhase(), QString());
    const QString notes = LaunchBeforeCommand::logBuffer();
    EXPECT_TRUE(notes.contains(QStringLiteral("install folder open to other users: ") +
                               QDir::toNativeSeparators(QDir::cleanPath(folders.install()))))
        << notes.toStdString();
}

// The first run copies the shipped work folder before the configuration is read, and the
// copy's notes go into the phase's one record.
TEST_F(FirstPhaseTest, TheFirstRunCopyIsNotedInThePhasesRecord) {
    FakeWindows windows;
    // The shipped folder lies beside the install folder, not in it: for an install folder
    // /a/install this gives /a/zelto_network_agent.
    const QString shipped = QDir(QFileInfo(folders.install()).absolutePath())
                                .filePath(QStringLiteral("zelto_network_agent"));
    const QString work = QDir(folders.appSupport()).filePath(QStringLiteral("zelto_network_agent"));
    TempFolders::writeFile(shipped, QStringLiteral("pellisk.exe"), "scanner");
    // The copy belongs to a first run, so the work folder must not exist yet. Otherwise the notes
    // below would have no cause.
    ASSERT_FALSE(QFileInfo::exists(work));

    EXPECT_EQ(runPhase(), QString());
    EXPECT_TRUE(QFileInfo::exists(QDir(work).filePath(QStringLiteral("pellisk.exe"))));
    const QStringList records =
        logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[BeforeCommand]"));
    ASSERT_EQ(records.size(), 1);
    const QString& record = records.first();
    const QStringList notes{
        QStringLiteral("Using fallback working directory: ") + testing_support::native(shipped),
        QStringLiteral("Copying from ") + testing_support::native(shipped) +
            QStringLiteral(" to ") + testing_support::native(work),
        QStringLiteral("copied from fallback directory"),
        QStringLiteral("File copy completed successfully."),
        QStringLiteral("init TomlConfig complete:"),
    };
    // Each search starts where the previous match ended, so the notes must appear in this order.
    // As the configuration note is last, this also proves that the copy came before the
    // configuration was loaded.
    qsizetype at = 0;
    for (const QString& note : notes) {
        const qsizetype found = record.indexOf(note, at);
        EXPECT_GE(found, at) << note.toStdString() << "\n" << record.toStdString();
        // A missing note gives -1 and leaves the position alone, so the remaining notes are still
        // checked from the last good match. A 10-character note found at 40 moves the position to
        // 50.
        if (found >= 0) at = found + note.size();
    }
}

// An earlier version's folder is taken before the store opens, once, and the outcome is a
// note of the phase's one record.
TEST_F(FirstPhaseTest, TheEarlierFolderIsImportedOnceBeforeTheStoreOpens) {
    const QString earlier = QDir(folders.documents()).filePath(QStringLiteral("earlier"));
    // Two of these values are the user's choices, check_vpm and bandwidth, and two belong to the
    // binding, hasT4Bind and userAddress. Only the first pair is carried, hence the "2
    // preference(s)" expected in the record.
    TempFolders::writeFile(earlier, QStringLiteral("shared_preferences.json"),
                           R"({"check_vpm":true,"bandwidth":"100","hasT4Bind":true,)"
                           R"("userAddress":"0xA1"})");
    // Changes a copy of the current folders, so only the earlier folder differs from what the
    // fixture set up.
    KnownFolders withEarlier = folders.folders();
    withEarlier.earlier = earlier;
    KnownFolders::setCurrent(withEarlier);

    EXPECT_EQ(runPhase(), QString());
    // The user's own choices are carried; the binding is not: the user binds again.
    EXPECT_TRUE(PreferencesHelper::value(Prefs::checkVpm));
    EXPECT_EQ(PreferencesHelper::value(Prefs::bandwidth), QStringLiteral("100"));
    EXPECT_FALSE(PreferencesHelper::value(Prefs::hasT4Bind));
    EXPECT_EQ(PreferencesHelper::value(Prefs::userAddress), QString());
    const QStringList records =
        logs.messages(QStringLiteral("t3")).filter(QStringLiteral("[BeforeCommand]"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.first().contains(
        QStringLiteral("earlier folder import from ") + QDir::toNativeSeparators(earlier) +
        QStringLiteral(": 2 preference(s), binding not carried: bind again, no repository")))
        << records.first().toStdString();

    // The next start finds the record: a value changed since is not taken again.
    Registry::instance().clear();
    // The store must be closed so that the next run opens it afresh, as a new start of the client
    // would.
    PreferencesHelper::close();
    TempFolders::writeFile(earlier, QStringLiteral("shared_preferences.json"),
                           R"({"bandwidth":"200"})");
    // The store is opened by hand to delete the imported bandwidth, then closed again. The earlier
    // folder now offers "200", so a second import would bring the key back and be noticed.
    ASSERT_TRUE(PreferencesHelper::init());
    ASSERT_TRUE(PreferencesHelper::remove(QString::fromLatin1(Prefs::bandwidth.key)));
    PreferencesHelper::close();
    EXPECT_EQ(runPhase(), QString());
    // The optional result tells a missing key from one stored with an empty value.
    EXPECT_EQ(PreferencesHelper::getString(QString::fromLatin1(Prefs::bandwidth.key)),
              std::nullopt);
    EXPECT_FALSE(LaunchBeforeCommand::logBuffer().contains(QStringLiteral("earlier folder")));
}

// The rows fix how the text is read. "zh" followed by a line end selects Chinese, so the line end
// does not count, while "ZH" selects English, so case does. The file is deleted after use and
// therefore has to be written again for each row.
TEST_F(FirstPhaseTest, TheLanguageFileIsAppliedOnceAndDeleted) {
    struct Row {
        const char* text;
        AppLocale locale;
    };
    for (const Row& row : {Row{"zh\r\n", AppLocale::zhCN()}, Row{"ZH", AppLocale::enUS()},
                           Row{"en", AppLocale::enUS()}}) {
        SCOPED_TRACE(row.text);
        Registry::instance().clear();
        // Each row acts as a new start, so the store is closed here and opened again by the phase.
        PreferencesHelper::close();
        TempFolders::writeFile(folders.install(), LaunchBeforeCommand::kLanguageFile,
                               QByteArray(row.text));
        EXPECT_EQ(runPhase(), QString());
        EXPECT_FALSE(QFile::exists(languageFile()));
        // The controller's choice and the loaded translations are separate state, and both must
        // have followed the file.
        EXPECT_EQ(Registry::instance().get<LocaleController>().currentLocale(), row.locale);
        EXPECT_EQ(Translation::instance().activeLocale(), row.locale);
        EXPECT_TRUE(
            LaunchBeforeCommand::logBuffer().contains(QStringLiteral("init load language :")));
    }
}

// A missing language file is an ordinary start: the phase reports no error and writes no note
// about it.
TEST_F(FirstPhaseTest, WithoutALanguageFileNothingIsNoted) {
    EXPECT_EQ(runPhase(), QString());
    EXPECT_FALSE(LaunchBeforeCommand::logBuffer().contains(QStringLiteral("init load language")));
}

// The text is not valid JSON, so the first opening fails and leaves a note. The phase still
// returns no error because a second attempt starts from an empty store, and the probe shows that
// this store takes writes.
TEST_F(FirstPhaseTest, ADamagedPreferenceFileIsReplacedByAnEmptyStore) {
    TempFolders::writeFile(folders.appSupport(), QStringLiteral("shared_preferences.json"),
                           "{not json");
    EXPECT_EQ(runPhase(), QString());
    EXPECT_TRUE(LaunchBeforeCommand::logBuffer().contains(QStringLiteral("init sp error: ")));
    EXPECT_TRUE(PreferencesHelper::isOpen());
    EXPECT_TRUE(PreferencesHelper::setString(QStringLiteral("probe"), QStringLiteral("ok")));
}

// Both rows end the phase before the device id is noted, one at the log and one at the store. They
// go through startNodeClient because the window's start after a failed phase is part of what is
// checked.
TEST_F(FirstPhaseTest, APhaseEndedEarlyStillRegistersWhatTheShellNeeds) {
    struct Row {
        const char* what;
        const char* name;  // a file or folder put where the log or the store belongs
        bool asFolder;
        // True where the phase gets as far as opening the store, which then leaves the "init sp
        // error: " note. The log is opened earlier, so its failure leaves no such note.
        bool storeOpened;
    };
    for (const Row& row : {
             // A file where the logs folder belongs: the plain-text log cannot be opened.
             Row{"plain-text log", "logs", false, false},
             // A folder where the store's file belongs: neither opening can read it, and
             // the retry cannot delete it.
             Row{"second store opening", "shared_preferences.json", true, true},
         }) {
        SCOPED_TRACE(row.what);
        Registry::instance().clear();
        // A store left open from before would hide the obstacle, since the phase has to open the
        // file again to meet it.
        PreferencesHelper::close();
        const QString path = QDir(folders.appSupport()).filePath(QString::fromUtf8(row.name));
        if (row.asFolder) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            TempFolders::writeFile(folders.appSupport(), QString::fromUtf8(row.name),
                                   "not a folder");
        }
        MyApp window({[] { return new QWidget; }, {}});
        window.show();
        testing_support::runTask(startNodeClient(window));
        TestClock::settle();
        EXPECT_EQ(LaunchBeforeCommand::logBuffer().contains(QStringLiteral("init sp error: ")),
                  row.storeOpened);
        // No device id note means the phase really ended early, so the registrations below were
        // not made by a complete run.
        EXPECT_FALSE(LaunchBeforeCommand::logBuffer().contains(QStringLiteral("deviceId:")));
        // What the window shell and the second phase look up is there all the same.
        ASSERT_NE(Registry::instance().find<GlobalService>(), nullptr);
        EXPECT_EQ(Registry::instance().find<GlobalService>()->localeController(),
                  Registry::instance().find<LocaleController>());
        EXPECT_TRUE(LaunchBeforeCommand::logBuffer().contains(
            QStringLiteral("init load translations complete")));
        ASSERT_NE(window.navigator()->currentWidget(), nullptr);
        EXPECT_NE(window.trayManager(), nullptr);
        EXPECT_TRUE(window.isClosePrevented());
        // The obstacle is taken away so that the next row meets only its own. A leftover "logs"
        // file would end the second row before it reached the store.
        if (row.asFolder) {
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
}

// An error that ends the first phase is written to the plain-text log as one "setUp"
// line tagged with its text, and the window starts all the same; a phase that ends well
// writes no such line.
TEST_F(FirstPhaseTest, AnErrorThatEndsThePhaseIsLoggedAsSetUpAndTheWindowStarts) {
    // Captures the text between the brackets: "10:20:30 INFO[disk full]: setUp" gives "disk full".
    // The anchors keep out longer lines that merely mention setUp.
    const QRegularExpression setUpLine(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d INFO\\[(.+)\\]: setUp$"));
    const auto setUpLines = [&] {
        QStringList found;
        for (const QString& line : LogCapture::plainTextLines())
            if (setUpLine.match(line).hasMatch()) found << setUpLine.match(line).captured(1);
        return found;
    };
    {
        // A good start comes first as the control case: it must add no setUp line. The block also
        // destroys this window before the second one is made.
        MyApp window({[] { return new QWidget; }, {}});
        testing_support::runTask(startNodeClient(window));
        TestClock::settle();
        EXPECT_TRUE(setUpLines().isEmpty());
    }
    Registry::instance().clear();
    PreferencesHelper::close();
    // A folder where the store's file belongs: the phase ends with the store's error.
    const QString store =
        QDir(folders.appSupport()).filePath(QStringLiteral("shared_preferences.json"));
    // The good start may have left a file of this name, and a folder cannot be created while it is
    // there.
    QFile::remove(store);
    ASSERT_TRUE(QDir().mkpath(store));
    MyApp window({[] { return new QWidget; }, {}});
    testing_support::runTask(startNodeClient(window));
    TestClock::settle();
    const QStringList tags = setUpLines();
    // None were found after the good start, so this one line belongs to the failed phase.
    ASSERT_EQ(tags.size(), 1) << LogCapture::plainTextLines().join('|').toStdString();
    // The tag carries the error's text, so a blank one would mean the cause was lost on its way to
    // the log.
    EXPECT_FALSE(tags.first().trimmed().isEmpty());
    // The phase's error must not stop the window: it still has a page, a tray manager and its
    // close prevention.
    ASSERT_NE(window.navigator()->currentWidget(), nullptr);
    EXPECT_NE(window.trayManager(), nullptr);
    EXPECT_TRUE(window.isClosePrevented());
    QDir(store).removeRecursively();
}

}  // namespace
