#include "services/downloads.h"
#include "common/test_clock.h"
#include "network/cancel_token.h"
#include "network/http_client_utils.h"
#include "support/api_stand_in.h"
#include "support/fake_windows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "utils/md5.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::runTask;
using Json = ApiResponse::Json;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DownloadFileTest : public ::testing::Test {
protected:
    ApiStandIn api;
    HttpClientUtils client;
    QString out() const { return api.workFolder() + QStringLiteral("/out"); }
    QString save() const { return api.workFolder() + QStringLiteral("/archive.zip"); }
    const QString path = QStringLiteral("/files/archive.zip");
    QByteArray zip = FakeApiServer::makeZip(
        {{QStringLiteral("bin/tool.exe"), "tool"}, {QStringLiteral("readme.txt"), "hi"}});

    Result<QString> download(HttpClientUtils::DownloadOptions options = {}) {
        return runTask(client.downloadFile(out(), api.base() + path, {}, save(), options));
    }
};

TEST_F(DownloadFileTest, UnpacksAndThenStoresTheEtagWithoutQuotes) {
    api.server().setFile(path, zip, "\"abc123\"");
    QList<QPair<qint64, qint64>> progress;
    const Result<QString> result = runTask(client.downloadFile(
        out(), api.base() + path,
        [&](qint64 r, qint64 t) {
            progress.append({r, t});
        },
        save(), {true, md5::ofBytes(zip).toUpper() + QStringLiteral("\n"), {}}));
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    EXPECT_EQ(readFile(out() + QStringLiteral("/bin/tool.exe")), "tool");
    EXPECT_EQ(readFile(save()), zip);
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("abc123"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), (QPair<qint64, qint64>{zip.size(), zip.size()}));
}

TEST_F(DownloadFileTest, NoEtagStoresNullAndSaveEtagFalseLeavesIt) {
    api.server().setFile(path, zip);
    ASSERT_TRUE(download().has_value());
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("null"));
    PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("kept"));
    api.server().setFile(path, zip, "\"other\"");
    ASSERT_TRUE(download({false, {}, {}}).has_value());
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("kept"));
}

struct BadDownload {
    const char* label;
    std::function<void(FakeApiServer&, const QString& path, const QByteArray& zip)> arrange;
    bool withDigest;
};
void PrintTo(const BadDownload& c, std::ostream* os) { *os << c.label; }

class BadDownloadTest : public DownloadFileTest,
                        public ::testing::WithParamInterface<BadDownload> {};

TEST_P(BadDownloadTest, FailsLeavingNoFileNoEtagAndNothingUnpacked) {
    PreferencesHelper::setString(QStringLiteral("md5"), QStringLiteral("before"));
    GetParam().arrange(api.server(), path, zip);
    HttpClientUtils::DownloadOptions options;
    if (GetParam().withDigest) options.expectedMd5 = md5::ofBytes(zip);
    options.limits.receive = std::chrono::milliseconds(300);
    const Result<QString> result = download(options);
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(QFile::exists(save()));
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/readme.txt")));
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/evil.txt")));
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), QStringLiteral("before"));
}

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
                                      s.setFile(p, "plain text", "\"x\"");
                                  },
                                  false},
                      BadDownload{"zip_slip",
                                  [](FakeApiServer& s, const QString& p, const QByteArray&) {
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
        int status;
        const char* logged;
        const char* notLogged;
    };
    for (const Row& row :
         {Row{503, "downloadFile Exception during download or unzip: ", "downloadFile failed: "},
          Row{404, "downloadFile failed: 404", "downloadFile Exception"}}) {
        LogCapture logs;
        api.server().setReply(path, {row.status, {}, "unavailable"}, 1);
        EXPECT_FALSE(download().has_value()) << row.status;
        EXPECT_TRUE(logs.contains(QLatin1String(row.logged))) << row.status;
        EXPECT_FALSE(logs.contains(QLatin1String(row.notLogged))) << row.status;
        EXPECT_FALSE(QFile::exists(save()));
    }
}

