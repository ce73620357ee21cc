// The catalogue page against the stand-in daemon: the images in catalogue order after
// at least a second, the failure with "Refresh", the daemon going away and coming
// back, the cards and their grid; the quick launch with its recorded request, the
// placeholder, the progress notification, cancel and failure; Refresh and both
// launches tapped twice in the window, the window closed while the daemon waits.

#include "catalogue/card_grid_layout.h"
#include "daemon_info.h"
#include "launch_screens_support.h"
#include "notifications/notification_tile.h"
#include "shell/app_window.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QLabel>
#include <QVariantAnimation>

namespace kestrovan::test {
namespace {

// Drives the catalogue screen with real calls to a local daemon whose delays, failures and
// recorded requests the tests control. Two kinds of time are at work: advancing the test clock
// moves the minimum wait and the notification countdowns, while waitUntil lets real time pass for
// the daemon's replies. A launch goes from a card's button to a launch operation, which moves the
// sidebar to the new instance and feeds a notification card until the call ends. Faults are set
// before the action they are meant for, because the calls start at once. Many checks come in
// pairs, one right after the click and one after the call has ended.
class Catalogue : public LaunchScreensTest {};

// Reads the releases from the cards themselves, so the tests compare the order the screen shows
// and not the order the daemon sent.
std::vector<std::string> releases(const CatalogueScreen& screen) {
    std::vector<std::string> result;
    for (const ImageCard* card : screen.cards()) result.push_back(card->image().release());
    return result;
}

TEST_F(Catalogue, ShowsTheCardsInCatalogueOrderNoSoonerThanASecond) {
    // Set before the screen is built, because building it already starts the find.
    daemon->delayMethod("find", 200ms, 1);
    screen = std::make_unique<CatalogueScreen>(providers, sidebar);
    screen->show();
    // The condition stays false, so this just runs the event loop for 400 ms, twice the daemon's
    // delay.
    waitUntil([] { return false; }, 400);  // the daemon has answered by now
    EXPECT_EQ(screen->area(), CatalogueScreen::Area::Loading);
    // The two steps of 999 ms and 1 ms pin the boundary: the answer is there, yet the loading view
    // has to stay until the full second.
    clock.advance(999ms);
    EXPECT_EQ(screen->area(), CatalogueScreen::Area::Loading);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return screen->area() == CatalogueScreen::Area::Images; }));
    EXPECT_EQ(releases(*screen),
              (std::vector<std::string>{"24.04 LTS", "22.04 LTS", "Core 24", "28"}));
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(daemon->requests("find").size(), 1u);
    EXPECT_EQ(daemon->requests("find")[0].json, R"({"showImages":true})");
}

TEST_F(Catalogue, ASlowAnswerShowsWhenItArrives) {
    daemon->delayMethod("find", 500ms, 1);
    // The screen is not shown in this test; building it is enough to start the find.
    screen = std::make_unique<CatalogueScreen>(providers, sidebar);
    // The clock is past the minimum wait while the daemon still holds its reply, so only the
    // missing answer can keep the loading view now.
    clock.advance(1500ms);
    EXPECT_EQ(screen->area(), CatalogueScreen::Area::Loading);
    ASSERT_TRUE(waitUntil([&] { return screen->area() == CatalogueScreen::Area::Images; }));
    EXPECT_EQ(screen->cards().size(), 4);
}

TEST_F(Catalogue, AFailedFindShowsTheMessageAndRefreshFetchesAgain) {
    // The count of 1 spends the failure on the first find, so the one after Refresh succeeds.
    daemon->failMethod("find", grpc::StatusCode::INTERNAL, "image server down", 1);
    openCatalogue();
    ASSERT_TRUE(waitUntil([&] { return screen->area() == CatalogueScreen::Area::Failed; }));
    EXPECT_EQ(screen->failureText(), "Failed to retrieve images: image server down");

    click(screen->refreshButton());
    // Checked without waiting: the click itself has to bring the loading view back.
    EXPECT_EQ(screen->area(), CatalogueScreen::Area::Loading);
    // The minimum wait holds for a refresh as well, so without this step the images would not
    // show.
    clock.advance(kImagesMinimumWait);
    ASSERT_TRUE(waitUntil([&] { return screen->area() == CatalogueScreen::Area::Images; }));
    EXPECT_EQ(daemon->requests("find").size(), 2u);
}

