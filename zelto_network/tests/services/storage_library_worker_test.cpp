#include "services/storage_library_worker.h"

#include "services/ffi_service.h"
#include "services/storage_library_bindings.h"
#include "services/storage_stand_in.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "utils/registry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <vector>

using testing_support::runTask;
using testing_support::TaskProbe;
using testing_support::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// The parameters are JSON inside a JSON string, so the library has to parse twice: request("sign",
// {{"hash", "one"}}) gives {"method":"sign","JSONParams":"{\"hash\":\"one\"}"}.
QString request(const char* method, const Json& params) {
    return QString::fromStdString(Json{{"method", method}, {"JSONParams", params.dump()}}.dump());
}

QString stateRequest() { return QStringLiteral(R"({"method":"state","JSONParams":""})"); }

Json decoded(const QString& reply) { return Json::parse(reply.toStdString()); }

long uiThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

class StorageLibraryWorkerTest : public ::testing::Test {
protected:
    // The registry is shared by the whole process. Clearing it before and after a test keeps a
    // worker registered through FFIService from being found by the next one.
    void SetUp() override { Registry::instance().clear(); }
    void TearDown() override { Registry::instance().clear(); }

    std::filesystem::path libraryPath() const {
        // Goes through UTF-16, so the path does not depend on the encoding of a narrow string.
        return std::filesystem::path(
            QDir(folders.install()).filePath(QStringLiteral("libtrevasn.so")).toStdU16String());
    }
    std::unique_ptr<StorageLibraryWorker> makeWorker() const {
        return std::make_unique<StorageLibraryWorker>(libraryPath());
    }

    TempFolders folders;
    TrevasnStandIn library{folders.install()};
    LogCapture logs;
};

