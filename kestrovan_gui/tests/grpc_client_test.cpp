// The daemon client against the stand-in daemon over real TLS: each of the 15 operations on
// TCP and on the Unix socket, the requests they send (one, then a half-close), the
// results, errors and deadlines, the update check and the log lines.

#include "grpc_test_support.h"

#include "ffi.h"
#include "grpc_queue_p.h"
#include "rpc_log.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace kestrovan;
using namespace kestrovan::test;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// The 15 operations, one row each, on both transports.

struct OperationRow {
    const char* operation;
    const char* method;  // the remote method it calls
    std::function<void(GrpcClient&, fake::FakeKestrovand&)> run;
};

const std::vector<OperationRow>& operations() {
    static const std::vector<OperationRow> rows = {
        {"info", "info",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto items = await(client.info());
             ASSERT_TRUE(items.has_value()) << items.error().toString().toStdString();
             ASSERT_EQ(items->size(), 3u);
             const DetailedInfoItem& primary = items->at(0);
             EXPECT_EQ(primary.name(), "primary");
             EXPECT_EQ(statusOf(primary), InstanceStatus::RUNNING);
             EXPECT_EQ(primary.memory_total(), "2147483648");
             EXPECT_EQ(primary.disk_total(), "10737418240");
             EXPECT_EQ(primary.cpu_count(), "2");
             EXPECT_EQ(primary.instance_info().current_release(), "Lumora 24.04.1 LTS");
             EXPECT_EQ(primary.instance_info().memory_usage(), "536870912");
             EXPECT_EQ(primary.instance_info().ipv4_size(), 1);
             EXPECT_EQ(primary.instance_info().creation_timestamp().seconds(), 1714557600);
             ASSERT_EQ(primary.mount_info().mount_paths_size(), 1);
             EXPECT_EQ(primary.mount_info().mount_paths(0).target_path(), "/home/ubuntu/work");
             EXPECT_EQ(primary.mount_info().mount_paths(0).mount_maps().uid_mappings(0).host_id(),
                       1000);
             EXPECT_EQ(statusOf(items->at(1)), InstanceStatus::STOPPED);
             EXPECT_EQ(items->at(1).instance_info().ipv4_size(),
                       0);  // no runtime facts when stopped
             EXPECT_EQ(statusOf(items->at(2)), InstanceStatus::DELETED);
             const auto sent = daemon.requests("info").at(0).as<InfoRequest>();
             EXPECT_EQ(sent->instance_snapshot_pairs_size(), 0);  // all instances
         }},
        {"launch", "launch",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             LaunchRequest request;
             request.set_instance_name("fresh");
             request.set_image("noble");
             request.set_num_cores(2);
             request.set_mem_size("2147483648B");
             request.set_disk_space("10737418240B");
             auto stream = client.launch(request);
             std::vector<LaunchEvent> events;
             while (auto event = await(stream->next())) events.push_back(*event);
             ASSERT_FALSE(events.empty());
             ASSERT_TRUE(std::holds_alternative<LaunchReply>(events.back()));
             EXPECT_EQ(std::get<LaunchReply>(events.back()).vm_instance_name(), "fresh");
             EXPECT_EQ(daemon.instanceStatus("fresh"), "RUNNING");
             EXPECT_EQ(daemon.requests("launch").at(0).as<LaunchRequest>()->mem_size(),
                       "2147483648B");
         }},
        {"mount", "mount",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             MountRequest request;
             request.set_source_path("/home/user/data");
             TargetPathInfo* target = request.add_target_paths();
             target->set_instance_name("builder");
             target->set_target_path("/home/ubuntu/data");
             IdMap* uid = request.mutable_mount_maps()->add_uid_mappings();
             uid->set_host_id(1000);
             uid->set_instance_id(1000);
             auto reply = await(client.mount(request));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             EXPECT_TRUE(reply->has_value());
             const auto mounts = daemon.state()["instances"][1]["mounts"];
             ASSERT_EQ(mounts.size(), 1u);
             EXPECT_EQ(mounts[0]["target"], "/home/ubuntu/data");
         }},
        {"umount", "umount",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply = await(
                 client.umount(QStringLiteral("primary"), QStringLiteral("/home/ubuntu/work")));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             EXPECT_TRUE(daemon.state()["instances"][0]["mounts"].empty());
             const auto sent = daemon.requests("umount").at(0).as<UmountRequest>();
             ASSERT_EQ(sent->target_paths_size(), 1);
             EXPECT_EQ(sent->target_paths(0).instance_name(), "primary");
             EXPECT_EQ(sent->target_paths(0).target_path(), "/home/ubuntu/work");
         }},
        {"stop", "stop",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply = await(client.stop({QStringLiteral("primary")}));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             EXPECT_EQ(daemon.instanceStatus("primary"), "STOPPED");
             const auto sent = daemon.requests("stop").at(0).as<StopRequest>();
             EXPECT_EQ(sent->instance_names().instance_name(0), "primary");
             EXPECT_FALSE(sent->force_stop());
             EXPECT_EQ(sent->time_minutes(), 0);
         }},
        {"start", "start",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply = await(client.start({QStringLiteral("builder")}));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             EXPECT_TRUE(reply->has_value());
             EXPECT_EQ(daemon.instanceStatus("builder"), "RUNNING");
         }},
        {"suspend", "suspend",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply = await(client.suspend({QStringLiteral("primary")}));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             EXPECT_EQ(daemon.instanceStatus("primary"), "SUSPENDED");
         }},
        {"purge", "delet",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply = await(client.purge({QStringLiteral("builder")}));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             ASSERT_TRUE(reply->has_value());
             ASSERT_EQ((*reply)->purged_instances_size(), 1);
             EXPECT_EQ((*reply)->purged_instances(0), "builder");
             EXPECT_EQ(daemon.instanceStatus("builder"), "");
         }},
        {"find", "find",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply = await(client.find());
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             ASSERT_EQ(reply->images_info_size(), 2);
             const auto& image = reply->images_info(0);
             EXPECT_EQ(image.os(), "Lumora");
             EXPECT_EQ(image.release(), "24.04 LTS");
             EXPECT_EQ(image.version(), "20240423");
             EXPECT_EQ(image.codename(), "noble");
             ASSERT_EQ(image.aliases_info_size(), 3);
             EXPECT_EQ(image.aliases_info(1).alias(), "noble");
             const auto sent = daemon.requests("find").at(0).as<FindRequest>();
             EXPECT_TRUE(sent->show_images());
             EXPECT_FALSE(sent->show_blueprints());
         }},
        {"sshInfo", "ssh_info",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto info = await(client.sshInfo(QStringLiteral("primary")));
             ASSERT_TRUE(info.has_value()) << info.error().toString().toStdString();
             ASSERT_TRUE(info->has_value());
             EXPECT_EQ((*info)->host(), "127.0.0.1");
             EXPECT_EQ((*info)->port(), 2222);
             EXPECT_EQ((*info)->username(), "ubuntu");
             EXPECT_EQ((*info)->priv_key_base64(), sshKey());
             const auto sent = daemon.requests("ssh_info").at(0).as<SSHInfoRequest>();
             ASSERT_EQ(sent->instance_name_size(), 1);
             EXPECT_EQ(sent->instance_name(0), "primary");
         }},
        {"networks", "networks",
         [](GrpcClient& client, fake::FakeKestrovand&) {
             auto interfaces = await(client.networks());
             ASSERT_TRUE(interfaces.has_value()) << interfaces.error().toString().toStdString();
             ASSERT_EQ(interfaces->size(), 2u);
             EXPECT_EQ(interfaces->at(0).name(), "Ethernet");
             EXPECT_EQ(interfaces->at(0).type(), "ethernet");
             EXPECT_EQ(interfaces->at(1).name(), "Wi-Fi");
         }},
        {"version", "version",
         [](GrpcClient& client, fake::FakeKestrovand&) {
             auto version = await(client.version());
             ASSERT_TRUE(version.has_value()) << version.error().toString().toStdString();
             EXPECT_EQ(*version, QStringLiteral("1.15.0"));
         }},
        {"get", "get",
         [](GrpcClient& client, fake::FakeKestrovand&) {
             auto driver = await(client.get(QStringLiteral("local.driver")));
             ASSERT_TRUE(driver.has_value()) << driver.error().toString().toStdString();
             EXPECT_EQ(*driver, QStringLiteral("virtualbox"));
             auto memory = await(client.get(QStringLiteral("local.primary.memory")));
             ASSERT_TRUE(memory.has_value()) << memory.error().toString().toStdString();
             EXPECT_EQ(*memory, QStringLiteral("2147483648B"));
         }},
        {"set", "set",
         [](GrpcClient& client, fake::FakeKestrovand& daemon) {
             auto reply =
                 await(client.set(QStringLiteral("local.driver"), QStringLiteral("hyperv")));
             ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
             EXPECT_EQ(daemon.state()["settings"]["local.driver"], "hyperv");
             const auto sent = daemon.requests("set").at(0).as<SetRequest>();
             EXPECT_EQ(sent->key(), "local.driver");
             EXPECT_EQ(sent->val(), "hyperv");
             EXPECT_FALSE(sent->authorized());
         }},
        {"daemonInfo", "daemon_info",
         [](GrpcClient& client, fake::FakeKestrovand&) {
             auto info = await(client.daemonInfo());
             ASSERT_TRUE(info.has_value()) << info.error().toString().toStdString();
             EXPECT_EQ(info->available_space(), 500000000000ull);
             EXPECT_EQ(info->cpus(), 8u);
             EXPECT_EQ(info->memory(), 34359738368ull);
         }},
    };
    return rows;
}

