#include "page/setting/feedback_fixture.h"

#include "config/app_config.h"
#include "page/url_recorder.h"
#include "platform/package_info.h"
#include "services/miner_controller.h"
#include "support/flow_notes.h"
#include "widgets/app_navigator.h"
#include "widgets/loading_overlay_view.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QSignalSpy>

namespace feedback_testing {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FeedbackFormTest : public FeedbackFixture {};

// ---------------------------------------------------------------- the cards

// The suggestion types are cells 2.5 times as wide as high, whole within the panel.
TEST_F(FeedbackFormTest, TheSuggestionTypesAreTwoAndAHalfTimesAsWideAsHigh) {
    for (const bool chinese : {true, false}) {
        SCOPED_TRACE(chinese);
        SuggestTypeDialog* dialog = SuggestTypeDialog::open(
            &window, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, chinese, {});
        ASSERT_NE(dialog, nullptr);
        // The fixture's window is not shown in this test, so the layout is run by hand to give the
        // buttons their final geometry.
        dialog->panel()->layout()->activate();
        for (QPushButton* type : dialog->typeButtons()) {
            // The ratio 2.5 written in whole numbers: a width of 170 needs a height of 68, as 170
            // * 2 = 340 = 68 * 5.
            EXPECT_EQ(type->width() * 2, type->height() * 5);
            EXPECT_TRUE(dialog->panel()->rect().contains(type->geometry()));
        }
        EXPECT_EQ(dialog->typeButtons()[0]->width(), 170);
        // Removed before the next round, so that the two languages' dialogs are never in the
        // window together.
        delete dialog;
    }
}

TEST_F(FeedbackFormTest, TheCardsOpenTheHelpPageAndTheTwoForms) {
    // Made before the first click, so that the opened links land in its list.
    UrlRecorder links;
    openPage();
    ASSERT_NE(cards(), nullptr);
    click(cards()->button(0));
    ASSERT_EQ(links.opened.size(), 1);
    EXPECT_EQ(links.opened.first().toString(), QString::fromLatin1(BugController::kEnglishHelpUrl));
    // The language changes under the open page, and the same card must then lead to the other
    // address without the tab being reopened.
    runTask(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    click(cards()->button(0));
    ASSERT_EQ(links.opened.size(), 2);
    EXPECT_EQ(links.opened.last().toString(), AppConfig::helpCn2());

    // Ties a card's index to the form it opens and to the kind of history list the state is set
    // to.
    struct Row {
        int card;
        FeedbackForm::Kind kind;
        int listKind;
    };
    for (const Row row :
         {Row{1, FeedbackForm::Kind::bugReport, 1}, Row{2, FeedbackForm::Kind::suggestion, 2}}) {
        FeedbackForm& shown = openForm(row.card);
        EXPECT_EQ(shown.kind(), row.kind);
        EXPECT_EQ(controller->state().listKind, row.listKind);
        ASSERT_NE(page->historyButton(), nullptr);
        // The header title is a way back to the cards, which are view 0; the next row needs them
        // to open its form.
        click(page->headerTitle());
        settle();
        EXPECT_EQ(controller->state().view(), 0);
        ASSERT_NE(cards(), nullptr);
    }
}

TEST_F(FeedbackFormTest, ANewViewFadesInOverThreeHundredMilliseconds) {
    openPage();
    // The first view of a page is there at once; the fade belongs to a change of view.
    EXPECT_EQ(page->content()->graphicsEffect(), nullptr);
    openForm(1);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(page->content()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // Exactly 0 although openForm has really waited 150 ms: the fade follows the test clock, which
    // has not moved yet.
    EXPECT_EQ(fade->opacity(), 0.0);
    clock.advance(std::chrono::milliseconds(150));
    // Half of the 300 ms has passed. The wide bounds leave room for an easing curve and do not
    // demand exactly 0.5.
    EXPECT_GT(fade->opacity(), 0.3);
    EXPECT_LT(fade->opacity(), 0.7);
    clock.advance(std::chrono::milliseconds(200));
    // At 350 ms the effect has been taken off the view. The view is asked again because `fade` may
    // no longer be used once the effect is removed.
    EXPECT_EQ(page->content()->graphicsEffect(), nullptr);
}

TEST_F(FeedbackFormTest, TheCardUnderThePointerIsTheHoveredOne) {
    openPage();
    for (int card : {0, 1, 2}) {
        // The events are sent straight to the card, so the place of the real pointer does not
        // matter.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(cards()->card(card), &enter);
        // The state counts cards from 1 and keeps 0 for none, so card 0 is reported as 1.
        EXPECT_EQ(controller->state().hoveredCard(), card + 1);
        EXPECT_TRUE(cards()->card(card)->isHighlighted());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(cards()->card(card), &leave);
        EXPECT_EQ(controller->state().hoveredCard(), 0);
    }
}

TEST_F(FeedbackFormTest, TheFormsShowTheStoredAccountAndTheNodeId) {
    openPage();
    openForm(1);
    // Both values come from the fixture: the address from the preferences, the id from the
    // GlobalService.
    const QString shown = form()->identity()->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("user@example.com"))) << shown.toStdString();
    // No storage node configuration here: the agent's id stands in.
    EXPECT_TRUE(shown.contains(QStringLiteral("agent-42"))) << shown.toStdString();
}

// The rows take the sources away one after another, so each row shows the next source in line, and
// the last one shows an empty account.
TEST_F(FeedbackFormTest, TheAccountComesFromTheBindingThenTheStorageIncomeThenTheAgentKey) {
    struct Row {
        const char* name;
        const char* userAddress;
        const char* minerAccount;
        const char* bindKey;
        const char* shown;
    };
    const Row rows[] = {
        {"stored by the binding", "bound@example.com", "miner@example.com", "key-1",
         "bound@example.com"},
        {"the storage account", "", "miner@example.com", "key-1", "miner@example.com"},
        // The stand-in answers the agent key's account.
        {"the agent key's account", "", "", "key-1", "user@example.com"},
        {"nothing known", "", "", "", ""},
    };
    // One controller registered for all rows; a row only changes its account.
    auto& miner = Registry::instance().put(std::make_unique<MinerController>());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PreferencesHelper::setString(QStringLiteral("userAddress"),
                                     QString::fromUtf8(row.userAddress));
        PreferencesHelper::setString(QStringLiteral("bindKey"), QString::fromUtf8(row.bindKey));
        miner.account.set(QString::fromUtf8(row.minerAccount));
        // The identity is read when the controller is made, so the preferences above must be
        // written before this.
        reopenWithNewController();
        // The agent key's account comes from the server, so the value may arrive late.
        ASSERT_TRUE(waitFor([&] {
            return controller->state().email() == QString::fromUtf8(row.shown);
        })) << str(controller->state().email());
    }
    // Only the third row has a key and neither of the better sources; the first two do not ask
    // despite their key, and the last has none to ask with.
    EXPECT_EQ(api.server().requestsTo(QStringLiteral("/api/network/user_by_key")).size(), 1);
}

