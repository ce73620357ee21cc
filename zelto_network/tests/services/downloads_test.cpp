#include "services/downloads.h"
#include "command/command_runner.h"
#include "common/test_clock.h"
#include "network/cancel_token.h"
#include "network/http_client_utils.h"
#include "network/network_checker.h"
#include "plugins/vm_stop.h"
#include "services/global_service.h"
#include "support/api_stand_in.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/task_probe.h"
#include "support/temp_folders.h"
#include "utils/md5.h"
#include "utils/preferences_helper.h"
#include "utils/registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testing_support::runTask;
using Json = ApiResponse::Json;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike. Comparing the result with non-empty bytes therefore also proves that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DownloadFileTest : public ::testing::Test {
protected:
    // Supplies the server, its base address and the work folder from which out() and save() are
    // derived.
    ApiStandIn api;
    HttpClientUtils client;
    // The unpack target. The fixture does not create it, so a test may take its mere existence as
    // a sign that the client began to write.
    QString out() const { return api.workFolder() + QStringLiteral("/out"); }
    QString save() const { return api.workFolder() + QStringLiteral("/archive.zip"); }
    const QString path = QStringLiteral("/files/archive.zip");
    // One entry lies in a subfolder, so unpacking has to create bin/, and one lies at the top. The
    // failure tests look for readme.txt to tell whether anything was unpacked.
    QByteArray zip = FakeApiServer::makeZip(
        {{QStringLiteral("bin/tool.exe"), "tool"}, {QStringLiteral("readme.txt"), "hi"}});

    // Runs one download to its end and returns its result. With the default options no digest is
    // expected and the archive is accepted as it comes; that differs from an expected digest that
    // is set but blank, which has to fail.
    Result<QString> download(HttpClientUtils::DownloadOptions options = {}) {
        return runTask(client.downloadFile(out(), api.base() + path, {}, save(), options));
    }
};

TEST_F(DownloadFileTest, UnpacksAndThenStoresTheEtagWithoutQuotes) {
    api.server().setFile(path, zip, "\"abc123\"");
    QList<QPair<qint64, qint64>> progress;
    // The expected digest is handed over in upper case and with a newline behind it, and the
    // download must still succeed, so neither letter case nor surrounding white space may count in
    // the comparison. The leading true asks for the ETag to be stored.
    const Result<QString> result = runTask(client.downloadFile(
        out(), api.base() + path,
        [&](qint64 r, qint64 t) {
            progress.append({r, t});
        },
        save(), {true, md5::ofBytes(zip).toUpper() + QStringLiteral("\n"), {}}));
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    EXPECT_EQ(readFile(out() + QStringLiteral("/bin/tool.exe")), "tool");
    EXPECT_EQ(readFile(save()), zip);
    // The server sends the ETag with its quotes, "abc123", and the preference must hold the bare
    // abc123.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("abc123"));
    ASSERT_FALSE(progress.isEmpty());
    // The last report must name the full size as both received and total, so a caller that divides
    // the two ends at exactly 1.
    EXPECT_EQ(progress.last(), (QPair<qint64, qint64>{zip.size(), zip.size()}));
}

TEST_F(DownloadFileTest, NoEtagStoresNullAndSaveEtagFalseLeavesIt) {
    api.server().setFile(path, zip);
    ASSERT_TRUE(download().has_value());
    // A reply without an ETag stores the four letters null as text. That is not the same as a key
    // that was not written, which reads as std::nullopt.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("null"));
    // A known value is put in place first, and the next reply carries a different ETag, so any
    // write by the second download would show. Its options begin with false, which turns the
    // storing off.
    PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("kept"));
    api.server().setFile(path, zip, "\"other\"");
    ASSERT_TRUE(download({false, {}, {}}).has_value());
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("kept"));
}

TEST_F(DownloadFileTest, WithoutConnectivityNothingIsFetchedStoredOrLeft) {
    LogCapture logs;
    PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("before"));
    api.server().setFile(path, zip, "\"abc123\"");
    // The server holds a good archive all the while, so a failure here can come from the
    // connectivity probe alone.
    NetworkChecker::setProbe([] { return false; });
    const Result<QString> result = download();
    // The probe is set through a static call and would outlast this test. It is reset before the
    // checks, because the ASSERT below leaves the function at once when it fails.
    NetworkChecker::setProbe({});
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(api.server().requests().isEmpty());
    EXPECT_FALSE(QFile::exists(save()));
    // Even the unpack folder must be absent: the connectivity check has to come before the client
    // prepares any folder.
    EXPECT_FALSE(QFileInfo::exists(out()));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("before"));
    const QStringList lines = logs.messages(QStringLiteral("t4"));
    // Exactly one line is wanted, and the list must not be empty before lines[0] is read; hence
    // ASSERT rather than EXPECT.
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("downloadFile No Internet Connection")))
        << lines[0].toStdString();
}

// One way for a download to go wrong. The expected outcome is the same for every case, so a row
// holds nothing but the arrangement and whether a digest is expected.
struct BadDownload {
    // Also becomes the suffix of the generated test name, so it must be unique among the cases and
    // hold just letters, digits and underscores, as GoogleTest demands.
    const char* label;
    // Prepares the server's answer for the path before the download starts. It receives the good
    // archive so that a case can serve it damaged or cut short.
    std::function<void(FakeApiServer&, const QString& path, const QByteArray& zip)> arrange;
    // When true, the MD5 of the good archive is given as the expected digest; otherwise the
    // download runs without one and must fail for another reason.
    bool withDigest;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const BadDownload& c, std::ostream* os) { *os << c.label; }

// Joins the download fixture with the parameter interface, so that TEST_P bodies can use both
// download() and GetParam().
class BadDownloadTest : public DownloadFileTest,
                        public ::testing::WithParamInterface<BadDownload> {};

TEST_P(BadDownloadTest, FailsLeavingNoFileNoEtagAndNothingUnpacked) {
    // Seeds the preference, so that an ETag stored by a failed download shows up as a change of
    // this value.
    PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("before"));
    GetParam().arrange(api.server(), path, zip);
    HttpClientUtils::DownloadOptions options;
    // The digest is taken from the undamaged archive, whatever the case makes the server send.
    if (GetParam().withDigest) options.expectedMd5 = md5::ofBytes(zip);
    // Needed for the stalled case, where no data follows: the wait ends after 300 ms instead of
    // the default limit. The other cases do not depend on it.
    options.limits.receive = std::chrono::milliseconds(300);
    const Result<QString> result = download(options);
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(QFile::exists(save()));
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/readme.txt")));
    // An entry named ../evil.txt, resolved against the out folder, lands here in the work folder,
    // one level above the unpack target.
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/evil.txt")));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("before"));
}