enum class Transport { Tcp, Unix };

void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::Tcp ? "tcp" : "unix");
}

class Operations : public DaemonTest,
                   public ::testing::WithParamInterface<std::tuple<std::size_t, Transport>> {};

TEST_P(Operations, OneRequestThenHalfCloseOverTls) {
    const auto& [index, transport] = GetParam();
    const OperationRow& row = operations().at(index);
    GrpcClient& c = client(transport == Transport::Tcp ? tcpTarget() : unixTarget());
    row.run(c, *daemon);
    if (HasFatalFailure()) return;
    const auto sent = daemon->requests(row.method);
    ASSERT_GE(sent.size(), 1u);
    for (const auto& request : sent) {
        EXPECT_TRUE(request.halfClosed) << "one request, then the half-close";
        EXPECT_EQ(request.clientCommonName, "kestrovan-gui-test")
            << "the client certificate was presented";
    }
}

INSTANTIATE_TEST_SUITE_P(AllFifteen, Operations,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 15),
                                            ::testing::Values(Transport::Tcp, Transport::Unix)),
                         [](const auto& info) {
                             return std::string(
                                        operations().at(std::get<0>(info.param)).operation) +
                                    (std::get<1>(info.param) == Transport::Tcp ? "_tcp" : "_unix");
                         });