TEST_F(FeedbackFormTest, TheTabReopensOnTheLastViewWithWhatTheFormHeld) {
    openPage();
    openForm(2);
    typeInto(form()->telegramField(), QStringLiteral("tg_user"));
    typeInto(form()->descriptionField(), QStringLiteral("Half written"));
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    // Another settings tab, then this one again: a new page over the same controller.
    closePage();
    openPage();
    // Non-null straight after opening: the view is restored from the controller without a tap on a
    // card.
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->kind(), FeedbackForm::Kind::suggestion);
    EXPECT_EQ(form()->telegramField()->text(), QStringLiteral("tg_user"));
    EXPECT_EQ(form()->descriptionField()->toPlainText(), QStringLiteral("Half written"));
    // The uploaded picture and the empty tile after it.
    EXPECT_EQ(form()->pictures()->tiles().size(), 2);
}

// ---------------------------------------------------------------- checks

TEST_F(FeedbackFormTest, EachRuleOfTheFormFailsInOrderWithItsMessageAndSendsNothing) {
    // Each row passes the rules before its own and fails its own and all after it.
    struct Row {
        const char* name;
        bool bound;
        const char* telegram;
        const char* description;
        const char* message;
    };
    const Row rows[] = {
        {"no identity code", false, "", "", "error_please_bind_identity_code"},
        {"Telegram id of blanks", true, "   ", "", "error_please_enter_telegram"},
        {"no description", true, "tg_user", "  \n ", "bug_questionDsc"},
        {"no picture", true, "tg_user", "The chart is empty", "bug_pleasePicture"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty string stands for an account that is not bound.
        PreferencesHelper::setString(QStringLiteral("userCode"),
                                     row.bound ? QString::fromLatin1(kCode) : QString());
        // A new controller, so that the identity code just stored is the one checked.
        reopenWithNewController();
        // Both forms must apply the same rules in the same order.
        for (int card : {1, 2}) {
            openForm(card);
            typeInto(form()->telegramField(), QString::fromUtf8(row.telegram));
            typeInto(form()->descriptionField(), QString::fromUtf8(row.description));
            // Clears an earlier toast, so the one read below belongs to this send.
            ToastHelper::dismiss();
            click(form()->sendButton());
            settle(50);
            EXPECT_EQ(toastMessage(), tr(row.message)) << card;
            EXPECT_EQ(toastTitle(), tr("msg_dialog_error"));
            EXPECT_EQ(ToastHelper::current()->config().duration, std::chrono::seconds(5));
            // The rules come before the type question, so a suggestion that fails one opens no
            // dialog.
            EXPECT_EQ(window.findChild<SuggestTypeDialog*>(), nullptr);
            // The form keeps what was typed.
            EXPECT_EQ(form()->telegramField()->text(), QString::fromUtf8(row.telegram));
            // The inputs live in the controller and survive the way back to the cards; uncleared,
            // the next form would start with this text and typing would add to it.
            controller->state().telegramInput.set(QString());
            controller->state().descriptionInput.set(QString());
            click(page->backArrow());
            settle(50);
        }
    }
    // Covers eight sends, four rows on two forms.
    EXPECT_TRUE(reportsSent().isEmpty());
}

TEST_F(FeedbackFormTest, IdeographsTypedOrPastedIntoTheTelegramIdAreLeftOut) {
    openPage();
    openForm(1);
    // Key by key: the two ideographs vanish and the letters around them stay.
    typeInto(form()->telegramField(), QStringLiteral("tg_用户user"));
    EXPECT_EQ(form()->telegramField()->text(), QStringLiteral("tg_user"));
    // Inserted as one piece, the way pasted text comes. The middle dot and the accented letter
    // stay, so the filter is aimed at ideographs and not at everything beyond ASCII.
    form()->telegramField()->insert(QStringLiteral("·名字_1 é"));
    EXPECT_EQ(form()->telegramField()->text(), QStringLiteral("tg_user·_1 é"));
    // The controller gets the filtered text, so a report would carry the same value as the field
    // shows.
    EXPECT_EQ(controller->state().telegramInput(), QStringLiteral("tg_user·_1 é"));
}

// ---------------------------------------------------------------- pictures

TEST_F(FeedbackFormTest, APictureGoesUpWithItsProgressShownAndFillsTheTileBeforeANewEmptyOne) {
    openPage();
    openForm(1);
    ASSERT_EQ(form()->pictures()->tiles().size(), 1);
    // The empty tile has nothing to remove and so no mark.
    EXPECT_EQ(form()->pictures()->tiles().first()->removeMark(), nullptr);
    // Noise hardly compresses: 700 * 700 pixels of three bytes come to about 1.47 MB, well above
    // the size asserted next.
    const QString picture = writePicture(QStringLiteral("noise.png"), Qt::gray, 700, true);
    ASSERT_GT(QFileInfo(picture).size(), 1000000);
    // What the tile shows each time the fraction moves.
    QList<QPair<double, bool>> seen;
    // State and tile are read inside the signal, so the list pairs a fraction with what the tile
    // showed at that very moment.
    QObject::connect(&controller->state(), &BugState::progressChanged, &window, [&](int index) {
        seen << qMakePair(controller->state().pictures[index].progress,
                          form()->pictures()->tiles()[index]->showsProgress());
    });
    // The ring follows the reply as it comes in.
    api.server().trickle(QStringLiteral("/api/v1/user/upload"), 4, 60, 1);
    // Not uploadPicture, which would return only after the upload had ended.
    pickInto(0, picture);
    EXPECT_TRUE(waitFor([&] { return !seen.isEmpty(); }));
    // Picking is locked while the upload runs and is free again once the new tile is there.
    EXPECT_FALSE(controller->canPickImage());
    ASSERT_TRUE(waitFor([&] { return controller->state().pictures.size() == 2; }));
    EXPECT_TRUE(controller->canPickImage());

    // Several moves are needed, as a jump from 0 to 1 would say nothing about a ring that follows
    // the upload.
    ASSERT_GE(seen.size(), 3);
    for (qsizetype i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
    // At least one step must lie strictly between the ends with the ring visible.
    EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(), [](const auto& step) {
        return step.first > 0 && step.first < 1 && step.second;
    }));
    EXPECT_EQ(seen.last().first, 1.0);
    // At 1.0 the ring is already gone.
    EXPECT_FALSE(seen.last().second);

    const QList<BugPicture>& tiles = controller->state().pictures;
    // Type 0 marks a tile that holds a picture and -1 the empty tile, which has no address.
    EXPECT_EQ(tiles[0].type, 0);
    EXPECT_EQ(tiles[0].url, api.base() + QStringLiteral("/reports/picture-0001.png"));
    EXPECT_EQ(tiles[1].type, -1);
    EXPECT_TRUE(tiles[1].url.isEmpty());
    PictureTile* uploaded = form()->pictures()->tiles()[0];
    ASSERT_NE(uploaded->removeMark(), nullptr);
    EXPECT_FALSE(uploaded->showsProgress());
    // The tile shows the picture that the server now holds.
    ASSERT_TRUE(
        waitFor([&] { return uploaded->image()->state() == NetworkImageView::State::shown; }));
}

