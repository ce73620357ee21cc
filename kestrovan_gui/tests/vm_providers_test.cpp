// The instance state against the stand-in daemon: the poll's pace and error folding on
// the test clock, availability, and the cells derived from the polled list.

#include "vm_providers.h"
#include "ffi.h"
#include "grpc_test_support.h"
#include "info_poll.h"

#include "common/test_clock.h"

#include <QSignalSpy>

namespace kestrovan::test {
namespace {

using namespace std::chrono_literals;

// Sets only the name and the status, and the other fields keep their protobuf defaults. That is
// enough for the cases that use it, which depend on nothing but these two.
DetailedInfoItem item(const std::string& name, InstanceStatus_Status status) {
    DetailedInfoItem result;
    result.set_name(name);
    result.mutable_instance_status()->set_status(status);
    return result;
}

// Keeps the order of the infos, so a comparison with an expected list checks the sorting as well
// as the membership.
QStringList namesOf(const VmInfos& infos) {
    QStringList names;
    for (const DetailedInfoItem& info : infos) names.append(QString::fromStdString(info.name()));
    return names;
}

TEST(VisibleVmInfos, DropsDeletedAddsUnpolledPlaceholdersAndSortsByCodeUnits) {
    struct Case {
        const char* what;
        VmInfos polled;
        VmInfos placeholders;
        QStringList expected;
    };
    // By code units 'B' (0x42) comes before 'a' (0x61), 'z' (0x7A) before 'ä' (0xE4), so a
    // locale-aware or case-blind order would fail the third case. In the second case the name "x"
    // is in both lists and must come out once.
    const std::vector<Case> cases = {
        {"deleted dropped, placeholder added",
         {item("b", InstanceStatus::RUNNING), item("a", InstanceStatus::DELETED)},
         {item("c", InstanceStatus::UNKNOWN)},
         {"b", "c"}},
        {"placeholder hidden behind the polled item",
         {item("x", InstanceStatus::STARTING)},
         {item("x", InstanceStatus::UNKNOWN)},
         {"x"}},
        {"upper case before lower case, ASCII before accents",
         {item("zeta", InstanceStatus::RUNNING), item("\xC3\xA4lpha", InstanceStatus::RUNNING),
          item("Beta", InstanceStatus::STOPPED)},
         {item("alpha", InstanceStatus::UNKNOWN)},
         {"Beta", "alpha", "zeta", QString::fromUtf8("\xC3\xA4lpha")}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(visibleVmInfos(c.polled, c.placeholders)), c.expected) << c.what;
}

// The core count changes from a number to text, 4 to "4", while the sizes pass through as they
// were typed: "4G" stays "4G" and is not turned into bytes.
TEST(LaunchPlaceholder, TakesTheRequestsSizesAndImageAndHasNoStatus) {
    LaunchRequest request;
    request.set_instance_name("fresh");
    request.set_num_cores(4);
    request.set_mem_size("4G");
    request.set_disk_space("20G");
    request.set_image("24.04");
    const DetailedInfoItem placeholder = launchPlaceholder(request);
    EXPECT_EQ(placeholder.name(), "fresh");
    EXPECT_EQ(placeholder.cpu_count(), "4");
    EXPECT_EQ(placeholder.memory_total(), "4G");
    EXPECT_EQ(placeholder.disk_total(), "20G");
    EXPECT_EQ(placeholder.instance_info().current_release(), "24.04");
    EXPECT_EQ(statusOf(placeholder), InstanceStatus::UNKNOWN);
}

TEST(DaemonAvailable, FollowsThePollsError) {
    // Code 14 is gRPC's UNAVAILABLE. Two cases share it and expect opposite answers, so the code
    // alone cannot decide: the message text must, and the last case shows that the kind of error
    // counts too.
    const auto grpcError = [](QString message) {
        return RpcError{RpcError::Kind::Grpc, 14, std::move(message)};
    };
    struct Case {
        const char* what;
        std::optional<RpcError> error;
        bool available;
    };
    const std::vector<Case> cases = {
        {"no error (also before the first reply)", std::nullopt, true},
        {"the daemon's remote-process text",
         grpcError("ssh: failed to obtain exit status for remote process 'uptime'"), true},
        {"another gRPC error", grpcError("connection refused"), false},
        {"an error that is not a gRPC error with the same text",
         RpcError{RpcError::Kind::Channel, 2, "failed to obtain exit status for remote process"},
         false},
    };
    // The list is left empty in each case, so the expected answer depends on the error alone, and
    // an absent list does not by itself make the daemon unavailable.
    for (const Case& c : cases)
        EXPECT_EQ(daemonAvailable(InfoStreamValue{std::nullopt, c.error}), c.available) << c.what;
}

class VmProvidersTest : public DaemonTest {
protected:
    // The container goes first, and with it the client and the polling cells, while the daemon of
    // the base class is still there. The spy outlives the cell it watches, which Qt allows: a
    // destroyed sender drops its connections.
    void TearDown() override {
        container.reset();
        DaemonTest::TearDown();
    }

    // Without an argument the client gets the daemon's real address and certificates. A test
    // passes its own endpoint function to make building the client fail, or to count how often it
    // is asked.
    void startPolling(GrpcClient::EndpointProvider endpoint = {}) {
        if (!endpoint) {
            DaemonEndpoint target{tcpTarget(), certificateBytes("client.pem"),
                                  certificateBytes("client.key")};
            // The endpoint is captured by copy because the function is moved into the client and
            // called after this method has returned.
            endpoint = [target]() -> RpcResult<DaemonEndpoint> { return target; };
        }
        GrpcClientOptions options;
        options.pinFilePath = pinFile();
        provideGrpcClient(*container, std::make_unique<GrpcClient>(std::move(endpoint), options));
        // The spy is attached after the client is provided, so its count covers only the changes
        // from here on. What the stream cell already holds by then is read with get() and is not
        // counted.
        streamSpy =
            std::make_unique<QSignalSpy>(&vmInfosStreamProvider(*container), &CellBase::changed);
    }

    // Counts the calls that reached the daemon, those it answers with an error included. A client
    // that cannot be built leaves the count at 0.
    size_t infoCalls() const { return daemon->requests("info").size(); }
    // Lets the reply of the call in flight arrive (real time: the daemon is real).
    bool replied(int events) {
        // Counts change events, not replies. A failure that repeats the one before emits nothing,
        // so a test of repeated failures has to wait with called() instead.
        return waitUntil([&] { return streamSpy->count() >= events; });
    }
    // Returns once the call has arrived at the daemon, and its reply may still be on the way.
    // Follow it with replied() or a pause before relying on the new value.
    bool called(size_t calls) {
        return waitUntil([&] { return infoCalls() >= calls; });
    }
    // Gives a call that was not started a moment to show up anyway.
    bool noFurtherCall(size_t calls) {
        // The predicate never holds, so the wait lasts its full 100 ms of real time and its result
        // says nothing. The test clock stands still meanwhile, so a call that shows up was due
        // already.
        waitUntil([] { return false; }, 100);
        return infoCalls() == calls;
    }

    // Declared before the container, so it is constructed before it and destroyed after it: timers
    // made by the cells find the clock in place for their whole life.
    TestClock clock;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    std::unique_ptr<QSignalSpy> streamSpy;
};

// The pace is a 1900 ms timer started with the call, then a 100 ms pause. The steps add up to
// 1900, 1999 and 2000 ms, and only the last brings the second call.
TEST_F(VmProvidersTest, EachCallStartsTwoSecondsAfterThePreviousBegan) {
    startPolling();
    ASSERT_TRUE(replied(1));
    EXPECT_EQ(infoCalls(), 1u);
    clock.advance(1900ms);
    EXPECT_TRUE(noFurtherCall(1)) << "the 100 ms pause follows the 1900 ms timer";
    clock.advance(99ms);
    EXPECT_TRUE(noFurtherCall(1));
    clock.advance(1ms);
    EXPECT_TRUE(called(2));
}

TEST_F(VmProvidersTest, ACallLongerThanTheTimerIsFollowedAfterTheShortPause) {
    // The delay runs in real time, while the test clock moves only when told to. That lets the
    // timer expire at 1900 of the 2500 ms with the first call still unanswered.
    daemon->delayMethod("info", 300ms, 1);
    startPolling();
    ASSERT_TRUE(called(1));
    clock.advance(2500ms);  // the timer runs out while the call is still out
    ASSERT_TRUE(replied(1));
    EXPECT_TRUE(noFurtherCall(1));
    // The pause is counted from the reply, not from the expired timer: the 600 ms of test time
    // beyond the timer do not shorten it, and the second call needs a full 100 ms more.
    clock.advance(99ms);
    EXPECT_TRUE(noFurtherCall(1));
    clock.advance(1ms);
    EXPECT_TRUE(called(2));
}

TEST_F(VmProvidersTest, ARunOfIdenticalFailuresIsLoggedAndEmittedOnce) {
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "down", 3);
    LogWatch log;
    startPolling();
    // The second and third failures emit no event to wait for, so each turn waits for the call to
    // arrive, gives its reply 100 ms of real time, and only then moves the clock.
    for (size_t call = 2; call <= 3; ++call) {
        ASSERT_TRUE(called(call - 1));
        waitUntil([] { return false; }, 100);
        clock.advance(2000ms);
    }
    ASSERT_TRUE(called(3));
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(streamSpy->count(), 1);
    EXPECT_EQ(log.text().count(QStringLiteral("Error on polling info")), 1)
        << log.text().toStdString();
    const InfoStreamValue& value = vmInfosStreamProvider(*container).get();
    ASSERT_TRUE(value.error.has_value());
    EXPECT_EQ(value.error->message, QStringLiteral("down"));
    EXPECT_FALSE(value.list.has_value()) << "still loading: no list came yet";
    EXPECT_FALSE(daemonAvailableProvider(*container).get());

    // A different message, then the same again: two more events; a success clears it.
    const std::vector<std::string> next = {"other", "down", ""};
    // Event 2 takes next[0], event 3 next[1] and event 4 next[2], for which no failure is
    // arranged. Waiting for each event before the next failure is set ties one failure to one
    // call.
    for (int event = 2; event <= 4; ++event) {
        if (const std::string& message = next[event - 2]; !message.empty())
            daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, message, 1);
        clock.advance(2000ms);
        ASSERT_TRUE(replied(event));
    }
    // Three lines: the first "down", then "other", then "down" again. Only the directly preceding
    // message is compared, so an earlier one is reported again when it returns. The success adds
    // no line.
    EXPECT_EQ(log.text().count(QStringLiteral("Error on polling info")), 3);
    EXPECT_FALSE(vmInfosStreamProvider(*container).get().error.has_value());
    EXPECT_TRUE(daemonAvailableProvider(*container).get());
}

TEST_F(VmProvidersTest, AfterAnErrorTheLastListStaysBesideIt) {
    startPolling();
    ASSERT_TRUE(replied(1));
    daemon->failMethod("info", grpc::StatusCode::UNAVAILABLE, "down");
    clock.advance(2000ms);
    ASSERT_TRUE(replied(2));
    EXPECT_TRUE(vmInfosStreamProvider(*container).get().error.has_value());
    EXPECT_EQ(namesOf(vmInfosProvider(*container).get()), (QStringList{"builder", "primary"}));
}

// The VM manager installed after the GUI started, or its files not yet written: the
// client is built again at each turn of the poll, each new reason is logged once, and
// the first client that can be built reaches the daemon.
TEST_F(VmProvidersTest, AClientThatCannotBeBuiltYetIsTriedAgainOnThePollsRhythm) {
    LogWatch log;
    // Shared between the test and the endpoint function, which is moved into the client, so the
    // test can still read what the function changes. Each request uses up one reason, and once
    // none is left the real endpoint is returned.
    auto reasons = std::make_shared<QStringList>(
        QStringList{QString::fromUtf8(ffi::kNoDataMessage), QString::fromUtf8(ffi::kNoDataMessage),
                    QStringLiteral("the daemon address is empty")});
    auto asked = std::make_shared<int>(0);
    const DaemonEndpoint target{tcpTarget(), certificateBytes("client.pem"),
                                certificateBytes("client.key")};
    startPolling([reasons, asked, target]() -> RpcResult<DaemonEndpoint> {
        ++*asked;
        if (reasons->isEmpty()) return target;
        return Unexpected{RpcError{RpcError::Kind::Channel, 2, reasons->takeFirst()}};
    });
    // The first attempt has been made without any move of the clock, and its error is already in
    // the cell.
    const InfoStreamValue& value = vmInfosStreamProvider(*container).get();
    ASSERT_TRUE(value.error.has_value());
    EXPECT_EQ(value.error->message, QString::fromUtf8(ffi::kNoDataMessage));
    EXPECT_FALSE(daemonAvailableProvider(*container).get());
    EXPECT_EQ(*asked, 1);

    // These counts are checked straight after each step, without a real-time wait, because a
    // failure to build the client involves no network.
    clock.advance(1999ms);
    EXPECT_EQ(*asked, 1) << "the poll's pace";
    clock.advance(1ms);
    EXPECT_EQ(*asked, 2);
    EXPECT_EQ(streamSpy->count(), 0) << "the same reason again is not emitted again";
    clock.advance(2000ms);
    EXPECT_EQ(*asked, 3);
    // One event for two logged reasons: the first reason did not reach the spy, the second attempt
    // repeated it, and the third brought a new one.
    EXPECT_EQ(streamSpy->count(), 1);
    EXPECT_EQ(log.text().count(QStringLiteral("The daemon client cannot be built")), 2)
        << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QString::fromUtf8(ffi::kNoDataMessage)));
    EXPECT_TRUE(log.text().contains(QStringLiteral("the daemon address is empty")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("Error on polling info")));
    EXPECT_EQ(infoCalls(), 0u);

    clock.advance(2000ms);
    ASSERT_TRUE(replied(2));
    EXPECT_EQ(infoCalls(), 1u);
    EXPECT_FALSE(vmInfosStreamProvider(*container).get().error.has_value());
    EXPECT_TRUE(daemonAvailableProvider(*container).get());
    EXPECT_EQ(namesOf(vmInfosProvider(*container).get()), (QStringList{"builder", "primary"}));
    EXPECT_EQ(*asked, 4) << "a client once built is kept";
    clock.advance(2000ms);
    ASSERT_TRUE(called(2));
    EXPECT_EQ(*asked, 4);
}