TEST_F(StorageLibraryWorkerTest, TwoCallsBeforeTheWorkerIsReadyEachGetTheirOwnReplyInOrder) {
    auto worker = makeWorker();
    // Made in the same turn of the event loop as the worker: its inbox is not known yet.
    TaskProbe<QString> first(worker->call(
        request("sign", {{"repoPath", folders.install().toStdString()}, {"hash", "one"}})));
    TaskProbe<QString> second(worker->call(
        request("sign", {{"repoPath", folders.install().toStdString()}, {"hash", "two"}})));
    // Calls that still wait for the worker's inbox count as pending too.
    EXPECT_EQ(worker->pendingCount(), 2);
    EXPECT_FALSE(first.done());

    ASSERT_TRUE(first.waitDone());
    ASSERT_TRUE(second.waitDone());
    const QList<Json> calls = library.calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0]["params"]["hash"], "one");
    EXPECT_EQ(calls[1]["params"]["hash"], "two");
    // The reply's "data" is itself a JSON text held in a string, hence the second parse before
    // "signature" can be read.
    const auto signature = [](const QString& reply) {
        return Json::parse(decoded(reply)["data"].get<std::string>())["signature"]
            .get<std::string>();
    };
    EXPECT_NE(signature(first.value()), signature(second.value()));
    EXPECT_EQ(signature(first.value()),
              QCryptographicHash::hash((folders.install() + QStringLiteral("\none")).toUtf8(),
                                       QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    EXPECT_EQ(worker->pendingCount(), 0);
}

TEST_F(StorageLibraryWorkerTest, CallsAreMadeOneAtATimeInOrderOnOneThreadThatIsNotTheUiThread) {
    auto worker = makeWorker();
    // The probes are held by pointer so that they stay at the same address while the vector grows.
    // All 50 calls are made before the first wait, which gives the worker a real queue to keep in
    // order.
    std::vector<std::unique_ptr<TaskProbe<QString>>> probes;
    for (int i = 0; i < 50; ++i) {
        probes.push_back(std::make_unique<TaskProbe<QString>>(
            worker->call(request("sign", {{"repoPath", folders.install().toStdString()},
                                          {"hash", std::to_string(i)}}))));
    }
    for (auto& probe : probes) ASSERT_TRUE(probe->waitDone());

    const QList<Json> calls = library.calls();
    ASSERT_EQ(calls.size(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(calls[i]["params"]["hash"], std::to_string(i));
        // Each caller got the reply to its own request.
        const std::string expected =
            QCryptographicHash::hash(
                (folders.install() + QStringLiteral("\n") + QString::number(i)).toUtf8(),
                QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        EXPECT_EQ(Json::parse(decoded(probes[i]->value())["data"].get<std::string>())["signature"],
                  expected);
        // Comparing each call with the first proves a single thread; the check after the loop
        // proves that it is not this one.
        EXPECT_EQ(calls[i]["thread"], calls[0]["thread"]);
    }
    EXPECT_NE(calls[0]["thread"].get<long>(), uiThreadId());
}

TEST_F(StorageLibraryWorkerTest, TextsOutsideAsciiTravelAsUtf8BothWays) {
    // The texts mix characters of two, three and four bytes in UTF-8, such as é, 中 and 🚀. The last
    // is also a surrogate pair in a QString, so a conversion that works by single units would
    // break it.
    library.setRules({{"sign", {{"code", 0}, {"msg", "签名完成 ✓ — naïve 🚀"}}}});
    auto worker = makeWorker();
    const QString text = request("sign", {{"repoPath", "/存储/ordner"}, {"hash", "é中🚀"}});
    const QString reply = runTask(worker->call(text));

    const QList<Json> calls = library.calls();
    ASSERT_EQ(calls.size(), 1);
    // The library read the request up to its terminating 0 byte: exactly the UTF-8 text.
    EXPECT_EQ(calls[0]["request"].get<std::string>(), text.toStdString());
    EXPECT_EQ(calls[0]["params"]["hash"], "é中🚀");
    EXPECT_EQ(QString::fromStdString(decoded(reply)["msg"].get<std::string>()),
              QStringLiteral("签名完成 ✓ — naïve 🚀"));
}

// The library's own threads may still run when the process ends: unloading it under them
// crashes the process on Windows, so it stays loaded after its worker is gone.
TEST_F(StorageLibraryWorkerTest, TheLibraryStaysLoadedAfterItsWorkerEnds) {
    auto worker = makeWorker();
    // A completed call makes sure that the library has been opened before the worker goes;
    // otherwise the check below would have nothing to find.
    runTask(worker->call(stateRequest()));
    worker.reset();
    // RTLD_NOLOAD loads nothing: it gives a handle if the library is already in the process and
    // null if not. The handle counts as one more reference, which has to be closed again.
    void* loaded = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded) dlclose(loaded);  // only the reference this test took
}

TEST_F(StorageLibraryWorkerTest, AStalledCallHoldsBackLaterCallsButNotTheUiLoop) {
    // The call blocks inside the library until release("go").
    library.setRules({{"startDaemon", {{"stallUntil", "go"}}}});
    auto worker = makeWorker();
    TaskProbe<QString> stalled(worker->call(request("startDaemon", Json::object())));
    TaskProbe<QString> behind(worker->call(stateRequest()));

    // The UI loop keeps turning: a 10 ms timer fires again and again meanwhile.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    // Twenty ticks of 10 ms give the second request about 200 ms in which it could wrongly
    // overtake the stalled one.
    ASSERT_TRUE(waitUntil([&] { return ticks >= 20; }));
    EXPECT_FALSE(stalled.done());
    EXPECT_FALSE(behind.done());
    EXPECT_EQ(library.methods(), QStringList{QStringLiteral("startDaemon")});

    library.release(QStringLiteral("go"));
    // Waiting for the later call is enough: replies come in order, so the stalled one must be done
    // by then.
    ASSERT_TRUE(behind.waitDone());
    EXPECT_TRUE(stalled.done());
    EXPECT_EQ(library.methods(),
              (QStringList{QStringLiteral("startDaemon"), QStringLiteral("state")}));
}

// Whatever goes wrong below the library's reply, the caller gets a reply of the library's
// shape with a non-zero code and the reason; the worker goes on serving.
struct FailureCase {
    const char* name;
    Json rules;  // for the first call
    // The library file is removed before the worker is made.
    bool withoutLibrary;
    // The library is replaced by one that lacks FreeCString, the function that takes reply strings
    // back.
    bool withoutFreeFunction;
    int code;
    const char* reason;  // part of "msg"
};

// GoogleTest finds this through the type's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

class StorageLibraryFailureTest : public StorageLibraryWorkerTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StorageLibraryFailureTest, AnswersANonZeroCodeWithTheReason) {
    const FailureCase& failure = GetParam();
    if (!failure.rules.is_null()) library.setRules(failure.rules);
    if (failure.withoutLibrary) QFile::remove(QString::fromStdU16String(libraryPath().u16string()));
    if (failure.withoutFreeFunction) {
        // QFile::copy does not overwrite an existing file, so the usual library has to go first.
        QFile::remove(QString::fromStdU16String(libraryPath().u16string()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FAKE_TREVASN_WITHOUT_FREE_LIBRARY),
                                QString::fromStdU16String(libraryPath().u16string())));
    }
    auto worker = makeWorker();
    const Json first = decoded(runTask(worker->call(stateRequest())));
    EXPECT_EQ(first["code"], failure.code);
    EXPECT_TRUE(QString::fromStdString(first["msg"].get<std::string>())
                    .contains(QLatin1String(failure.reason)))
        << first.dump();

    // The next call is served as usual where the library can be used at all.
    const Json second = decoded(runTask(worker->call(stateRequest())));
    // A library that cannot be used gives the same code again. The empty record shows that a
    // missing free function is noticed before a request is made, so no string is handed out that
    // could not be given back.
    if (failure.withoutLibrary || failure.withoutFreeFunction) {
        EXPECT_EQ(second["code"], failure.code);
        EXPECT_TRUE(library.calls().isEmpty());
    } else {
        EXPECT_EQ(second["code"], 0);
    }
}

