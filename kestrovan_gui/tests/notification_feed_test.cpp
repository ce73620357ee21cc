// The stack fed from the notifications state, and the update notice: entries become
// cards in their order, closing a card removes its entry, an operation's card follows
// its outcome; the daemon's update news is announced once in a run, with a desktop
// notification, however often the replies repeat it after the card closed (a newer
// version is announced again), and "Upgrade now" opens the install page and closes the
// card while the news stays the state; the settings page's banner opens it too.

#include "notifications/notification_feed.h"

#include "common/test_clock.h"
#include "grpc_test_support.h"
#include "notifications/notification_card.h"
#include "notifications/notification_stack.h"
#include "notifications/update_notifier.h"
#include "settings_page/update_available.h"
#include "vm_providers.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// Stands in for the desktop's notifications and keeps the click handler of each one, so a test can
// play the user's click later by calling it.
class RecordingDesktop : public DesktopNotifier {
public:
    struct Shown {
        QString title;
        QString body;
        std::function<void()> clicked;
    };
    void show(const QString& title, const QString& body, std::function<void()> clicked) override {
        shown.push_back({title, body, std::move(clicked)});
    }
    std::vector<Shown> shown;
};

// Takes the URLs that would open in the browser.
class Browser : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and is called by slot name, so open() has to
    // stay a slot under that name. The destructor must unregister it, or a later https link would
    // be sent to an object that is gone.
    Browser() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~Browser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

// The title carries the product and version only; the cards and the banner are expected to add "is
// available" themselves.
UpdateInfo update(const std::string& version) {
    UpdateInfo info;
    info.set_version(version);
    info.set_url("https://example.invalid/" + version);
    info.set_title("Kestrovan " + version);
    return info;
}

// Reads what the label shows and not what the card stores. A card without such a label gives an
// empty string, which fails the comparison instead of crashing the test.
QString textOf(const NotificationCard* card) {
    const auto* label = card->findChild<QLabel*>(QStringLiteral("notification-text"));
    return label ? label->text() : QString();
}