// The 404 case arranges nothing, since a path without a file or a reply is enough. Most other
// cases send an ETag along with the fault, so the check on the preference has something to catch.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDownloadTest,
    ::testing::Values(BadDownload{"status_404",
                                  [](FakeApiServer&, const QString&, const QByteArray&) {}, false},
                      BadDownload{"status_500",
                                  [](FakeApiServer& s, const QString& p, const QByteArray&) {
                                      s.setReply(p, {500, {}, "down"});
                                  },
                                  false},
                      BadDownload{"md5_mismatch",
                                  [](FakeApiServer& s, const QString& p, const QByteArray& z) {
                                      // Eight bytes are added behind the archive, so its MD5 can
                                      // no longer equal the one computed from the untouched bytes.
                                      // The transfer itself is complete, which leaves the digest
                                      // as the thing that must stop it.
                                      s.setFile(p, z + "tampered", "\"x\"");
                                  },
                                  true},
                      BadDownload{"truncated",
                                  [](FakeApiServer& s, const QString& p, const QByteArray& z) {
                                      s.setFile(p, z, "\"x\"");
                                      s.truncate(p);
                                  },
                                  false},
                      BadDownload{"stalled",
                                  [](FakeApiServer& s, const QString& p, const QByteArray& z) {
                                      s.setFile(p, z, "\"x\"");
                                      s.stall(p);
                                  },
                                  false},
                      BadDownload{"reset",
                                  [](FakeApiServer& s, const QString& p, const QByteArray& z) {
                                      s.setFile(p, z, "\"x\"");
                                      s.resetConnection(p);
                                  },
                                  false},
                      BadDownload{"not_a_zip",
                                  [](FakeApiServer& s, const QString& p, const QByteArray&) {
                                      // The transfer completes and carries an ETag, and no digest
                                      // is expected, so the failure arises in the unpacking. It
                                      // shows that a finished transfer is not enough for the ETag
                                      // or the saved file to be kept.
                                      s.setFile(p, "plain text", "\"x\"");
                                  },
                                  false},
                      BadDownload{"zip_slip",
                                  [](FakeApiServer& s, const QString& p, const QByteArray&) {
                                      // The harmless readme.txt comes before the entry that climbs
                                      // out of the folder, and the test wants it absent too. The
                                      // whole archive has to be refused, not just the one entry.
                                      s.setFile(p,
                                                FakeApiServer::makeZip(
                                                    {{QStringLiteral("readme.txt"), "ok"},
                                                     {QStringLiteral("../evil.txt"), "owned"}}),
                                                "\"x\"");
                                  },
                                  false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DownloadFileTest, AServerErrorFailsTheTransferWhileA4xxIsAReply) {
    struct Row {
        // The logged text tells the two routes apart: a 5xx is reported like a broken transfer,
        // through the exception message, while a 4xx is reported as a reply with its status.
        int status;
        const char* logged;
        const char* notLogged;
    };
    for (const Row& row :
         {Row{503, "downloadFile Exception during download or unzip: ", "downloadFile failed: "},
          Row{404, "downloadFile failed: 404", "downloadFile Exception"}}) {
        // A fresh capture for each row. The 503 row logs "downloadFile Exception", which is the
        // very text the 404 row must not contain, so lines must not carry over from one row to the
        // next.
        LogCapture logs;
        // The closing 1 limits the prepared reply to one request, so that nothing of it is left
        // for the next row.
        api.server().setReply(path, {row.status, {}, "unavailable"}, 1);
        EXPECT_FALSE(download().has_value()) << row.status;
        EXPECT_TRUE(logs.contains(QLatin1String(row.logged))) << row.status;
        EXPECT_FALSE(logs.contains(QLatin1String(row.notLogged))) << row.status;
        EXPECT_FALSE(QFile::exists(save()));
    }
}

TEST_F(DownloadFileTest, ADigestThatIsNoDigestFailsBeforeAnythingIsFetched) {
    api.server().setFile(path, zip, "\"x\"");
    // A null string, white space, a page in place of a digest, and a real digest with one
    // character too many, 33 instead of 32. The first two matter most: a digest that is set but
    // blank must fail and not be taken as "no check wanted".
    const QStringList digests{QString(), QStringLiteral(" \n"), QStringLiteral("<html>busy</html>"),
                              md5::ofBytes(zip) + QStringLiteral("0")};
    for (const QString& digest : digests) {
        HttpClientUtils::DownloadOptions options;
        options.expectedMd5 = digest;
        EXPECT_FALSE(download(options).has_value()) << digest.toStdString();
    }
    // Counted after all four tries. The server had the archive ready, so an empty list means that
    // the digest's form is checked before the request goes out.
    EXPECT_TRUE(api.server().requestsTo(path).isEmpty());
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/readme.txt")));
}

// Windows' tar (found on the search path, as the product finds it) unpacks first.
class TarUnpackTest : public DownloadFileTest {
protected:
    FakeWindows windows;
    // Characters that a command interpreter would read as syntax, and a user name outside
    // every ANSI code page but one.
    QString folder() const { return api.workFolder() + QStringLiteral("/A&B (x)^ 1 Zoë 张"); }
    // The archive is saved beside the out folder, not in it. That is why tar, running inside out,
    // can reach it as ../archive.zip without the folder's own name appearing among its arguments.
    Result<QString> downloadInto(const QString& archiveName = QStringLiteral("archive.zip")) {
        return runTask(client.downloadFile(folder() + QStringLiteral("/out"), api.base() + path, {},
                                           folder() + QLatin1Char('/') + archiveName));
    }
};

// tar.exe reads its arguments in the ANSI code page: it runs in the target folder and is
// given only ASCII names.
TEST_F(TarUnpackTest, TarUnpacksTheArchive) {
    api.server().setFile(path, zip, "\"t\"");
    const Result<QString> result = downloadInto();
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    const auto calls = windows.callsOf(QStringLiteral("tar"));
    // Exactly one call, checked with ASSERT because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    // The -C argument is a plain dot, since the working folder already is the target. The folder
    // name with its spaces, ampersand and non-ASCII letters thus travels in cwd and not on the
    // command line.
    EXPECT_EQ(calls[0].args, (QStringList{QStringLiteral("-xf"), QStringLiteral("../archive.zip"),
                                          QStringLiteral("-C"), QStringLiteral(".")}));
    EXPECT_EQ(calls[0].cwd, folder() + QStringLiteral("/out"));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/out/bin/tool.exe")), "tool");
}

TEST_F(TarUnpackTest, AnArchiveNameOutsideAsciiIsUnpackedInProcess) {
    api.server().setFile(path, zip, "\"t\"");
    ASSERT_TRUE(downloadInto(QStringLiteral("代理.zip")).has_value());
    // tar must not even be tried: its archive argument would hold the non-ASCII name. The next
    // check shows that the in-process unpacking did the work.
    EXPECT_TRUE(windows.callsOf(QStringLiteral("tar")).empty());
    EXPECT_EQ(readFile(folder() + QStringLiteral("/out/bin/tool.exe")), "tool");
}

TEST_F(TarUnpackTest, AFailingTarLeavesItToTheInProcessUnpacking) {
    LogCapture logs;
    // The rule gives tar an exit code and an error text; both must turn up in the log line below,
    // as error(2) followed by the start of the text.
    windows.addRule({{"tool", "tar"},
                     {"exitCode", 2},
                     {"stderr", "tar: Error opening archive: Unrecognized archive format"}});
    api.server().setFile(path, zip, "\"t\"");
    ASSERT_TRUE(downloadInto().has_value());
    // One call means that tar is not tried a second time before the in-process unpacking takes
    // over.
    EXPECT_EQ(windows.callsOf(QStringLiteral("tar")).size(), 1u);
    EXPECT_EQ(readFile(folder() + QStringLiteral("/out/readme.txt")), "hi");
    EXPECT_TRUE(logs.contains(QStringLiteral("unzipFile error(2): tar: Error opening archive")));
}

// A tar that never ends holds the download no longer than its 5 minutes: it is ended
// there and the archive is unpacked in-process from the same file.
TEST_F(TarUnpackTest, ATarThatNeverEndsIsEndedAtItsLimit) {
    LogCapture logs;
    TestClock clock;
    windows.addRule({{"tool", "tar"}, {"hang", true}});
    api.server().setFile(path, zip, "\"t\"");
    // The probe starts the download and returns, so the test can move the clock while tar hangs.
    // runTask would wait here for a task that cannot end until the clock moves.
    testing_support::TaskProbe<Result<QString>> probe(
        client.downloadFile(folder() + QStringLiteral("/out"), api.base() + path, {},
                            folder() + QStringLiteral("/archive.zip")));
    // tar has to be running before the clock is moved. Time that passes earlier would not count
    // towards its limit, and the two steps below would then miss the edge.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return windows.runningImages().contains(QStringLiteral("tar")); }));
    // Takes tar to 299,999 ms of its 300,000. The 200 ms wait that follows gives a limit that
    // fires too early the chance to show itself.
    clock.advance(5min - 1ms);
    EXPECT_FALSE(probe.waitDone(200));
    EXPECT_TRUE(windows.runningImages().contains(QStringLiteral("tar")));
    // The last millisecond reaches the limit exactly, so tar must be ended at five minutes and not
    // some time after.
    clock.advance(1ms);
    ASSERT_TRUE(probe.waitDone());
    ASSERT_TRUE(probe.value().has_value()) << probe.value().error().message.toStdString();
    // Waited for rather than checked once, because the killed process may leave the list of
    // running images a little after the download has finished.
    EXPECT_TRUE(testing_support::waitUntil([&] { return windows.runningImages().isEmpty(); }));
    EXPECT_EQ(windows.callsOf(QStringLiteral("tar")).size(), 1u);
    EXPECT_EQ(readFile(folder() + QStringLiteral("/out/readme.txt")), "hi");
    EXPECT_TRUE(logs.contains(
        QStringLiteral("unzipFile catch: time limit passed; the command was killed")));
}

TEST_F(DownloadFileTest, FollowsRedirects) {
    // The archive is served at the mirror address; the path the client asks for answers with
    // nothing but the redirect. Finding readme.txt thus proves that the second request was made.
    api.server().setFile(QStringLiteral("/mirror/archive.zip"), zip, "\"m\"");
    api.server().redirect(path, api.base() + QStringLiteral("/mirror/archive.zip"));
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(readFile(out() + QStringLiteral("/readme.txt")), "hi");
}

// --- agent, tools, streamed downloads ---

class AgentDownloadTest : public ::testing::Test {
protected:
    ApiStandIn api;
    const QString archivePath = QStringLiteral("/test4/latest/agent-windows.zip");
};

TEST_F(AgentDownloadTest, DownloadsChecksAndUnpacksTheAgent) {
    QList<double> progress;
    const DownloadResult result =
        runTask(DownloadAgent::downloadAgent([&](double p) { progress << p; }));
    EXPECT_TRUE(result.success) << result.error.toStdString();
    EXPECT_EQ(result.filePath, api.workFolder() + QStringLiteral("/agent-windows.zip"));
    EXPECT_EQ(result.fileSize, api.server().agentArchive().size());
    EXPECT_TRUE(QFile::exists(api.workFolder() + QStringLiteral("/agent.exe")));
    // After a successful update the preference holds the MD5 of the archive that was installed.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")),
              md5::ofBytes(api.server().agentArchive()));
    // Progress is a fraction here, unlike the byte counts of HttpClientUtils::downloadFile, and
    // the last report must be exactly 1.0.
    EXPECT_EQ(progress.last(), 1.0);
    // The printed form has three fields, and the error text is not among them.
    EXPECT_EQ(result.toString(),
              QStringLiteral("DownloadResult(filePath: ") + result.filePath +
                  QStringLiteral(", fileSize: %1, success: true)").arg(result.fileSize));
}