// Rules given as a list are used up call by call: the single entry here spoils the first "state"
// call, and the second gets the usual reply with code 0. The lambda at the end names the instances
// after their rows, and GoogleTest accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StorageLibraryFailureTest,
    ::testing::Values(
        FailureCase{"NoLibrary", nullptr, true, false, StorageLibraryBindings::kLibraryUnavailable,
                    "cannot open the storage node library"},
        FailureCase{"NoFunction", nullptr, false, true, StorageLibraryBindings::kFunctionMissing,
                    "has no function FreeCString"},
        FailureCase{"NullReply", Json{{"state", Json::array({{{"null", true}}})}}, false, false,
                    StorageLibraryBindings::kInvalidReply, "returned no reply"},
        FailureCase{"InvalidUtf8", Json{{"state", Json::array({{{"invalidUtf8", true}}})}}, false,
                    false, StorageLibraryBindings::kInvalidReply, "not valid UTF-8"},
        FailureCase{"NonZeroCode",
                    Json{{"state", Json::array({{{"code", 7}, {"msg", "disk on fire"}}})}}, false,
                    false, 7, "disk on fire"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(StorageLibraryWorkerTest, ALibraryNamedWithoutItsFolderIsNotSearchedFor) {
    StorageLibraryWorker worker(std::filesystem::path("libtrevasn.so"));
    const Json reply = decoded(runTask(worker.call(stateRequest())));
    EXPECT_EQ(reply["code"], StorageLibraryBindings::kLibraryUnavailable);
    EXPECT_TRUE(QString::fromStdString(reply["msg"].get<std::string>())
                    .contains(QLatin1String("not an absolute path")));
}

TEST_F(StorageLibraryWorkerTest, EveryReplyIsGivenBackOnceAndOnlyOnce) {
    // Good replies, a reply that is not UTF-8, one with an error code, and no reply at all.
    library.setRules({{"state", Json::array({Json::object(),
                                             {{"invalidUtf8", true}},
                                             {{"code", 3}},
                                             {{"null", true}},
                                             Json::object()})}});
    auto worker = makeWorker();
    // The five calls take the five rules in order. The "sign" call after them has no rule and gets
    // a usual reply, so six calls hand out five strings.
    for (int i = 0; i < 5; ++i) runTask(worker->call(stateRequest()));
    runTask(worker->call(
        request("sign", {{"repoPath", folders.install().toStdString()}, {"hash", "h"}})));

    const Json memory = library.memory();
    EXPECT_EQ(memory["handedOut"], 5);  // the null reply handed nothing out
    // The broken UTF-8 and the error code are included: a string goes back to the library whatever
    // its content.
    EXPECT_EQ(memory["givenBack"], 5);
    EXPECT_EQ(memory["givenBackTwice"], 0);
    EXPECT_EQ(memory["unknown"], 0);
    EXPECT_EQ(memory["outstanding"], 0);
}

TEST_F(StorageLibraryWorkerTest, AMessageOfAnotherKindIsLoggedAndChangesNothing) {
    auto worker = makeWorker();
    library.setRules({{"state", {{"stallUntil", "go"}}}});
    TaskProbe<QString> waiting(worker->call(stateRequest()));
    // Waits until the request is inside the library, so that a call is really outstanding when the
    // odd messages arrive.
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 1; }));

    worker->receive(QVariant(42));
    // This one has the right type, but 99 belongs to no waiting call. It must neither complete the
    // outstanding call nor lower the pending count.
    worker->receive(QVariant::fromValue(storage_library::JsonCallReply{99, QStringLiteral("{}")}));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[StorageLibraryWorker]: Unsupported message type: int")));
    EXPECT_EQ(worker->pendingCount(), 1);
    EXPECT_FALSE(waiting.done());

    library.release(QStringLiteral("go"));
    ASSERT_TRUE(waiting.waitDone());
    EXPECT_EQ(decoded(waiting.value())["code"], 0);
}