TEST_F(FeedbackFormTest, AFailedUploadLeavesTheTileAsItWasAndAnotherPictureCanBePicked) {
    struct Row {
        const char* name;
        // Sets the reply that makes this row's upload fail.
        std::function<void(FakeApiServer&)> refuse;
        QString toast;
    };
    const QString path = QStringLiteral("/api/v1/user/upload");
    // Three kinds of failure: a refusal inside a 200 reply shows the server's own words, status
    // 500 a general message, and a 200 body that is not JSON no toast at all.
    const Row rows[] = {
        {"refused by the server",
         [&](FakeApiServer& s) {
             // The last argument limits the reply to one request, so the upload after the loop
             // succeeds without any clearing.
             s.setReply(path,
                        {200,
                         {{"Content-Type", "application/json"}},
                         R"({"code":40013,"msg":"The picture is too large","data":null})"},
                        1);
         },
         QStringLiteral("The picture is too large")},
        {"status 500",
         [&](FakeApiServer& s) {
             s.setReply(path, {500, {}, "{}"}, 1);
         },
         QStringLiteral("Failed to upload data")},
        {"no reply",
         [&](FakeApiServer& s) {
             s.setReply(path, {200, {}, "not json"}, 1);
         },
         QString()},
    };
    openPage();
    openForm(1);
    const QString picture = writePicture(QStringLiteral("shot.png"), QColor(0x33, 0x66, 0x99));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToastHelper::dismiss();
        row.refuse(api.server());
        // Requests of earlier rows stay recorded, so the row counts from here.
        const qsizetype uploads = api.server().requestsTo(path).size();
        pickInto(0, picture);
        // First the request must have arrived, then the lock must be released; the second wait
        // marks the reply as dealt with.
        ASSERT_TRUE(waitFor([&] { return api.server().requestsTo(path).size() == uploads + 1; }));
        ASSERT_TRUE(waitFor([&] { return controller->canPickImage(); }));
        settle(50);
        EXPECT_EQ(toastMessage(), row.toast);
        ASSERT_EQ(controller->state().pictures.size(), 1);
        EXPECT_EQ(controller->state().pictures[0].type, -1);
        EXPECT_TRUE(controller->state().pictures[0].url.isEmpty());
        // Back to 0, so that no ring stays on the tile after a failure.
        EXPECT_EQ(controller->state().pictures[0].progress, 0.0);
    }
    // The same file goes up now, which shows that the failures left nothing locked.
    uploadPicture(picture);
    EXPECT_EQ(controller->state().pictures[0].type, 0);
}

