// The three settings stores: the daemon's settings and instance resources against the
// stand-in daemon (writes, the revert after a failed write, availability), the client
// settings through the stand-in native library and its file watch, and the GUI's
// preferences file. Timers run on the test clock.

#include "daemon_info.h"
#include "grpc_test_support.h"
#include "mounts/host_networks.h"
#include "notifications/notifications_state.h"
#include "settings/client_settings.h"
#include "settings/daemon_settings.h"
#include "settings/gui_preference_store.h"
#include "vm_providers.h"

#include "common/test_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class DaemonSettingsTest : public DaemonTest {
protected:
    // The base SetUp comes first because the endpoint needs the daemon's address and certificates.
    void SetUp() override {
        DaemonTest::SetUp();
        DaemonEndpoint target{tcpTarget(), certificateBytes("client.pem"),
                              certificateBytes("client.key")};
        GrpcClientOptions options;
        options.pinFilePath = pinFile();
        // The client asks a function for its endpoint. The function holds its own copy of the
        // target, since the local variable is gone once SetUp returns.
        provideGrpcClient(*container,
                          std::make_unique<GrpcClient>(
                              [target]() -> RpcResult<DaemonEndpoint> { return target; }, options));
    }

    // The container goes while the daemon still runs, so that the client and the cells end before
    // their server. It is held by pointer to allow this; a plain member would last until the
    // fixture's destructor.
    void TearDown() override {
        container.reset();
        DaemonTest::TearDown();
    }

    // Waits because a cell reads its value asynchronously. The comparison covers the whole setting
    // value, so a cell holding an error does not match.
    bool shows(const std::shared_ptr<DaemonSettingCell>& cell, const QString& text) {
        return waitUntil([&] { return cell->get() == SettingValue::of(text); });
    }

    // Declared before the container and thus destroyed after it, so that timers of the container's
    // objects do not outlive their clock.
    TestClock clock;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
};

TEST_F(DaemonSettingsTest, AFailedWriteShowsTheNewValueUntilTheDaemonsValueComesBack) {
    auto driver = daemonSettingProvider(*container, "local.driver");
    ASSERT_TRUE(shows(driver, "virtualbox"));
    // Set after the first value has arrived, and for "set" alone, so that the later read of the
    // true value still succeeds.
    daemon->failMethod("set", grpc::StatusCode::INVALID_ARGUMENT, "driver switch refused");

    // Collects every value the cell announces, so that a brief value in between would be noticed
    // too.
    std::vector<SettingValue> seen;
    QObject::connect(driver.get(), &CellBase::changed, [&] { seen.push_back(driver->get()); });
    const RpcResult<> result = await(driver->write("hyperv"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, QStringLiteral("driver switch refused"));
    EXPECT_EQ(driver->get(), SettingValue::of("hyperv")) << "the new text until the timer runs out";

    // The count is taken before the clock moves. After 99 ms there is no new read; one more makes
    // 100 ms, and the read that brings back "virtualbox" starts.
    const size_t reads = daemon->requests("get").size();
    clock.advance(99ms);
    EXPECT_EQ(daemon->requests("get").size(), reads);
    clock.advance(1ms);
    ASSERT_TRUE(shows(driver, "virtualbox"));
    // Two changes and no more: the cell goes straight from the refused text to the daemon's value,
    // without an empty or error state between them.
    EXPECT_EQ(seen, (std::vector<SettingValue>{SettingValue::of("hyperv"),
                                               SettingValue::of("virtualbox")}));
}

TEST_F(DaemonSettingsTest, ASuccessfulWriteReachesTheDaemonAndStays) {
    auto network = daemonSettingProvider(*container, "local.bridged-network");
    ASSERT_TRUE(shows(network, ""));
    ASSERT_TRUE(await(network->write("Wi-Fi")));
    // One second is ten times the 100 ms after which a failed write is undone, so a successful
    // write must leave no revert waiting.
    clock.advance(1s);
    EXPECT_EQ(network->get(), SettingValue::of("Wi-Fi"));
    EXPECT_EQ(daemon->state()["settings"]["local.bridged-network"], "Wi-Fi");
}

TEST_F(DaemonSettingsTest, WhileTheDaemonIsAwayTheLastValueStaysAndItsReturnReadsAgain) {
    auto passphrase = daemonSettingProvider(*container, "local.passphrase");
    ASSERT_TRUE(shows(passphrase, "s3cret-pass"));
    FlagCell& available = daemonAvailableProvider(*container);
    // The first poll answered: its loop now waits on the clock, so advancing the clock
    // starts the next poll (a reply still on its way would miss the advance).
    InfoStreamCell& polled = vmInfosStreamProvider(*container);
    ASSERT_TRUE(waitUntil([&] { return polled.get().list.has_value(); }));

    // Failing "info" makes the daemon count as away; failing "get" ensures that a read attempted
    // meanwhile could not bring a value.
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "down");
    daemon->failMethod("get", grpc::StatusCode::UNAVAILABLE, "down");
    clock.advance(2000ms);
    ASSERT_TRUE(waitUntil([&] { return !available.get(); }));
    // Counted once the absence has been noticed, so that the comparison at the end covers just the
    // reads caused by the return.
    const size_t reads = daemon->requests("get").size();
    EXPECT_EQ(passphrase->get(), SettingValue::of("s3cret-pass"));

    daemon->clearFaults();
    auto state = daemon->state();
    // A different value from the one kept, so that the cell can show it only after a new read. The
    // whole state is copied, changed and set again to leave the rest as it was.
    state["settings"]["local.passphrase"] = "";
    daemon->setState(state);
    clock.advance(2000ms);
    ASSERT_TRUE(waitUntil([&] { return available.get(); }));
    ASSERT_TRUE(shows(passphrase, ""));
    // One read for the return, not one for each poll that succeeds.
    EXPECT_EQ(daemon->requests("get").size(), reads + 1);
}

