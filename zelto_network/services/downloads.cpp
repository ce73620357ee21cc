#include "services/downloads.h"

#include "network/api_endpoints.h"
#include "network/cancel_token.h"
#include "network/clock_deadline.h"
#include "utils/file_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

void print(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString joined(const QString& folder, const char* name) { return QDir(folder).filePath(QString::fromUtf8(name)); }

// The agent transfer in flight, shared by every caller that arrives meanwhile.
struct Flight {
    double lastProgress = 0.0;
    std::optional<DownloadResult> answer;
    TaskFinished done;
};
std::shared_ptr<Flight>& inFlight() {
    static std::shared_ptr<Flight> flight;
    return flight;
}

QCoro::Task<DownloadResult> transfer(std::shared_ptr<Flight> flight, std::function<void(double)> onProgress) {
    const TextResult work = FileHelper::getWorkAgentPath();
    if (!work.ok()) co_return DownloadResult{{}, 0, false, work.error};
    const QString archive = joined(work.value, "agent-windows.zip");
    print(QStringLiteral("downAgent:") + DownloadAgent::archiveUrl());

    const QString digest = co_await DownloadAgent::fetchMd5Checksum();
    if (digest.contains(QLatin1String("Pavix"))) co_return DownloadResult{{}, 0, false, digest};

    HttpClientUtils::DownloadOptions options;
    options.expectedMd5 = digest;
    const auto progress = [flight, onProgress](qint64 received, qint64 total) {
        if (total <= 0) return;
        flight->lastProgress = static_cast<double>(received) / static_cast<double>(total);
        if (onProgress) onProgress(flight->lastProgress);
    };
    auto client = std::make_shared<HttpClientUtils>();
    auto download = [](std::shared_ptr<HttpClientUtils> c, QString folder, QString url, auto onReceive, QString path,
                       HttpClientUtils::DownloadOptions o) -> QCoro::Task<TextResult> {
        co_return co_await c->downloadFile(folder, url, onReceive, path, o);
    }(client, work.value, DownloadAgent::archiveUrl(), progress, archive, options);

    const std::optional<TextResult> outcome = co_await awaitWithin(std::move(download), DownloadAgent::kLimit);
    if (!outcome) co_return DownloadResult{{}, 0, false, QStringLiteral("the agent download took longer than 120 s")};
    const QFileInfo file(archive);
    const qint64 size = file.exists() ? file.size() : 0;
    if (!outcome->ok()) co_return DownloadResult{archive, size, false, outcome->error};
    co_return DownloadResult{archive, size, true, {}};
}

}  // namespace

QString DownloadResult::toString() const {
    return QStringLiteral("DownloadResult(filePath: ") + filePath + QStringLiteral(", fileSize: ") +
           QString::number(fileSize) + QStringLiteral(", success: ") +
           (success ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(")");
}

QString DownloadAgent::archiveUrl() {
    return ApiEndpoints::agentDownloadBase() + QStringLiteral("/test4/latest/agent-windows.zip");
}

QCoro::Task<DownloadResult> DownloadAgent::downloadAgent(std::function<void(double)> onProgress) {
    if (const std::shared_ptr<Flight> flight = inFlight()) {
        if (onProgress) onProgress(flight->lastProgress);
        if (!flight->answer) co_await qCoro(&flight->done, &TaskFinished::finished);
        DownloadResult shared = *flight->answer;
        if (!shared.success) shared = DownloadResult{{}, 0, false, shared.error};
        co_return shared;
    }
    const auto flight = std::make_shared<Flight>();
    inFlight() = flight;
    DownloadResult result = co_await transfer(flight, std::move(onProgress));
    flight->answer = result;
    inFlight().reset();
    emit flight->done.finished();
    co_return result;
}

QCoro::Task<QString> DownloadAgent::fetchMd5Checksum() {
    HttpClientUtils client;
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(archiveUrl() + QStringLiteral(".md5")));
    const HttpReply reply = co_await client.send(std::move(exchange));
    if (reply.failure) {
        switch (reply.failure->kind) {
        case TransportFailure::ConnectionTimeout:
        case TransportFailure::SendTimeout:
        case TransportFailure::ReceiveTimeout: {
            static const char* const kinds[] = {"connectionTimeout", "sendTimeout", "receiveTimeout"};
            co_return QStringLiteral("Pavix timed error: ") +
                QLatin1String(kinds[static_cast<int>(reply.failure->kind)]) + QStringLiteral(" - ") + reply.failure->text;
        }
        default: co_return QStringLiteral("Pavix error: ") + reply.failure->text;
        }
    }
    if (reply.status < 200 || reply.status > 299)
        co_return QStringLiteral("Pavix error: bad response status %1").arg(reply.status);
    co_return QString::fromUtf8(reply.body).trimmed();
}

QCoro::Task<TextResult> DownLoadPSTools::download() {
    const TextResult work = FileHelper::getWorkAgentPath();
    if (!work.ok()) co_return work;
    const QString archive = joined(work.value, "tools.zip");
    const QString target = joined(work.value, "PSTools");
    if (QFile::exists(archive)) {
        print(QStringLiteral("文件已存在，无需下载: ") + archive);
        co_return TextResult::success(target);
    }
    HttpClientUtils client;
    HttpClientUtils::DownloadOptions options;
    options.saveEtag = false;
    const TextResult outcome = co_await client.downloadFile(
        target, ApiEndpoints::sysinternalsBase() + QStringLiteral("/files/PSTools.zip"),
        [](qint64 received, qint64) { print(QStringLiteral("DownLoadPSTools: %1").arg(received)); }, archive, options);
    if (!outcome.ok()) co_return outcome;
    co_return TextResult::success(target);
}

TextResult DownLoadVmName::download() {
    const TextResult work = FileHelper::getWorkAgentPath();
    if (!work.ok()) return work;
    return TextResult::success(joined(work.value, "pellisk"));
}

QCoro::Task<bool> FileDownloader::download(QString url, std::function<void(qint64, qint64)> onProgress, QString path,
                                           CancelToken* cancelToken, HttpLimits limits) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const auto failed = [&](const QString& line) {
        print(line);
        file.close();
        if (!QFile::exists(path) || QFile::remove(path)) {
            print(QStringLiteral("Deleted: ") + path);
        } else {
            print(QStringLiteral("Failed to delete temp file: ") + file.errorString());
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
    exchange.onChunk = [&file](const QByteArray& chunk) { return file.write(chunk) == chunk.size(); };
    exchange.onDownloadProgress = [&](qint64 received, qint64 total) {
        if (onProgress) onProgress(received, total < 0 ? 0 : total);
    };
    const HttpReply reply = co_await client.send(std::move(exchange));
    if (reply.failure) {
        if (reply.failure->kind == TransportFailure::Cancelled) co_return failed(QStringLiteral("Download canceled"));
        if (reply.status > 0) co_return failed(QStringLiteral("Download stream error: ") + reply.failure->text);
        co_return failed(QStringLiteral("Download error: ") + reply.failure->text);
    }
    if (reply.status != 200) co_return failed(QStringLiteral("Download error: status %1").arg(reply.status));
    if (!file.flush()) co_return failed(QStringLiteral("Unknown error: ") + file.errorString());
    file.close();
    co_return true;
}