// ---------------------------------------------------------------------------
// Request shapes and results

class Client : public DaemonTest {};

TEST_F(Client, PurgeOfTwoNamesSendsOneDeleteRequestWithTwoPairsInOrder) {
    auto reply = await(client().purge({QStringLiteral("builder"), QStringLiteral("primary")}));
    ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
    const auto sent = daemon->requests("delet");
    ASSERT_EQ(sent.size(), 1u);
    const auto* request = sent[0].as<DeleteRequest>();
    ASSERT_EQ(request->instance_snapshot_pairs_size(), 2);
    EXPECT_EQ(request->instance_snapshot_pairs(0).instance_name(), "builder");
    EXPECT_EQ(request->instance_snapshot_pairs(1).instance_name(), "primary");
    EXPECT_TRUE(request->purge());
    EXPECT_EQ(
        sent[0].json,
        R"({"instanceSnapshotPairs":[{"instanceName":"builder"},{"instanceName":"primary"}],"purge":true})");
}

TEST_F(Client, StopWithAnEmptyListSendsPresentEmptyNamesAndStopsAll) {
    auto reply = await(client().stop({}));
    ASSERT_TRUE(reply.has_value()) << reply.error().toString().toStdString();
    const auto* request = daemon->requests("stop").at(0).as<StopRequest>();
    EXPECT_TRUE(request->has_instance_names());
    EXPECT_EQ(request->instance_names().instance_name_size(), 0);
    EXPECT_EQ(daemon->instanceStatus("primary"), "STOPPED");
    EXPECT_EQ(daemon->instanceStatus("builder"), "STOPPED");
    EXPECT_EQ(daemon->instanceStatus("old"), "DELETED");
}

TEST_F(Client, StatusesChangeOverTimeWhileTheCallRuns) {
    GrpcClient& c = client();
    bool started = false;
    QCoro::connect(c.start({QStringLiteral("builder")}), &c, [&](auto result) {
        EXPECT_TRUE(result.has_value());
        started = true;
    });
    bool sawStarting = false;
    ASSERT_TRUE(waitUntil([&] {
        auto items = await(c.info());
        if (items.has_value() && statusOf(items->at(1)) == InstanceStatus::STARTING)
            sawStarting = true;
        return started;
    }));
    EXPECT_TRUE(sawStarting);
    auto items = await(c.info());
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(statusOf(items->at(1)), InstanceStatus::RUNNING);
    EXPECT_EQ(items->at(1).instance_info().ipv4(0), "10.22.0.3");
}

