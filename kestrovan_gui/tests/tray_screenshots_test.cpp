// Pictures for review against the stand-in daemon: the tray's menu with the instance
// entries (rendered offscreen with one instance's submenu open), the waiting overlay
// asking about a changed daemon certificate, and the update card in the stack.

#include "grpc_test_support.h"
#include "notifications/update_notifier.h"
#include "qt_tray_native.h"
#include "settings/gui_preference_store.h"
#include "shell/app_window.h"
#include "shell/daemon_unavailable_overlay.h"
#include "shell/sidebar_state.h"
#include "tray/tray_controller.h"
#include "tray_menu.h"
#include "vm_providers.h"

#include "common/test_clock.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// Brings widgets into a wanted state and saves what they draw as PNG files, asserting that the
// state was reached and the file written, not how it looks. Set-up leaves a shown window that has
// already listed two instances through the client. From there a test changes the daemon or a
// provider, steps the test clock where a poll has to notice the change, and grabs the result. The
// window reads from the providers, so it is built after them and dropped before the daemon goes
// down.
class ReviewPictures : public DaemonTest {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)); }
    // The client and the preferences are provided before the window is built, because it is
    // constructed from those providers. A fatal failure here skips the test body, though TearDown
    // still runs.
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        provideGrpcClient(providers, ownedClient(m_folder.filePath(QStringLiteral("pins.json"))));
        auto store =
            GuiPreferenceStore::load(m_folder.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(store.has_value());
        preferences = *store;
        provideGuiPreferences(providers, preferences);
        // A bare widget stands for whatever page is asked for, so the pictures depend on the shell
        // around it and not on page contents.
        window = std::make_unique<AppWindow>(providers, state, [](const QString&) {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("page"));
            return page;
        });
        window->resize(1024, 576);
        window->show();
        ASSERT_TRUE(waitUntil([this] { return vmNamesProvider(providers).get().size() == 2; }));
    }
    void TearDown() override {
        window.reset();
        DaemonTest::TearDown();
    }
    // Up to 20 rounds, each moving the test clock 2 seconds and then letting events run until the
    // condition holds: 40 seconds of test time at most before it gives up with false.
    bool pollUntil(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            clock.advance(2000ms);
            if (waitUntil(done, 500)) return true;
        }
        return false;
    }
    static QString path(const char* name) {
        return QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
    }
    void saveWindow(const char* name) {
        // The test clock is settled first; the real wait is still needed because that clock does
        // not drive Qt's animations, and a grab too early would catch a half-faded card.
        TestClock::settle();
        QTest::qWait(700);  // the fades run on Qt's animation timer
        ASSERT_TRUE(window->grab().save(path(name)));
    }

    // Declared before the providers, so it is destroyed after them.
    TestClock clock;
    ProviderContainer providers;
    std::shared_ptr<GuiPreferenceStore> preferences;
    SidebarState state;
    std::unique_ptr<AppWindow> window;

private:
    QTemporaryDir m_folder;
};

TEST_F(ReviewPictures, TrayMenu) {
    tray_menu::QtTrayNative native;
    tray_menu::TrayMenuChannel channel(native);
    tray_menu::TrayMenu menu(channel);
    TrayController tray(providers, menu, state, *window, QStringLiteral("1.15.0"), [] {});
    ASSERT_TRUE(await(tray.setup()).has_value());
    // The entries come with the first change after the tray started listening.
    nlohmann::json next = daemon->state();
    next["instances"][1]["status"] = "SUSPENDED";
    daemon->setState(next);
    // The entry count alone could be met while the tray is still changing its menu, so the update
    // must be over as well.
    const bool listed =
        pollUntil([&] { return native.menu()->actions().size() == 7 && !tray.updating(); });
    ASSERT_TRUE(listed);
    // The number of top entries says nothing about the texts inside the submenus, so the version
    // in the second entry of the sixth one is waited for separately.
    ASSERT_TRUE(waitUntil([&] {
        const QAction* about = native.menu()->actions().at(5);
        return about->menu() &&
               about->menu()->actions().at(1)->text().endsWith(QStringLiteral("1.15.0"));
    }));

    // The menu with the first instance's submenu beside it, as the tray shows them.
    QMenu* top = native.menu();
    QMenu* entry = top->actions().at(3)->menu();
    // Neither menu is popped up here, so each is given its natural size before the grab.
    top->adjustSize();
    entry->adjustSize();
    const QPixmap topPicture = top->grab();
    const QPixmap entryPicture = entry->grab();
    // 12 pixels of margin on each side and none between the two menus.
    QPixmap picture(topPicture.width() + entryPicture.width() + 24,
                    std::max(topPicture.height(), entryPicture.height()) + 24);
    picture.fill(QColor(0xE8, 0xE8, 0xE8));
    QPainter painter(&picture);
    painter.drawPixmap(12, 12, topPicture);
    // The submenu starts level with its entry, but is moved up if it would leave the picture: with
    // menus 180 and 60 high the picture is 204 high, so an entry at 160 gives min(160, 144) = 144.
    const int entryTop = 12 + top->actionGeometry(top->actions().at(3)).top();
    painter.drawPixmap(12 + topPicture.width(),
                       std::min(entryTop, picture.height() - entryPicture.height()), entryPicture);
    // Painting has to end before the pixmap is saved, while the painter is still in scope.
    painter.end();
    ASSERT_TRUE(picture.save(path("kestrovan_tray_menu.png")));
}

TEST_F(ReviewPictures, ChangedDaemonCertificate) {
    // The window has already talked to the daemon under its first certificate, so the restarted
    // one presents a different certificate to a client that knows the old one.
    daemon->shutdown();
    daemon->setServerCertificate(certificate("server2.pem"), certificate("server2.key"));
    ASSERT_TRUE(daemon->start());
    ASSERT_TRUE(pollUntil([this] { return window->overlay()->askingAboutCertificate(); }));
    saveWindow("kestrovan_certificate_changed.png");
}

TEST_F(ReviewPictures, UpdateCard) {
    UpdateInfo info;
    info.set_version("1.16.0");
    // Announced straight to the provider, so no update check has to run; the error is added to
    // show both cards in one stack.
    updateProvider(providers).announce(info);
    notificationsProvider(providers)->add(errorNotification(
        QStringLiteral("Failed to start builder: the driver did not answer in time")));
    saveWindow("kestrovan_update_card.png");
}

}  // namespace
}  // namespace kestrovan::test