TEST_F(VmProvidersTest, DerivedCellsFollowThePollAndPlaceholders) {
    startPolling();
    ProviderContainer& c = *container;
    EXPECT_TRUE(daemonAvailableProvider(c).get()) << "available before the first reply";
    EXPECT_TRUE(vmNamesProvider(c).get().empty());
    ASSERT_TRUE(replied(1));

    LaunchRequest request;
    request.set_instance_name("candidate");
    addLaunchingVm(c, request);
    EXPECT_EQ(namesOf(vmInfosProvider(c).get()), (QStringList{"builder", "candidate", "primary"}));
    // The daemon's state also holds a deleted instance, "old". It is reported here only and stays
    // out of the infos, names and statuses.
    EXPECT_EQ(deletedVmsProvider(c).get(), (std::set<QString>{"old"}));
    EXPECT_EQ(vmNamesProvider(c).get(), (std::set<QString>{"builder", "candidate", "primary"}));
    const std::map<QString, InstanceStatus_Status> statuses = {
        {"builder", InstanceStatus::STOPPED},
        {"candidate", InstanceStatus::UNKNOWN},
        {"primary", InstanceStatus::RUNNING}};
    EXPECT_EQ(vmStatusesProvider(c).get(), statuses);
    EXPECT_TRUE(isLaunchingProvider(c, "candidate")->get());
    EXPECT_FALSE(isLaunchingProvider(c, "primary")->get());

    // A poll with nothing new: the list and map notify, names and statuses do not.
    QSignalSpy list(&vmInfosProvider(c), &CellBase::changed);
    QSignalSpy map(&vmInfosMapProvider(c), &CellBase::changed);
    QSignalSpy names(&vmNamesProvider(c), &CellBase::changed);
    QSignalSpy statusSpy(&vmStatusesProvider(c), &CellBase::changed);
    // The handle has to be kept for as long as the spy is used, since a family cell is disposed of
    // with its last handle.
    auto primary = vmInfoProvider(c, "primary");
    QSignalSpy primarySpy(primary.get(), &CellBase::changed);
    clock.advance(2000ms);
    ASSERT_TRUE(replied(2));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(primarySpy.count(), 1);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(statusSpy.count(), 0);

    // A status change reaches the statuses within one poll; the names stay.
    auto state = daemon->state();
    // Index 1 is "builder" in the daemon's state, which is not sorted like the shown list.
    state["instances"][1]["status"] = "RUNNING";
    daemon->setState(state);
    clock.advance(2000ms);
    ASSERT_TRUE(replied(3));
    EXPECT_EQ(statusSpy.count(), 1);
    EXPECT_EQ(vmStatusesProvider(c).get().at("builder"), InstanceStatus::RUNNING);
    EXPECT_EQ(names.count(), 0);

    // Removing the placeholder changes the names once; removing it again changes nothing.
    QSignalSpy launching(&launchingVmsProvider(c), &CellBase::changed);
    removeLaunchingVm(c, "candidate");
    removeLaunchingVm(c, "candidate");
    EXPECT_EQ(launching.count(), 1);
    EXPECT_EQ(names.count(), 1);
    EXPECT_FALSE(isLaunchingProvider(c, "candidate")->get());
    // An unknown name gives an item with default values, not a null handle or an error, so callers
    // can read its fields.
    EXPECT_EQ(vmInfoProvider(c, "nobody")->get().name(), "");
}