TEST_F(Client, UnknownStatusNumberReadsAsUnknown) {
    auto state = daemon->state();
    state["instances"][1]["status"] = 42;
    daemon->setState(state);
    auto items = await(client().info());
    ASSERT_TRUE(items.has_value());
    EXPECT_EQ(items->at(1).instance_status().status(),
              InstanceStatus::UNKNOWN);  // read directly, too
    EXPECT_EQ(statusOf(items->at(1)), InstanceStatus::UNKNOWN);
}

TEST_F(Client, SshInfoForANameTheMapLacksIsNullNotAnError) {
    auto state = daemon->state();
    state["instances"][1]["status"] = "RUNNING";  // running, but without an SSH endpoint
    daemon->setState(state);
    auto info = await(client().sshInfo(QStringLiteral("builder")));
    ASSERT_TRUE(info.has_value()) << info.error().toString().toStdString();
    EXPECT_FALSE(info->has_value());
}

TEST_F(Client, TheDaemonsErrorReachesTheCallerWithCodeAndMessage) {
    daemon->failMethod("set", grpc::StatusCode::INVALID_ARGUMENT, "invalid value", 1);
    auto reply = await(client().set(QStringLiteral("local.driver"), QStringLiteral("qemu")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().isGrpc());
    EXPECT_EQ(reply.error().code, grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(reply.error().message, QStringLiteral("invalid value"));

    // The stand-in's own check refuses an unknown driver too.
    auto refused = await(client().set(QStringLiteral("local.driver"), QStringLiteral("qemu")));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, grpc::StatusCode::INVALID_ARGUMENT);
}

TEST_F(Client, AReplyRequiredCallWithoutAReplyFailsAndLastOrNullGivesNothing) {
    daemon->silenceMethod("version");
    daemon->silenceMethod("stop");
    GrpcClient& c = client();
    auto version = await(c.version());
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error().kind, RpcError::Kind::NoReply);
    EXPECT_FALSE(version.error().isGrpc());
    auto stop = await(c.stop({QStringLiteral("primary")}));
    ASSERT_TRUE(stop.has_value());
    EXPECT_FALSE(stop->has_value());
}

TEST_F(Client, BoundInstanceActionsDropTheReply) {
    GrpcClient& c = client();
    auto result = await(c.boundAction(InstanceAction::Suspend)({QStringLiteral("primary")}));
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(daemon->instanceStatus("primary"), "SUSPENDED");
    auto failed = await(c.boundAction(InstanceAction::Start)({QStringLiteral("ghost")}));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, grpc::StatusCode::NOT_FOUND);
}

// ---------------------------------------------------------------------------
// Replies as they arrive: several replies, a malformed one

TEST_F(Client, EachReplyIsCheckedAndLoggedAsItArrivesAndTheCallGivesTheLast) {
    UpdateInfo update;
    update.set_version("1.16.0");
    daemon->setUpdateInfo(update);
    // Three replies, then the daemon keeps the call open for a while.
    daemon->scriptReplies("version", replyScript(3, std::nullopt, 1500ms));
    GrpcClient& c = client();
    QSignalSpy updates(&c, &GrpcClient::updateInfoReceived);
    LogWatch log;
    std::optional<RpcResult<QString>> result;
    QCoro::connect(c.version(), &c, [&](auto outcome) { result = std::move(outcome); });

    // Every reply is seen while the call still runs.
    ASSERT_TRUE(waitUntil([&] { return updates.count() == 3; }, 1000)) << updates.count();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(log.lines().filter(QStringLiteral(" received ")).size(), 3);

    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5000));
    ASSERT_TRUE(result->has_value()) << result->error().toString().toStdString();
    EXPECT_EQ(**result, QStringLiteral("1.15.0"));
    EXPECT_EQ(log.lines().last(), QStringLiteral("INFO VersionRequest{} is done"));
}

// A reply that cannot be parsed fails the call at once, whatever the daemon does after it.
struct MalformedRow {
    const char* method;
    fake::ReplyScript script;
    std::function<std::optional<RpcError>(GrpcClient&)> run;
};

template <typename T>
std::optional<RpcError> errorOf(const RpcResult<T>& result) {
    if (result.has_value()) return std::nullopt;
    return result.error();
}