TEST_F(FeedbackFormTest, ACancelledPickUploadsNothing) {
    openPage();
    openForm(1);
    click(form()->pictures()->tiles().first());
    QFileDialog* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    // The lock starts when the picker opens, not when the upload does.
    EXPECT_FALSE(controller->canPickImage());
    // A rejected picker must release the lock too, or no picture could be picked for the rest of
    // the session.
    picker->reject();
    ASSERT_TRUE(waitFor([&] { return controller->canPickImage(); }));
    EXPECT_TRUE(api.server().requestsTo(QStringLiteral("/api/v1/user/upload")).isEmpty());
}

TEST_F(FeedbackFormTest,
       AnUploadedTileIsReplacedInPlaceAndRemovingTheLastPictureLeavesTheEmptyTile) {
    openPage();
    openForm(1);
    uploadPicture(writePicture(QStringLiteral("first.png"), Qt::red));
    pickInto(0, writePicture(QStringLiteral("second.jpg"), Qt::blue));
    // A replacement keeps the list at two entries, so the new address is awaited; uploadPicture
    // waits for the list to grow and would time out here.
    ASSERT_TRUE(waitFor([&] {
        return controller->state().pictures[0].url.endsWith(QStringLiteral("picture-0002.jpg"));
    }));
    EXPECT_EQ(controller->state().pictures.size(), 2);

    click(form()->pictures()->tiles()[0]->removeMark());
    settle(50);
    ASSERT_EQ(form()->pictures()->tiles().size(), 1);
    EXPECT_EQ(controller->state().pictures[0].type, -1);
    typeInto(form()->telegramField(), QStringLiteral("tg_user"));
    typeInto(form()->descriptionField(), QStringLiteral("It stops"));
    // Sent with the texts filled in, so that only the picture is missing: the empty tile that
    // remains does not count as one.
    click(form()->sendButton());
    settle(50);
    EXPECT_EQ(toastMessage(), tr("bug_pleasePicture"));
}