TEST_F(Catalogue, TheDaemonGoingAwayKeepsTheCardsAndItsReturnFetchesAgain) {
    openCatalogue();
    ASSERT_EQ(screen->area(), CatalogueScreen::Area::Images);
    // Without a count the failure lasts until the faults are cleared, so every poll in between
    // sees the daemon as away.
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "connection refused");
    poll();
    // Makes sure that the loss was noticed; otherwise the checks below would pass for the wrong
    // reason.
    ASSERT_FALSE(daemonAvailableProvider(providers).get());
    EXPECT_EQ(screen->area(), CatalogueScreen::Area::Images);
    EXPECT_EQ(screen->cards().size(), 4);
    // Still the one find from opening the page: losing the daemon starts no new one.
    EXPECT_EQ(daemon->requests("find").size(), 1u);

    daemon->clearFaults();
    // The poll's reply may come while the clock is advanced or after it: the phases the
    // list goes through are what counts.
    QList<ImagesState::Phase> phases;
    ImagesCell& images = imagesProvider(providers);
    // Connected before the poll that brings the daemon back, so the change to Loading is recorded
    // even if it comes during that poll.
    QObject::connect(&images, &CellBase::changed, [&] { phases << images.get().phase; });
    poll();
    ASSERT_TRUE(daemonAvailableProvider(providers).get());
    clock.advance(kImagesMinimumWait);
    ASSERT_TRUE(waitUntil([&] { return screen->area() == CatalogueScreen::Area::Images; }));
    // Exactly one Loading and one Delivered: the return fetches once and passes through no
    // failure.
    EXPECT_EQ(phases, (QList<ImagesState::Phase>{ImagesState::Phase::Loading,
                                                 ImagesState::Phase::Delivered}));
    EXPECT_EQ(daemon->requests("find").size(), 2u);
}

TEST_F(Catalogue, WithoutCardsYetAnUnavailableDaemonKeepsTheLoadingView) {
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "connection refused");
    poll();
    ASSERT_FALSE(daemonAvailableProvider(providers).get());
    screen = std::make_unique<CatalogueScreen>(providers, sidebar);
    // Twice the minimum wait rules out that the loading view is merely waiting for the second to
    // pass.
    clock.advance(2 * kImagesMinimumWait);
    // Gives a find sent by mistake 200 ms to reach the daemon before the requests are checked.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(screen->area(), CatalogueScreen::Area::Loading);
    EXPECT_TRUE(daemon->requests("find").empty());

    daemon->clearFaults();
    // The daemon's return alone starts the fetch; nothing is clicked.
    poll();
    clock.advance(kImagesMinimumWait);
    ASSERT_TRUE(waitUntil([&] { return screen->area() == CatalogueScreen::Area::Images; }));
}

TEST_F(Catalogue, EachCardShowsItsImage) {
    openCatalogue();
    ASSERT_NE(card("24.04 LTS"), nullptr);
    // The texts are compared exactly, including the space after the publisher.
    EXPECT_EQ(card("24.04 LTS")->texts(), (QStringList{"Lumora 24.04 LTS", "Velthorne ", "noble"}));
    EXPECT_EQ(card("Core 24")->texts(), (QStringList{"Lumora Core 24", "Velthorne ", "core24"}))
        << "a core image's card shows its codename too";
    EXPECT_EQ(card("28")->height(), ImageCard::kHeight);
    EXPECT_EQ(card("28")->launchButton()->text(), "Launch");
    EXPECT_TRUE(card("28")->settingsButton()->isEnabled());
}

TEST_F(Catalogue, CardsShareTheRowWidthWith32PixelGaps) {
    struct Case {
        int width;
        int columns;
        qreal cardWidth;
    };
    // Each width is shared out after the gaps are taken off. For 570 that is (570 - 32) / 2 = 269,
    // for 1120 it is (1120 - 64) / 3 = 352, and for 1140 it is (1140 - 96) / 4 = 261. A width of
    // 284 still gets its one column.
    for (const Case each : {Case{284, 1, 284}, Case{285, 1, 285}, Case{570, 2, 269},
                            Case{1120, 3, 352}, Case{1140, 4, 261}}) {
        EXPECT_EQ(CardGridLayout::columns(each.width), each.columns) << each.width;
        EXPECT_DOUBLE_EQ(CardGridLayout::cardWidth(each.width), each.cardWidth) << each.width;
    }
    openCatalogue();
    const QList<ImageCard*> cards = screen->cards();
    ASSERT_EQ(cards.size(), 4);
    const int width = cards[0]->parentWidget()->width();
    const int columns = CardGridLayout::columns(width);
    // The geometry below holds for three columns only, so the test stops if the screen's width
    // gives another number.
    ASSERT_EQ(columns, 3) << width;
    // QRect::right() is the last pixel inside the rectangle, one less than x plus width, hence the
    // extra 1; bottom() below works the same way.
    EXPECT_EQ(cards[1]->x() - cards[0]->geometry().right() - 1, 32);
    EXPECT_EQ(cards[0]->y(), cards[2]->y());
    EXPECT_EQ(cards[3]->x(), cards[0]->x()) << "the fourth card wraps";
    EXPECT_EQ(cards[3]->y() - cards[0]->geometry().bottom() - 1, 32);
}