TEST_F(AgentDownloadTest, ARejectedArchiveIsAFailure) {
    // The same archive is announced with a well-formed digest that is not its own. It passes the
    // check of form, so the archive is fetched, and the failure comes from comparing the two.
    api.server().setAgentArchive(api.server().agentArchive(),
                                 QStringLiteral("0123456789abcdef0123456789abcdef"));
    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.fileSize, 0);
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/agent-windows.zip")));
    // Nothing of the rejected archive may reach the work folder, neither the zip nor the agent in
    // it.
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/agent.exe")));
}

TEST_F(AgentDownloadTest, AFailedDigestFetchDownloadsNothing) {
    // No count is given, so the reply serves both the direct fetch and the one inside
    // downloadAgent.
    api.server().setReply(archivePath + QStringLiteral(".md5"), {404, {}, "missing"});
    EXPECT_TRUE(
        runTask(DownloadAgent::fetchMd5Checksum()).startsWith(QStringLiteral("Pavix error: ")));
    // fetchMd5Checksum reports a failure as text with a fixed prefix in place of a digest.
    // downloadAgent has to recognise that and pass the text on as its error, or it would go on to
    // fetch an archive it cannot check.
    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Pavix error: ")));
    EXPECT_TRUE(api.server().requestsTo(archivePath).isEmpty());
}

// The digest is a small text: 10 s each to connect, to send and between received bytes.
TEST_F(AgentDownloadTest, TheDigestFetchHasTenSecondLimits) {
    // The request is examined as it is built and nothing is sent, so the limits can be checked
    // without waiting for them to pass.
    const HttpExchange exchange = DownloadAgent::md5Request();
    EXPECT_EQ(exchange.request.url().toString(),
              DownloadAgent::archiveUrl() + QStringLiteral(".md5"));
    EXPECT_EQ(exchange.method, QByteArray("GET"));
    EXPECT_EQ(exchange.limits.connect, 10s);
    EXPECT_EQ(exchange.limits.send, 10s);
    EXPECT_EQ(exchange.limits.receive, 10s);
    // No limit is set on the whole exchange. A reply that is slow but keeps coming, with less than
    // 10 s between its bytes, is not cut off.
    EXPECT_FALSE(exchange.limits.total);
}

TEST_F(AgentDownloadTest, AnEmptyOrMalformedDigestIsAFailedFetch) {
    for (const QByteArray& body :
         {QByteArray(), QByteArray("  \n"), QByteArray("<html>busy</html>")}) {
        // Each body is needed twice, once by the direct fetch and once by downloadAgent, hence the
        // count of 2. The status is 200 in all three, so the body alone must lead to the failure.
        api.server().setReply(archivePath + QStringLiteral(".md5"), {200, {}, body}, 2);
        EXPECT_TRUE(
            runTask(DownloadAgent::fetchMd5Checksum()).startsWith(QStringLiteral("Pavix error: ")))
            << body.data();
        EXPECT_FALSE(runTask(DownloadAgent::downloadAgent({})).success) << body.data();
    }
    // Checked after all three bodies: an unusable digest must stop the update before the archive
    // is requested.
    EXPECT_TRUE(api.server().requestsTo(archivePath).isEmpty());
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/agent.exe")));
}