// A launching instance is not known to the daemon yet, so its resources are answered from the
// launch request held by its placeholder.
TEST_F(DaemonSettingsTest, ALaunchingInstanceAnswersFromItsPlaceholderWithoutTheDaemon) {
    LaunchRequest request;
    request.set_instance_name("fresh");
    request.set_num_cores(3);
    // 4294967296 bytes are 4 GiB and the disk's 21474836480 are 20 GiB. The cells must return
    // these texts unchanged, unit letter included.
    request.set_mem_size("4294967296B");
    request.set_disk_space("21474836480B");
    addLaunchingVm(*container, request);
    const std::vector<std::pair<VmResource, QString>> cases = {{VmResource::Cpus, "3"},
                                                               {VmResource::Memory, "4294967296B"},
                                                               {VmResource::Disk, "21474836480B"},
                                                               {VmResource::Bridged, "false"}};
    // Read without waiting, since the placeholder already holds the values. The request names no
    // bridge, and Bridged therefore reads "false".
    for (const auto& [resource, text] : cases)
        EXPECT_EQ(vmResourceProvider(*container, "fresh", resource)->get(), SettingValue::of(text))
            << resourceName(resource).toStdString();
    // A read sent by mistake would need a moment to reach the daemon, hence the pause before
    // checking that there was none.
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(daemon->requests("get").empty());

    // Once launched, the daemon's per-instance setting shows.
    auto cpus = vmResourceProvider(*container, "primary", VmResource::Cpus);
    ASSERT_TRUE(waitUntil([&] { return cpus->get() == SettingValue::of("2"); }));
    ASSERT_EQ(daemon->requests("get").size(), 1u);
    // The key is made of the instance's and the resource's name, here "primary" and "cpus".
    EXPECT_NE(daemon->requests("get")[0].json.find("local.primary.cpus"), std::string::npos);
}

TEST_F(DaemonSettingsTest, ALaunchedInstancesResourceTurnsFromItsPlaceholderToTheDaemon) {
    auto state = daemon->state();
    // Four cores at the daemon against three in the launch request, so the value alone tells which
    // source answered.
    state["settings"]["local.fresh.cpus"] = "4";
    daemon->setState(state);
    LaunchRequest request;
    request.set_instance_name("fresh");
    request.set_num_cores(3);
    addLaunchingVm(*container, request);
    auto cpus = vmResourceProvider(*container, "fresh", VmResource::Cpus);
    EXPECT_EQ(cpus->get(), SettingValue::of("3"));

    removeLaunchingVm(*container, "fresh");
    ASSERT_TRUE(waitUntil([&] { return cpus->get() == SettingValue::of("4"); }))
        << "the same cell reads the daemon's setting once the placeholder has gone";
    // One read in total: none was sent while the placeholder existed, and its removal caused a
    // single one.
    ASSERT_EQ(daemon->requests("get").size(), 1u);
    EXPECT_NE(daemon->requests("get")[0].json.find("local.fresh.cpus"), std::string::npos);
}