TEST_F(DownloadFileTest, ADigestThatIsNoDigestFailsBeforeAnythingIsFetched) {
    api.server().setFile(path, zip, "\"x\"");
    const QStringList digests{QString(), QStringLiteral(" \n"), QStringLiteral("<html>busy</html>"),
                              md5::ofBytes(zip) + QStringLiteral("0")};
    for (const QString& digest : digests) {
        HttpClientUtils::DownloadOptions options;
        options.expectedMd5 = digest;
        EXPECT_FALSE(download(options).has_value()) << digest.toStdString();
    }
    EXPECT_TRUE(api.server().requestsTo(path).isEmpty());
    EXPECT_FALSE(QFile::exists(out() + QStringLiteral("/readme.txt")));
}

// Windows' tar (found on the search path, as the product finds it) unpacks first.
class TarUnpackTest : public DownloadFileTest {
protected:
    FakeWindows windows;
    // Characters that a command interpreter would read as syntax.
    QString folder() const { return api.workFolder() + QStringLiteral("/A&B (x)^ 1"); }
    Result<QString> downloadInto() {
        return runTask(client.downloadFile(folder() + QStringLiteral("/out"), api.base() + path, {},
                                           folder() + QStringLiteral("/archive.zip")));
    }
};

TEST_F(TarUnpackTest, TarUnpacksTheArchive) {
    api.server().setFile(path, zip, "\"t\"");
    const Result<QString> result = downloadInto();
    ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
    const auto calls = windows.callsOf(QStringLiteral("tar"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (QStringList{QStringLiteral("-xf"), folder() + QStringLiteral("/archive.zip"),
                           QStringLiteral("-C"), folder() + QStringLiteral("/out")}));
    EXPECT_EQ(readFile(folder() + QStringLiteral("/out/bin/tool.exe")), "tool");
}

TEST_F(TarUnpackTest, AFailingTarLeavesItToTheInProcessUnpacking) {
    LogCapture logs;
    windows.addRule({{"tool", "tar"},
                     {"exitCode", 2},
                     {"stderr", "tar: Error opening archive: Unrecognized archive format"}});
    api.server().setFile(path, zip, "\"t\"");
    ASSERT_TRUE(downloadInto().has_value());
    EXPECT_EQ(windows.callsOf(QStringLiteral("tar")).size(), 1u);
    EXPECT_EQ(readFile(folder() + QStringLiteral("/out/readme.txt")), "hi");
    EXPECT_TRUE(logs.contains(QStringLiteral("unzipFile error(2): tar: Error opening archive")));
}

TEST_F(DownloadFileTest, FollowsRedirects) {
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
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")),
              md5::ofBytes(api.server().agentArchive()));
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_EQ(result.toString(),
              QStringLiteral("DownloadResult(filePath: ") + result.filePath +
                  QStringLiteral(", fileSize: %1, success: true)").arg(result.fileSize));
}

TEST_F(AgentDownloadTest, ARejectedArchiveIsAFailure) {
    api.server().setAgentArchive(api.server().agentArchive(),
                                 QStringLiteral("0123456789abcdef0123456789abcdef"));
    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.fileSize, 0);
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/agent-windows.zip")));
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/agent.exe")));
}

TEST_F(AgentDownloadTest, AFailedDigestFetchDownloadsNothing) {
    api.server().setReply(archivePath + QStringLiteral(".md5"), {404, {}, "missing"});
    EXPECT_TRUE(
        runTask(DownloadAgent::fetchMd5Checksum()).startsWith(QStringLiteral("Pavix error: ")));
    const DownloadResult result = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Pavix error: ")));
    EXPECT_TRUE(api.server().requestsTo(archivePath).isEmpty());
}

TEST_F(AgentDownloadTest, AnEmptyOrMalformedDigestIsAFailedFetch) {
    for (const QByteArray& body :
         {QByteArray(), QByteArray("  \n"), QByteArray("<html>busy</html>")}) {
        api.server().setReply(archivePath + QStringLiteral(".md5"), {200, {}, body}, 2);
        EXPECT_TRUE(
            runTask(DownloadAgent::fetchMd5Checksum()).startsWith(QStringLiteral("Pavix error: ")))
            << body.data();
        EXPECT_FALSE(runTask(DownloadAgent::downloadAgent({})).success) << body.data();
    }
    EXPECT_TRUE(api.server().requestsTo(archivePath).isEmpty());
    EXPECT_FALSE(QFile::exists(api.workFolder() + QStringLiteral("/agent.exe")));
}