TEST_F(AgentDownloadTest, ASecondCallerJoinsTheTransferInFlight) {
    // Holds the archive reply back long enough for the second call to be made while the first
    // transfer is still open.
    api.server().delay(archivePath, 200);
    QList<double> first, second;
    auto a = DownloadAgent::downloadAgent([&](double p) { first << p; });
    // The second call has to meet a transfer in flight. Without this wait it might come before the
    // archive was even requested.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !api.server().requestsTo(archivePath).isEmpty(); }, 5000));
    auto b = DownloadAgent::downloadAgent([&](double p) { second << p; });
    const DownloadResult ra = runTask(std::move(a));
    const DownloadResult rb = runTask(std::move(b));
    EXPECT_EQ(api.server().requestsTo(archivePath).size(), 1);
    // The caller who joins gets a single report of 0.0 and none of the later progress, which goes
    // to the caller that began the transfer.
    EXPECT_EQ(second, (QList<double>{0.0}));
    EXPECT_TRUE(ra.success);
    // Both callers end with the same path, size and success flag, though the server saw one
    // request for the archive.
    EXPECT_EQ(rb.toString(), ra.toString());
}

TEST_F(AgentDownloadTest,
       TheLimitOnTheClockFailsEveryCallerAndALaterOneJoinsTheTransferStillRunning) {
    TestClock clock;
    // Longer than the test takes to reach the later call.
    api.server().delay(archivePath, 1500);
    QList<double> firstProgress;
    auto a = DownloadAgent::downloadAgent([&](double p) { firstProgress << p; });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !api.server().requestsTo(archivePath).isEmpty(); }, 5000));
    auto b = DownloadAgent::downloadAgent({});
    // Reaches the limit in one step while the server still holds the archive back. Both waiting
    // callers fail, but the transfer beneath them is not stopped.
    clock.advance(DownloadAgent::kLimit);
    const DownloadResult ra = runTask(std::move(a));
    const DownloadResult rb = runTask(std::move(b));
    EXPECT_FALSE(ra.success);
    EXPECT_FALSE(ra.error.isEmpty());
    EXPECT_EQ(rb.toString(),
              QStringLiteral("DownloadResult(filePath: , fileSize: 0, success: false)"));

    // This caller comes after the limit has passed for the others and still succeeds, by taking
    // over the transfer they had given up waiting for.
    const DownloadResult later = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_TRUE(later.success) << later.error.toStdString();
    EXPECT_EQ(later.fileSize, api.server().agentArchive().size());
    // One request each for the archive and its digest, over three calls: the later call neither
    // started the transfer anew nor fetched the digest again.
    EXPECT_EQ(api.server().requestsTo(archivePath).size(), 1);
    EXPECT_EQ(api.server().requestsTo(archivePath + QStringLiteral(".md5")).size(), 1);
    // The first caller has its answer: the progress after it goes to nobody.
    EXPECT_TRUE(firstProgress.isEmpty());
}

TEST_F(AgentDownloadTest, NoWorkFolderFails) {
    // All three downloaders depend on the work folder. With it gone they must fail before any
    // request is made, which the empty request list confirms.
    QDir(api.workFolder()).removeRecursively();
    EXPECT_FALSE(runTask(DownloadAgent::downloadAgent({})).success);
    EXPECT_FALSE(runTask(DownLoadPSTools::download()).has_value());
    EXPECT_FALSE(DownLoadVmName::download().has_value());
    EXPECT_TRUE(api.server().requests().isEmpty());
}

TEST_F(AgentDownloadTest, PsToolsAreFetchedOncePerWorkFolder) {
    const Result<QString> first = runTask(DownLoadPSTools::download());
    ASSERT_TRUE(first.has_value()) << first.error().message.toStdString();
    EXPECT_TRUE(QFile::exists(api.workFolder() + QStringLiteral("/PSTools/PsExec.exe")));
    EXPECT_TRUE(QFile::exists(api.workFolder() + QStringLiteral("/tools.zip")));
    // The tools' archive stores no ETag. The key is shared with the agent's digest, and a value
    // written here would be taken for that.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), std::nullopt);
    // Forgets the requests of the first call, so that the check below concerns the second one
    // alone.
    api.server().clearRequests();
    EXPECT_TRUE(runTask(DownLoadPSTools::download()).has_value());
    EXPECT_TRUE(api.server().requests().isEmpty());
    // Returns its result directly rather than as a task, and names a path inside the work folder.
    EXPECT_EQ(DownLoadVmName::download().value(), api.workFolder() + QStringLiteral("/pellisk"));
}

TEST_F(AgentDownloadTest, StreamedDownloads) {
    // The phases below share one target on purpose: a full download, then a missing file, a
    // cut-off one and a cancelled one, and after each failure the target must be gone.
    const QString target = api.workFolder() + QStringLiteral("/setup.exe");
    const QByteArray payload(300000, 'z');
    api.server().setFile(QStringLiteral("/setup.exe"), payload);
    QList<qint64> totals;
    EXPECT_TRUE(runTask(FileDownloader::download(
        api.base() + QStringLiteral("/setup.exe"), [&](qint64, qint64 total) { totals << total; },
        target)));
    EXPECT_EQ(readFile(target), payload);
    EXPECT_EQ(totals.last(), payload.size());

    // The target still holds the 300,000 bytes of the first download. A failed fetch to the same
    // path must not leave that earlier file behind, where it could be taken for the new one.
    EXPECT_FALSE(
        runTask(FileDownloader::download(api.base() + QStringLiteral("/missing.exe"), {}, target)));
    EXPECT_FALSE(QFile::exists(target));

    // The path still has its file, and the fault applies to one request, so the next phase starts
    // from a working server.
    api.server().truncate(QStringLiteral("/setup.exe"), 1);
    EXPECT_FALSE(
        runTask(FileDownloader::download(api.base() + QStringLiteral("/setup.exe"), {}, target)));
    EXPECT_FALSE(QFile::exists(target));

    api.server().stall(QStringLiteral("/setup.exe"), 1);
    // Earlier phases have already asked for this path. The wait below compares with this count, so
    // it notices the new request whatever the number before it.
    const qsizetype before = api.server().requestsTo(QStringLiteral("/setup.exe")).size();
    CancelToken token;
    // The token is passed by pointer and must outlive the task; as a local declared before the
    // task it does.
    auto cancelled =
        FileDownloader::download(api.base() + QStringLiteral("/setup.exe"), {}, target, &token);
    // Cancelling has to hit a transfer under way. Once the server has the request and stalls, the
    // client is waiting for data.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return api.server().requestsTo(QStringLiteral("/setup.exe")).size() == before + 1; },
        5000));
    token.cancel();
    EXPECT_FALSE(runTask(std::move(cancelled)));
    EXPECT_FALSE(QFile::exists(target));
}