// A picture removed while another goes up moves the tiles: the upload still fills the add
// tile it was picked into (no ring left behind on it), or, when the uploaded tile it was to
// replace went, the add tile.
TEST_F(FeedbackFormTest, APictureRemovedDuringAnUploadLosesNothing) {
    openPage();
    openForm(1);
    for (const bool replacingTheRemoved : {false, true}) {
        SCOPED_TRACE(replacingTheRemoved ? "its own tile removed" : "another tile removed");
        while (controller->state().pictures.size() > 1) controller->onRemovePicker(0);
        settle(50);
        // Both rounds start from the list first, second, empty tile.
        uploadPicture(writePicture(QStringLiteral("first.png"), Qt::red));
        uploadPicture(writePicture(QStringLiteral("second.png"), Qt::green));
        ASSERT_EQ(controller->state().pictures.size(), 3);
        // Remembered by its address, because this picture moves from index 1 to index 0 when the
        // first one is removed.
        const QString second = controller->state().pictures[1].url;
        // A reply in small pieces keeps the upload running long enough for the removal to fall
        // within it.
        api.server().trickle(QStringLiteral("/api/v1/user/upload"), 4, 60, 1);
        // Tile 2 is the empty one and tile 0 the picture about to be removed. The .jpg suffix
        // tells the third picture from the two .png ones.
        pickInto(replacingTheRemoved ? 0 : 2, writePicture(QStringLiteral("third.jpg"), Qt::blue));
        ASSERT_TRUE(waitFor([&] { return !controller->canPickImage(); }));
        // Leaves the second picture and the empty tile. In both rounds the upload then fills that
        // empty tile and a new one follows, so three tiles are expected again.
        click(form()->pictures()->tiles()[0]->removeMark());
        ASSERT_TRUE(waitFor([&] { return controller->canPickImage(); }));
        settle(50);
        const QList<BugPicture>& tiles = controller->state().pictures;
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles[0].url, second);
        EXPECT_TRUE(tiles[1].url.endsWith(QStringLiteral(".jpg"))) << tiles[1].url.toStdString();
        EXPECT_EQ(tiles[2].type, -1);
        EXPECT_EQ(tiles[2].progress, 0.0) << "no ring left on the add tile";
        // Takes away the trickled reply before the next round's plain uploads.
        api.server().clearOverrides();
    }
}

// ---------------------------------------------------------------- sending

TEST_F(FeedbackFormTest, ABugReportCarriesTheFormThePicturesTheLogExcerptAndTheVersion) {
    // The newest storage-side day file gives its 50 newest entries; "edge.log" never counts.
    QList<LogEntry> entries;
    // The minute is padded to two digits, so the entries run from 08:00 to 08:59 in order.
    for (int i = 0; i < 60; ++i)
        entries << LogEntry{
            QStringLiteral("INFO"),
            QStringLiteral("2026-12-15 08:%1:00.000").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("step %1").arg(i), QStringLiteral("t3")};
    writeStorageLog(QStringLiteral("storage-2026-12-15.log"), entries);
    // An older day with three entries; none of them may appear in the excerpt.
    writeStorageLog(QStringLiteral("storage-2026-12-10.log"), entries.mid(0, 3));
    writeStorageLog(QStringLiteral("edge.log"), entries.mid(0, 2));
    QStringList newest;
    // From 59 down to 10 makes 50 entries, the newest first.
    for (int i = 59; i >= 10; --i) newest << entries[i].toString();

    openPage();
    openForm(1);
    // The blanks around both texts are trimmed from the report, while the line break inside the
    // description stays.
    typeInto(form()->telegramField(), QStringLiteral("  tg_user "));
    typeInto(form()->descriptionField(),
             QStringLiteral(" The chart stays empty\nafter a restart "));
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    uploadPicture(writePicture(QStringLiteral("two.png"), Qt::green));
    // Queued before the send, because the thank-you dialog waits for an answer.
    dialogAnswers.answerNext(DialogChoice::confirm);
    QStringList overlays;
    // The overlay is only up while the report is under way, so it is looked for at the moment the
    // server receives the request.
    QObject::connect(&api.server(), &FakeApiServer::requestReceived, &window,
                     [&](const QString& path) {
                         if (path != QLatin1String("/api/v1/user/bugs/report")) return;
                         for (auto* overlay : window.findChildren<LoadingOverlayView*>())
                             if (overlay->isVisible()) overlays << overlay->text();
                     });
    click(form()->sendButton());
    ASSERT_TRUE(waitFor([&] { return reportsSent().size() == 1; }));
    // The form is emptied after the request has been received, so the checks below need this
    // second wait.
    ASSERT_TRUE(waitFor([&] { return form()->telegramField()->text().isEmpty(); }));
    EXPECT_EQ(overlays, QStringList{tr("submitting")});

    const Json sent = reportsSent().first();
    const QString base = api.base();
    // Json keeps the order of its keys and the texts are compared whole, so a field that is added,
    // left out or moved fails the test. The value of "pics" is itself an array written out as a
    // string.
    const Json expected{
        {"code", kCode},
        {"telegram_id", "tg_user"},
        {"description", "The chart stays empty\nafter a restart"},
        {"feedback_type", 3},
        {"platform", 2},
        {"version", str(packageVersion())},
        {"log", "测试"},
        {"benefit_log",
         str(QLatin1Char('[') + newest.join(QStringLiteral(", ")) + QLatin1Char(']'))},
        {"pics", Json::array({str(base + QStringLiteral("/reports/picture-0001.png")),
                              str(base + QStringLiteral("/reports/picture-0002.png"))})
                     .dump()},
    };
    EXPECT_EQ(sent.dump(), expected.dump());
    EXPECT_EQ(api.server()
                  .requestsTo(QStringLiteral("/api/v1/user/bugs/report"))
                  .first()
                  .headerValues("Lang"),
              QList<QByteArray>{"en"});

    // Thanked, the form emptied, the view unchanged.
    EXPECT_EQ(dialogAnswers.lastAnswered().title, tr("bug_feedbackSuccessful"));
    EXPECT_EQ(dialogAnswers.lastAnswered().message, tr("bug_feedbackSuccessfulNotice"));
    // The texts are gone and one empty tile is left, but the view is still the bug report and not
    // the cards.
    EXPECT_EQ(form()->descriptionField()->toPlainText(), QString());
    EXPECT_EQ(form()->pictures()->tiles().size(), 1);
    EXPECT_EQ(controller->state().view(), 1);
    for (auto* overlay : window.findChildren<LoadingOverlayView*>())
        EXPECT_FALSE(overlay->isVisible());
}