TEST_F(DaemonSettingsTest, TheHostFactsAreAskedForOnceAndAFailureIsKept) {
    // Only the first call fails. A second one would succeed and change the cell, so a hidden retry
    // could not go unnoticed.
    daemon->failMethod("daemon_info", grpc::StatusCode::UNAVAILABLE, "down", 1);
    DaemonInfoCell& info = daemonInfoProvider(*container);
    ASSERT_TRUE(waitUntil([&] { return info.get().has_value(); }));
    // Two layers: the outer optional says that an answer has come, the inner result whether it was
    // a success. This cell has an answer, and it is a failure.
    ASSERT_FALSE(info.get()->has_value());
    EXPECT_EQ(info.get()->error().message, QStringLiteral("down"));
    // Later users get the same cell: no second call, although the daemon would answer now.
    EXPECT_EQ(&daemonInfoProvider(*container), &info);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(daemon->requests("daemon_info").size(), 1u);
    EXPECT_FALSE(info.get()->has_value());
    // The helper turns the kept failure into "no facts", so its callers need not look at the
    // error.
    EXPECT_EQ(daemonInfoReply(info), std::nullopt);
}

// A cell that goes while its daemon read waits ends that read's flow with it: the daemon
// saw the one read, and its late reply is only noted as dropped.
TEST_F(DaemonSettingsTest, EachCellGoingWhileItsReadWaitsKeepsNothingAndNotesTheLateReply) {
    struct Row {
        std::string method;
        QString what;  // the name the dropped reply is noted under
        // A function and not a finished cell, because making the cell starts the read and the
        // delay has to be in place by then.
        std::function<std::shared_ptr<CellBase>()> make;
    };
    const std::vector<Row> rows{
        {"get", QStringLiteral("setting read of local.passphrase"),
         [&] { return daemonSettingProvider(*container, "local.passphrase"); }},
        {"networks", QStringLiteral("networks read"), [&] { return networksProvider(*container); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        // Clears the requests of the row before, so that the count of one holds for this row
        // alone.
        daemon->clearRequests();
        const LogWatch log;
        // Holds the reply back for 300 ms, which leaves time to drop the cell while its read is
        // still open.
        daemon->delayMethod(row.method, 300ms, 1);
        std::shared_ptr<CellBase> cell = row.make();
        // The read must have reached the daemon before the cell goes; otherwise there might be no
        // late reply to note.
        ASSERT_TRUE(waitUntil([&] { return daemon->requests(row.method).size() == 1; }));
        cell.reset();
        const QString dropped =
            row.what + QStringLiteral(": ended after its owner; the ending is dropped");
        ASSERT_TRUE(waitUntil([&] { return log.text().contains(dropped); }))
            << log.text().toStdString();
        EXPECT_EQ(daemon->requests(row.method).size(), 1u);
    }
}

// Gives the daemon a different list before the driver changes, so that a new read can be told from
// the old value, then takes the daemon away and back.
TEST_F(DaemonSettingsTest, TheHostNetworksAreReadAgainWhenTheDriverOrTheDaemonsPresenceChanges) {
    auto state = daemon->state();
    state["networks"] =
        json::parse(R"([{"name": "Ethernet", "type": "ethernet", "description": "Intel"}])");
    daemon->setState(state);
    auto networks = networksProvider(*container);
    const QStringList ethernet{QStringLiteral("Ethernet")};
    ASSERT_TRUE(waitUntil([&] { return networks->get() == ethernet; }));
    EXPECT_EQ(daemon->requests("networks").size(), 1u);

    // Another driver: the old list goes at once, the new one is read.
    state["networks"] =
        json::parse(R"([{"name": "Wi-Fi", "type": "wifi", "description": "Wireless"}])");
    // Set before the driver is written, because the write is what sets off the new read.
    daemon->setState(state);
    auto driver = daemonSettingProvider(*container, "local.driver");
    ASSERT_TRUE(await(driver->write(QStringLiteral("hyperv"))));
    const QStringList wifi{QStringLiteral("Wi-Fi")};
    ASSERT_TRUE(waitUntil([&] { return networks->get() == wifi; }));
    EXPECT_EQ(daemon->requests("networks").size(), 2u);

    // The daemon goes away (no list) and comes back (read again).
    InfoStreamCell& polled = vmInfosStreamProvider(*container);
    ASSERT_TRUE(waitUntil([&] { return polled.get().list.has_value(); }));
    FlagCell& available = daemonAvailableProvider(*container);
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "down");
    clock.advance(2000ms);
    ASSERT_TRUE(waitUntil([&] { return !available.get(); }));
    // Checked without waiting: the list is already empty when the daemon counts as away. A daemon
    // setting behaves differently and keeps its last value.
    EXPECT_TRUE(networks->get().isEmpty());
    const size_t reads = daemon->requests("networks").size();
    daemon->clearFaults();
    clock.advance(2000ms);
    ASSERT_TRUE(waitUntil([&] { return available.get(); }));
    ASSERT_TRUE(waitUntil([&] { return networks->get() == wifi; }));
    // One more read for the return, although the list that comes back is the same as before.
    EXPECT_EQ(daemon->requests("networks").size(), reads + 1);
}

class ClientSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        configPath = dir.filePath("fake_tarnel_ffi.json");
        // The "kestrovan" folder is deliberately not created here, so a test can check that making
        // the cell creates it.
        settingsPath = dir.filePath("kestrovan/client.json");
        // Set before the container receives the library, and so before a cell uses it, since this
        // variable is how the library finds its config.
        qputenv("FAKE_TARNEL_FFI_CONFIG", configPath.toUtf8());
        writeFile(configPath,
                  json{{"settings_file", settingsPath.toStdString()},
                       {"settings", {{"client.primary-name", "primary"}}},
                       {"valid_values", {{"client.primary-name", {"primary", "builder"}}}}});
        provideTarnelFfi(container, library);
    }

    // Replaces the whole file. Opening it does not create missing folders, so the settings file
    // can be written only once its folder exists.
    static void writeFile(const QString& path, const json& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(content.dump()));
    }

    TestClock clock;
    QTemporaryDir dir;
    QString configPath;
    QString settingsPath;
    // Loaded by folder and file name separately. Declared before the container, so it is destroyed
    // after the cells that call it.
    ffi::TarnelFfi library{{std::filesystem::path(FAKE_TARNEL_FFI).parent_path()},
                           QStringLiteral("libtarnel_ffi.so")};
    ProviderContainer container;
};