// What is downloaded is a program the client runs with administrator rights: only over
// https with a host, the installer as much as the hot-update package.
TEST_F(AgentDownloadTest, OnlyHttpsWithAHostIsFetched) {
    const QString target = api.workFolder() + QStringLiteral("/setup.exe");
    api.server().setFile(QStringLiteral("/setup.exe"), QByteArray("MZ"));
    const QString inClear =
        QString(api.base() + QStringLiteral("/setup.exe")).replace("https:", "http:");
    // The file address in clear, a local file, another protocol, https with an empty host, and a
    // bare name with neither scheme nor host. Each must fail the check and also be refused by
    // download itself, so a caller that skips isSecureUrl gains nothing.
    for (const QString& url : {inClear, QStringLiteral("file:///etc/passwd"),
                               QStringLiteral("ftp://zelto.example/setup.exe"),
                               QStringLiteral("https:///setup.exe"), QStringLiteral("setup.exe")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_FALSE(FileDownloader::isSecureUrl(url));
        // Cleared for each address, so that a request can be blamed on the address being tried.
        api.server().clearRequests();
        EXPECT_FALSE(runTask(FileDownloader::download(url, {}, target)));
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(api.server().requests().isEmpty());
    }
    // Schemes are compared without regard to case, so a capital HTTPS is accepted.
    EXPECT_TRUE(FileDownloader::isSecureUrl(QStringLiteral("HTTPS://zelto.example/setup.exe")));
}

// --- uploads ---

class UploadTest : public ::testing::Test {
protected:
    ApiStandIn api;
    HttpClientUtils client;
    QString url(const char* path) const { return api.base() + QString::fromLatin1(path); }
};

TEST_F(UploadTest, AZipBundleIsUploadedItselfAndDeleted) {
    // The extension is in upper case on purpose: the bundle must still be recognised as a zip,
    // sent under its own name and deleted.
    const QString bundle =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("LOGS.ZIP"), "PK-logs");
    const ApiResponse r =
        runTask(client.uploadFile(bundle, QStringLiteral("cn"), url("/api/network/upload_log")));
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.msg, QStringLiteral("Success"));
    EXPECT_EQ(r.data["data"]["url"], "https://zelto.example/logs/upload-0001.zip");
    EXPECT_FALSE(QFile::exists(bundle));
    const auto request = api.server().requests().first();
    // Compares the whole list of values, so the header must be present once and not repeated.
    EXPECT_EQ(request.headerValues("lang"), (QList<QByteArray>{"cn"}));
    EXPECT_TRUE(request.body.contains("name=\"file\"; filename=\"LOGS.ZIP\""));
    EXPECT_TRUE(request.body.contains("Content-Type: application/octet-stream"));
    EXPECT_TRUE(request.body.contains("PK-logs"));
}

TEST_F(UploadTest, AnyOtherFileGoesAsACopyAndOnlyTheCopyIsDeleted) {
    const QString log =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("app_logs.log"), "line\n");
    // The HTTP status is 200 while the body says code 3. The caller must get the code and message
    // of the body, not the status.
    api.server().setReply(QStringLiteral("/api/network/upload_log"),
                          {200, {}, R"({"code":3,"msg":"x"})"});
    const ApiResponse r =
        runTask(client.uploadFile(log, QStringLiteral("en"), url("/api/network/upload_log")));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.msg, QStringLiteral("x"));
    EXPECT_TRUE(QFile::exists(log));
    // The bytes come from a temporary copy, yet the name sent is that of the original file.
    EXPECT_TRUE(api.server().requests().first().body.contains("filename=\"app_logs.log\""));
}

// The copy that went out is removed with its folder once the reply is in, whatever the
// reply; the copy is found by its content while the stand-in holds the request.
TEST_F(UploadTest, TheCopyOfAPlainFileIsRemovedAfterTheUpload) {
    // A fresh UUID marks this run's file, so a copy left in the temporary folder by another run
    // cannot be mistaken for it.
    const QByteArray marker = QUuid::createUuid().toByteArray();
    const QString log = TempFolders::writeFile(api.folders().documents(),
                                               QStringLiteral("app_logs.log"), marker + "\n");
    QString copySeen;
    // The slot runs when the request has arrived and the reply is still to come. The copy must
    // exist at that moment, and this is the test's one chance to learn its path.
    QObject::connect(&api.server(), &FakeApiServer::requestReceived, &api.server(), [&] {
        // The client's own temporary folder, never the user's TEMP.
        const QDir temp(CommandRunner::childTempFolder());
        for (const QString& folder :
             temp.entryList({QStringLiteral("upload-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile copy(temp.filePath(folder + QStringLiteral("/app_logs.log")));
            if (copy.open(QIODevice::ReadOnly) && copy.readAll() == marker + "\n")
                copySeen = copy.fileName();
        }
    });
    const ApiResponse r =
        runTask(client.uploadFile(log, QStringLiteral("en"), url("/api/network/upload_log")));
    EXPECT_EQ(r.code, 200);
    // An empty path does not exist either, so without this check the two below would pass although
    // no copy had ever been seen.
    ASSERT_FALSE(copySeen.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copySeen));
    // The copy has a folder of its own, which must go too; otherwise each upload would leave an
    // empty one behind.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copySeen).absolutePath()));
    EXPECT_TRUE(QFile::exists(log));
}

// The plain-text log may grow while it is copied for an upload: a copy that ends shorter
// than the file is refused rather than sent as the whole log. The fixture grows on cue:
// the logger's line is appended right after the bytes are copied, before the sizes are
// compared, so the refusal comes at the first try without racing a writer thread.
TEST_F(UploadTest, ACopyOfAGrowingFileIsRefusedAsIncomplete) {
    const QString log = TempFolders::writeFile(
        api.folders().documents(), QStringLiteral("app_logs.log"), QByteArray(1 << 20, 'a'));
    QString copyPath;
    const auto copyThenGrow = [&copyPath](const QString& from, const QString& to) {
        // The refusal returns an error and no path, so the path is noted here for the check at the
        // end.
        copyPath = to;
        if (!QFile::copy(from, to)) return false;
        // The file object closes as the lambda returns, which flushes the line to disk before the
        // sizes are compared. The copy then has 1,048,576 bytes and the log 51 more, 1,048,627, so
        // the copy is the shorter.
        QFile file(from);
        if (!file.open(QIODevice::Append)) return false;
        file.write("12:00:00 INFO: a line the logger appends meanwhile\n");
        return true;
    };
    const Result<QString> copy = runTask(HttpClientUtils::createUploadCopy(log, copyThenGrow));
    ASSERT_FALSE(copy) << copy->toStdString();
    // The message is user-facing text and says that the copy of the file is incomplete.
    EXPECT_EQ(copy.error().message, QStringLiteral("文件副本不完整"));
    EXPECT_TRUE(QFile::exists(log));
    // The refused copy and its folder are gone.
    ASSERT_FALSE(copyPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(copyPath).absolutePath()));
}

// A file that does not change meanwhile gives a copy of the same bytes.
TEST_F(UploadTest, ACopyOfAStillFileIsKept) {
    const QString log = TempFolders::writeFile(
        api.folders().documents(), QStringLiteral("app_logs.log"), QByteArray(1 << 16, 'a'));
    const Result<QString> copy = runTask(HttpClientUtils::createUploadCopy(log));
    ASSERT_TRUE(copy) << copy.error().message.toStdString();
    // In the client's own temporary folder, not the user's TEMP.
    ASSERT_FALSE(CommandRunner::childTempFolder().isEmpty());
    // The guard above matters for this check: with an empty folder name the prefix would be a lone
    // slash, which every absolute path begins with.
    EXPECT_TRUE(copy->startsWith(CommandRunner::childTempFolder() + QLatin1Char('/')))
        << copy->toStdString();
    QFile read(*copy);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray(1 << 16, 'a'));
    read.close();
    // On success the copy belongs to the caller, who removes the file and then its folder. The
    // order counts, since rmdir takes nothing but an empty folder.
    QFile::remove(*copy);
    QDir().rmdir(QFileInfo(*copy).absolutePath());
}

