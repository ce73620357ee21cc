#pragma once

// Shared by the catalogue and launch form tests: the instance screens' stand-in daemon
// with images to launch (an LTS image not yet downloaded, an ordinary one, a core
// image and an appliance) and a host network chosen for bridging, the stand-in
// library with a mount root and ids, the catalogue page, and the notification stack
// fed from the state, so that the launch cards are real cards.

#include "catalogue/catalogue_screen.h"
#include "catalogue/image_card.h"
#include "catalogue/images_provider.h"
#include "instance_screens_support.h"
#include "launch/launch_card.h"
#include "launch/launch_flow.h"
#include "notifications/notification_card.h"
#include "notifications/notification_feed.h"
#include "notifications/notification_stack.h"

#include <QFile>
#include <QPushButton>

namespace kestrovan::test {

inline nlohmann::json catalogueState() {
    nlohmann::json state = instancesState();
    // The catalogue of the stand-in daemon's tests and of the demo.
    QFile catalogue(QStringLiteral(KESTROVAN_FAKE_CATALOGUE));
    if (catalogue.open(QIODevice::ReadOnly))
        state["images"] = nlohmann::json::parse(catalogue.readAll().toStdString(), nullptr, false);
    state["networks"] = nlohmann::json::parse(R"([{"name": "Ethernet", "type": "ethernet"}])");
    state["settings"]["local.bridged-network"] = "Ethernet";
    state["instances"].push_back({{"name", "gone"}, {"status", "DELETED"}});
    return state;
}

class LaunchScreensTest : public InstanceScreensTest {
protected:
    void customise(fake::FakeKestrovandOptions& options) override {
        InstanceScreensTest::customise(options);
        options.stateJson = catalogueState().dump();
    }

    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        const QString path = m_config.filePath(QStringLiteral("fake_tarnel_ffi.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"mount_root": "/home/ubuntu", "uid": 1001, "gid": 1002, "default_id": 1000})");
        file.close();
        qputenv("FAKE_TARNEL_FFI_CONFIG", path.toUtf8());
        m_home = qgetenv("HOME");
        qputenv("HOME", "/home/tester");
        InstanceScreensTest::SetUp();
        feed = std::make_unique<NotificationFeed>(notifications, stack);
        stack.show();
    }

    void TearDown() override {
        screen.reset();
        feed.reset();
        InstanceScreensTest::TearDown();
        qunsetenv("FAKE_TARNEL_FFI_CONFIG");
        qputenv("HOME", m_home);
    }

    // The catalogue page, shown, once its images (or the failure) arrived.
    CatalogueScreen& openCatalogue() {
        screen = std::make_unique<CatalogueScreen>(providers, sidebar);
        screen->resize(1200, 800);
        screen->show();
        clock.advance(kImagesMinimumWait);
        waitUntil([this] { return screen->area() != CatalogueScreen::Area::Loading; });
        return *screen;
    }

    ImageCard* card(const std::string& release) const {
        for (ImageCard* each : screen->cards())
            if (each->image().release() == release) return each;
        return nullptr;
    }

    // The launches of the notifications state, oldest first.
    std::vector<LaunchOperation*> launches() const {
        std::vector<LaunchOperation*> result;
        for (const auto& entry : notifications->get())
            if (const auto* launching = dynamic_cast<const LaunchingNotification*>(entry.get()))
                result.push_back(launching->operation.data());
        return result;
    }
    // The contents of the stack's launch cards, oldest first.
    std::vector<LaunchCardContent*> launchCards() const {
        std::vector<LaunchCardContent*> result;
        for (NotificationCard* each : stack.cards())
            if (auto* content = each->findChild<LaunchCardContent*>()) result.push_back(content);
        return result;
    }
    bool launchesEnded() { return launchingVmsProvider(providers).get().empty(); }

    // The single recorded launch request.
    LaunchRequest launchRequest() const {
        const auto recorded = daemon->requests("launch");
        EXPECT_EQ(recorded.size(), 1u);
        return recorded.empty() ? LaunchRequest() : *recorded.back().as<LaunchRequest>();
    }

    NotificationStack stack;
    std::unique_ptr<NotificationFeed> feed;
    std::unique_ptr<CatalogueScreen> screen;

private:
    QTemporaryDir m_config;
    QByteArray m_home;
};

}  // namespace kestrovan::test
