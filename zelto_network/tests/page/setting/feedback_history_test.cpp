/*
 * Drives the feedback history list through the real page against a test server, and checks the
 * disk cache that keeps its pictures. A page test sets the server's reply or sends a report, opens
 * the page and a form, presses the history button and then reads the list page's rows. Opening an
 * entry with its arrow gives access to its details and picture tiles. Replies can put a new list
 * page in place of the old one, so the tests let events settle and ask for the list again before
 * they touch its rows. The cache test needs no page and works on the cache folder directly.
 */
#include "page/setting/feedback_fixture.h"

#include "widgets/picture_disk_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>

namespace feedback_testing {
namespace {

// Adds to the fixture the replies that the list is built from and short ways to read what its rows
// show.
class FeedbackHistoryTest : public FeedbackFixture {
protected:
    // Builds one entry of the server's list. The pictures go in as a string holding a JSON array,
    // not as a nested array, so an entry without pictures carries "[]". The Telegram name is
    // derived from the id, so id 3 gives "tg_3" and a test can tell from it which record a row
    // shows.
    static Json record(int id, int type, int state, const char* description, Json pics) {
        return Json{{"id", id},
                    {"code", kCode},
                    {"node_id", "node-9"},
                    {"email", "user@example.com"},
                    {"telegram_id", "tg_" + std::to_string(id)},
                    {"description", description},
                    {"feedback_type", type},
                    {"pics", pics.dump()},
                    {"platform", 2},
                    {"state", state},
                    {"reward", 0}};
    }
    // The server holds one record of each type, in this order.
    void serveOneOfEachType() {
        // Type 3 is what card 1 lists; types 1, 2 and 4 go under card 2. The type 3 record stands
        // second, so the list for card 2 has to skip over it and still keep the server's order.
        api.server().setData(
            QStringLiteral("/api/v1/user/bugs/list"),
            {{"list", Json::array({record(1, 1, 1, "An opinion", Json::array()),
                                   record(2, 3, 2, "A bug", Json::array()),
                                   record(3, 2, 1, "A question", Json::array()),
                                   record(4, 4, 5, "Something else", Json::array())})},
             {"total", 4}});
    }
    // Opens the list from the form of `card` (1 bug report, 2 suggestion).
    FeedbackListPage& openList(int card) {
        // The cards must be on screen at this point, so a test that calls this twice goes back to
        // them in between.
        openForm(card);
        click(page->historyButton());
        // Each reply of the server's list comes in a new list page.
        EXPECT_TRUE(waitFor([&] { return list() && !list()->controller().allItems().isEmpty(); }));
        // A later reply would replace the page and leave the returned reference pointing at the
        // old one. The wait above looks at all items rather than at the rows, because the rows
        // stay empty when no record fits the card.
        settle(300);
        return *list();
    }
    // Reads from the rows on screen, so the result reflects the filter by card and the order
    // shown.
    static QStringList descriptions(FeedbackListPage& shown) {
        QStringList texts;
        for (FeedbackListItem* row : shown.rows()) texts << row->item().description;
        return texts;
    }
    // Lines count from 0: node, email, Telegram name. The row must be unfolded, since details() is
    // null for a folded one, and the index is not checked.
    static QString value(FeedbackListItem* row, int line) {
        return row->details()
            ->findChildren<QWidget*>(QStringLiteral("infoRow"))[line]
            ->findChild<QLabel*>(QStringLiteral("value"))
            ->text();
    }
};

// Opens the list from both cards in one run of the page, so the second pass also shows that
// nothing of the first card's filter remains.
TEST_F(FeedbackHistoryTest, TheListShowsTheRecordsOfTheFormItWasOpenedFrom) {
    serveOneOfEachType();
    struct Row {
        int card;
        QStringList shown;
    };
    const Row rows[] = {
        {1, {QStringLiteral("A bug")}},
        {2,
         {QStringLiteral("An opinion"), QStringLiteral("A question"),
          QStringLiteral("Something else")}},
    };
    openPage();
    for (const Row& row : rows) {
        FeedbackListPage& shown = openList(row.card);
        EXPECT_EQ(descriptions(shown), row.shown) << row.card;
        EXPECT_TRUE(shown.tag().startsWith(QStringLiteral("feedback_")));
        // Holds only if nowMs() gives the same value as when the tag was made, although openList()
        // has let events run since then.
        EXPECT_EQ(shown.tag(), QStringLiteral("feedback_%1").arg(nowMs()));
        // Back leads to the cards, not to the form.
        click(page->backArrow());
        settle(50);
        EXPECT_EQ(controller->state().view(), 0);
    }
    // The query carries a page, a size and the account's code but no type, so the split between
    // the two cards is made on the client from one full list.
    const auto requests = api.server().requestsTo(QStringLiteral("/api/v1/user/bugs/list"));
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().rawQuery,
              QStringLiteral("page=1&size=10000&code=") + QString::fromLatin1(kCode));
}

TEST_F(FeedbackHistoryTest, EachRecordShowsItsStateAndItsArrowUnfoldsAndFoldsIt) {
    serveOneOfEachType();
    openPage();
    FeedbackListPage* shown = &openList(2);
    QStringList states;
    for (FeedbackListItem* row : shown->rows()) states << row->stateLabel()->text();
    // Card 2 lists records 1, 3 and 4, whose states are 1, 1 and 5; state 2 belongs to the bug
    // report, which is left out here.
    EXPECT_EQ(states, (QStringList{tr("bug_pending"), tr("bug_pending"), tr("bug_password")}));

    click(shown->rows()[1]->arrow());
    settle(50);
    // Taken from the page again after the click instead of being held across it, so the checks do
    // not depend on the row widget surviving the unfolding.
    FeedbackListItem* unfolded = shown->rows()[1];
    ASSERT_NE(unfolded->details(), nullptr);
    EXPECT_TRUE(unfolded->item().checked);
    EXPECT_EQ(unfolded->item().angle, 180);
    EXPECT_EQ(value(unfolded, 0), QStringLiteral("node-9"));
    EXPECT_EQ(value(unfolded, 1), QStringLiteral("user@example.com"));
    // Row 1 is the record with id 3, because the bug report with id 2 is filtered out before it.
    EXPECT_EQ(value(unfolded, 2), QStringLiteral("tg_3"));
    // No pictures: the three rows and an empty grid.
    EXPECT_TRUE(unfolded->pictures()->tileWidgets().isEmpty());
    // Unfolding one row leaves its neighbour folded.
    EXPECT_EQ(shown->rows()[0]->details(), nullptr);

    click(unfolded->arrow());
    settle(50);
    EXPECT_EQ(shown->rows()[1]->details(), nullptr);
    EXPECT_FALSE(shown->rows()[1]->item().checked);
    EXPECT_EQ(shown->rows()[1]->item().angle, 0);
}

// The history button fetches the list once: a record unfolded from its reply stays so.
TEST_F(FeedbackHistoryTest, TheHistoryButtonFetchesTheListOnce) {
    serveOneOfEachType();
    openPage();
    openForm(2);
    // Lets requests started by opening the form finish first, so they are counted in the number
    // taken below and not put down to the button.
    settle(300);
    const QString path = QStringLiteral("/api/v1/user/bugs/list");
    const qsizetype before = api.server().requestsTo(path).size();
    click(page->historyButton());
    // The records held already show at once; the fetched ones follow in a new list page.
    ASSERT_TRUE(waitFor([&] {
        // The request count is part of the condition because records already held would satisfy
        // the other two parts before the button's request went out.
        return api.server().requestsTo(path).size() > before && list() &&
               !list()->controller().allItems().isEmpty();
    }));
    // Gives the reply time to arrive and a second request time to show up, which the exact count
    // below would then catch.
    settle(300);
    EXPECT_EQ(api.server().requestsTo(path).size(), before + 1);
    FeedbackListPage* shown = list();
    click(shown->rows()[1]->arrow());
    settle(300);
    EXPECT_EQ(api.server().requestsTo(path).size(), before + 1);
    // The same page object must still be there: a new one would be built from a reply and would
    // have lost the unfolded state.
    ASSERT_EQ(list(), shown);
    EXPECT_NE(shown->rows()[1]->details(), nullptr);
    EXPECT_TRUE(shown->rows()[1]->item().checked);
}

// The one record has type 1, which card 1 does not list. The reply is therefore not empty but the
// filtered list is, and the text must appear in that case too.
TEST_F(FeedbackHistoryTest, NoRecordsOfTheKindShowNoData) {
    api.server().setData(
        QStringLiteral("/api/v1/user/bugs/list"),
        {{"list", Json::array({record(1, 1, 1, "An opinion", Json::array())})}, {"total", 1}});
    openPage();
    FeedbackListPage& shown = openList(1);
    ASSERT_NE(shown.emptyText(), nullptr);
    EXPECT_EQ(shown.emptyText()->text(), tr("not_data"));
    EXPECT_TRUE(shown.rows().isEmpty());
}

// Goes the whole way from the form to the list: the test server keeps the sent report and returns
// it, so the values checked at the end come from the form and not from record().
TEST_F(FeedbackHistoryTest, ASentReportAppearsInTheListWithItsDetailsAndPictures) {
    openPage();
    openForm(1);
    typeInto(form()->telegramField(), QStringLiteral("tg_user"));
    typeInto(form()->descriptionField(), QStringLiteral("The income chart is blank"));
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    uploadPicture(writePicture(QStringLiteral("two.png"), Qt::blue));
    // Queued before the click, so that the answer is ready when sending opens its dialog.
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(form()->sendButton());
    ASSERT_TRUE(waitFor([&] { return api.server().feedback().reports().size() == 1; }));
    // Sent once the form is emptied and the overlay over the window is gone; the success
    // dialog is answered.
    ASSERT_TRUE(waitFor(
        [&] { return form()->telegramField()->text().isEmpty() && !MessageDialog::isOpen(); }));

    // Declared outside the wait so that the failure message can print the descriptions last seen,
    // or "no list" if no page came up.
    FeedbackListPage* shown = nullptr;
    click(page->historyButton());
    ASSERT_TRUE(waitFor([&] {
        shown = list();
        return shown && descriptions(*shown).contains(QStringLiteral("The income chart is blank"));
    })) << (shown ? str(descriptions(*shown).join(QLatin1Char('|'))) : std::string("no list"));
    settle(300);  // the list asked for by the button and by the list coming on screen
    shown = list();
    // Only the bug report; the standing suggestion of the account is not listed here.
    ASSERT_EQ(shown->rows().size(), 1);
    FeedbackListItem* row = shown->rows().first();
    EXPECT_EQ(row->stateLabel()->text(), tr("bug_pending"));
    click(row->arrow());
    settle(50);
    // Looked up again after unfolding, as the earlier pointer may belong to a row that has been
    // replaced.
    row = shown->rows().first();
    ASSERT_NE(row->details(), nullptr);
    EXPECT_EQ(value(row, 0), QStringLiteral("node-1"));
    EXPECT_EQ(value(row, 1), QStringLiteral("user@example.com"));
    EXPECT_EQ(value(row, 2), QStringLiteral("tg_user"));
    const QList<QWidget*> pictures = row->pictures()->tileWidgets();
    ASSERT_EQ(pictures.size(), 2);
    for (QWidget* picture : pictures) {
        auto* image = qobject_cast<NetworkImageView*>(picture);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(waitFor([image] { return image->state() == NetworkImageView::State::shown; }));
    }
    // The second tile holds the second upload, so the order of the pictures survives sending and
    // listing.
    EXPECT_EQ(qobject_cast<NetworkImageView*>(pictures[1])->url(),
              api.base() + QStringLiteral("/reports/picture-0002.png"));
}

TEST_F(FeedbackHistoryTest, APictureThatCannotBeHadShowsTheBrokenSignAndTheOthersLoad) {
    openPage();
    openForm(1);
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    // The upload gives an address that the server can really deliver; it is read here, while the
    // form still holds the picture.
    const QString good = controller->state().pictures[0].url;
    api.server().setData(
        QStringLiteral("/api/v1/user/bugs/list"),
        {{"list",
          Json::array({record(
              5, 3, 1, "Two pictures",
              Json::array({str(api.base() + QStringLiteral("/reports/gone.png")), str(good)}))})},
         {"total", 1}});
    FeedbackListPage* shown = nullptr;
    click(page->historyButton());
    ASSERT_TRUE(waitFor([&] { return (shown = list()) && shown->rows().size() == 1; }));
    settle(300);
    shown = list();
    click(shown->rows().first()->arrow());
    settle(50);
    const QList<QWidget*> pictures = shown->rows().first()->pictures()->tileWidgets();
    ASSERT_EQ(pictures.size(), 2);
    // The missing picture comes first, so the second one loading shows that a failure does not
    // stop those after it.
    auto* missing = qobject_cast<NetworkImageView*>(pictures[0]);
    auto* present = qobject_cast<NetworkImageView*>(pictures[1]);
    EXPECT_TRUE(waitFor([&] { return missing->state() == NetworkImageView::State::failed; }));
    EXPECT_TRUE(waitFor([&] { return present->state() == NetworkImageView::State::shown; }));
}

// The list's pictures are kept on disk at 200 pixels wide at most: a later run shows a
// kept picture without fetching it.
TEST_F(FeedbackHistoryTest, TheListsPicturesAreKeptOnDiskForALaterRun) {
    openPage();
    openForm(1);
    uploadPicture(writePicture(QStringLiteral("wide.png"), Qt::red, 300));
    const QString fetched = controller->state().pictures[0].url;
    const QString keptBefore = api.base() + QStringLiteral("/reports/kept-by-an-earlier-run.png");
    // At 150 pixels this is narrower than the limit of 200 it is stored under, so the cache
    // accepts it when read.
    QImage earlier(150, 100, QImage::Format_RGB32);
    earlier.fill(Qt::green);
    PictureDiskCache::write(keptBefore, 200, earlier);
    api.server().setData(
        QStringLiteral("/api/v1/user/bugs/list"),
        {{"list", Json::array({record(5, 3, 1, "Two pictures",
                                      Json::array({str(fetched), str(keptBefore)}))})},
         {"total", 1}});
    api.server().clearRequests();
    FeedbackListPage* shown = nullptr;
    click(page->historyButton());
    ASSERT_TRUE(waitFor([&] { return (shown = list()) && shown->rows().size() == 1; }));
    settle(300);
    shown = list();
    click(shown->rows().first()->arrow());
    settle(50);
    const QList<QWidget*> pictures = shown->rows().first()->pictures()->tileWidgets();
    ASSERT_EQ(pictures.size(), 2);
    // Both tiles must be shown before the cache is examined, since the fetched picture gets its
    // file only once it has been loaded.
    for (QWidget* picture : pictures) {
        auto* image = qobject_cast<NetworkImageView*>(picture);
        EXPECT_TRUE(waitFor([image] { return image->state() == NetworkImageView::State::shown; }))
            << image->url().toStdString();
    }
    EXPECT_TRUE(
        api.server().requestsTo(QStringLiteral("/reports/kept-by-an-earlier-run.png")).isEmpty());
    const std::optional<QImage> kept = PictureDiskCache::read(fetched, 200);
    ASSERT_TRUE(kept);
    // The uploaded picture was made with a width of 300, so a kept width of 200 shows that it was
    // scaled down before being written.
    EXPECT_EQ(kept->size(), QSize(200, 200));
    // One file was written by the test and one by the fetch; the count relies on the folder
    // starting out empty.
    EXPECT_EQ(QDir(PictureDiskCache::folder()).entryList(QDir::Files).size(), 2);
}

TEST(PictureDiskCacheTest, TheFolderKeepsTheFilesUsedLast) {
    // Must exist before the first write, as the file count below needs a folder that holds nothing
    // else.
    TempFolders folders;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const auto address = [](int i) {
        return QStringLiteral("https://zelto.example/p/%1.png").arg(i);
    };
    const auto isKept = [&address](int i) {
        return QFileInfo::exists(PictureDiskCache::fileOf(address(i), 200));
    };
    // A full folder written over the last month, one picture an hour.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < PictureDiskCache::kMaxFiles; ++i) {
        PictureDiskCache::write(address(i), 200, picture);
        QFile file(PictureDiskCache::fileOf(address(i), 200));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // File i is dated kMaxFiles - i hours back, so file 0 is the oldest and the last one is an
        // hour old. QFile sets times only on an open file, hence the open above.
        ASSERT_TRUE(file.setFileTime(now.addSecs(3600 * (i - PictureDiskCache::kMaxFiles)),
                                     QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(PictureDiskCache::read(address(0), 200));  // the oldest, used now
    // Twenty files too many push out the twenty used longest ago. Reading file 0 has made it
    // recent, so files 1 to 20 go and file 21 is the oldest left of the dated ones.
    for (int i = 0; i < 20; ++i)
        PictureDiskCache::write(address(PictureDiskCache::kMaxFiles + i), 200, picture);
    EXPECT_EQ(QDir(PictureDiskCache::folder()).entryList(QDir::Files).size(),
              PictureDiskCache::kMaxFiles);
    EXPECT_TRUE(isKept(0));
    EXPECT_FALSE(isKept(1));
    EXPECT_FALSE(isKept(20));
    EXPECT_TRUE(isKept(21));
    EXPECT_TRUE(isKept(PictureDiskCache::kMaxFiles + 19));
    // Kept for one width, not for another; wider than asked for is not taken.
    EXPECT_FALSE(PictureDiskCache::read(address(0), 100));
    // The picture is 4 pixels wide but stored under a width of 2, so the read that follows must
    // refuse it even though it was written for that same width.
    PictureDiskCache::write(address(0), 2, picture);
    EXPECT_FALSE(PictureDiskCache::read(address(0), 2));
}

// Puts one picture behind three kinds of address, with the https one last to show that the refused
// ones do not hold it up.
TEST_F(FeedbackHistoryTest, PicturesAreFetchedOverHttpsOnly) {
    openPage();
    openForm(1);
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    const QString good = controller->state().pictures[0].url;
    QString plain = good;
    // Only the scheme changes, so host and path still name a picture the server has and the
    // refusal can come from nothing but the scheme.
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    // Points to a picture written for this test, so a failed tile is not explained by a missing
    // file.
    const QString local =
        QUrl::fromLocalFile(writePicture(QStringLiteral("local.png"), Qt::blue)).toString();
    api.server().setData(
        QStringLiteral("/api/v1/user/bugs/list"),
        {{"list", Json::array({record(5, 3, 1, "Three pictures",
                                      Json::array({str(local), str(plain), str(good)}))})},
         {"total", 1}});
    FeedbackListPage* shown = nullptr;
    click(page->historyButton());
    ASSERT_TRUE(waitFor([&] { return (shown = list()) && shown->rows().size() == 1; }));
    settle(300);
    shown = list();
    click(shown->rows().first()->arrow());
    settle(50);
    const QList<QWidget*> pictures = shown->rows().first()->pictures()->tileWidgets();
    ASSERT_EQ(pictures.size(), 3);
    auto* fromFile = qobject_cast<NetworkImageView*>(pictures[0]);
    auto* inClear = qobject_cast<NetworkImageView*>(pictures[1]);
    auto* overHttps = qobject_cast<NetworkImageView*>(pictures[2]);
    EXPECT_TRUE(waitFor([&] { return overHttps->state() == NetworkImageView::State::shown; }));
    // Checked without a wait: by the time the https picture is shown, the other two must already
    // have been turned down.
    EXPECT_EQ(fromFile->state(), NetworkImageView::State::failed);
    EXPECT_EQ(inClear->state(), NetworkImageView::State::failed);
    EXPECT_FALSE(NetworkImageCache::isFetchable(local));
    EXPECT_FALSE(NetworkImageCache::isFetchable(plain));
    EXPECT_TRUE(NetworkImageCache::isFetchable(good));
}

}  // namespace
}  // namespace feedback_testing