TEST_F(UploadTest, BrokenUploadRepliesAreFailures) {
    const QString path = QStringLiteral("/api/network/upload_log");
    // A JSON array where an object is wanted, an object whose code is a string, and text that is
    // not JSON. All arrive with status 200, so the failure has to come from reading the body.
    for (const QByteArray& body :
         {QByteArray("[]"), QByteArray(R"({"code":"0","msg":"x"})"), QByteArray("oops")}) {
        // Written anew for each body, because the upload deletes its bundle on failure as well.
        const QString bundle =
            TempFolders::writeFile(api.folders().documents(), QStringLiteral("b.zip"), "PK");
        api.server().setReply(path, {200, {}, body}, 1);
        LogCapture logs;
        const ApiResponse r = runTask(
            client.uploadFile(bundle, QStringLiteral("en"), url("/api/network/upload_log")));
        // The client sets this 500 itself; the server answered 200.
        EXPECT_EQ(r.code, 500);
        EXPECT_TRUE(r.msg.startsWith(QStringLiteral("uploadFile failed:: ")))
            << r.msg.toStdString();
        // The failure's line names where it was met.
        EXPECT_TRUE(logs.contains(QStringLiteral("[HttpClient]:uploadFile catch:: ")));
        EXPECT_TRUE(logs.contains(QStringLiteral("\nHttpClientUtils::uploadFile")));
        EXPECT_FALSE(QFile::exists(bundle));
    }
    const QString bundle =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("b.zip"), "PK");
    // After the broken replies, a missing one: the request is taken and nothing comes back. The
    // 300 ms limit ends the wait, and the bundle must be deleted here too.
    api.server().stall(path, 1);
    const ApiResponse stalled = runTask(client.uploadFile(
        bundle, QStringLiteral("en"), url("/api/network/upload_log"),
        {std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::milliseconds(300), {}}));
    EXPECT_EQ(stalled.code, 500);
    EXPECT_FALSE(QFile::exists(bundle));
}

TEST_F(UploadTest, PictureUploadAnswersTheStatusOnFailure) {
    const QString path = QStringLiteral("/api/v1/user/upload");
    const QString picture =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("p.png"), "PNG");
    // Short limits for the cases in which the server falls silent, so that they end after 300 ms.
    // The total is left unset.
    const HttpLimits quick{
        std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::milliseconds(300), {}};
    api.server().setReply(path, {500, {}, "{}"}, 1);
    const auto failed = runTask(client.uploadImage(picture, url("/api/v1/user/upload"), {}));
    ASSERT_TRUE(failed);
    // The status is passed on as the code with a fixed message, and the server's body of {} is
    // dropped.
    EXPECT_EQ(failed->dump(), R"({"code":500,"msg":"Failed to upload data"})");

    // A reply that stops half way: its status and the failure's text.
    api.server().stallMidway(path, 1);
    const auto cut = runTask(client.uploadImage(picture, url("/api/v1/user/upload"), {}, quick));
    ASSERT_TRUE(cut);
    // The headers had arrived, so the code is the HTTP status 200 although the upload failed.
    // Callers must not read 200 as success here: the server's own success code is 0.
    EXPECT_EQ((*cut)["code"], 200);
    EXPECT_TRUE((*cut)["msg"].get<std::string>().find("timeout") != std::string::npos)
        << cut->dump();

    // No reply at all: nothing, never a code 0 that reads as the server's success.
    api.server().stall(path, 1);
    EXPECT_FALSE(runTask(client.uploadImage(picture, url("/api/v1/user/upload"), {}, quick)));
    // Every attempt reset (the client sends once more after a reset before any reply).
    api.server().resetConnection(path);
    EXPECT_FALSE(runTask(client.uploadImage(picture, url("/api/v1/user/upload"), {})));
    // Removes the lasting reset first, so the failure below comes from the missing picture and not
    // from the connection.
    api.server().clearOverrides();
    EXPECT_FALSE(runTask(
        client.uploadImage(picture + QStringLiteral(".missing"), url("/api/v1/user/upload"), {})));
}

TEST_F(UploadTest, PictureUploadProgressIsTheShareOfTheReplyReceived) {
    const QString path = QStringLiteral("/api/v1/user/upload");
    // Large enough to go out in many pieces.
    const QString picture = TempFolders::writeFile(
        api.folders().documents(), QStringLiteral("big.png"), QByteArray(2 << 20, 'p'));
    bool requestArrived = false;
    // Turns true when the upload's request has been received and stays true, since later signals
    // are joined to the earlier value.
    QObject::connect(&api.server(), &FakeApiServer::requestReceived, &api.server(),
                     [&](const QString& at) { requestArrived = requestArrived || at == path; });
    // The reply is handed out in parts, so that more than one share can be seen before it is
    // complete.
    api.server().trickle(path, 4, 40, 1);
    QList<double> seen;
    QList<bool> afterRequest;
    const auto reply =
        runTask(client.uploadImage(picture, url("/api/v1/user/upload"), [&](double fraction) {
            // Notes for each report whether the request had already arrived. A false entry would
            // mean that progress had been reported for the bytes going out.
            seen << fraction;
            afterRequest << requestArrived;
        }));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["code"], 0);
    // With two reports or more, the first can be a true fraction and the last can be 1.0, and the
    // list is not empty when its ends are read.
    ASSERT_GE(seen.size(), 2);
    EXPECT_FALSE(afterRequest.contains(false));  // nothing for the bytes sent
    EXPECT_GT(seen.first(), 0.0);
    EXPECT_LT(seen.first(), 1.0);
    // Starts at the second entry and compares each with the one before, so the share may stand
    // still but not fall.
    for (qsizetype i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.last(), 1.0);
}

// A reply that declares no length (its end is the connection's close): every share is
// infinite, which the caller takes as complete, and the reply is read all the same.
TEST_F(UploadTest, PictureUploadProgressWithoutADeclaredLengthIsInfinite) {
    const QString path = QStringLiteral("/api/v1/user/upload");
    const QString picture =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("p.png"), "PNG");
    api.server().unsized(path, 1);
    QList<double> seen;
    const auto reply = runTask(client.uploadImage(picture, url("/api/v1/user/upload"),
                                                  [&](double fraction) { seen << fraction; }));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["code"], 0);
    ASSERT_FALSE(seen.isEmpty());
    // Asks for positive infinity: a NaN fails isinf, and negative infinity fails the second
    // condition.
    for (const double fraction : seen)
        EXPECT_TRUE(std::isinf(fraction) && fraction > 0) << fraction;
}

