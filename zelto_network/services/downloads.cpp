#include "services/downloads.h"

#include "network/api_endpoints.h"
#include "network/cancel_token.h"
#include "network/clock_deadline.h"
#include "plugins/agent_isolate.h"
#include "plugins/own_images.h"
#include "plugins/vm_stop.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/file_helper.h"
#include "utils/md5.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/tree_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace {

QString joined(const QString& folder, const char* name) {
    return QDir(folder).filePath(QString::fromUtf8(name));
}

// One answer that several callers wait for.
struct Outcome {
    std::optional<DownloadResult> result;
    TaskFinished done;

    void settle(DownloadResult answer) {
        result = std::move(answer);
        emit done.finished();
    }
};

// The agent transfer in flight. It stays in flight until the transfer really ends, also
// when the first caller's limit passed before: a caller that comes later joins it rather
// than starting a second transfer onto the same file.
struct Flight {
    double lastProgress = 0.0;
    std::function<void(double)> firstCallersProgress;
    // What the callers that join now are answered.
    std::shared_ptr<Outcome> pending = std::make_shared<Outcome>();
};

// Whether the client's own agent runs at this moment.
QCoro::Task<bool> agentRunsNow() {
    auto finding = own_images::running(QStringLiteral("agent.exe"));
    const std::vector<std::uint32_t> running = co_await std::move(finding);
    co_return !running.empty();
}

std::shared_ptr<Flight>& inFlight() {
    static std::shared_ptr<Flight> flight;
    return flight;
}

QCoro::Task<DownloadResult> answerOf(std::shared_ptr<Outcome> outcome) {
    if (!outcome->result) co_await qCoro(&outcome->done, &TaskFinished::finished);
    // A copy: QCoro moves from a co_returned lvalue that is not const, and every waiter
    // reads this one answer.
    const DownloadResult& answer = *outcome->result;
    co_return answer;
}

QCoro::Task<DownloadResult> transfer(std::shared_ptr<Flight> flight) {
    const Result<QString> work = FileHelper::getWorkAgentPath();
    if (!work) co_return DownloadResult{{}, 0, false, work.error().message};
    const QString archive = joined(*work, "agent-windows.zip");
    printToConsole(QStringLiteral("downAgent:") + DownloadAgent::archiveUrl());

    const QString digest = co_await DownloadAgent::fetchMd5Checksum();
    if (digest.contains(QLatin1String("Pavix"))) co_return DownloadResult{{}, 0, false, digest};

    HttpClientUtils::DownloadOptions options;
    options.expectedMd5 = digest;
    const auto progress = [flight](qint64 received, qint64 total) {
        if (total <= 0) return;
        flight->lastProgress = static_cast<double>(received) / static_cast<double>(total);
        if (flight->firstCallersProgress) flight->firstCallersProgress(flight->lastProgress);
    };
    // The archive is unpacked beside the working set, never into it: a transfer or an
    // unpacking that fails leaves the programs in use as they were.
    const QString staging = joined(*work, DownloadAgent::kStagingFolder);
    tree_walk::removeTree(staging);
    HttpClientUtils client;
    auto download =
        client.downloadFile(staging, DownloadAgent::archiveUrl(), progress, archive, options);
    const Result<QString> outcome = co_await std::move(download);
    const QFileInfo file(archive);
    const qint64 size = file.exists() ? file.size() : 0;
    if (!outcome) {
        tree_walk::removeTree(staging);
        co_return DownloadResult{archive, size, false, outcome.error().message};
    }

    // A running agent holds its programs open (Windows refuses to replace a running
    // program): it ends before the new files take the old ones' places. One that runs now
    // (the process check itself, not the main loop's flag, which may be 30 s old) is started
    // again afterwards, from the new files when they are in place; never while the node is
    // being stopped, which the user asked for.
    auto checking = agentRunsNow();
    const bool wasRunning = co_await std::move(checking);
    auto ending = AgentIsolate::killProcesses();
    const StatusResult ended = co_await std::move(ending);
    if (!ended.state) printToConsole(QStringLiteral("downAgent: ") + ended.toString());
    auto placing = async::runInWorker(
        [staging, target = *work] { return DownloadAgent::placeUnpacked(staging, target); });
    const Result<> placed = co_await std::move(placing);
    if (wasRunning && !nodeStopUnderWay()) {
        printToConsole(QStringLiteral("downAgent: the agent that ran is started again"));
        AgentIsolate::runAgent();
    }
    if (!placed) {
        // The stored identity would name an archive that is not in place: the next start
        // fetches it again.
        PreferencesHelper::remove(QString::fromLatin1(Prefs::md5.key));
        co_return DownloadResult{archive, size, false, placed.error().message};
    }
    co_return DownloadResult{archive, size, true, {}};
}

