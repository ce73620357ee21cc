#pragma once

#include "common/result.h"
#include "network/http_client_utils.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class CancelToken;

// The answer of the agent download.
struct DownloadResult {
    QString filePath;  // the archive, or empty on failure
    qint64 fileSize = 0;
    bool success = false;  // the archive arrived, matched its digest and was unpacked
    QString error;         // why not, when `success` is false

    QString toString() const;
};

// The agent archive "agent-windows.zip" into the work folder, one transfer at a time.
class DownloadAgent {
public:
    DownloadAgent() = delete;

    static constexpr std::chrono::seconds kLimit{120};

    // Downloads, checks against the server's MD5 text and unpacks. A call while a
    // transfer is in flight joins it: its callback gets the progress so far once and it
    // gets the same answer. Fails (success false) when the work folder is missing, the
    // digest cannot be fetched, the transfer fails or is rejected, or 120 s pass on the
    // clock. The transfer itself then runs on and stays the one in flight until it
    // ends: a call after the limit joins it and gets its real answer.
    static QCoro::Task<DownloadResult> downloadAgent(std::function<void(double)> onProgress);

    // The server's MD5 text of the archive, trimmed, or a text beginning with "Pavix "
    // that says why there is none (an empty or malformed digest text among them).
    static QCoro::Task<QString> fetchMd5Checksum();
    // Its request: the archive's address with ".md5", 10 s each to connect, to send and
    // between received bytes.
    static HttpExchange md5Request();
    static constexpr std::chrono::seconds kMd5Limit{10};

    static QString archiveUrl();

    // Moves every file unpacked into `staging` to the same place under `target`. The files
    // it replaces are moved aside until all new ones are in place; when one cannot be
    // placed, every file already moved goes back and `target` is as it was. `staging` is
    // removed either way. Runs in a worker.
    static Result<> placeUnpacked(const QString& staging, const QString& target);
    // Folders of the work folder that an update uses: the new files, the replaced ones.
    static constexpr const char* kStagingFolder = ".agent-update";
    static constexpr const char* kAsideFolder = ".agent-replaced";
};

// The PsTools archive, fetched once per work folder into its "PSTools" folder.
class DownLoadPSTools {
public:
    DownLoadPSTools() = delete;
    // The tools folder, or why it is not there (no work folder, failed download).
    static QCoro::Task<Result<QString>> download();
};

// The VM-name scanner arrives with the work folder; nothing is fetched.
class DownLoadVmName {
public:
    DownLoadVmName() = delete;
    static Result<QString> download();
};

// One URL streamed into one file with progress and cancellation.
class FileDownloader {
public:
    FileDownloader() = delete;
    // Whether `url` is https with a host: what the client downloads is code it runs with
    // administrator rights, never fetched in clear.
    static bool isSecureUrl(const QString& url);
    // True when the whole body was written; false leaves no file at `path`. A `url` that is
    // not secure (`isSecureUrl`) is refused before anything is written.
    static QCoro::Task<bool> download(
        QString url, std::function<void(qint64 received, qint64 total)> onProgress, QString path,
        CancelToken* cancelToken = nullptr,
        HttpLimits limits = {
            std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(30), {}});
};