// Whether each file was closed by this process before its name was removed, as the
// kernel reports the two: Windows refuses to remove a file that is still open.
class CloseBeforeRemoveWatch {
public:
    // Takes two watches on one queue, which keeps their events in order: the file's own watch
    // tells of openings and closings, the folder's watch tells of the removal together with the
    // name. The file must already exist, or there is nothing to watch. IN_NONBLOCK lets the
    // reading loop end once the queue is drained.
    explicit CloseBeforeRemoveWatch(const QString& file)
        : _fd(inotify_init1(IN_NONBLOCK)), _name(QFileInfo(file).fileName().toUtf8()) {
        // IN_CLOSE covers closing after reading as well as after writing, so each opening has its
        // counterpart.
        inotify_add_watch(_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE);
        inotify_add_watch(_fd, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          IN_DELETE);
    }
    // Closing the descriptor also drops both watches.
    ~CloseBeforeRemoveWatch() { ::close(_fd); }

    // True when the name was removed while no opening of the file was left open.
    bool closedWhenRemoved() {
        // Aligned for the event header, because the bytes are read in place through a cast. A read
        // returns as many whole events as fit.
        alignas(inotify_event) char buffer[4096];
        // The number of openings not yet closed. Open, close, delete gives 1, 0 and a removal at
        // 0, which is true; open, delete, close finds 1 at the removal, which is false.
        int open = 0;
        bool removed = false;
        bool closedFirst = false;
        // Reads until the queue is empty, when read returns -1. The events are used up by this, so
        // the method gives its answer once for each watch.
        for (ssize_t n; (n = ::read(_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++open;
                if (event->mask & IN_CLOSE) --open;
                // Events from the file's own watch carry no name, so the length is checked before
                // the name is read. The first removal alone decides; a later file of the same name
                // changes nothing.
                if ((event->mask & IN_DELETE) && event->len > 0 && _name == event->name &&
                    !removed) {
                    removed = true;
                    closedFirst = open == 0;
                }
                // Events vary in size: len counts the name with its padding and is 0 when there is
                // none.
                at += sizeof(inotify_event) + event->len;
            }
        }
        // False also when the file was not removed at all, so a bundle left behind cannot pass for
        // one closed in time.
        return removed && closedFirst;
    }

private:
    int _fd;
    // The bare file name in UTF-8, compared with the name the kernel gives for an entry of the
    // watched folder.
    QByteArray _name;
};

TEST_F(UploadTest, TheUploadedBundleIsClosedBeforeItIsRemoved) {
    const QString path = QStringLiteral("/api/network/upload_log");
    // A good upload, a reply that cannot be read, and a connection reset once, after which the
    // client sends again. The file has to be closed on each of these ways out.
    const std::function<void()> outcomes[] = {
        [] {},
        [&] {
            api.server().setReply(path, {200, {}, "oops"}, 1);
        },
        [&] { api.server().resetConnection(path, 1); },
    };
    for (const auto& outcome : outcomes) {
        const QString bundle =
            TempFolders::writeFile(api.folders().documents(), QStringLiteral("b.zip"), "PK");
        // Made after the file is written, so that the writing itself is not counted, and before
        // the upload opens it.
        CloseBeforeRemoveWatch watch(bundle);
        outcome();
        runTask(client.uploadFile(bundle, QStringLiteral("en"), url("/api/network/upload_log")));
        EXPECT_FALSE(QFile::exists(bundle));
        EXPECT_TRUE(watch.closedWhenRemoved());
    }
}

}  // namespace

// --- the agent update and the working set ---

namespace {

// `zip` with the stored checksum of its entry `index` changed in both of its headers:
// the archive opens, and unpacking that entry fails after the entries before it.
QByteArray withBadChecksum(QByteArray zip, int index) {
    // The signatures mark a zip's local file headers and its central directory entries. The CRC-32
    // lies 14 bytes into the first kind and 16 into the second, and both are changed so that it
    // does not matter which one an unpacker trusts.
    for (const QByteArray& signature : {QByteArray("PK\x03\x04"), QByteArray("PK\x01\x02")}) {
        const int crcOffset = signature == QByteArray("PK\x03\x04") ? 14 : 16;
        qsizetype at = -1;
        // Starts at -1 so that the first search begins at byte 0. With index 1 the loop runs twice
        // and stops at the second header of that kind.
        for (int i = 0; i <= index; ++i) at = zip.indexOf(signature, at + 1);
        // XOR with a non-zero value is sure to change the byte. When there is no such entry,
        // nothing is altered.
        if (at >= 0) zip[at + crcOffset] = static_cast<char>(zip[at + crcOffset] ^ 0x5a);
    }
    return zip;
}

}  // namespace

// The new files are unpacked beside the working set; the stale agent is ended before
// they take the old ones' places, and files the archive does not hold stay.
TEST_F(AgentDownloadTest, AnUpdateEndsTheStaleAgentThenReplacesItsFiles) {
    FakeWindows windows;
    const QString work = api.workFolder();
    // One file that the archive replaces and one, in a folder the archive also uses, that it does
    // not mention. Together they show that folders are merged file by file and not swapped whole.
    TempFolders::writeFile(work, QStringLiteral("agent.exe"), "old agent");
    TempFolders::writeFile(work, QStringLiteral("A/own.txt"), "kept");
    api.server().setAgentArchive(FakeApiServer::makeZip(
        {{QStringLiteral("agent.exe"), QByteArray("new agent")},
         {QStringLiteral("A/controller.exe"), QByteArray("new controller")}}));
    // Both programs run from files that the update replaces, so both must be ended; the two
    // taskkill calls counted below are one for each.
    windows.startProcess(QStringLiteral("agent.exe"));
    windows.startProcess(QStringLiteral("controller.exe"));

    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_TRUE(result.success) << result.error.toStdString();
    EXPECT_TRUE(windows.runningImages().isEmpty());
    const auto tar = windows.callsOf(QStringLiteral("tar"));
    ASSERT_EQ(tar.size(), 1u);
    // tar unpacks inside the folder it is given.
    EXPECT_EQ(QDir::cleanPath(tar[0].cwd),
              QDir::cleanPath(work + QLatin1Char('/') + DownloadAgent::kStagingFolder));
    EXPECT_EQ(windows.callsOf(QStringLiteral("taskkill")).size(), 2u);
    EXPECT_EQ(readFile(work + QStringLiteral("/agent.exe")), "new agent");
    EXPECT_EQ(readFile(work + QStringLiteral("/A/controller.exe")), "new controller");
    EXPECT_EQ(readFile(work + QStringLiteral("/A/own.txt")), "kept");
    // Neither the folder of unpacked files nor the one for the files moved out of the way may
    // remain after a success.
    EXPECT_FALSE(QFileInfo::exists(work + QLatin1Char('/') + DownloadAgent::kStagingFolder));
    EXPECT_FALSE(QFileInfo::exists(work + QLatin1Char('/') + DownloadAgent::kAsideFolder));
}