// A send tapped while a picture is still on its way up is refused before anything is
// sent (the report would go without that picture, which would then land in the form the
// send emptied); once the picture is in, the send takes it along.
TEST_F(FeedbackFormTest, ASendWhileAPictureUploadsWaitsForThePicture) {
    openPage();
    openForm(1);
    typeInto(form()->telegramField(), QStringLiteral("tg_user"));
    typeInto(form()->descriptionField(), QStringLiteral("The chart stays empty"));
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    // Holds the second upload's reply for 1.5 seconds, long enough for the send below to meet it.
    api.server().delay(QStringLiteral("/api/v1/user/upload"), 1500, 1);
    pickInto(1, writePicture(QStringLiteral("two.png"), Qt::green));
    // The first picture made one request, so the second request shows that this upload has reached
    // the server.
    ASSERT_TRUE(waitFor([&] {
        return api.server().requestsTo(QStringLiteral("/api/v1/user/upload")).size() == 2;
    }));
    click(form()->sendButton());
    EXPECT_EQ(toastMessage(), tr("bug_pictureUploading"));
    // The refusal is decided on the spot, so nothing needs to be awaited here.
    EXPECT_TRUE(reportsSent().isEmpty());
    EXPECT_EQ(form()->telegramField()->text(), QStringLiteral("tg_user"));

    // Two pictures and the empty tile: the second upload has landed.
    ASSERT_TRUE(waitFor([&] { return controller->state().pictures.size() == 3; }));
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(form()->sendButton());
    ASSERT_TRUE(waitFor([&] { return reportsSent().size() == 1; }));
    // Parsed a second time, since the report carries the list of pictures as a string.
    const Json pics = Json::parse(reportsSent().first()["pics"].get<std::string>());
    EXPECT_EQ(pics.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return form()->telegramField()->text().isEmpty(); }));
    EXPECT_EQ(controller->state().pictures.size(), 1);
}

TEST_F(FeedbackFormTest, WithoutAStorageLogTheExcerptIsEmpty) {
    writeStorageLog(QStringLiteral("edge.log"),
                    {LogEntry{QStringLiteral("INFO"), QStringLiteral("1"), QStringLiteral("edge"),
                              QStringLiteral("t3")}});
    openPage();
    // Reads the folder directly, without a form or a send; a folder that holds just "edge.log"
    // gives an empty excerpt and not an error.
    runTask(controller->onReadLogFolder());
    EXPECT_EQ(controller->state().benefitLog, QString());
}