// Members are destroyed in reverse order: the feed, which refers to both the notifications and the
// stack, goes first, then the stack before its parent host. Keep the feed last when adding members
// that it uses.
class NotificationFeedTest : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        // The client and the notifier are put into the container before a test body asks it for
        // them. Pins go to a temporary folder, so each test starts without any and the user's own
        // pin file is left alone.
        provideGrpcClient(providers, ownedClient(m_folder.filePath(QStringLiteral("pins.json"))));
        provideDesktopNotifier(providers, &desktop);
        host.resize(800, 600);
        host.show();
        stack.show();
    }

    QStringList texts() const {
        QStringList result;
        for (NotificationCard* card : stack.cards()) result.append(textOf(card));
        return result;
    }
    // The click is followed by one round of the event loop, so that work it queued is done before
    // the caller looks at the stack. The assertion leaves only this helper, so a missing button is
    // reported while the calling test runs on.
    void closeCard(NotificationCard* card) {
        auto* close = card->findChild<QToolButton*>(QStringLiteral("notification-close"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    ProviderContainer providers;
    RecordingDesktop desktop;
    QWidget host;
    NotificationStack stack{&host};
    std::shared_ptr<NotificationsCell> notifications = notificationsProvider(providers);
    NotificationFeed feed{notifications, stack};

private:
    QTemporaryDir m_folder;
};

TEST_F(NotificationFeedTest, EntriesBecomeCardsInOrderAndClosingACardRemovesItsEntry) {
    notifications->add(errorNotification(QStringLiteral("Failed to start web: no")));
    notifications->add(errorNotification(QStringLiteral("Failed to stop db: no")));
    ASSERT_EQ(stack.cards().size(), 2);
    EXPECT_EQ(texts(), (QStringList{"Failed to start web: no", "Failed to stop db: no"}));
    EXPECT_EQ(stack.cards().first()->icon(), CardIcon::Error);

    closeCard(stack.cards().first());
    // The click went to the card, yet the entry is gone from the state: closing travels back
    // through the feed and does not just hide the widget.
    ASSERT_EQ(notifications->get().size(), 1u);
    EXPECT_EQ(texts(), QStringList{"Failed to stop db: no"});

    // An entry removed from the state takes its card.
    notifications->remove(notifications->get().front().get());
    EXPECT_TRUE(stack.cards().isEmpty());
}

// Runs against the test daemon, so the outcome is a real reply that arrives while waitUntil() lets
// events run; the spinner is checked before that.
TEST_F(NotificationFeedTest, AnOperationsCardFollowsItsOutcome) {
    auto stop = grpcClientProvider(providers).stop({QStringLiteral("primary")});
    notifications->addOperation(
        std::move(stop), QStringLiteral("Stopping primary"),
        [](const auto&) { return QStringLiteral("Stopped primary"); },
        [](const QString& error) {
            return QString(QStringLiteral("Failed to stop primary: ") + error);
        });
    ASSERT_EQ(stack.cards().size(), 1);
    EXPECT_EQ(stack.cards().first()->icon(), CardIcon::Progress);
    EXPECT_FALSE(stack.cards().first()->closable());
    ASSERT_TRUE(waitUntil([this] { return stack.cards().first()->icon() == CardIcon::Success; }));
    EXPECT_EQ(stack.cards().first()->text(), QStringLiteral("Stopped primary"));
}

TEST_F(NotificationFeedTest, AVersionIsAnnouncedOnceInARunAndANewerOneAgain) {
    UpdateCell& news = updateProvider(providers);
    // A version made of blanks only counts as no news: it gives neither a card nor a desktop
    // notification.
    news.announce(update("   "));
    EXPECT_TRUE(stack.cards().isEmpty());
    EXPECT_TRUE(desktop.shown.empty());

    news.announce(update("2.0.0"));
    // The repeat comes while the first card is still open and must not add a second one.
    news.announce(update("2.0.0"));
    ASSERT_EQ(stack.cards().size(), 1);
    EXPECT_EQ(textOf(stack.cards().first()), QStringLiteral("Kestrovan 2.0.0 is available"));
    EXPECT_EQ(stack.cards().first()->icon(), CardIcon::Logo);
    ASSERT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(desktop.shown[0].title, QStringLiteral("Kestrovan Update Available"));
    EXPECT_EQ(desktop.shown[0].body,
              QStringLiteral("Version 2.0.0 is available. Click to upgrade now."));
    EXPECT_EQ(news.get().version(), "2.0.0");

    // Closed, it stays closed: the next replies bring the same news.
    closeCard(stack.cards().first());
    news.announce(update("2.0.0"));
    // Only the title differs here. If the whole message were compared, this would count as news
    // and bring the card back; the version alone decides.
    UpdateInfo sameVersion = update("2.0.0");
    sameVersion.set_title("Kestrovan 2.0.0, again");
    news.announce(sameVersion);
    EXPECT_TRUE(stack.cards().isEmpty());
    EXPECT_EQ(desktop.shown.size(), 1u);
    EXPECT_EQ(news.get().version(), "2.0.0") << "the banner's state stays";

    // A newer version is news.
    news.announce(update("2.1.0"));
    ASSERT_EQ(stack.cards().size(), 1);
    EXPECT_EQ(textOf(stack.cards().first()), QStringLiteral("Kestrovan 2.1.0 is available"));
    // The recorder is never emptied, so 2 is the total for the run: one for 2.0.0 and one for
    // 2.1.0.
    EXPECT_EQ(desktop.shown.size(), 2u);
    EXPECT_EQ(news.get().version(), "2.1.0");
}

TEST_F(NotificationFeedTest, UpgradeNowOpensTheInstallPageAndClosesTheCardButKeepsTheNews) {
    // Has to exist before the click, as it catches the link that would otherwise open in a real
    // browser.
    Browser browser;
    updateProvider(providers).announce(update("2.1.0"));
    ASSERT_EQ(stack.cards().size(), 1);
    auto* upgrade = stack.cards().first()->findChild<QPushButton*>(QStringLiteral("upgrade-now"));
    ASSERT_NE(upgrade, nullptr);
    QTest::mouseClick(upgrade, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.opened, QList<QUrl>{installUrl()});
    EXPECT_EQ(installUrl().path(), QStringLiteral("/kestrovan/install"));
    EXPECT_TRUE(stack.cards().isEmpty());
    // Closing through this button removes the entry just as the close button does, while the
    // update cell, which the banner reads, keeps its version.
    EXPECT_TRUE(notifications->get().empty());
    EXPECT_EQ(updateProvider(providers).get().version(), "2.1.0");

    // The desktop notification opens the page too.
    desktop.shown.at(0).clicked();
    // One opening from the card's button and one from the notification, whose handler must still
    // work after the card has gone.
    EXPECT_EQ(browser.opened.size(), 2);
}

// Needs neither container nor daemon: the banner gets its news through the constructor and opens
// the page by itself.
TEST(UpdateBanner, UpgradeNowOpensTheInstallPage) {
    Browser browser;
    UpdateAvailable banner(update("2.2.0"));
    banner.show();
    EXPECT_EQ(banner.text(), QStringLiteral("Kestrovan 2.2.0 is available"));
    QTest::mouseClick(banner.upgradeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.opened, QList<QUrl>{installUrl()});
}

TEST_F(NotificationFeedTest, TheDaemonsRepliesBringTheNewsOnceEvenAfterUpgradeNow) {
    Browser browser;
    // Asked for only so that the cell exists before the first reply; nothing in this test calls
    // announce(), so the news has to come in through the client.
    updateProvider(providers);
    daemon->setUpdateInfo(update("3.0.0"));
    const auto version = await(grpcClientProvider(providers).version());
    ASSERT_TRUE(version.has_value());
    ASSERT_EQ(stack.cards().size(), 1);
    EXPECT_EQ(textOf(stack.cards().first()), QStringLiteral("Kestrovan 3.0.0 is available"));
    // The second reply with the same version, received while the card is open.
    ASSERT_TRUE(await(grpcClientProvider(providers).version()).has_value());
    EXPECT_EQ(desktop.shown.size(), 1u);

    // Answered with "Upgrade now", the card does not come back with the next replies.
    auto* upgrade = stack.cards().first()->findChild<QPushButton*>(QStringLiteral("upgrade-now"));
    ASSERT_NE(upgrade, nullptr);
    QTest::mouseClick(upgrade, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(stack.cards().isEmpty());
    // Two more replies, which makes four carrying 3.0.0 in all, against a single desktop
    // notification.
    for (int reply = 0; reply < 2; ++reply)
        ASSERT_TRUE(await(grpcClientProvider(providers).version()).has_value());
    EXPECT_TRUE(stack.cards().isEmpty());
    EXPECT_EQ(desktop.shown.size(), 1u);

    // Shows that the earlier answer silenced one version and not the announcements as a whole.
    daemon->setUpdateInfo(update("3.1.0"));
    ASSERT_TRUE(await(grpcClientProvider(providers).version()).has_value());
    ASSERT_EQ(stack.cards().size(), 1);
    EXPECT_EQ(textOf(stack.cards().first()), QStringLiteral("Kestrovan 3.1.0 is available"));
    EXPECT_EQ(desktop.shown.size(), 2u);
}

}  // namespace
}  // namespace kestrovan::test

#include "notification_feed_test.moc"
