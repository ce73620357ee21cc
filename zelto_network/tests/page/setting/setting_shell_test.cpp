/*
 * Checks that the tab index held by the settings controller alone decides which page the shell
 * shows and which menu entry is marked. A click on an entry changes that index, as does a direct
 * call from elsewhere, and the shell follows. Labels stand in for the real tabs, so the helpers
 * can read the shell's state back as "tab 2" or "empty" and as a list of marked positions. The
 * header's layout and the retitling of entries are covered too.
 */
#include "page/setting/setting_card.h"
#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"
#include "page/setting/setting_side_menu.h"

#include "common/test_clock.h"
#include "l10n/translation.h"
#include "support/run_task.h"
#include "support/temp_folders.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"
#include "widgets/app_images.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SettingShellTest : public ::testing::Test {
protected:
    // The registry is cleared before and after each test, so no registered object carries a tab
    // index over. The translations are loaded to the end before a locale is chosen.
    void SetUp() override {
        Registry::instance().clear();
        ASSERT_TRUE(PreferencesHelper::init());
        testing_support::runTask(Translation::instance().loadTranslations());
        Translation::instance().useLocale(AppLocale::enUS());
    }
    // Tabs that are not under test show a page of their own name.
    static SettingPage::TabFactories probeTabs() {
        SettingPage::TabFactories tabs;
        for (int index : {0, 1, 2, 3, 4})
            tabs[index] = [index] {
                auto* page = new QLabel(QStringLiteral("tab %1").arg(index));
                page->setObjectName(QStringLiteral("probe"));
                return page;
            };
        return tabs;
    }
    void TearDown() override { Registry::instance().clear(); }

    // Returns every marked position rather than the first, so two entries marked at once show up
    // as a wrong list. An entry without the property reads as unmarked.
    static QList<int> marked(const SettingPage& page) {
        QList<int> indexes;
        const QList<QWidget*> entries = page.sideMenu()->entries();
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i]->property("marked").toBool()) indexes << i;
        return indexes;
    }
    static QString shown(const SettingPage& page) {
        // The cast gives null both for no content and for content that is not a label, and both
        // read as "empty".
        auto* label = qobject_cast<QLabel*>(page.content());
        return label ? label->text() : QStringLiteral("empty");
    }

    TempFolders folders;
    TestClock clock;
};

// A tab's header: the tag picture, then the title.
TEST_F(SettingShellTest, AHeaderShowsTheTagPictureBeforeItsTitle) {
    for (const char* title : {"Help and feedback", "帮助与反馈"}) {
        QWidget parent;
        QWidget* header = settingHeader(QString::fromUtf8(title), &parent);
        auto* tag = header->findChild<QLabel*>(QStringLiteral("headerTag"));
        ASSERT_NE(tag, nullptr);
        // Pixmaps have no equality operator, so both are compared as images. The expected one is
        // made at the header's own pixel ratio, or the sizes could differ on a scaled screen.
        EXPECT_EQ(
            tag->pixmap().toImage(),
            AppImages::pixmap(QStringLiteral("ic_tag"), 14, header->devicePixelRatioF()).toImage());
        const QList<QLabel*> labels = header->findChildren<QLabel*>();
        // The count is asserted first because the next line indexes the list, which follows the
        // order in which the children were added.
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[1]->text(), QString::fromUtf8(title));
    }
}

TEST_F(SettingShellTest, TheTabIndexShowsItsPageAndMarksItsEntryOnly) {
    struct Case {
        int index;
        const char* page;
        QList<int> marked;
    };
    // The cases run in order on one page, so each starts from the one before. Going from 1 to 7
    // must clear both page and mark, -1 tests the other side of the range, and 0 must bring a page
    // back from the empty state.
    const Case cases[] = {
        {4, "tab 4", {4}}, {1, "tab 1", {1}}, {7, "empty", {}},
        {-1, "empty", {}}, {0, "tab 0", {0}},
    };
    SettingPage page(probeTabs());
    page.resize(1400, 788);
    page.show();
    EXPECT_EQ(shown(page), QStringLiteral("tab 0"));
    EXPECT_EQ(marked(page), QList<int>{0});
    for (const Case& c : cases) {
        SettingController::find().onChangeIndex(c.index);
        EXPECT_EQ(shown(page), QString::fromLatin1(c.page)) << c.index;
        EXPECT_EQ(marked(page), c.marked) << c.index;
        EXPECT_EQ(page.sideMenu()->entries().size(), 5);  // the five tabs
    }
}

TEST_F(SettingShellTest, TappingAnEntryRecoversFromAnIndexWithoutATab) {
    SettingPage page(probeTabs());
    page.resize(1400, 788);
    page.show();
    SettingController::find().onChangeIndex(7);
    ASSERT_EQ(shown(page), QStringLiteral("empty"));
    // The click starts with no entry marked, and must reach the controller's index as well as the
    // page.
    QTest::mouseClick(page.sideMenu()->entries()[2], Qt::LeftButton);
    EXPECT_EQ(SettingController::find().index(), 2);
    EXPECT_EQ(shown(page), QStringLiteral("tab 2"));
    EXPECT_EQ(marked(page), QList<int>{2});
}

TEST_F(SettingShellTest, TheTabChosenElsewhereLivesForTheRunAndReopensTheShell) {
    {
        SettingPage first(probeTabs());
        first.show();
        // Leaves index 3 behind when this shell is destroyed. The second shell must open on 1, so
        // neither 3 nor the initial 0 would pass.
        QTest::mouseClick(first.sideMenu()->entries()[3], Qt::LeftButton);
    }
    // Chosen from the task page while the settings are not shown.
    SettingController::find().onChangeIndex(1);
    SettingPage again(probeTabs());
    again.show();
    EXPECT_EQ(shown(again), QStringLiteral("tab 1"));
    EXPECT_EQ(marked(again), QList<int>{1});
    // While the shell is shown another screen switches it at once.
    SettingController::find().onChangeIndex(0);
    EXPECT_EQ(shown(again), QStringLiteral("tab 0"));
}

TEST_F(SettingShellTest, EntriesAreRetitledWhenTheLanguageChanges) {
    SettingPage page(probeTabs());
    page.show();
    EXPECT_EQ(page.sideMenu()->entries()[4]->accessibleName(), QStringLiteral("About"));
    Translation::instance().useLocale(AppLocale::zhCN());
    EXPECT_EQ(page.sideMenu()->entries()[4]->accessibleName(),
              Translation::instance().text(QStringLiteral("menu_about")));
    // Without this check, a missing Chinese text that fell back to "About" would satisfy the
    // comparison above.
    EXPECT_NE(page.sideMenu()->entries()[4]->accessibleName(), QStringLiteral("About"));
    // The translation object is shared by the whole process, so English is restored for whatever
    // runs next.
    Translation::instance().useLocale(AppLocale::enUS());
}

}  // namespace
