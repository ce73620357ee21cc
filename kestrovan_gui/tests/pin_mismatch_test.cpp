// The daemon's certificate changing under the window, against the stand-in daemon with
// its certificate swapped: the waiting overlay names both fingerprints (as openssl
// shows them), no call goes out until the user chose, and trusting the new
// certificate replaces the pin and lets the poll through; quitting ends the window.

#include "cert_pin.h"
#include "grpc_test_support.h"
#include "providers.h"
#include "settings/gui_preference_store.h"
#include "shell/app_window.h"
#include "shell/daemon_unavailable_overlay.h"
#include "shell/sidebar_state.h"
#include "vm_providers.h"

#include "common/test_clock.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// "AB:CD:…", as `openssl x509 -fingerprint -sha256` prints it.
QString opensslFingerprint(const std::string& certificateFile) {
    // The expected text comes from the openssl tool and not from the program's own fingerprint
    // code, so an error in that code cannot hide behind itself.
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("x509"), QStringLiteral("-in"),
         QString::fromStdString(std::string(KESTROVAN_TEST_CERTS_DIR) + "/" + certificateFile),
         QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    if (!openssl.waitForFinished(10000)) return {};
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // The tool prints a label, an equals sign and the value, so a line ending in
    // "Fingerprint=AB:CD:EF" gives "AB:CD:EF".
    return line.section(u'=', 1);
}

class PinnedCertificateChanged : public DaemonTest {
protected:
    // Every test starts with the question already on screen. The order matters: the window first
    // has to reach the daemon with the old certificate so that there is a pin to disagree with,
    // and only then is the certificate swapped.
    void SetUp() override {
        DaemonTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        provideGrpcClient(providers, ownedClient(m_folder.filePath(QStringLiteral("pins.json"))));
        auto store =
            GuiPreferenceStore::load(m_folder.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(store.has_value());
        preferences = *store;
        provideGuiPreferences(providers, preferences);
        window = std::make_unique<AppWindow>(providers, state,
                                             [](const QString&) { return new QWidget; });
        QObject::connect(window.get(), &AppWindow::windowDestroyed, [this] { destroyed = true; });
        window->resize(1024, 576);
        window->show();
        // Instance names can come only from an answered call, so once they are here the first
        // certificate has been accepted.
        ASSERT_TRUE(waitUntil([this] { return !vmNamesProvider(providers).get().empty(); }));

        // The daemon comes back with a renewed certificate.
        daemon->shutdown();
        daemon->setServerCertificate(certificate("server2.pem"), certificate("server2.key"));
        ASSERT_TRUE(daemon->start());
        // Drops the calls made under the old certificate, so that the tests can read an empty list
        // as nothing sent since the swap.
        daemon->clearRequests();
        ASSERT_TRUE(pollUntil([this] { return overlay().askingAboutCertificate(); }));
    }

    void TearDown() override {
        // The window goes before the daemon is torn down, so that it does not see the connection
        // fail and start reacting to it.
        window.reset();
        DaemonTest::TearDown();
    }

    // Polls until `done` holds; the channel may need a few polls to reconnect.
    bool pollUntil(const std::function<bool()>& done) {
        // At most 20 rounds, each moving the test clock by 2 s and then waiting up to 500 ms of
        // real time: 40 s on the clock, about 10 s in reality.
        for (int attempt = 0; attempt < 20; ++attempt) {
            clock.advance(2000ms);
            if (waitUntil(done, 500)) return true;
        }
        return false;
    }
    DaemonUnavailableOverlay& overlay() const { return *window->overlay(); }
    QString label(const char* name) const {
        auto* found = overlay().findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QString();
    }
    // Works only while the overlay is asking. The assertions leave just this helper, so the
    // calling test still runs its own checks after a failed press.
    void press(const char* name) {
        auto* button = overlay().findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // The question fades in; a button can be pressed once it shows.
        ASSERT_TRUE(waitUntil([button] { return button->isVisible(); }));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    TestClock clock;
    ProviderContainer providers;
    std::shared_ptr<GuiPreferenceStore> preferences;
    SidebarState state;
    // Declared after the container, the preferences and the sidebar state it was built from, so it
    // is destroyed before them even if TearDown() did not run.
    std::unique_ptr<AppWindow> window;
    bool destroyed = false;

private:
    QTemporaryDir m_folder;
};

TEST_F(PinnedCertificateChanged, TheOverlayNamesBothFingerprintsAndNothingIsSentMeanwhile) {
    EXPECT_TRUE(overlay().blocking());
    EXPECT_EQ(label("pinned-fingerprint"), opensslFingerprint("server.pem"));
    EXPECT_EQ(label("presented-fingerprint"), opensslFingerprint("server2.pem"));

    // Three polls' worth of time, each of which would have sent a request if the question did not
    // hold them back.
    for (int i = 0; i < 3; ++i) clock.advance(2000ms);
    const auto version = await(grpcClientProvider(providers).version());
    ASSERT_FALSE(version.has_value());
    // The explicit call fails on this side: it returns an error, and yet the daemon has recorded
    // no request at all.
    EXPECT_EQ(version.error().code, grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_TRUE(daemon->requests().empty());
    EXPECT_TRUE(overlay().askingAboutCertificate());
}

TEST_F(PinnedCertificateChanged, TrustingTheNewCertificateReplacesThePinAndThePollGoesOn) {
    press("pin-trust");
    EXPECT_FALSE(overlay().askingAboutCertificate());
    // The question closes with the click, but the connection comes back only after some more
    // polls.
    ASSERT_TRUE(pollUntil([this] { return daemonAvailableProvider(providers).get(); }));
    EXPECT_FALSE(daemon->requests("info").empty());
    const auto pinned = grpcClientProvider(providers).pinStore().pinnedFingerprint(tcpTarget());
    ASSERT_TRUE(pinned.has_value());
    // The new fingerprint has taken the place of the old one for the same target, so the next
    // start would not ask again.
    EXPECT_EQ(*pinned, CertificatePinStore::fingerprint(certificateBytes("server2.pem")));
    EXPECT_FALSE(overlay().blocking());
}

TEST_F(PinnedCertificateChanged, QuittingEndsTheWindowWithoutACall) {
    press("pin-quit");
    // Checked straight after the click, so the window has to report its end within the handling of
    // that click.
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(daemon->requests().empty());
}

}  // namespace
}  // namespace kestrovan::test