TEST_F(StorageLibraryWorkerTest, TheServiceOpensTheLibraryInTheInstallFolder) {
    EXPECT_EQ(FFIService::libraryPath(),
              QDir(folders.install()).filePath(QStringLiteral("libtrevasn.so")));
    // The first jsonCall puts the worker into the registry; later calls find it there, as the
    // unchanged pointer at the end shows.
    const Json reply = decoded(runTask(FFIService::jsonCall(stateRequest())));
    EXPECT_EQ(reply["code"], 0);
    EXPECT_EQ(library.methods(), QStringList{QStringLiteral("state")});
    // One worker for the process, found by type.
    StorageLibraryWorker* worker = Registry::instance().find<StorageLibraryWorker>();
    ASSERT_NE(worker, nullptr);
    runTask(FFIService::jsonCall(stateRequest()));
    EXPECT_EQ(Registry::instance().find<StorageLibraryWorker>(), worker);
}

TEST_F(StorageLibraryWorkerTest, TheStartupCommandAnswersWithoutCallingTheLibrary) {
    EXPECT_EQ(runTask(FFIService::setServiceStartupCmd()),
              QStringLiteral(R"({"code":0,"msg":"only support android"})"));
    EXPECT_TRUE(library.calls().isEmpty());
    // The answer is fixed, so asking for it must not start a worker either.
    EXPECT_EQ(Registry::instance().find<StorageLibraryWorker>(), nullptr);
}