const std::vector<MalformedRow>& malformedRows() {
    static const std::vector<MalformedRow> rows = {
        {"set", replyScript(1, 0, 3s),
         [](GrpcClient& c) {
             return errorOf(await(c.set(QStringLiteral("local.driver"), QStringLiteral("hyperv"))));
         }},
        {"get", replyScript(1, 0, 3s),
         [](GrpcClient& c) { return errorOf(await(c.get(QStringLiteral("local.driver")))); }},
        {"stop", replyScript(1, 0, 3s),
         [](GrpcClient& c) { return errorOf(await(c.stop({QStringLiteral("primary")}))); }},
        {"version", replyScript(2, 1, 3s),
         [](GrpcClient& c) { return errorOf(await(c.version())); }},
    };
    return rows;
}

class MalformedReply : public DaemonTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(MalformedReply, FailsTheCallAtOnce) {
    const MalformedRow& row = malformedRows().at(GetParam());
    daemon->scriptReplies(row.method, row.script);
    GrpcClient& c = client();
    LogWatch log;
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<RpcError> error = row.run(c);
    ASSERT_TRUE(error.has_value()) << "a malformed reply must not read as success";
    EXPECT_EQ(error->code, grpc::StatusCode::INTERNAL) << error->toString().toStdString();
    EXPECT_LT(elapsed.elapsed(), 1500) << "the error reaches the caller at once";
    EXPECT_EQ(log.lines().filter(QStringLiteral(" received an error")).size(), 1)
        << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Methods, MalformedReply, ::testing::Range<std::size_t>(0, 4),
                         [](const auto& info) {
                             return std::string(malformedRows().at(info.param).method);
                         });

// ---------------------------------------------------------------------------
// Deadlines, the daemon going down and coming back, channel construction

TEST_F(Client, AHangingMethodEndsAtTheDeadlineWithoutBlockingTheEventLoop) {
    GrpcClientOptions options;
    options.callDeadline = 300ms;
    options.infoDeadline = 200ms;
    GrpcClient& c = client({}, "client", options);
    daemon->hangMethod("get");
    daemon->hangMethod("info");

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);

    QElapsedTimer elapsed;
    elapsed.start();
    auto value = await(c.get(QStringLiteral("local.driver")));
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().code, grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_GE(elapsed.elapsed(), 250);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_GE(ticks, 5) << "the event loop kept running while the call waited";

    elapsed.restart();
    auto items = await(c.info());
    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error().code, grpc::StatusCode::DEADLINE_EXCEEDED);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

#ifdef __linux__
struct ThreadSwitches {
    std::string name;
    long switches = 0;
};

// This process's threads: each one's name and context switches so far.
std::vector<ThreadSwitches> threadsNow() {
    std::vector<ThreadSwitches> threads;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + id + QStringLiteral("/comm"));
        QFile status(tasks + id + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) continue;
        ThreadSwitches thread{comm.readAll().trimmed().toStdString()};
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                thread.switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        threads.push_back(thread);
    }
    return threads;
}

std::vector<ThreadSwitches> threadsNamed(const std::string& name) {
    std::vector<ThreadSwitches> found;
    for (const ThreadSwitches& thread : threadsNow())
        if (thread.name == name) found.push_back(thread);
    return found;
}

// A GUI that sits in the tray all day must not wake: the calls of every client complete
// on one queue thread, which sleeps until an operation completes (gRPC's callback API
// keeps threads of its own that wake several times a second to look for work).
TEST_F(Client, EveryClientsCallsRunOnOneQueueThreadThatSleepsWhileNoCallRuns) {
    GrpcClient& overTcp = client();
    GrpcClient& overUnix = client(unixTarget());
    ASSERT_TRUE(await(overTcp.version()).has_value());
    ASSERT_TRUE(await(overUnix.version()).has_value());
    EXPECT_TRUE(threadsNamed("nexting_thread").empty());
    ASSERT_EQ(threadsNamed(detail::kCallQueueThreadName).size(), 1u);

    QThread::msleep(200);  // the channels' own traffic after the calls settles
    const long before = threadsNamed(detail::kCallQueueThreadName).front().switches;
    QThread::msleep(500);
    EXPECT_EQ(threadsNamed(detail::kCallQueueThreadName).front().switches, before)
        << "the queue thread woke while no call ran";
}
#endif

// `find` may download the image list and `set` may switch the driver: both get the long bound.
TEST_F(Client, FindAndSetHaveTheLongDeadline) {
    GrpcClientOptions options;
    options.callDeadline = 200ms;
    GrpcClient& c = client({}, "client", options);
    daemon->delayMethod("find", 600ms);
    daemon->delayMethod("set", 600ms);
    auto images = await(c.find());
    EXPECT_TRUE(images.has_value()) << images.error().toString().toStdString();
    auto set = await(c.set(QStringLiteral("local.driver"), QStringLiteral("hyperv")));
    EXPECT_TRUE(set.has_value()) << set.error().toString().toStdString();
}