TEST(ProviderContainerTest, FamilyMembersGoWithTheirLastHandleAndKeptCellsStay) {
    ProviderContainer container;
    auto first =
        container.family<FlagCell>("flag", "a", [] { return std::make_unique<FlagCell>(true); });
    // The value false marks this cell. The second lookup also passes a factory that would make
    // true, so reading false proves that the existing cell was returned and the factory was not
    // used.
    first->set(false);
    EXPECT_FALSE(
        container.family<FlagCell>("flag", "a", [] { return std::make_unique<FlagCell>(true); })
            ->get());
    // The handle of the lookup above was a temporary and is gone already, so this one is the last
    // and the member is disposed of with it.
    first.reset();
    EXPECT_FALSE(container.hasFamilyMember("flag", "a"));
    EXPECT_TRUE(
        container.family<FlagCell>("flag", "a", [] { return std::make_unique<FlagCell>(true); })
            ->get())
        << "made afresh after disposal";

    // A kept cell is returned by reference and no handle holds it, yet the value set here is still
    // found by the next lookup, whose factory would have made true.
    container.kept<FlagCell>("kept", [] { return std::make_unique<FlagCell>(true); }).set(false);
    EXPECT_FALSE(
        container.kept<FlagCell>("kept", [] { return std::make_unique<FlagCell>(true); }).get());
}

}  // namespace
}  // namespace kestrovan::test