// Runs the transfer to its real end and answers whoever waits for it then.
QCoro::Task<> runTransfer(std::shared_ptr<Flight> flight) {
    auto job = transfer(flight);
    DownloadResult result = co_await std::move(job);
    if (inFlight() == flight) inFlight().reset();
    flight->pending->settle(std::move(result));
}

}  // namespace

QString DownloadResult::toString() const {
    return QStringLiteral("DownloadResult(filePath: ") + filePath + QStringLiteral(", fileSize: ") +
           QString::number(fileSize) + QStringLiteral(", success: ") +
           (success ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")");
}

Result<> DownloadAgent::placeUnpacked(const QString& staging, const QString& target) {
    const QDir from(staging);
    const QDir to(target);
    const QString aside = to.filePath(QLatin1String(kAsideFolder));
    tree_walk::removeTree(aside);  // what an earlier update could not remove

    // Only files are placed: a link among the unpacked entries is left behind with the rest.
    QStringList files;
    tree_walk::visit(staging, [&files](const tree_walk::Entry& entry) {
        if (!entry.isFolder) files << entry.relative;
    });
    files.sort();

    struct Placed {
        QString relative;
        bool replaced;
    };
    std::vector<Placed> placed;
    QString failure;
    for (const QString& relative : files) {
        const QString destination = to.filePath(relative);
        const QString kept = QDir(aside).filePath(relative);
        const QString parent = QFileInfo(destination).absolutePath();
        if (!QDir().mkpath(parent)) {
            failure = QStringLiteral("cannot create the folder ") + parent;
            break;
        }
        const QFileInfo existing(destination);
        const bool replaced = existing.exists() || existing.isSymLink();
        if (replaced &&
            (!QDir().mkpath(QFileInfo(kept).absolutePath()) || !QFile::rename(destination, kept))) {
            failure = QStringLiteral("cannot move aside ") + destination;
            break;
        }
        if (!QFile::rename(from.filePath(relative), destination)) {
            if (replaced) QFile::rename(kept, destination);
            failure = QStringLiteral("cannot put in place ") + destination;
            break;
        }
        placed.push_back({relative, replaced});
    }
    if (!failure.isEmpty()) {
        // Back to the old working set, newest change first.
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            const QString destination = to.filePath(it->relative);
            QFile::remove(destination);
            if (it->replaced) QFile::rename(QDir(aside).filePath(it->relative), destination);
        }
    }
    tree_walk::removeTree(staging);
    // A replaced program that is still open stays until the next update removes it.
    tree_walk::removeTree(aside);
    if (!failure.isEmpty()) return fail(failure);
    return {};
}

QString DownloadAgent::archiveUrl() {
    return ApiEndpoints::agentDownloadBase() + QStringLiteral("/test4/latest/agent-windows.zip");
}

QCoro::Task<DownloadResult> DownloadAgent::downloadAgent(std::function<void(double)> onProgress) {
    if (const std::shared_ptr<Flight> flight = inFlight()) {
        if (onProgress) onProgress(flight->lastProgress);
        auto joined = answerOf(flight->pending);
        DownloadResult shared = co_await std::move(joined);
        if (!shared.success) shared = DownloadResult{{}, 0, false, shared.error};
        co_return shared;
    }
    const auto flight = std::make_shared<Flight>();
    flight->firstCallersProgress = std::move(onProgress);
    inFlight() = flight;
    const std::shared_ptr<Outcome> first = flight->pending;
    async::fireAndForget(runTransfer(flight), QStringLiteral("agent download"));

    auto bounded = awaitWithin(answerOf(first), kLimit);
    const std::optional<DownloadResult> answer = co_await std::move(bounded);
    if (answer) co_return *answer;
    // The limit passed with the transfer still running: the callers waiting so far get
    // the failure, later ones wait for the transfer's real end.
    flight->firstCallersProgress = nullptr;
    if (const std::optional<DownloadResult>& settled = first->result) co_return *settled;
    flight->pending = std::make_shared<Outcome>();
    const DownloadResult failure{
        {}, 0, false, QStringLiteral("the agent download took longer than 120 s")};
    first->settle(failure);
    co_return failure;
}

HttpExchange DownloadAgent::md5Request() {
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(archiveUrl() + QStringLiteral(".md5")));
    exchange.limits = HttpLimits{kMd5Limit, kMd5Limit, kMd5Limit, {}};
    return exchange;
}