TEST_F(FeedbackFormTest, ASuggestionAsksItsTypeAndClosingTheQuestionSendsNothing) {
    // Changed before the page opens, as the type names and the language header are both checked in
    // Chinese.
    runTask(locale->changeLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    openPage();
    openForm(2);
    typeInto(form()->telegramField(), QStringLiteral("tg_user"));
    typeInto(form()->descriptionField(), QStringLiteral("更多语言"));
    uploadPicture(writePicture(QStringLiteral("idea.png"), Qt::yellow));

    // Returns the dialog for the caller to assert on: a fatal gtest assertion can only stand in a
    // function that returns void.
    const auto ask = [&]() -> SuggestTypeDialog* {
        click(form()->sendButton());
        auto* dialog = window.findChild<SuggestTypeDialog*>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    };
    // Closed by its mark, then by a tap outside: nothing sent, the form kept.
    SuggestTypeDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->panel()->height(), 300);
    QStringList names;
    for (QPushButton* type : dialog->typeButtons()) names << type->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("意见"), QStringLiteral("咨询"),
                                  QStringLiteral("其他")}));
    click(dialog->closeMark());
    // Also lets the closed dialog be deleted, so that the next search of the window finds the new
    // one.
    settle(50);
    dialog = ask();
    ASSERT_NE(dialog, nullptr);
    // The dialog covers more than its panel; this point near its corner lies outside the panel and
    // counts as a dismissal.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
    settle(50);
    EXPECT_EQ(window.findChild<SuggestTypeDialog*>(), nullptr);
    EXPECT_TRUE(reportsSent().isEmpty());
    EXPECT_EQ(form()->telegramField()->text(), QStringLiteral("tg_user"));

    // The third type is sent as 4, in Chinese.
    dialog = ask();
    ASSERT_NE(dialog, nullptr);
    // The first type is chosen beforehand, so confirming without a tap would still send a type.
    EXPECT_EQ(dialog->selected(), 0);
    click(dialog->typeButtons()[2]);
    EXPECT_EQ(dialog->selected(), 2);
    // Answers the thank-you dialog that follows; the type question itself is confirmed by the
    // click below.
    dialogAnswers.answerNext(DialogChoice::confirm);
    click(dialog->confirmButton());
    ASSERT_TRUE(waitFor([&] { return reportsSent().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return form()->telegramField()->text().isEmpty(); }));
    EXPECT_EQ(dialogAnswers.lastAnswered().title, tr("bug_feedbackSuccessful"));
    // The button's index is not the number sent: index 2 goes out as 4, while a bug report uses 3.
    EXPECT_EQ(reportsSent().first()["feedback_type"], 4);
    EXPECT_EQ(reportsSent().first()["description"], "更多语言");
    EXPECT_EQ(api.server()
                  .requestsTo(QStringLiteral("/api/v1/user/bugs/report"))
                  .first()
                  .headerValues("Lang"),
              QList<QByteArray>{"cn"});
}

TEST_F(FeedbackFormTest, ARefusedReportEmptiesTheFormAndShowsTheServersMessage) {
    openPage();
    openForm(1);
    typeInto(form()->telegramField(), QStringLiteral("tg_user"));
    typeInto(form()->descriptionField(), QStringLiteral("It stops"));
    uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
    // The refusal comes with HTTP status 200, so it can only be told from a success by the code in
    // the body.
    api.server().setReply(QStringLiteral("/api/v1/user/bugs/report"),
                          {200,
                           {{"Content-Type", "application/json"}},
                           R"({"code":50010,"msg":"Reports are closed today","data":null})"},
                          1);
    click(form()->sendButton());
    ASSERT_TRUE(waitFor([&] { return !toastMessage().isEmpty(); }));
    EXPECT_EQ(toastMessage(), QStringLiteral("Reports are closed today"));
    // Unlike the checks made before sending, which keep the text, a report that the server refuses
    // still empties the form.
    EXPECT_EQ(form()->telegramField()->text(), QString());
    EXPECT_EQ(form()->pictures()->tiles().size(), 1);
    EXPECT_FALSE(MessageDialog::isOpen());
}

