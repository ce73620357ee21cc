/*
 * Drives the feedback tab inside the real settings shell and saves one picture of the window per
 * test and language. SetUp builds the shell on the inherited window and hands its page and
 * controller to the fixture's own members, so the inherited helpers (openForm, typeInto,
 * uploadPicture) act on the page inside the shell. A test then brings the form, the state or the
 * server's replies to the wanted point and ends with save(). Nothing compares pixels: a test fails
 * when a step on the way, or the writing of the file, fails.
 */
#include "page/setting/feedback_fixture.h"

#include "page/setting/setting_controller.h"
#include "page/setting/setting_page.h"
#include "styles/app_colors.h"
#include "styles/app_theme.h"

// Pictures of the help and feedback tab in the settings shell, in English and Chinese,
// in build/screenshots.
namespace feedback_testing {
namespace {

class FeedbackScreenshots : public FeedbackFixture,
                            public ::testing::WithParamInterface<const char*> {
protected:
    // The order matters: the fixture's own SetUp runs before `locale` and `window` are used, and
    // the language is switched before the shell is built, so its texts are made in the final
    // language.
    void SetUp() override {
        AppTheme::apply();
        FeedbackFixture::SetUp();
        if (chinese()) runTask(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
        QDir().mkpath(QStringLiteral(ZELTO_SCREENSHOT_DIR));
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, AppColors::darkBackground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.layout()->setContentsMargins(30, 30, 30, 30);
        // Chosen before the shell exists, so content() is already the feedback tab. With another
        // index the cast to BugPage below gives null and the set-up stops there.
        SettingController::find().onChangeIndex(3);
        shell = new SettingPage(SettingPage::productTabs());
        window.layout()->addWidget(shell);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        page = qobject_cast<BugPage*>(shell->content());
        ASSERT_NE(page, nullptr);
        controller = &BugController::find();
        settle();
    }
    void TearDown() override {
        // The shell owns the tab; the fixture must not delete it a second time.
        page = nullptr;
        // Still null when SetUp stopped before building the shell, and then this does nothing. The
        // shell goes before the fixture's TearDown, while the inherited members are still in
        // place.
        delete shell;
        FeedbackFixture::TearDown();
    }
    bool chinese() const { return QString::fromLatin1(GetParam()) == QLatin1String("zh"); }
    void save(const QString& name) {
        // Moves the test clock by the whole length of the view change, so the picture is not taken
        // halfway through it.
        clock.advance(BugPage::kViewChange);  // the view's fade-in
        settle(100);
        // "feedback_cards" run with "zh" becomes settings_feedback_cards_zh.png. The name is the
        // same on each run, so a new picture replaces the old one.
        const QString path =
            QDir(QStringLiteral(ZELTO_SCREENSHOT_DIR))
                .filePath(QStringLiteral("settings_") + name + QLatin1Char('_') +
                          QString::fromLatin1(GetParam()) + QStringLiteral(".png"));
        ASSERT_TRUE(window.grab().save(path)) << path.toStdString();
    }
    SettingPage* shell = nullptr;
};

TEST_P(FeedbackScreenshots, Cards) {
    // The hover is set in the state, not by moving the mouse, so the picture does not depend on
    // where the pointer is.
    controller->state().hoveredCard.set(2);
    save(QStringLiteral("feedback_cards"));
}

TEST_P(FeedbackScreenshots, FormWithAPictureAndAFailedCheck) {
    openForm(1);
    typeInto(form()->telegramField(), QStringLiteral("@zelto_user"));
    uploadPicture(writePicture(QStringLiteral("chart.png"), QColor(0x2E, 0x7D, 0x32), 240));
    uploadPicture(writePicture(QStringLiteral("log.png"), QColor(0x15, 0x65, 0xC0), 240));
    // Only the first two tiles are waited for, as two pictures were added; the cast counts on
    // these being picture tiles.
    for (QWidget* tile : form()->pictures()->tiles().mid(0, 2))
        ASSERT_TRUE(waitFor([tile] {
            return static_cast<PictureTile*>(tile)->image()->state() ==
                   NetworkImageView::State::shown;
        }));
    // The description was left empty, so the send is refused and its toast belongs in the picture.
    click(form()->sendButton());
    ASSERT_EQ(toastMessage(), tr("bug_questionDsc"));
    save(QStringLiteral("feedback_form_error"));
}

// A send tapped while a picture still goes up: its ring in the tile and the refusal.
TEST_P(FeedbackScreenshots, FormWhileAPictureUploads) {
    openForm(1);
    typeInto(form()->telegramField(), QStringLiteral("@zelto_user"));
    typeInto(form()->descriptionField(),
             chinese() ? QStringLiteral("图表在重启后一直是空的。")
                       : QStringLiteral("The chart stays empty after a restart."));
    uploadPicture(writePicture(QStringLiteral("chart.png"), QColor(0x2E, 0x7D, 0x32), 240));
    ASSERT_TRUE(waitFor([&] {
        return static_cast<PictureTile*>(form()->pictures()->tiles().first())->image()->state() ==
               NetworkImageView::State::shown;
    }));
    // Set after the first picture is shown, so only the second upload is slowed.
    api.server().trickle(QStringLiteral("/api/v1/user/upload"), 20, 150, 1);
    pickInto(1, writePicture(QStringLiteral("log.png"), QColor(0x15, 0x65, 0xC0), 700, true));
    // Strictly between 0 and 1: the send has to fall after the upload has begun and before it
    // ends. The size is checked first because tiles[1] does not exist until the second picture is
    // listed.
    ASSERT_TRUE(waitFor([&] {
        const QList<BugPicture>& tiles = controller->state().pictures;
        return tiles.size() == 2 && tiles[1].progress > 0 && tiles[1].progress < 1;
    }));
    click(form()->sendButton());
    ASSERT_EQ(toastMessage(), tr("bug_pictureUploading"));
    save(QStringLiteral("feedback_form_uploading"));
}

TEST_P(FeedbackScreenshots, SuggestionTypeQuestion) {
    openForm(2);
    typeInto(form()->telegramField(), QStringLiteral("@zelto_user"));
    typeInto(form()->descriptionField(), chinese()
                                             ? QStringLiteral("希望收益也能以美元显示。")
                                             : QStringLiteral("Show the income in USD as well."));
    uploadPicture(writePicture(QStringLiteral("idea.png"), QColor(0xF9, 0xA8, 0x25), 240));
    click(form()->sendButton());
    // Looked up below the window, so the dialog must be a descendant of it; null here means that
    // the send did not ask for the type.
    auto* dialog = window.findChild<SuggestTypeDialog*>();
    ASSERT_NE(dialog, nullptr);
    click(dialog->typeButtons()[1]);
    save(QStringLiteral("feedback_suggestion_type"));
}

TEST_P(FeedbackScreenshots, HistoryWithOneRecordUnfolded) {
    openForm(1);
    // These uploads only serve to get addresses the test server can deliver pictures from; the
    // first history record below then refers to them.
    uploadPicture(writePicture(QStringLiteral("chart.png"), QColor(0x2E, 0x7D, 0x32), 240));
    uploadPicture(writePicture(QStringLiteral("log.png"), QColor(0x15, 0x65, 0xC0), 240));
    const QList<BugPicture> tiles = controller->state().pictures;
    const Json pics = Json::array({str(tiles[0].url), str(tiles[1].url)});
    // `pics` travels as JSON text inside the JSON record: two addresses become one string such as
    // ["a","b"], and a record without pictures carries the string [].
    const auto record = [&](int id, int state, const char* description, const Json& pictures) {
        return Json{{"id", id},
                    {"code", kCode},
                    {"node_id", "node-1"},
                    {"email", "user@example.com"},
                    {"telegram_id", "@zelto_user"},
                    {"description", description},
                    {"feedback_type", 3},
                    {"pics", pictures.dump()},
                    {"platform", 2},
                    {"state", state},
                    {"reward", 0}};
    };
    api.server().setData(
        QStringLiteral("/api/v1/user/bugs/list"),
        {{"list", Json::array({record(12, 1,
                                      chinese() ? "重启后收益图表一直是空的。"
                                                : "The income chart stays empty after a restart.",
                                      pics),
                               record(11, 2,
                                      chinese() ? "释放空间时存储节点停止了。"
                                                : "The storage node stopped while freeing space.",
                                      Json::array()),
                               record(10, 2,
                                      chinese() ? "网络较慢时日志上传失败。"
                                                : "Log upload failed on a slow connection.",
                                      Json::array())})},
         {"total", 3}});
    click(page->historyButton());
    // list() may still be null just after the click, hence the check before its rows are counted.
    ASSERT_TRUE(waitFor([&] { return list() && list()->rows().size() == 3; }));
    settle(300);
    click(list()->rows().first()->arrow());
    settle(50);
    // Fetched again after the click, so it does not matter whether unfolding rebuilds the row.
    FeedbackListItem* unfolded = list()->rows().first();
    for (QWidget* picture : unfolded->pictures()->tileWidgets())
        ASSERT_TRUE(waitFor([picture] {
            return qobject_cast<NetworkImageView*>(picture)->state() ==
                   NetworkImageView::State::shown;
        }));
    save(QStringLiteral("feedback_history"));
}

// Five tests in two languages give ten pictures. The value is also the end of the file name, and
// anything but "zh" leaves the fixture's language as it is.
INSTANTIATE_TEST_SUITE_P(Languages, FeedbackScreenshots, ::testing::Values("en", "zh"));

}  // namespace
}  // namespace feedback_testing