TEST_F(AgentDownloadTest, ASecondCallerJoinsTheTransferInFlight) {
    api.server().delay(archivePath, 200);
    QList<double> first, second;
    auto a = DownloadAgent::downloadAgent([&](double p) { first << p; });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !api.server().requestsTo(archivePath).isEmpty(); }, 5000));
    auto b = DownloadAgent::downloadAgent([&](double p) { second << p; });
    const DownloadResult ra = runTask(std::move(a));
    const DownloadResult rb = runTask(std::move(b));
    EXPECT_EQ(api.server().requestsTo(archivePath).size(), 1);
    EXPECT_EQ(second, (QList<double>{0.0}));
    EXPECT_TRUE(ra.success);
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
    clock.advance(DownloadAgent::kLimit);
    const DownloadResult ra = runTask(std::move(a));
    const DownloadResult rb = runTask(std::move(b));
    EXPECT_FALSE(ra.success);
    EXPECT_FALSE(ra.error.isEmpty());
    EXPECT_EQ(rb.toString(),
              QStringLiteral("DownloadResult(filePath: , fileSize: 0, success: false)"));

    const DownloadResult later = runTask(DownloadAgent::downloadAgent({}));
    EXPECT_TRUE(later.success) << later.error.toStdString();
    EXPECT_EQ(later.fileSize, api.server().agentArchive().size());
    EXPECT_EQ(api.server().requestsTo(archivePath).size(), 1);
    EXPECT_EQ(api.server().requestsTo(archivePath + QStringLiteral(".md5")).size(), 1);
    // The first caller has its answer: the progress after it goes to nobody.
    EXPECT_TRUE(firstProgress.isEmpty());
}

TEST_F(AgentDownloadTest, NoWorkFolderFails) {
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
    EXPECT_EQ(PreferencesHelper::getString(QStringLiteral("md5")), std::nullopt);
    api.server().clearRequests();
    EXPECT_TRUE(runTask(DownLoadPSTools::download()).has_value());
    EXPECT_TRUE(api.server().requests().isEmpty());
    EXPECT_EQ(DownLoadVmName::download().value(), api.workFolder() + QStringLiteral("/pellisk"));
}

TEST_F(AgentDownloadTest, StreamedDownloads) {
    const QString target = api.workFolder() + QStringLiteral("/setup.exe");
    const QByteArray payload(300000, 'z');
    api.server().setFile(QStringLiteral("/setup.exe"), payload);
    QList<qint64> totals;
    EXPECT_TRUE(runTask(FileDownloader::download(
        api.base() + QStringLiteral("/setup.exe"), [&](qint64, qint64 total) { totals << total; },
        target)));
    EXPECT_EQ(readFile(target), payload);
    EXPECT_EQ(totals.last(), payload.size());

    EXPECT_FALSE(
        runTask(FileDownloader::download(api.base() + QStringLiteral("/missing.exe"), {}, target)));
    EXPECT_FALSE(QFile::exists(target));

    api.server().truncate(QStringLiteral("/setup.exe"), 1);
    EXPECT_FALSE(
        runTask(FileDownloader::download(api.base() + QStringLiteral("/setup.exe"), {}, target)));
    EXPECT_FALSE(QFile::exists(target));

    api.server().stall(QStringLiteral("/setup.exe"), 1);
    const qsizetype before = api.server().requestsTo(QStringLiteral("/setup.exe")).size();
    CancelToken token;
    auto cancelled =
        FileDownloader::download(api.base() + QStringLiteral("/setup.exe"), {}, target, &token);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return api.server().requestsTo(QStringLiteral("/setup.exe")).size() == before + 1; },
        5000));
    token.cancel();
    EXPECT_FALSE(runTask(std::move(cancelled)));
    EXPECT_FALSE(QFile::exists(target));
}

// --- uploads ---