TEST_F(Catalogue, QuickLaunchSendsTheDefaultsAndFollowsTheLaunchToItsEnd) {
    openCatalogue();
    click(card("24.04 LTS")->launchButton());

    // The page changes with the click, before the daemon's reply is waited for.
    EXPECT_EQ(sidebar.key(), "vm-steady-otter");
    // The placeholder stands for the instance while the daemon does not list it yet.
    ASSERT_EQ(launchingVmsProvider(providers).get().size(), 1u);
    EXPECT_EQ(launchingVmsProvider(providers).get()[0].name(), "steady-otter");
    ASSERT_EQ(launches().size(), 1u);
    LaunchOperation* launch = launches()[0];
    std::vector<LaunchStatusLine> lines;
    QObject::connect(launch, &LaunchOperation::changed, [&] {
        // The operation also signals its end, when it is no longer running; that signal carries no
        // step and is left out.
        if (launch->phase() == LaunchOperation::Phase::Running)
            lines.push_back(launch->statusLine());
    });
    ASSERT_EQ(launchCards().size(), 1u);
    // The name is shown with non-breaking hyphens (U+2011), so it does not compare equal to the
    // plain name sent to the daemon.
    EXPECT_EQ(launchCards()[0]->text(), "<b>Launching steady\u2011otter</b><br>");

    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    const LaunchRequest request = launchRequest();
    EXPECT_EQ(request.instance_name(), "steady-otter");
    EXPECT_EQ(request.image(), "noble");
    EXPECT_EQ(request.remote_name(), "");
    EXPECT_EQ(request.num_cores(), 1);
    EXPECT_EQ(request.mem_size(), "1073741824B");
    EXPECT_EQ(request.disk_space(), "5368709120B");
    // The exact JSON shows that nothing beyond the defaults was sent; the empty remote does not
    // appear at all.
    EXPECT_EQ(daemon->requests("launch")[0].json,
              R"({"instanceName":"steady-otter","image":"noble","numCores":1,)"
              R"("memSize":"1073741824B","diskSpace":"5368709120B"})");

    // Pairs bring an equality operator, so the whole sequence is checked at once, with its order
    // and any repeated line.
    std::vector<std::pair<QString, bool>> shown;
    for (const LaunchStatusLine& line : lines) shown.emplace_back(line.text, line.cancellable);
    // Cancelling is offered during the five download lines and at no later step. The empty last
    // line belongs to the final reply, which comes just before the operation succeeds.
    const std::vector<std::pair<QString, bool>> expected = {
        {"Downloading image 0%", true},
        {"Downloading image 25%", true},
        {"Downloading image 50%", true},
        {"Downloading image 75%", true},
        {"Downloading image 100%", true},
        {"Verifying image", false},
        {"Preparing image", false},
        {"Creating steady-otter", false},
        {"Starting steady-otter", false},
        {"Waiting for initialization to complete", false},
        {"", false}};
    EXPECT_EQ(shown, expected);

    EXPECT_EQ(launch->phase(), LaunchOperation::Phase::Succeeded);
    ASSERT_EQ(launchCards().size(), 1u);
    LaunchCardContent* content = launchCards()[0];
    EXPECT_EQ(content->text(),
              "<b>steady\u2011otter is up and running</b><br>You can start using it now");
    // Asks whether the button would show if the content did, so the result does not depend on the
    // stack being on screen.
    EXPECT_TRUE(content->goToInstanceButton()->isVisibleTo(content));
    EXPECT_FALSE(content->cancelButton()->isVisibleTo(content));
    EXPECT_EQ(stack.cards()[0]->icon(), CardIcon::Success);
    EXPECT_EQ(daemon->instanceStatus("steady-otter"), "RUNNING");
    // The stack grows with the card's longer content, as its tile's height follows it.
    QCoreApplication::processEvents();
    NotificationTile* tile = stack.tileOf(stack.cards()[0]);
    ASSERT_NE(tile, nullptr);
    auto* resize = tile->findChild<QVariantAnimation*>(QStringLiteral("notification-tile-resize"));
    ASSERT_NE(resize, nullptr);
    // Jumps to the animation's end instead of waiting for it, so the heights below are the final
    // ones.
    if (resize->state() == QAbstractAnimation::Running) resize->setCurrentTime(resize->duration());
    QCoreApplication::processEvents();
    EXPECT_GE(stack.cards()[0]->height(), tile->contentHeight());
    EXPECT_GE(stack.height(), stack.sizeHint().height());

    clock.advance(NotificationCard::kSuccessDuration);
    EXPECT_TRUE(notifications->get().empty()) << "the success card closes after 5 seconds";
    EXPECT_TRUE(stack.cards().isEmpty());
}