// An agent that runs when a late download arrives (the user started it meanwhile) is ended
// for the new files and started again from them; one that did not run stays ended. Whether it
// runs is asked at that moment, not read from the main loop's flag (up to 30 s old): an agent
// started a moment ago counts, one that has ended since does not.
TEST_F(AgentDownloadTest, AnAgentThatRanIsStartedAgainAfterTheUpdate) {
    struct Row {
        const char* name;
        bool flag;  // the main loop's last finding
        bool running;
        // Equals running in all four rows, whatever the flag says. The last two rows, where flag
        // and process disagree, are the ones that would expose a decision based on the flag.
        bool restarted;
    };
    const std::vector<Row> rows = {
        {"not running", false, false, false},
        {"running", true, true, true},
        {"started since the last check", false, true, true},
        {"ended since the last check", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeWindows windows;
        // Emptied before the row's own service is put in, so that the code under test finds this
        // flag and no earlier one.
        Registry::instance().clear();
        GlobalService& global = Registry::instance().put(std::make_unique<GlobalService>());
        global.isAgentRunning = row.flag;
        if (row.running) windows.startProcess(QStringLiteral("agent.exe"));
        ::testing::internal::CaptureStdout();
        const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
        // The output is taken back before the checks, so their messages are not swallowed by the
        // capture. The printed line is how this test sees that a restart was decided.
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_TRUE(result.success) << result.error.toStdString();
        // Compares the two truth values, so a restart that should not happen fails as surely as
        // one that is missing.
        EXPECT_EQ(
            printed.contains(QStringLiteral("downAgent: the agent that ran is started again")),
            row.restarted)
            << printed.toStdString();
        // Destroys the row's service, after which the reference taken above must not be used.
        Registry::instance().clear();
    }
}

// A download that ends while the user stops the node starts no agent again, though the agent
// ran when the download began: the stop is what the user asked for.
TEST_F(AgentDownloadTest, NoAgentIsStartedAgainWhileTheNodeStops) {
    FakeWindows windows;
    windows.startProcess(QStringLiteral("agent.exe"));
    // The stop's listing of the agent is slow, so that the agent still runs when the download
    // asks; the stop holds on at its service step until well after the download has placed
    // its files.
    windows.addRule({{"tool", "tasklist"},
                     {"args", {"/FI", "IMAGENAME eq agent.exe"}},
                     {"delayMs", 1500},
                     {"continue", true}});
    windows.addRule({{"tool", "sc"}, {"delayMs", 4000}, {"continue", true}});
    // The stop is begun first and runs alongside the download, held up by the two delays above.
    testing_support::TaskProbe<NodeStop> stop(stopNode());
    ::testing::internal::CaptureStdout();
    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_TRUE(result.success) << result.error.toStdString();
    // Confirms the setting the test depends on: the stop was still going when the download ended.
    // Had it finished earlier, the missing restart would prove nothing.
    EXPECT_TRUE(nodeStopUnderWay());
    // The delays add up to at least 5.5 s, so the wait is given 30 s.
    ASSERT_TRUE(stop.waitDone(30000));
    EXPECT_FALSE(nodeStopUnderWay());
    EXPECT_FALSE(printed.contains(QStringLiteral("the agent that ran is started again")))
        << printed.toStdString();
    EXPECT_TRUE(windows.runningImages().isEmpty());
}

// An archive that breaks while it is unpacked changes nothing of the working set.
TEST_F(AgentDownloadTest, AFailedUnpackLeavesTheWorkingSetAsItWas) {
    FakeWindows windows;
    const QString work = api.workFolder();
    // Both old files have a counterpart in the archive, so a partial replacement would show in one
    // or the other.
    TempFolders::writeFile(work, QStringLiteral("agent.exe"), "old agent");
    TempFolders::writeFile(work, QStringLiteral("zz.dat"), "old data");
    PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("before"));
    // Index 1 is the second entry, zz.dat. The new agent.exe before it unpacks without trouble,
    // which is the case that would harm the working set if files were unpacked straight into it.
    api.server().setAgentArchive(withBadChecksum(
        FakeApiServer::makeZip({{QStringLiteral("agent.exe"), QByteArray("new agent")},
                                {QStringLiteral("zz.dat"), QByteArray(5000, 'n')}}),
        1));

    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(readFile(work + QStringLiteral("/agent.exe")), "old agent");
    EXPECT_EQ(readFile(work + QStringLiteral("/zz.dat")), "old data");
    EXPECT_FALSE(QFileInfo::exists(work + QLatin1Char('/') + DownloadAgent::kStagingFolder));
    // The stored digest must keep describing the files that are still in place.
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("before"));
}

// Placing the unpacked files: all of them, or none.
TEST(PlaceUnpacked, AllFilesOrNone) {
    // Files are pairs of a path relative to the working set and their bytes. The lists in after
    // must be sorted by path, capitals before small letters, because the files found are sorted
    // before the comparison.
    struct Row {
        const char* name;
        QList<QPair<QString, QByteArray>> before;  // the working set
        QList<QPair<QString, QByteArray>> staged;
        bool placed;
        QList<QPair<QString, QByteArray>> after;
    };
    const QList<Row> rows = {
        {"replaces and adds",
         {{QStringLiteral("agent.exe"), "old"}, {QStringLiteral("A/own.txt"), "own"}},
         {{QStringLiteral("agent.exe"), "new"}, {QStringLiteral("A/controller.exe"), "ctl"}},
         true,
         {{QStringLiteral("A/controller.exe"), "ctl"},
          {QStringLiteral("A/own.txt"), "own"},
          {QStringLiteral("agent.exe"), "new"}}},
        // "x" is a file where the archive needs a folder: the replaced agent comes back.
        {"one that cannot be placed undoes the others",
         {{QStringLiteral("agent.exe"), "old"}, {QStringLiteral("x"), "a file"}},
         {{QStringLiteral("agent.exe"), "new"}, {QStringLiteral("x/y"), "new"}},
         false,
         {{QStringLiteral("agent.exe"), "old"}, {QStringLiteral("x"), "a file"}}},
    };
    for (const Row& row : rows) {
        // Each row gets a folder of its own, which is removed when the object goes out of scope.
        QTemporaryDir root;
        const QString work = root.filePath(QStringLiteral("work"));
        // The staging folder lies inside the working set, as it does in an update. It must be gone
        // afterwards, or its files would be found by the walk below as well.
        const QString staging = QDir(work).filePath(QLatin1String(DownloadAgent::kStagingFolder));
        for (const auto& [path, bytes] : row.before) TempFolders::writeFile(work, path, bytes);
        for (const auto& [path, bytes] : row.staged) TempFolders::writeFile(staging, path, bytes);
        const Result<> placed = DownloadAgent::placeUnpacked(staging, work);
        EXPECT_EQ(placed.has_value(), row.placed) << row.name;
        EXPECT_FALSE(QFileInfo::exists(staging)) << row.name;
        EXPECT_FALSE(QFileInfo::exists(QDir(work).filePath(DownloadAgent::kAsideFolder)))
            << row.name;
        QList<QPair<QString, QByteArray>> after;
        // Hidden files are included, so that a leftover under such a name would also show up as a
        // difference.
        QDirIterator walk(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString file = walk.next();
            after.append({QDir(work).relativeFilePath(file), readFile(file)});
        }
        // The walk promises no order, so the list is sorted by path to make the comparison steady.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, row.after) << row.name;
    }
}
