// Pictures for review, in the window at its default size: the Mounts and Bridged
// network sections (the mount editor open with a refused guest directory, the bridged
// box of a stopped instance) and the settings page with an update notice.

#include "client_settings_support.h"
#include "instance_screens_support.h"
#include "mounts/bridged_details.h"
#include "mounts/clipping_text_field.h"
#include "mounts/editable_mount_point.h"
#include "mounts/mount_details.h"
#include "mounts/spec_input.h"
#include "notifications/update_notifier.h"
#include "settings/gui_preference_store.h"
#include "settings_page/settings_screen.h"
#include "shell/app_window.h"
#include "vm_details/vm_details_header.h"
#include "vm_details/vm_details_screen.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace kestrovan::test {
namespace {

// Builds the whole application window against a fake daemon, drives it with clicks and typed keys
// to three chosen states, and writes a PNG of each. SetUp prepares the environment, the
// preferences and the window afresh for each test. A test then selects a page through the sidebar
// key, waits for the state it wants, and passes picture() to save(). The images are not compared
// with anything, so a test fails only when a state is not reached or a file cannot be written.
class MountsSettingsScreenshots : public InstanceScreensTest {
protected:
    static void SetUpTestSuite() { QDir().mkpath(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)); }
    // The tests depend on these values. The second mount occupies the target /data, which the
    // editor test types again to be refused, and the bridged network setting names Ethernet, one
    // of the two networks listed here.
    void customise(fake::FakeKestrovandOptions& options) override {
        nlohmann::json state = instancesState();
        state["instances"][0]["mounts"] = nlohmann::json::parse(
            R"([{"source": "C:\\Users\\ada\\Documents\\projects\\kestrovan-website\\public",
                 "target": "/home/ubuntu/public", "uidMappings": [[1000, 1000]],
                 "gidMappings": [[1000, 1000]]},
                {"source": "C:\\data", "target": "/data"}])");
        state["networks"] = nlohmann::json::parse(
            R"([{"name": "Ethernet", "type": "ethernet", "description": "Intel"},
                {"name": "Wi-Fi", "type": "wifi", "description": "Wireless"}])");
        state["settings"] = {{"local.driver", "virtualbox"},
                             {"local.bridged-network", "Ethernet"},
                             {"local.passphrase", "s3cret"},
                             {"local.privileged-mounts", "true"}};
        options.stateJson = state.dump();
        options.transitionTime = 20ms;
    }
    // The client settings and HOME are in place before the base SetUp runs, so whatever it starts
    // already sees them. The window comes last because its pages are built from the providers,
    // including the preferences supplied just before.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(useStandInClientSettings(folder, "primary"));
        oldHome = qgetenv("HOME");
        qputenv("HOME", "C:\\Users\\ada");
        InstanceScreensTest::SetUp();
        auto preferences = GuiPreferenceStore::load(folder.filePath(QStringLiteral("gui.json")));
        ASSERT_TRUE(preferences);
        provideGuiPreferences(providers, *preferences);
        // Pages are chosen by sidebar key: the settings key gives the settings screen, a key that
        // yields an instance name gives that instance's details, and any other key gets a blank
        // widget, as those pages are not pictured.
        window =
            std::make_unique<AppWindow>(providers, sidebar, [this](const QString& key) -> QWidget* {
                if (key == kSettingsKey) return new SettingsScreen(providers);
                if (const auto name = sidebarVmName(key))
                    return new VmDetailsScreen(providers, *name);
                return new QWidget;
            });
        window->resize(1400, 822);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // A fixed pointer position inside the 1400 by 822 window keeps hover effects the same from
        // run to run.
        QTest::mouseMove(window.get(), QPoint(900, 400));
        sidebar.setExpanded(false);
    }
    void TearDown() override {
        // The window goes first because its pages use the providers and the sidebar, which belong
        // to the base fixture. Left to the member's destructor, it would outlive the base
        // TearDown.
        window.reset();
        InstanceScreensTest::TearDown();
        qputenv("HOME", oldHome);
        qunsetenv("FAKE_TARNEL_FFI_CONFIG");
    }
    // Selecting the key makes the window show the page, which is then fetched under the same key:
    // "alpha" becomes "vm-alpha". EXPECT is used because ASSERT cannot return from a function that
    // has a result.
    VmDetailsScreen* instancePage(const QString& name) {
        sidebar.setKey(QStringLiteral("vm-") + name);
        auto* page = qobject_cast<VmDetailsScreen*>(window->page(QStringLiteral("vm-") + name));
        EXPECT_NE(page, nullptr);
        click(page->header()->locationButton(VmDetailsLocation::Details));
        return page;
    }
    // The details scrolled to their end, where the two sections are.
    static void scrollToEnd(VmDetailsScreen* page) {
        // The scroll bar's maximum follows the layout, so newly opened editors need time to be
        // laid out before it is read.
        QTest::qWait(100);
        auto* scroll = page->details()->findChild<QScrollArea*>();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    QImage picture() {
        QTest::qWait(700);  // the sidebar's width and the overlay's fade run on Qt's timer
        return window->grab().toImage();
    }
    // The format follows from the .png suffix, and the directory must exist already, which
    // SetUpTestSuite sees to. A failed assertion here leaves only this helper, though the test is
    // still marked as failed.
    void save(const QImage& image, const char* name) {
        const QString path =
            QDir(QStringLiteral(KESTROVAN_SCREENSHOT_DIR)).filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    QTemporaryDir folder;
    QByteArray oldHome;
    std::unique_ptr<AppWindow> window;
};

TEST_F(MountsSettingsScreenshots, MountEditorWithARefusedGuestDirectory) {
    VmDetailsScreen* page = instancePage(QStringLiteral("alpha"));
    MountDetails* mounts = page->details()->mounts();
    click(mounts->headerButton());  // Configure
    click(mounts->addButton());
    ASSERT_NE(mounts->editor(), nullptr);
    QLineEdit* target = mounts->editor()->targetField()->field();
    target->setFocus();
    QTest::keyClicks(target, QStringLiteral("/data"));
    click(mounts->saveButton());
    // Confirms that saving was refused and the message is present before the picture is taken.
    ASSERT_EQ(mounts->editor()->targetField()->errorText(),
              QStringLiteral("This path is used by another mount"));
    scrollToEnd(page);
    save(picture(), "kestrovan_mounts_editor.png");
}

TEST_F(MountsSettingsScreenshots, BridgedBoxOfAStoppedInstance) {
    VmDetailsScreen* page = instancePage(QStringLiteral("beta"));
    BridgedDetails* bridged = page->details()->bridged();
    // Both controls become enabled asynchronously, so each is awaited: the button before it is
    // clicked, the box before it is pictured.
    ASSERT_TRUE(waitUntil([&] { return bridged->configureButton()->isEnabled(); }));
    click(bridged->configureButton());
    ASSERT_TRUE(waitUntil([&] { return bridged->checkBox()->isEnabled(); }));
    scrollToEnd(page);
    save(picture(), "kestrovan_bridged_network.png");
}

TEST_F(MountsSettingsScreenshots, SettingsPageWithAnUpdate) {
    UpdateInfo info;
    info.set_version("1.16.0");
    updateProvider(providers).announce(info);
    // Emptied after the announcement, so that entries already in the list stay out of the picture.
    notifications->set({});
    sidebar.setKey(kSettingsKey);
    // Shows only that the page has asked for the networks; the pause in picture() leaves time for
    // the answer to appear.
    ASSERT_TRUE(waitUntil([&] { return !daemon->requests("networks").empty(); }));
    save(picture(), "kestrovan_settings.png");
}

}  // namespace
}  // namespace kestrovan::test