QCoro::Task<QString> DownloadAgent::fetchMd5Checksum() {
    HttpClientUtils client;
    auto sending = client.send(md5Request());
    const HttpReply reply = co_await std::move(sending);
    if (reply.failure) {
        switch (reply.failure->kind) {
            case TransportFailure::ConnectionTimeout:
            case TransportFailure::SendTimeout:
            case TransportFailure::ReceiveTimeout: {
                static const char* const kinds[] = {"connectionTimeout", "sendTimeout",
                                                    "receiveTimeout"};
                co_return QStringLiteral("Pavix timed error: ") +
                    QLatin1String(kinds[static_cast<int>(reply.failure->kind)]) +
                    QStringLiteral(" - ") + reply.failure->text;
            }
            default:
                co_return QStringLiteral("Pavix error: ") + reply.failure->text;
        }
    }
    if (reply.status < 200 || reply.status > 299)
        co_return QStringLiteral("Pavix error: bad response status %1").arg(reply.status);
    // Without a digest the archive could not be checked: an empty or malformed text is a
    // failed fetch, not a switch that turns the check off.
    const QString digest = QString::fromUtf8(reply.body).trimmed();
    if (digest.isEmpty()) co_return QStringLiteral("Pavix error: the digest text is empty");
    if (!md5::isDigest(digest))
        co_return QStringLiteral("Pavix error: the digest text is malformed: ") +
            ResponseParser::excerpt(digest);
    co_return digest;
}

QCoro::Task<Result<QString>> DownLoadPSTools::download() {
    const Result<QString> work = FileHelper::getWorkAgentPath();
    if (!work) co_return work;
    const QString archive = joined(*work, "tools.zip");
    const QString target = joined(*work, "PSTools");
    if (QFile::exists(archive)) {
        printToConsole(QStringLiteral("文件已存在，无需下载: ") + archive);
        co_return target;
    }
    HttpClientUtils client;
    HttpClientUtils::DownloadOptions options;
    options.saveEtag = false;
    auto download = client.downloadFile(
        target, ApiEndpoints::sysinternalsBase() + QStringLiteral("/files/PSTools.zip"),
        [](qint64 received, qint64) {
            printToConsole(QStringLiteral("DownLoadPSTools: %1").arg(received));
        },
        archive, options);
    const Result<QString> outcome = co_await std::move(download);
    if (!outcome) co_return outcome;
    co_return target;
}

Result<QString> DownLoadVmName::download() {
    const Result<QString> work = FileHelper::getWorkAgentPath();
    if (!work) return work;
    return joined(*work, "pellisk");
}

bool FileDownloader::isSecureUrl(const QString& url) {
    const QUrl address(url);
    return address.isValid() &&
           address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !address.host().isEmpty();
}

QCoro::Task<bool> FileDownloader::download(QString url,
                                           std::function<void(qint64, qint64)> onProgress,
                                           QString path, CancelToken* cancelToken,
                                           HttpLimits limits) {
    if (!isSecureUrl(url)) {
        printToConsole(QStringLiteral("Refused: the download's address is not https: ") + url);
        co_return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const auto failed = [&](const QString& line) {
        printToConsole(line);
        file.close();
        if (!QFile::exists(path) || QFile::remove(path)) {
            printToConsole(QStringLiteral("Deleted: ") + path);
        } else {
            printToConsole(QStringLiteral("Failed to delete temp file: ") + file.errorString());
        }
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return failed(QStringLiteral("Unknown error: ") + file.errorString());

    HttpClientUtils client(limits);
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(url));
    exchange.limits = limits;
    exchange.cancel = cancelToken;
    exchange.onChunk = writeEachChunkTo(file);
    exchange.onDownloadProgress = [&](qint64 received, qint64 total) {
        if (onProgress) onProgress(received, total < 0 ? 0 : total);
    };
    const HttpReply reply = co_await client.send(std::move(exchange));
    if (reply.failure) {
        if (reply.failure->kind == TransportFailure::Cancelled)
            co_return failed(QStringLiteral("Download canceled"));
        if (reply.status > 0)
            co_return failed(QStringLiteral("Download stream error: ") + reply.failure->text);
        co_return failed(QStringLiteral("Download error: ") + reply.failure->text);
    }
    if (reply.status != 200)
        co_return failed(QStringLiteral("Download error: status %1").arg(reply.status));
    if (!file.flush()) co_return failed(QStringLiteral("Unknown error: ") + file.errorString());
    file.close();
    co_return true;
}