// The form's two waiting actions, each tapped twice while the server holds its reply and the
// tab closed before the reply: one request went, and its ending (a success) showed nothing.
// A second tap on the add tile meets the running upload's ring, not a second picker.
TEST_F(FeedbackFormTest, EachWaitingActionTappedTwiceWithTheTabClosedRunsOnceAndShowsNothing) {
    struct Row {
        const char* name;
        const char* path;
        // Prepares the form, sets the delay and taps the action twice while the first reply is
        // held back.
        std::function<void()> tapTwice;
    };
    const Row rows[] = {
        {"send", "/api/v1/user/bugs/report",
         [&] {
             typeInto(form()->telegramField(), QStringLiteral("tg_user"));
             typeInto(form()->descriptionField(), QStringLiteral("It stops"));
             uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
             // No limit to one request here: a mistaken second report would be held as well and
             // would be counted below.
             api.server().delay(QStringLiteral("/api/v1/user/bugs/report"), 800);
             click(form()->sendButton());
             click(form()->sendButton());
         }},
        {"picture upload", "/api/v1/user/upload",
         [&] {
             api.server().delay(QStringLiteral("/api/v1/user/upload"), 800);
             pickInto(0, writePicture(QStringLiteral("two.png"), Qt::blue));
             ASSERT_TRUE(waitFor([&] {
                 return !api.server().requestsTo(QStringLiteral("/api/v1/user/upload")).isEmpty();
             }));
             // The lock of the running upload must swallow this tap, so no file dialog may be
             // visible afterwards.
             click(form()->pictures()->tiles().at(0));
             settle(50);
             for (QWidget* widget : QApplication::topLevelWidgets())
                 EXPECT_FALSE(qobject_cast<QFileDialog*>(widget) && widget->isVisible());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QString::fromLatin1(row.path);
        openPage();
        if (!form()) openForm(1);  // the tab reopens on the last view it showed
        ASSERT_NE(form(), nullptr);
        // Forgets what earlier rows sent, so that the count below belongs to this row.
        api.server().clearRequests();
        row.tapTwice();
        ASSERT_TRUE(waitFor([&] { return !api.server().requestsTo(path).isEmpty(); }));
        // Closed after the request has arrived and before its reply, which is the case under test.
        closePage();
        // Longer than the 800 ms delay, so the reply has come in by the time the absence of a
        // toast is checked.
        settle(1200);
        EXPECT_EQ(api.server().requestsTo(path).size(), 1);
        EXPECT_EQ(ToastHelper::current(), nullptr);
        EXPECT_FALSE(MessageDialog::isOpen());
        api.server().clearOverrides();
    }
}

// The form's two waiting actions refused by the server once the tab has closed, while
// another page of the window is in front: the refusal shows nowhere (the tab's toast is
// dropped and noted); with the tab's controller gone too the reply itself is dropped. One
// request went either way.
TEST_F(FeedbackFormTest, EachRefusalAfterTheTabWentShowsNothingOnWhatIsInFront) {
    struct Row {
        const char* name;
        const char* path;
        const char* refusal;
        bool controllerGone;  // else only the tab closed
    };
    // A refusal would normally show its message in a toast, so a toast with one of these texts
    // would reveal a late ending that still reached the screen.
    const char* const reportRefused = R"({"code":500,"msg":"Reports are closed today"})";
    const char* const uploadRefused = R"({"code":7,"msg":"The picture is too large"})";
    const Row rows[] = {
        {"send, the tab closed", "/api/v1/user/bugs/report", reportRefused, false},
        {"send, the controller gone", "/api/v1/user/bugs/report", reportRefused, true},
        {"picture upload, the tab closed", "/api/v1/user/upload", uploadRefused, false},
        {"picture upload, the controller gone", "/api/v1/user/upload", uploadRefused, true},
    };
    // Another page in front, on which a late toast or dialog could wrongly appear.
    AppNavigator navigator;
    navigator.push(new QWidget);
    navigator.resize(1200, 788);
    navigator.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QString::fromLatin1(row.path);
        const bool sending = path.endsWith(QStringLiteral("/report"));
        openPage();
        if (!form()) openForm(1);  // the tab reopens on the last view it showed
        ASSERT_NE(form(), nullptr);
        if (sending) {
            typeInto(form()->telegramField(), QStringLiteral("tg_user"));
            typeInto(form()->descriptionField(), QStringLiteral("It stops"));
            uploadPicture(writePicture(QStringLiteral("one.png"), Qt::red));
        }
        // Comes after the preparation, so the picture uploaded for a send is not counted.
        api.server().clearRequests();
        // One override both holds the reply back and makes it a refusal.
        api.server().delay(path, 800, {200, {}, QByteArray(row.refusal)});
        // Made before the tap, so that it is in place when the late ending is noted.
        FlowNotes notes;
        if (sending)
            click(form()->sendButton());
        else
            pickInto(0, writePicture(QStringLiteral("two.png"), Qt::blue));
        ASSERT_TRUE(waitFor([&] { return !api.server().requestsTo(path).isEmpty(); }));
        closePage();
        // Without its controller the next row starts at the cards, which is why the form is opened
        // again where needed.
        if (row.controllerGone) Registry::instance().remove<BugController>();
        // Nothing on the screen marks the end of a dropped reply, so the note is awaited: one kind
        // when the controller is gone, the other when just the view is.
        EXPECT_TRUE(waitFor([&] {
            return !(row.controllerGone ? notes.afterTheirOwner() : notes.afterTheirView())
                        .isEmpty();
        }));
        // Gives a toast that should not come the time to show itself before its absence is
        // checked.
        settle(200);
        EXPECT_EQ(api.server().requestsTo(path).size(), 1);
        EXPECT_EQ(ToastHelper::current(), nullptr) << str(toastMessage());
        EXPECT_FALSE(MessageDialog::isOpen());
        api.server().clearOverrides();
    }
}

}  // namespace
}  // namespace feedback_testing