TEST_F(ClientSettingsTest, AChangedFileShowsAQuarterSecondLater) {
    auto primary = clientSettingProvider(container, "client.primary-name");
    EXPECT_EQ(primary->get(), SettingValue::of("primary"));
    EXPECT_TRUE(QFileInfo(settingsPath).dir().exists()) << "the watched folder is made first";

    // Another client of the VM manager writes the file; then this GUI writes it.
    for (const QString& next : {QStringLiteral("builder"), QStringLiteral("primary")}) {
        if (next == "builder")
            writeFile(settingsPath, json{{"client.primary-name", "builder"}});
        else
            ASSERT_TRUE(primary->write(next));
        // The file event arrives in real time, so the test waits until it has set its timer and
        // only then moves the clock. Exactly one timer means that several events for one write do
        // not pile up.
        ASSERT_TRUE(waitUntil([&] { return clock.activeTimerCount() == 1; })) << next.toStdString();
        clock.advance(249ms);
        // At 249 ms the old value still shows, even after the cell's own write; the last
        // millisecond completes the 250. A daemon setting, by contrast, shows its new text at
        // once.
        EXPECT_NE(primary->get(), SettingValue::of(next));
        clock.advance(1ms);
        EXPECT_EQ(primary->get(), SettingValue::of(next));
    }
}

