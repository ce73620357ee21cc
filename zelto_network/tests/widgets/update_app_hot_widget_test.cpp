#include "widgets/update_app_hot_widget.h"

#include "controllers/locale_controller.h"
#include "l10n/translation.h"
#include "utils/file_helper.h"
#include "utils/md5.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "widgets/panel_dialog.h"
#include "widgets/pill_button.h"
#include "widgets/update_paths.h"
#include "widgets/update_support.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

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
        keepPackage(QStringLiteral("patch-1.2.3.zip"), "PK package bytes");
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
        UpdateAppHotWidget* panel = open(false);
        ASSERT_NE(panel, nullptr);
        QTest::mouseClick(named(panel, "hotUpdate"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !panel->isUpdating(); }));
        const QStringList failures = plainLines(QStringLiteral("update failed: "));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QString::fromLatin1(failure)))
            << failures[0].toStdString();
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