TEST_F(Client, TheDefaultDeadlinesAreNamedConstants) {
    EXPECT_EQ(kCallDeadline, 30s);
    EXPECT_EQ(kInfoDeadline, 10s);
    EXPECT_GT(kLongCallDeadline, 5min);
    GrpcClientOptions defaults;
    EXPECT_EQ(defaults.callDeadline, kCallDeadline);
    EXPECT_EQ(defaults.infoDeadline, kInfoDeadline);
    EXPECT_EQ(defaults.longCallDeadline, kLongCallDeadline);
}

TEST_F(Client, ADaemonThatGoesDownFailsCallsUntilItComesBack) {
    GrpcClient& c = client(unixTarget());
    ASSERT_TRUE(await(c.version()).has_value());
    daemon->shutdown();
    auto down = await(c.version());
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(down.error().code, grpc::StatusCode::UNAVAILABLE);
    std::string error;
    ASSERT_TRUE(daemon->start(&error)) << error;
    // The channel reconnects with the library's back-off.
    EXPECT_TRUE(waitUntil([&] { return await(c.version()).has_value(); }, 15000));
}

TEST_F(Client, AnEndpointThatCannotBeHadFailsEveryCallUntilItCan) {
    int attempts = 0;
    GrpcClient c(
        [&]() -> RpcResult<DaemonEndpoint> {
            if (++attempts == 1)
                return RpcError{RpcError::Kind::Channel, 2,
                                QStringLiteral("Couldn't retrieve data through FFI")};
            return DaemonEndpoint{tcpTarget(), certificateBytes("client.pem"),
                                  certificateBytes("client.key")};
        },
        GrpcClientOptions{.pinFilePath = pinFile()});
    auto first = await(c.version());
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind, RpcError::Kind::Channel);
    EXPECT_EQ(first.error().message, QStringLiteral("Couldn't retrieve data through FFI"));
    auto second = await(c.version());
    EXPECT_TRUE(second.has_value());
    EXPECT_EQ(attempts, 2);
}

// The endpoint as the GUI really gets it: the native library's address and client
// certificate (here its stand-in, configured with the stand-in daemon's socket).
TEST_F(Client, TheEndpointComesFromTheNativeLibrary) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("ffi.json"));
    auto writeConfig = [&](const nlohmann::json& value) {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(value.dump()));
    };
    qputenv("FAKE_TARNEL_FFI_CONFIG", config.toUtf8());
    const std::filesystem::path library = std::filesystem::path(FAKE_TARNEL_FFI).parent_path();
    ffi::TarnelFfi bridge({library}, QStringLiteral("libtarnel_ffi.so"));

    writeConfig({{"server_address", nullptr}});
    GrpcClient failing(ffiEndpointProvider(bridge), GrpcClientOptions{.pinFilePath = pinFile()});
    auto refused = await(failing.version());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RpcError::Kind::Channel);
    EXPECT_EQ(refused.error().message, QStringLiteral("Couldn't retrieve data through FFI"));

    writeConfig({{"server_address", unixTarget().toStdString()},
                 {"cert", certificate("client.pem")},
                 {"key", certificate("client.key")}});
    GrpcClient c(ffiEndpointProvider(bridge), GrpcClientOptions{.pinFilePath = pinFile()});
    auto version = await(c.version());
    ASSERT_TRUE(version.has_value()) << version.error().toString().toStdString();
    EXPECT_EQ(*version, QStringLiteral("1.15.0"));
    EXPECT_EQ(daemon->requests("version").at(0).clientCommonName, "kestrovan-gui-test");
    qunsetenv("FAKE_TARNEL_FFI_CONFIG");
}

// ---------------------------------------------------------------------------
// The update check