TEST_F(StorageLibraryWorkerTest,
       AWorkerGoneWhileACallStallsAnswersItsCallersAndLeavesNothingBehind) {
    library.setRules({{"state", {{"stallUntil", "go"}}}});
    auto worker = makeWorker();
    TaskProbe<QString> inside(worker->call(stateRequest()));
    TaskProbe<QString> behind(worker->call(stateRequest()));
    // From here the first request is inside the library and the second is still queued behind it,
    // the two states a call can be in when its worker goes.
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 1; }));
    worker.reset();               // the thread is still inside the library
    // The callers are answered from a later turn of the event loop, so their code does not run
    // while the worker is being destroyed.
    EXPECT_FALSE(inside.done());  // not inside the destructor
    ASSERT_TRUE(inside.waitDone());
    ASSERT_TRUE(behind.waitDone());
    EXPECT_EQ(decoded(inside.value())["code"], StorageLibraryWorker::kStopped);
    EXPECT_EQ(decoded(behind.value())["code"], StorageLibraryWorker::kStopped);

    // The late reply finds no one: the library still gets its string back, and the
    // request behind it is never made.
    library.release(QStringLiteral("go"));
    // "givenBack" may not be in the counts yet, so a missing value reads as 0 and the wait goes
    // on.
    ASSERT_TRUE(waitUntil([&] { return library.memory().value("givenBack", 0) == 1; }));
    EXPECT_EQ(library.calls().size(), 1);
}

TEST(StorageLibraryReplyTextTest, OnlyAReplyThatIsUtf8ToItsLastByteIsPassedOn) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool passed;
    };
    const QByteArray ok = R"({"code":0,"msg":"ok"})";
    // A character cut off at the end has rows of its own because a decoder that takes text in
    // pieces can keep the incomplete bytes for the next piece and report no error. The first row
    // passes although text after the closing brace is not valid JSON: the check concerns the
    // encoding alone.
    const Case cases[] = {
        {"UTF-8 text", ok + "\xE4\xB8\xAD", true},
        {"a broken sequence inside", "{\"code\":0,\"msg\":\"\xFF\"}", false},
        {"a two-byte character cut off at the end", ok + "\xCC", false},
        {"a three-byte character cut off at the end", ok + "\xE4\xB8", false},
        {"a lone continuation byte at the end", ok + "\x80", false},
    };
    for (const Case& c : cases) {
        const QString text = StorageLibraryBindings::replyText(c.bytes);
        if (c.passed) {
            EXPECT_EQ(text.toUtf8(), c.bytes) << c.what;
        } else {
            // Refused bytes are replaced by a reply in the library's own shape, so callers can
            // parse it like the others.
            const Json reply = decoded(text);
            EXPECT_EQ(reply["code"], StorageLibraryBindings::kInvalidReply) << c.what;
        }
    }
}

}  // namespace

namespace {

// A call still running when its test's state folder goes (the test ended first) answers
// as usual: the stand-in drops its writes instead of throwing on the worker's thread, and
// a call stalled on a file of that folder ends with it.
TEST_F(StorageLibraryWorkerTest, AStandInWhoseFolderIsGoneStillAnswersWithoutThrowing) {
    auto worker = makeWorker();
    ASSERT_EQ(decoded(runTask(worker->call(stateRequest())))["code"], 0);

    // The second call of "state" stalls: nothing writes into the folder while it goes.
    library.setRules({{"state", Json::array({Json::object(), {{"stallUntil", "go"}}})}});
    TaskProbe<QString> stalled(worker->call(stateRequest()));
    // The stalled call must have written its record before the folder goes, or that write could
    // still be under way during the removal.
    ASSERT_TRUE(waitUntil([&] { return library.calls().size() == 2; }));
    ASSERT_TRUE(QDir(library.stateFolder()).removeRecursively());
    ASSERT_TRUE(stalled.waitDone());
    EXPECT_EQ(decoded(stalled.value())["code"], 0);

    // Every later call too: each of them writes its record and its counts.
    const QString reply = runTask(worker->call(
        request("sign", {{"repoPath", folders.install().toStdString()}, {"hash", "late"}})));
    EXPECT_EQ(decoded(reply)["code"], 0);
    // A late write must not bring the removed folder back.
    EXPECT_FALSE(QFileInfo::exists(library.stateFolder()));
}

}  // namespace
