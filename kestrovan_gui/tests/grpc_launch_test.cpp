// The client's launch: the launch replies as they come, then one mount call per mount
// request in order, errors passed on as events while the stream goes on, the cancel
// of the launch call, and the subscriber's cancellation.

#include "grpc_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrovan;
using namespace kestrovan::test;
using namespace std::chrono_literals;

namespace {

// Drives the client's launch stream against the fake daemon and checks both ends: the events the
// subscriber gets and the requests and state the daemon holds. The helpers build the requests,
// collect a stream to its end and reduce its events to a short string, so that a test can compare
// an order of events at a glance. Tests that cancel or abort slow the daemon's launch steps first,
// so that the launch is still under way when they act.
LaunchRequest launchRequest(const std::string& name, const std::string& image = "noble") {
    LaunchRequest request;
    request.set_instance_name(name);
    request.set_image(image);
    request.set_num_cores(2);
    request.set_mem_size("2147483648B");
    request.set_disk_space("10737418240B");
    return request;
}

// Makes a request with one source, one target path and user and group maps that take id 1000 to
// 1000. The instance is a parameter of its own, so a test can aim a mount at an instance other
// than the launched one.
MountRequest mountRequest(const std::string& instance, const std::string& source,
                          const std::string& target) {
    MountRequest request;
    request.set_source_path(source);
    TargetPathInfo* path = request.add_target_paths();
    path->set_instance_name(instance);
    path->set_target_path(target);
    IdMap* uid = request.mutable_mount_maps()->add_uid_mappings();
    uid->set_host_id(1000);
    uid->set_instance_id(1000);
    IdMap* gid = request.mutable_mount_maps()->add_gid_mappings();
    gid->set_host_id(1000);
    gid->set_instance_id(1000);
    return request;
}

// Awaits next() until it gives an empty result, which marks the end of the stream. It returns only
// when the stream ends, so a test whose daemon holds a call open must not rely on it alone.
std::vector<LaunchEvent> drain(LaunchStream& stream) {
    std::vector<LaunchEvent> events;
    while (auto event = await(stream.next())) events.push_back(*event);
    return events;
}

// "L" a launch reply, "M" a mount reply, "E<code>" an error.
std::string shape(const std::vector<LaunchEvent>& events) {
    // Two launch replies, a NOT_FOUND error and a mount reply give "LLE5M".
    std::string result;
    for (const LaunchEvent& event : events) {
        if (std::holds_alternative<LaunchReply>(event)) {
            result += 'L';
        } else if (std::holds_alternative<MountReply>(event)) {
            result += 'M';
        } else {
            result += 'E';
            result += std::to_string(std::get<RpcError>(event).code);
        }
    }
    return result;
}

// Drops the launch replies, whose number depends on the image and on timing, and keeps the rest in
// order: "LLE5M" becomes "E5M".
std::string withoutLaunchReplies(const std::string& shape) {
    std::string result;
    for (char c : shape)
        if (c != 'L') result += c;
    return result;
}

class Launch : public DaemonTest {};

TEST_F(Launch, LaunchRepliesInOrderThenOneMountCallPerRequest) {
    GrpcClient& c = client();
    auto stream =
        c.launch(launchRequest("fresh"), {mountRequest("fresh", "/home/user/a", "/home/ubuntu/a"),
                                          mountRequest("fresh", "/home/user/b", "/home/ubuntu/b")});
    // Attached before drain() awaits the first event, so the single finished signal is counted.
    QSignalSpy finished(stream.get(), &LaunchStream::finished);
    const auto events = drain(*stream);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(stream->isFinished());

    const std::string s = shape(events);
    ASSERT_GE(s.size(), 4u);
    // The two checks differ: this one says that the stream ends with both mount replies, the next
    // that no error and no other mount reply came earlier.
    EXPECT_EQ(s.substr(s.size() - 2), "MM");
    EXPECT_EQ(withoutLaunchReplies(s), "MM");

    // The daemon's realistic launch: image download progress, create, start, wait, done.
    std::vector<std::string> progress;
    std::string created;
    std::string instance;
    for (const LaunchEvent& event : events) {
        if (const auto* reply = std::get_if<LaunchReply>(&event)) {
            if (reply->has_launch_progress())
                progress.push_back(reply->launch_progress().percent_complete());
            if (reply->create_oneof_case() == LaunchReply::kCreateMessage)
                created = reply->create_message();
            if (reply->create_oneof_case() == LaunchReply::kVmInstanceName)
                instance = reply->vm_instance_name();
        }
    }
    // Five download percentages come first; the three "-1" entries are the VERIFY, EXTRACT and
    // WAITING steps, as the log test below shows for the same launch.
    EXPECT_EQ(progress, (std::vector<std::string>{"0", "25", "50", "75", "100", "-1", "-1", "-1"}));
    EXPECT_EQ(created, "Creating fresh");
    EXPECT_EQ(instance, "fresh");

    // The daemon saw the launch, then the two mounts in order, each a call of its own.
    const auto requests = daemon->requests();
    std::vector<std::string> methods;
    for (const auto& request : requests) methods.push_back(request.method);
    EXPECT_EQ(methods, (std::vector<std::string>{"launch", "mount", "mount"}));
    EXPECT_EQ(requests[1].as<MountRequest>()->source_path(), "/home/user/a");
    EXPECT_EQ(requests[2].as<MountRequest>()->source_path(), "/home/user/b");
    EXPECT_EQ(daemon->instanceStatus("fresh"), "RUNNING");
    const auto state = daemon->state();
    // The new instance stands at index 3, after those of the starting state. Its memory is kept
    // without the "B" that the request's "2147483648B" carries.
    EXPECT_EQ(state["instances"][3]["mounts"].size(), 2u);
    EXPECT_EQ(state["instances"][3]["cpus"], "2");
    EXPECT_EQ(state["instances"][3]["memory"], "2147483648");
}

TEST_F(Launch, TheEventSignalCarriesTheSameEventsAsNext) {
    auto stream =
        client().launch(launchRequest("fresh", "jammy"), {mountRequest("fresh", "/a", "/b")});
    std::vector<LaunchEvent> signalled;
    // Connected before the stream is drained, so both lists start with the same first event.
    QObject::connect(stream.get(), &LaunchStream::event,
                     [&](const LaunchEvent& event) { signalled.push_back(event); });
    const auto events = drain(*stream);
    EXPECT_EQ(shape(signalled), shape(events));
    EXPECT_EQ(shape(events), "LLLLM");  // a downloaded image: create, start, wait, done; one mount
}

TEST_F(Launch, AFailedFirstMountIsAnEventAndTheSecondStillRuns) {
    auto stream = client().launch(launchRequest("fresh", "jammy"),
                                  {mountRequest("ghost", "/home/user/a", "/home/ubuntu/a"),
                                   mountRequest("fresh", "/home/user/b", "/home/ubuntu/b")});
    const auto events = drain(*stream);
    EXPECT_EQ(withoutLaunchReplies(shape(events)),
              "E5M");  // NOT_FOUND, then the second mount's reply
    // The last event is the second mount's reply, so the error of the first mount is the one
    // before it.
    EXPECT_EQ(std::get<RpcError>(events[events.size() - 2]).message,
              QStringLiteral("instance \"ghost\" does not exist"));
}

TEST_F(Launch, AFailedLaunchStillSendsTheMountRequests) {
    auto stream = client().launch(launchRequest("primary"),
                                  {mountRequest("primary", "/home/user/x", "/home/ubuntu/x")});
    const auto events = drain(*stream);
    EXPECT_EQ(shape(events), "E3M");  // INVALID_ARGUMENT: already exists; then the mount
    EXPECT_EQ(daemon->requests("mount").size(), 1u);
}

TEST_F(Launch, CancellingTheLaunchCallEndsItWithTheCancellationAndTheMountsFollow) {
    // With 100 ms per step the launch is still running when the first reply has been read and the
    // cancel is sent.
    daemon->setLaunchStepTime(100ms);
    auto stream = client().launch(launchRequest("fresh"),
                                  {mountRequest("fresh", "/home/user/a", "/home/ubuntu/a")});
    std::vector<LaunchEvent> events;
    auto first = await(stream->next());
    ASSERT_TRUE(first.has_value());
    events.push_back(*first);
    stream->cancelLaunch();
    // Goes on reading after the cancel. Launch replies that were already on their way may still
    // come, which is why the result is compared without them.
    for (auto event = await(stream->next()); event; event = await(stream->next()))
        events.push_back(*event);
    const std::string s = withoutLaunchReplies(shape(events));
    // CANCELLED from the library, then the mount, which fails: the instance was never made.
    EXPECT_EQ(s, "E1E5");
    EXPECT_EQ(daemon->requests("mount").size(), 1u);
    // Polled, since the daemon takes note of the cancelled call in its own time.
    EXPECT_TRUE(waitUntil([&] { return daemon->instanceStatus("fresh").empty(); }));
}

TEST_F(Launch, AMalformedLaunchReplyIsAnErrorAndTheStreamEnds) {
    // The third reply cannot be parsed; the daemon then keeps the call open for good.
    daemon->scriptReplies("launch", replyScript(1, 2, 24h));
    auto stream = client().launch(launchRequest("fresh"),
                                  {mountRequest("fresh", "/home/user/a", "/home/ubuntu/a")});
    std::vector<LaunchEvent> events;
    QObject::connect(stream.get(), &LaunchStream::event,
                     [&](const LaunchEvent& event) { events.push_back(event); });
    // The daemon would hold the call for 24 hours, so finishing within two seconds means that the
    // client ended it on its own after the bad reply.
    ASSERT_TRUE(waitUntil([&] { return stream->isFinished(); }, 2000)) << shape(events);
    const std::string s = shape(events);
    EXPECT_EQ(s.substr(0, 2), "LL");
    EXPECT_EQ(s.substr(2, 3), "E13") << s;  // INTERNAL: the reply that cannot be parsed
    EXPECT_EQ(daemon->requests("mount").size(), 1u)
        << "the mounts follow as after any launch error";
}

TEST_F(Launch, TheSubscribersCancellationStopsAtOnce) {
    daemon->setLaunchStepTime(100ms);
    auto stream = client().launch(launchRequest("fresh"),
                                  {mountRequest("fresh", "/home/user/a", "/home/ubuntu/a")});
    ASSERT_TRUE(await(stream->next()).has_value());
    // Neither abort() nor cancelLaunch() is called: dropping the stream must be enough to end the
    // launch.
    stream.reset();  // the subscriber goes away
    // The daemon sees the launch cancelled and no mount call is ever made.
    EXPECT_TRUE(waitUntil([&] { return daemon->instanceStatus("fresh").empty(); }));
    // That no call comes can only be seen by waiting; 400 ms is the length of four launch steps,
    // time enough for a mount call to show up.
    QElapsedTimer quiet;
    quiet.start();
    waitUntil([&] { return quiet.elapsed() > 400; });
    EXPECT_EQ(daemon->requests("mount").size(), 0u);
}

TEST_F(Launch, AbortEndsTheStreamWithoutFurtherEvents) {
    daemon->setLaunchStepTime(50ms);
    auto stream = client().launch(launchRequest("fresh"), {mountRequest("fresh", "/a", "/b")});
    QSignalSpy events(stream.get(), &LaunchStream::event);
    ASSERT_TRUE(await(stream->next()).has_value());
    // Taken just before the abort; the wait of 300 ms below spans six launch steps, and none of
    // them may raise the count.
    const int before = events.count();
    stream->abort();
    EXPECT_TRUE(stream->isFinished());
    EXPECT_FALSE(await(stream->next()).has_value());
    QElapsedTimer quiet;
    quiet.start();
    waitUntil([&] { return quiet.elapsed() > 300; });
    EXPECT_EQ(events.count(), before);
}

TEST_F(Launch, OnlyProgressAtZeroHundredAndMinusOneIsLogged) {
    // Set up before the launch so that the "Sent" line is caught too.
    LogWatch log;
    auto stream = client().launch(launchRequest("fresh"));
    drain(*stream);
    const QString sent = QStringLiteral(
        "LaunchRequest{instanceName: fresh, image: noble, numCores: 2, memSize: 2147483648B, "
        "diskSpace: 10737418240B}");
    QStringList expected{QStringLiteral("INFO Sent ") + sent};
    // The replies at 25, 50 and 75 percent leave no line. Download progress shows no type because
    // IMAGE is the enum's value 0, which the proto3 JSON form leaves out.
    for (const char* progress :
         {"{percentComplete: 0}", "{percentComplete: 100}", "{type: VERIFY, percentComplete: -1}",
          "{type: EXTRACT, percentComplete: -1}"})
        expected.append(QStringLiteral("INFO ") + sent +
                        QStringLiteral(" received LaunchReply{launchProgress: ") +
                        QString::fromLatin1(progress) + u'}');
    // Written apart from the loop, as this reply also carries a message.
    expected.append(
        QStringLiteral("INFO ") + sent +
        QStringLiteral(
            " received LaunchReply{launchProgress: {type: WAITING, percentComplete: -1}, "
            "replyMessage: Waiting for initialization to complete}"));
    expected.append(QStringLiteral("INFO ") + sent + QStringLiteral(" is done"));
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(Launch, AnUnreachableDaemonFailsTheLaunchAndEachMount) {
    // Shut down before the launch, so all three calls fail with UNAVAILABLE, code 14: one error
    // for the launch and one for each mount, after which the stream still ends.
    daemon->shutdown();
    auto stream = client().launch(launchRequest("fresh"), {mountRequest("fresh", "/a", "/b"),
                                                           mountRequest("fresh", "/c", "/d")});
    EXPECT_EQ(shape(drain(*stream)), "E14E14E14");
}

}  // namespace
