/*
 * Renders the PCDN tab inside the real settings shell and saves it as PNG files, once per
 * language. Each test brings the tab into a state, with its values read, still reading or after a
 * refusal, and then grabs the window. The pictures are not compared with anything; a test fails
 * only if a state is not reached or a file cannot be saved.
 */
#include "page/setting/pcdn_settings_fixture.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"

#include "styles/app_colors.h"
#include "styles/app_theme.h"

// Pictures of the PCDN tab in the settings shell, with the values read and with a
// refusal, in English and Chinese, in build/screenshots.
namespace pcdn_testing {
namespace {

class PcdnScreenshots : public PcdnSettingsFixture,
                        public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        AppTheme::apply();
        PcdnSettingsFixture::SetUp();
        const bool chinese = QString::fromLatin1(GetParam()) == QLatin1String("zh");
        // Must follow the base SetUp, which switches to English.
        Translation::instance().useLocale(chinese ? AppLocale::zhCN() : AppLocale::enUS());
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, AppColors::darkBackground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
    }
    // The page belongs to the shell and dies with it. The base TearDown deletes `page` as well, so
    // the pointer has to be cleared first or the page would be deleted twice.
    void TearDown() override {
        delete shell;
        page = nullptr;  // the shell's page
        PcdnSettingsFixture::TearDown();
    }
    // The settings shell on the PCDN tab, once its reading has ended.
    void showShell() {
        // Connected before the shell exists, so that the end of the reading it starts is counted.
        follow();
        SettingController::find().onChangeIndex(1);
        const int before = readings;
        shell = new SettingPage(SettingPage::productTabs());
        window.layout()->addWidget(shell);
        ASSERT_TRUE(waitUntil([&] { return readings > before; }, 20000));
        page = qobject_cast<SetPcdnPage*>(shell->content());
        ASSERT_TRUE(page);
    }
    void picture(const QString& name) {
        TestClock::settle();
        QTest::qWait(50);
        const QString path =
            QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR))
                .filePath(QStringLiteral("settings_pcdn_") + name + QLatin1Char('_') +
                          QString::fromLatin1(GetParam()) + QStringLiteral(".png"));
        ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    }
    SettingPage* shell = nullptr;
};

TEST_P(PcdnScreenshots, ValuesRead) {
    PreferencesHelper::setString(QStringLiteral("bandwidth"), QStringLiteral("100"));
    showShell();
    picture(QStringLiteral("values"));
    // Card 3 is the memory card.
    state().hoverCard.set(3);
    picture(QStringLiteral("hovered"));
}

TEST_P(PcdnScreenshots, Reading) {
    fake.addRule({{"tool", "kestrovan"}, {"args", {"list"}}, {"hang", true}});
    follow();
    SettingController::find().onChangeIndex(1);
    shell = new SettingPage(SettingPage::productTabs());
    window.layout()->addWidget(shell);
    page = qobject_cast<SetPcdnPage*>(shell->content());
    // The condition never holds, so this spends 300 ms of waiting and leaves the verdict to the
    // loading state.
    ASSERT_TRUE(waitUntil([] { return false; }, 300) || state().isLoading());
    picture(QStringLiteral("reading"));
}

TEST_P(PcdnScreenshots, ARefusedValue) {
    showShell();
    // 8 equals the host's core count, and a value must stay below it.
    PcdnSettingsFixture::save(SaveTag::cpu, QStringLiteral("8"));
    clock.advance(250ms);  // the toast has faded in
    picture(QStringLiteral("refused"));
}

INSTANTIATE_TEST_SUITE_P(Languages, PcdnScreenshots, ::testing::Values("en", "zh"));

}  // namespace
}  // namespace pcdn_testing