class UploadTest : public ::testing::Test {
protected:
    ApiStandIn api;
    HttpClientUtils client;
    QString url(const char* path) const { return api.base() + QString::fromLatin1(path); }
};

TEST_F(UploadTest, AZipBundleIsUploadedItselfAndDeleted) {
    const QString bundle =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("LOGS.ZIP"), "PK-logs");
    const ApiResponse r =
        runTask(client.uploadFile(bundle, QStringLiteral("cn"), url("/api/network/upload_log")));
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.msg, QStringLiteral("Success"));
    EXPECT_EQ(r.data["data"]["url"], "https://zelto.example/logs/upload-0001.zip");
    EXPECT_FALSE(QFile::exists(bundle));
    const auto request = api.server().requests().first();
    EXPECT_EQ(request.headerValues("lang"), (QList<QByteArray>{"cn"}));
    EXPECT_TRUE(request.body.contains("name=\"file\"; filename=\"LOGS.ZIP\""));
    EXPECT_TRUE(request.body.contains("Content-Type: application/octet-stream"));
    EXPECT_TRUE(request.body.contains("PK-logs"));
}

TEST_F(UploadTest, AnyOtherFileGoesAsACopyAndOnlyTheCopyIsDeleted) {
    const QString log =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("app_logs.log"), "line\n");
    api.server().setReply(QStringLiteral("/api/network/upload_log"),
                          {200, {}, R"({"code":3,"msg":"x"})"});
    const ApiResponse r =
        runTask(client.uploadFile(log, QStringLiteral("en"), url("/api/network/upload_log")));
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.msg, QStringLiteral("x"));
    EXPECT_TRUE(QFile::exists(log));
    EXPECT_TRUE(api.server().requests().first().body.contains("filename=\"app_logs.log\""));
}

TEST_F(UploadTest, BrokenUploadRepliesAreFailures) {
    const QString path = QStringLiteral("/api/network/upload_log");
    for (const QByteArray& body :
         {QByteArray("[]"), QByteArray(R"({"code":"0","msg":"x"})"), QByteArray("oops")}) {
        const QString bundle =
            TempFolders::writeFile(api.folders().documents(), QStringLiteral("b.zip"), "PK");
        api.server().setReply(path, {200, {}, body}, 1);
        const ApiResponse r = runTask(
            client.uploadFile(bundle, QStringLiteral("en"), url("/api/network/upload_log")));
        EXPECT_EQ(r.code, 500);
        EXPECT_TRUE(r.msg.startsWith(QStringLiteral("uploadFile failed:: ")))
            << r.msg.toStdString();
        EXPECT_FALSE(QFile::exists(bundle));
    }
    const QString bundle =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("b.zip"), "PK");
    api.server().stall(path, 1);
    const ApiResponse stalled = runTask(client.uploadFile(
        bundle, QStringLiteral("en"), url("/api/network/upload_log"),
        {std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::milliseconds(300), {}}));
    EXPECT_EQ(stalled.code, 500);
    EXPECT_FALSE(QFile::exists(bundle));
}

TEST_F(UploadTest, PictureUploadAnswersTheStatusOnFailure) {
    const QString picture =
        TempFolders::writeFile(api.folders().documents(), QStringLiteral("p.png"), "PNG");
    api.server().setReply(QStringLiteral("/api/v1/user/upload"), {500, {}, "{}"}, 1);
    const auto failed = runTask(client.uploadImage(picture, url("/api/v1/user/upload"), {}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->dump(), R"({"code":500,"msg":"Failed to upload data"})");
    api.server().stall(QStringLiteral("/api/v1/user/upload"), 1);
    const auto stalled = runTask(client.uploadImage(
        picture, url("/api/v1/user/upload"), {},
        {std::chrono::seconds(2), std::chrono::seconds(2), std::chrono::milliseconds(300), {}}));
    ASSERT_TRUE(stalled);
    EXPECT_NE((*stalled)["code"], 200);
    EXPECT_FALSE(runTask(
        client.uploadImage(picture + QStringLiteral(".missing"), url("/api/v1/user/upload"), {})));
}

}  // namespace