// Errors come out in two places: a refused write returns its error to the caller, while a failed
// read is stored in the cell's value for whoever watches it.
TEST_F(ClientSettingsTest, TheLibrarysErrorsReachTheCallerAndTheWatcher) {
    auto primary = clientSettingProvider(container, "client.primary-name");
    // "nobody" is not among the valid values in the config, so the library refuses it as an
    // invalid argument.
    const ffi::Result<void> refused = primary->write("nobody");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ffi::Error::Kind::InvalidArgument);

    auto unknown = clientSettingProvider(container, "client.no-such-key");
    ASSERT_TRUE(unknown->get().error.has_value());
    EXPECT_FALSE(unknown->get().error->isEmpty());
}

TEST(GuiPreferencesTest, UnsetIsNullStoredTextsShowAndPersist) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs/gui_preferences.json");
    ProviderContainer container;
    // Asked before any store was provided: the result is an error, not an empty cell, so a
    // forgotten setup step is noticed.
    const auto before = guiSettingProvider(container, "onAppClose");
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message, QStringLiteral("Unimplemented operation"));

    // Neither the file nor its folder exists yet. Loading still succeeds, because a first start
    // has no preferences.
    auto store = GuiPreferenceStore::load(path);
    ASSERT_TRUE(store);
    provideGuiPreferences(container, *store);
    auto onClose = *guiSettingProvider(container, "onAppClose");
    // Unset is no value at all, which a caller can tell from a stored empty text.
    EXPECT_EQ(onClose->get(), std::nullopt);

    ASSERT_TRUE(setGuiSetting(container, "onAppClose", "stop"));
    EXPECT_EQ(onClose->get(), std::optional<QString>("stop"));
    EXPECT_FALSE(QFile::exists(path)) << "written from the event loop, not by the caller";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path); }));

    // A second store loaded from the same path, so the value has to come from the file and not
    // from memory.
    auto reloaded = GuiPreferenceStore::load(path);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ((*reloaded)->value("onAppClose"), std::optional<QString>("stop"));
    EXPECT_EQ((*reloaded)->value("hotkey"), std::nullopt);
}

// The write happens later, from the event loop, when the caller has long had its success. A
// failure can therefore be told only by a notification.
TEST(GuiPreferencesTest, AFailedWriteIsToldWithTheFileAndTheReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs/gui_preferences.json");
    // Loaded while the path is still free, so that loading works and the failure belongs to the
    // write alone.
    auto store = GuiPreferenceStore::load(path);
    ASSERT_TRUE(store);
    ProviderContainer container;
    provideGuiPreferences(container, *store);
    // A file where the store's folder should be: neither the folder nor the file can be made.
    QFile blocker(dir.filePath("prefs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_TRUE(setGuiSetting(container, "onAppClose", "stop"));
    const auto notifications = notificationsProvider(container);
    ASSERT_TRUE(waitUntil([&] { return !notifications->get().empty(); }));
    ASSERT_EQ(notifications->get().size(), 1u);
    const auto* card = dynamic_cast<const SimpleNotification*>(notifications->get()[0].get());
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->text.startsWith(QStringLiteral("Failed to save the settings to ") + path +
                                      QStringLiteral(": ")))
        << card->text.toStdString();
    // Longer than its fixed beginning, so some reason follows. Its wording depends on the system
    // and is not compared.
    EXPECT_GT(
        card->text.size(),
        (QStringLiteral("Failed to save the settings to ") + path + QStringLiteral(": ")).size())
        << "the reason follows";
    EXPECT_EQ(card->icon, NotificationIcon::CancelOutlined);
    EXPECT_EQ((*guiSettingProvider(container, "onAppClose"))->get(), std::optional<QString>("stop"))
        << "the value stays for this run";
}

TEST(GuiPreferencesTest, AFileThatIsNotAnObjectIsAFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath("gui_preferences.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An array that is never closed: it does not parse and would not be an object if it did. Such
    // a file must be reported as a failure, unlike a missing one, which loads as empty
    // preferences.
    file.write("[1, 2");
    file.close();
    EXPECT_FALSE(GuiPreferenceStore::load(path));
}

}  // namespace
}  // namespace kestrovan::test