TEST_F(Catalogue, ThePointerOnTheLaunchsSuccessCardHoldsItAndLeavingGivesFiveSecondsMore) {
    openCatalogue();
    click(card("24.04 LTS")->launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    ASSERT_EQ(stack.cards().size(), 1);
    NotificationCard* success = stack.cards()[0];
    ASSERT_EQ(success->icon(), CardIcon::Success);
    // Half of the time is used up first, so a countdown that merely pauses can be told from one
    // that starts again.
    clock.advance(NotificationCard::kSuccessDuration / 2);
    // The event is sent straight to the card, so the real pointer's position plays no part.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(success, &enter);
    clock.advance(NotificationCard::kSuccessDuration * 3);
    ASSERT_EQ(stack.cards().size(), 1) << "held while the pointer rests on it";
    // The bar is full again although half of the time had passed: entering resets the countdown.
    EXPECT_EQ(success->barFullness(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(success, &leave);
    // Stops 100 ms short of a full duration after the pointer left. A card that had only resumed
    // its remaining half would be gone by now.
    clock.advance(NotificationCard::kSuccessDuration - std::chrono::milliseconds(100));
    EXPECT_EQ(stack.cards().size(), 1);
    clock.advance(std::chrono::milliseconds(100));
    TestClock::settle();
    EXPECT_TRUE(stack.cards().isEmpty());
    EXPECT_TRUE(notifications->get().empty());
}

TEST_F(Catalogue, TheLaunchCardOffersCancelOnlyWhileDownloadingAndCancelEndsTheCall) {
    // Slow steps keep the download going long enough for the button to appear and be clicked.
    daemon->setLaunchStepTime(300ms);
    openCatalogue();
    click(card("24.04 LTS")->launchButton());
    ASSERT_EQ(launchCards().size(), 1u);
    LaunchCardContent* content = launchCards()[0];
    // No progress has arrived yet, and the button depends on a line that can be cancelled.
    EXPECT_FALSE(content->cancelButton()->isVisibleTo(content)) << "nothing to cancel yet";
    ASSERT_TRUE(waitUntil([&] { return content->cancelButton()->isVisibleTo(content); }));
    EXPECT_TRUE(content->text().contains("Downloading image ")) << content->text().toStdString();

    click(content->cancelButton());
    // Checked before the call has ended, so the card does not wait for the daemon to confirm.
    EXPECT_TRUE(notifications->get().empty()) << "the card closes at once";
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    // The daemon itself saw the cancellation; hiding the card alone would not be enough.
    EXPECT_EQ(daemon->cancelledCalls("launch"), 1);
    EXPECT_EQ(daemon->instanceStatus("steady-otter"), "");
    // Checked a second time because the cancelled call ends with an error, which arrives after the
    // card has closed.
    EXPECT_TRUE(notifications->get().empty()) << "the cancellation's error is not shown";
}

TEST_F(Catalogue, AClickOnARunningLaunchCardShowsTheInstancesPage) {
    daemon->setLaunchStepTime(100ms);
    openCatalogue();
    click(card("22.04 LTS")->launchButton());
    // The launch has already selected the instance's page, so the test goes back first; otherwise
    // the click on the card would prove nothing.
    sidebar.setKey(kCatalogueKey);
    ASSERT_EQ(stack.cards().size(), 1);
    click(stack.cards()[0]);
    EXPECT_EQ(sidebar.key(), "vm-steady-otter");
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));

    // Back to the catalogue again, so the button's own jump can be seen.
    sidebar.setKey(kCatalogueKey);
    click(launchCards()[0]->goToInstanceButton());
    EXPECT_EQ(sidebar.key(), "vm-steady-otter");
    EXPECT_TRUE(notifications->get().empty()) << "Go to instance closes the card";
}

TEST_F(Catalogue, ARejectedLaunchShowsTheDaemonsMessageAndTheRestIsNotShown) {
    daemon->failMethod("launch", grpc::StatusCode::FAILED_PRECONDITION, "no space left for images");
    openCatalogue();
    click(card("Core 24")->launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    // A refused call is recorded like any other, so the request can still be read.
    EXPECT_EQ(launchRequest().image(), "core24");
    ASSERT_EQ(launchCards().size(), 1u);
    EXPECT_EQ(launchCards()[0]->text(), "no space left for images");
    EXPECT_EQ(stack.cards()[0]->icon(), CardIcon::Error);
    EXPECT_TRUE(stack.cards()[0]->closable());
    // The time that closes a success card passes here without effect.
    clock.advance(NotificationCard::kSuccessDuration);
    EXPECT_EQ(stack.cards().size(), 1) << "an error card stays until it is closed";
}

TEST_F(Catalogue, InTheWindowARejectedLaunchTakesThePageBackToTheCatalogue) {
    daemon->failMethod("launch", grpc::StatusCode::INVALID_ARGUMENT, "bad image");
    // Builds a real catalogue for its own key and an empty widget for any other, which is enough
    // to stand in for an instance's page.
    AppWindow window(providers, sidebar, [this](const QString& key) -> QWidget* {
        if (key == kCatalogueKey) return new CatalogueScreen(providers, sidebar);
        return new QWidget;
    });
    window.show();
    clock.advance(kImagesMinimumWait);
    auto* page = qobject_cast<CatalogueScreen*>(window.page(kCatalogueKey));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->area() == CatalogueScreen::Area::Images; }));
    page->quickLaunch(page->cards()[0]->image());
    // Holds only until the refusal arrives; the wait below lets it in, and the sidebar then
    // returns to the catalogue.
    EXPECT_EQ(sidebar.key(), "vm-steady-otter") << "the new instance's page, with its placeholder";
    EXPECT_NE(window.page("vm-steady-otter"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    EXPECT_EQ(sidebar.key(), kCatalogueKey);
    ASSERT_EQ(window.notifications()->cards().size(), 1);
    EXPECT_EQ(window.notifications()->cards()[0]->icon(), CardIcon::Error);
}

// Each waiting action of the page in the window, tapped twice while the daemon holds
// its reply, then the window closed: one call reaches the daemon, nothing runs on and
// nothing stays open. The page's own busy state refuses the second tap: Refresh gives
// way to the loading view, a launch shows the new instance's page in its place (the
// form closes too), so a second tap meets no control.
TEST_F(Catalogue, EachWaitingActionTappedTwiceWithTheWindowClosedRunsOnceAndShowsNothing) {
    struct Row {
        const char* what;
        std::string method;
        // Makes the page ready for the action: a failed find for Refresh, the form open.
        std::function<void(CatalogueScreen&)> prepare;
        // The control the action starts from, while the page has one.
        std::function<QWidget*(CatalogueScreen&)> control;
    };
    const std::vector<Row> rows{
        {"Refresh after a failed find", "find",
         [this](CatalogueScreen& page) {
             daemon->failMethod("find", grpc::StatusCode::INTERNAL, "image server down", 1);
             // The cards are showing at this point, not the failure view. click() works on a
             // button that is not visible, which a simulated mouse click would not.
             page.refreshButton()->click();
             clock.advance(kImagesMinimumWait);
             ASSERT_TRUE(waitUntil([&] { return page.area() == CatalogueScreen::Area::Failed; }));
         },
         [](CatalogueScreen& page) { return page.refreshButton(); }},
        {"a card's Launch",
         "launch",
         {},
         [](CatalogueScreen& page) { return page.cards()[0]->launchButton(); }},
        {"the launch form's Launch", "launch",
         [this](CatalogueScreen& page) {
             click(page.cards()[1]->settingsButton());
             ASSERT_NE(page.launchForm(), nullptr);
             // The form's controls take the host's facts first.
             ASSERT_TRUE(
                 waitUntil([this] { return daemonInfoProvider(providers).get().has_value(); }));
             QCoreApplication::processEvents();
         },
         [](CatalogueScreen& page) -> QWidget* {
             // The form closes as it launches, so the second tap may find none; the null tells the
             // tap to do nothing.
             return page.launchForm() ? page.launchForm()->launchButton() : nullptr;
         }},
    };
    // A fresh name for each launch.
    QFile config(QString::fromUtf8(qgetenv("FAKE_TARNEL_FFI_CONFIG")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The two launching rows use the same daemon, where the first row's instance keeps its name,
    // so the next launch needs another one.
    config.write(R"({"petnames": ["steady-otter", "brave-heron", "calm-lynx"]})");
    config.close();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The sidebar state outlives each window, and a launch leaves it on the instance's page.
        sidebar.setKey(kCatalogueKey);
        auto window =
            std::make_unique<AppWindow>(providers, sidebar, [this](const QString& key) -> QWidget* {
                if (key == kCatalogueKey) return new CatalogueScreen(providers, sidebar);
                return new QWidget;
            });
        window->resize(1200, 800);
        window->show();
        // The taps need a window that is really on screen: they skip a control that is not
        // visible.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* page = qobject_cast<CatalogueScreen*>(window->page(kCatalogueKey));
        ASSERT_NE(page, nullptr);
        clock.advance(kImagesMinimumWait);
        ASSERT_TRUE(waitUntil([&] { return page->area() == CatalogueScreen::Area::Images; }));
        if (row.prepare) row.prepare(*page);
        // Comes after the preparation, whose own find would otherwise be counted.
        daemon->clearRequests();
        const size_t launchesBefore = launches().size();
        // Only the first call is held for 500 ms, so a second one would reach the daemon and be
        // counted.
        daemon->delayMethod(row.method, 500ms, 1);
        // Looks the control up anew at each tap, because the first tap may have hidden or removed
        // it.
        const auto tap = [&] {
            QWidget* control = row.control(*page);
            if (control && control->isVisible() && control->isEnabled()) click(control);
        };
        tap();
        // The second tap has to fall between the request's arrival and its reply.
        ASSERT_TRUE(waitUntil([&] { return !daemon->requests(row.method).empty(); }));
        tap();  // while the first flow waits
        // Destroys the page while the daemon still holds the reply, so the reply comes in with no
        // window left.
        window.reset();
        clock.advance(kImagesMinimumWait);
        // Outlasts the 500 ms delay, so the held reply has arrived and a late second call would
        // show up.
        waitUntil([] { return false; }, 800);
        EXPECT_EQ(daemon->requests(row.method).size(), 1u) << "one flow ran";
        EXPECT_TRUE(waitUntil([&] { return launchesEnded(); })) << "nothing runs on";
        // Operations of earlier rows may still be listed, so the count is compared with the one
        // taken before the tap.
        EXPECT_LE(launches().size(), launchesBefore + 1) << "at most its own launch's card";
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QDialog*>(widget) && widget->isVisible()) << "nothing stays";
        // The image list belongs to the providers and not to the window, so a refresh completes
        // even though its page is gone.
        EXPECT_EQ(imagesProvider(providers).get().phase, ImagesState::Phase::Delivered);
    }
}

// The counterpart to an image without a remote: the first alias carries one, and it has to reach
// the request.
TEST_F(Catalogue, QuickLaunchOfAnApplianceNamesItsRemote) {
    openCatalogue();
    click(card("28")->launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    EXPECT_EQ(launchRequest().image(), "nextcloud");
    EXPECT_EQ(launchRequest().remote_name(), "appliance");
    EXPECT_EQ(launches()[0]->phase(), LaunchOperation::Phase::Succeeded);
}

TEST_F(Catalogue, TheGeneratedNameIsNoneOfTheInstances) {
    nlohmann::json state = daemon->state();
    // The instance takes the first name the generator offers. It is stopped, which shows that a
    // name is taken whatever the instance's state.
    state["instances"].push_back({{"name", "steady-otter"}, {"status", "STOPPED"}});
    daemon->setState(state);
    // The GUI learns of the new instance by polling, so this has to come before the launch.
    poll();
    QFile config(QString::fromUtf8(qgetenv("FAKE_TARNEL_FFI_CONFIG")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(R"({"petnames": ["steady-otter", "brave-heron"]})");
    config.close();
    openCatalogue();
    click(card("22.04 LTS")->launchButton());
    ASSERT_TRUE(waitUntil([&] { return launchesEnded(); }));
    // "steady-otter" is skipped and the next name in the configuration is used.
    EXPECT_EQ(launchRequest().instance_name(), "brave-heron");
}

}  // namespace
}  // namespace kestrovan::test