TEST_F(Client, EveryReplyOfACallWithUpdateCheckReachesTheUpdateNotice) {
    UpdateInfo update;
    update.set_version("1.16.0");
    update.set_url("https://example.invalid/kestrovan/install");
    update.set_title("Kestrovan 1.16.0");
    daemon->setUpdateInfo(update);
    GrpcClient& c = client();
    QSignalSpy spy(&c, &GrpcClient::updateInfoReceived);

    auto expectUpdates = [&](const char* what, int count) {
        SCOPED_TRACE(what);
        ASSERT_EQ(spy.count(), count);
        for (const auto& arguments : spy)
            EXPECT_EQ(arguments.at(0).value<UpdateInfo>().version(), "1.16.0");
        spy.clear();
    };
    ASSERT_TRUE(await(c.version()).has_value());
    expectUpdates("version", 1);
    ASSERT_TRUE(await(c.networks()).has_value());
    expectUpdates("networks", 1);
    ASSERT_TRUE(await(c.info()).has_value());
    expectUpdates("info", 1);
    ASSERT_TRUE(await(c.start({QStringLiteral("builder")})).has_value());
    expectUpdates("start", 1);

    // Calls without update check.
    ASSERT_TRUE(await(c.get(QStringLiteral("local.driver"))).has_value());
    ASSERT_TRUE(await(c.stop({QStringLiteral("builder")})).has_value());
    ASSERT_TRUE(await(c.daemonInfo()).has_value());
    expectUpdates("get, stop, daemon_info", 0);

    // A launch: every launch reply, carrying the update or not.
    LaunchRequest request;
    request.set_instance_name("fresh");
    request.set_image("jammy");
    auto stream = c.launch(request);
    int replies = 0;
    while (auto event = await(stream->next()))
        replies += std::holds_alternative<LaunchReply>(*event) ? 1 : 0;
    ASSERT_EQ(spy.count(), replies);
    EXPECT_EQ(spy.last().at(0).value<UpdateInfo>().version(),
              "1.16.0");                                             // the last reply carries it
    EXPECT_EQ(spy.first().at(0).value<UpdateInfo>().version(), "");  // the others carry none
}

TEST(UpdateCheck, TheUpdateInfoOfEachReplyType) {
    UpdateInfo update;
    update.set_version("2.0");
    VersionReply version;
    *version.mutable_update_info() = update;
    StartReply start;
    *start.mutable_update_info() = update;
    NetworksReply networks;
    *networks.mutable_update_info() = update;
    InfoReply info;
    *info.mutable_update_info() = update;
    LaunchReply launch;
    *launch.mutable_update_info() = update;
    for (const google::protobuf::Message* reply :
         std::initializer_list<const google::protobuf::Message*>{&version, &start, &networks, &info,
                                                                 &launch})
        EXPECT_EQ(GrpcClient::updateInfoOf(*reply).version(), "2.0") << reply->GetTypeName();
    EXPECT_EQ(GrpcClient::updateInfoOf(StopReply()).version(), "");
    EXPECT_EQ(GrpcClient::updateInfoOf(GetReply()).version(), "");
}

// ---------------------------------------------------------------------------
// The log

TEST_F(Client, AnExchangeIsLoggedAsTypeNameAndMapText) {
    LogWatch log;
    ASSERT_TRUE(await(client().version()).has_value());
    EXPECT_EQ(log.lines(),
              (QStringList{
                  QStringLiteral("INFO Sent VersionRequest{}"),
                  QStringLiteral("INFO VersionRequest{} received VersionReply{version: 1.15.0}"),
                  QStringLiteral("INFO VersionRequest{} is done"),
              }));
}

TEST_F(Client, AnErrorIsLoggedWithTheRequest) {
    daemon->failMethod("get", grpc::StatusCode::FAILED_PRECONDITION, "not now");
    LogWatch log;
    ASSERT_FALSE(await(client().get(QStringLiteral("local.driver"))).has_value());
    const QStringList lines = log.lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("INFO Sent GetRequest{key: local.driver}"));
    EXPECT_EQ(lines[1], QStringLiteral("ERROR GetRequest{key: local.driver} received an error"));
    EXPECT_EQ(lines[2], QStringLiteral("\tFAILED_PRECONDITION: not now"));
}

TEST_F(Client, ThePollingInfoCallIsNeverLogged) {
    GrpcClient& c = client();
    LogWatch log;
    ASSERT_TRUE(await(c.info()).has_value());
    daemon->failMethod("info", grpc::StatusCode::INTERNAL, "broken");
    ASSERT_FALSE(await(c.info()).has_value());
    EXPECT_EQ(log.lines(), QStringList());
}

TEST_F(Client, ThePassphraseIsHiddenInTheLogOnly) {
    GrpcClient& c = client();
    LogWatch log;
    auto value = await(c.get(QStringLiteral("local.passphrase")));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, QStringLiteral("s3cret-pass"));  // the caller gets the real value
    ASSERT_TRUE(
        await(c.set(QStringLiteral("local.passphrase"), QStringLiteral("new-secret"))).has_value());
    EXPECT_EQ(daemon->requests("set").at(0).as<SetRequest>()->val(),
              "new-secret");  // and so does the daemon

    const QString text = log.text();
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret-pass"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("new-secret"))) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("GetRequest{key: local.passphrase} received GetReply{value: *hidden*}")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("INFO Sent SetRequest{key: local.passphrase, val: *hidden*}")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("SetRequest{key: local.passphrase, val: *hidden*} received SetReply{}")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("SetRequest{key: local.passphrase, val: *hidden*} is done")));
}

TEST_F(Client, SshPrivateKeysAreHiddenInTheLogWhileTheCallerKeepsThem) {
    LogWatch log;
    auto info = await(client().sshInfo(QStringLiteral("primary")));
    ASSERT_TRUE(info.has_value());
    ASSERT_TRUE(info->has_value());
    EXPECT_EQ((*info)->priv_key_base64(), sshKey());
    const QString text = log.text();
    EXPECT_FALSE(text.contains(QStringLiteral("RSA PRIVATE KEY"))) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("SSHInfoRequest{instanceName: [primary]} received SSHInfoReply{sshInfo: "
                       "{primary: {port: 2222, "
                       "privKeyBase64: *hidden*, host: 127.0.0.1, username: ubuntu}}}")))
        << text.toStdString();
}

// The key that the stand-in hands out is one an SSH client can use.
TEST_F(Client, TheStandInsSshKeyIsARealRsaKey) {
    auto info = await(client().sshInfo(QStringLiteral("primary")));
    ASSERT_TRUE(info.has_value()) << info.error().toString().toStdString();
    ASSERT_TRUE(info->has_value());
    const std::string& pem = (*info)->priv_key_base64();
    EXPECT_TRUE(pem.starts_with("-----BEGIN RSA PRIVATE KEY-----"));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_base_id(key), EVP_PKEY_RSA);
    EXPECT_GE(EVP_PKEY_bits(key), 2048);
    EVP_PKEY_free(key);
}

TEST(LoggedForm, SecretsAreHiddenInACopy) {
    SetRequest set;
    set.set_key("local.passphrase");
    set.set_val("x");
    EXPECT_EQ(loggedForm(set), QStringLiteral("SetRequest{key: local.passphrase, val: *hidden*}"));
    EXPECT_EQ(set.val(), "x");
    SetRequest other;
    other.set_key("local.driver");
    other.set_val("hyperv");
    EXPECT_EQ(loggedForm(other), QStringLiteral("SetRequest{key: local.driver, val: hyperv}"));

    GetReply reply;
    reply.set_value("secret");
    GetRequest passphrase;
    passphrase.set_key("local.passphrase");
    GetRequest driver;
    driver.set_key("local.driver");
    EXPECT_EQ(loggedForm(reply, &passphrase), QStringLiteral("GetReply{value: *hidden*}"));
    EXPECT_EQ(loggedForm(reply, &driver), QStringLiteral("GetReply{value: secret}"));
}

TEST(LoggedForm, PasswordsKeysAndCloudInitDataAreHiddenInEveryMessage) {
    LaunchRequest launch;
    launch.set_instance_name("delta");
    launch.set_cloud_init_user_data("users:\n  - passwd: abc");
    launch.set_password("launch-secret");
    MountRequest mount;
    mount.set_source_path("C:\\data");
    mount.set_password("mount-secret");
    MountReply mountReply;
    mountReply.set_password_requested(true);
    StartRequest start;
    start.mutable_instance_names()->add_instance_name("beta");
    start.set_password("start-secret");
    SSHInfoReply ssh;
    (*ssh.mutable_ssh_info())["alpha"].set_priv_key_base64("a2V5");
    (*ssh.mutable_ssh_info())["alpha"].set_username("ubuntu");
    const std::pair<const google::protobuf::Message*, QString> rows[] = {
        {&launch,
         "LaunchRequest{instanceName: delta, cloudInitUserData: *hidden*, password: *hidden*}"},
        {&mount, "MountRequest{sourcePath: C:\\data, password: *hidden*}"},
        {&mountReply, "MountReply{passwordRequested: true}"},
        {&start, "StartRequest{instanceNames: {instanceName: [beta]}, password: *hidden*}"},
        {&ssh, "SSHInfoReply{sshInfo: {alpha: {privKeyBase64: *hidden*, username: ubuntu}}}"},
    };
    for (const auto& [message, form] : rows) EXPECT_EQ(loggedForm(*message), form);
    EXPECT_EQ(launch.password(), "launch-secret") << "the caller's message keeps its secrets";
    EXPECT_EQ(ssh.ssh_info().at("alpha").priv_key_base64(), "a2V5");
}

}  // namespace
