#pragma once

#include "common/result.h"
#include "network/api_response.h"
#include "network/http_exchange.h"

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;

struct HttpRequestOptions {
    // A JSON map sent as its JSON text, a text sent as it is (JSON text), or none.
    using Body = std::variant<std::monostate, ApiResponse::Json, QString>;
    Body data;
    // Extra headers; names compared without regard to case, so they replace "lang".
    QList<QPair<QString, QString>> headers;
    bool isLangCode = true;
};

struct HttpDownloadOptions {
    bool saveEtag = true;
    // The archive's digest, when known: 32 hexadecimal digits; any other text (an empty
    // one too) fails the download before anything is fetched.
    std::optional<QString> expectedMd5;
    HttpLimits limits{
        std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(300), {}};
};

// The node client's one HTTP client wrapper: API requests with the reply envelope,
// archive downloads with unpacking, and the two multipart uploads. Every exchange
// verifies server certificates by the platform's default rules and logs on `t4`.
// Nothing here throws: failures come back as values.
class HttpClientUtils {
public:
    using Json = ApiResponse::Json;
    using Body = HttpRequestOptions::Body;
    using Headers = decltype(HttpRequestOptions::headers);

    using RequestOptions = HttpRequestOptions;

    // Limits of the API client: 30 s to connect, between sent chunks and between
    // received bytes.
    explicit HttpClientUtils(HttpLimits limits = {});
    ~HttpClientUtils();
    HttpClientUtils(const HttpClientUtils&) = delete;
    HttpClientUtils& operator=(const HttpClientUtils&) = delete;

    // One API call: never fails; every problem is an ApiResponse with code 500 (or the
    // server's own code).
    QCoro::Task<ApiResponse> request(QString url, QString method, RequestOptions options = {});

    // One plain exchange on this client, for callers that read the reply themselves.
    QCoro::Task<HttpReply> send(HttpExchange exchange);

    // Ends every exchange the clients have in flight and lets each flow take its end
    // ("cancelled"), as a cancelled exchange does. The client calls it as it quits, so
    // that no flow stays waiting on a reply and no transfer runs on while the process ends.
    static void endAll();

    // --- files ---
    using ReceiveProgress = std::function<void(qint64 received, qint64 total)>;
    using DownloadOptions = HttpDownloadOptions;
    // Downloads `url` into `savePath`, checks its digest, unpacks it into
    // `extractToPath` and then stores its ETag in the preference `md5`. Statuses below
    // 500 are replies (only 200 is unpacked); 500 and above fail the transfer. The saved
    // archive stays after success; after any failure no file is left at `savePath`.
    // The value is `savePath`, or the failure.
    QCoro::Task<Result<QString>> downloadFile(QString extractToPath, QString url,
                                              ReceiveProgress onReceiveProgress, QString savePath,
                                              DownloadOptions options = {});
    // Unpacks with the system's tar (started directly, found on the search path); an
    // archive with an entry that would leave `extractToPath` is refused first.
    QCoro::Task<bool> unzipFile(QString zipPath, QString extractToPath);

    // The log-bundle upload; deletes the uploaded file (a ".zip" bundle itself, or the
    // temporary copy of any other file) in every case.
    QCoro::Task<ApiResponse> uploadFile(QString file, QString lang, QString url,
                                        HttpLimits limits = {std::chrono::seconds(30),
                                                             std::chrono::seconds(60),
                                                             std::chrono::seconds(60),
                                                             {}});
    // The picture upload. Answers the decoded reply map on status 200, else
    // {"code": status, "msg": …} (a reply stream that failed gives its failure's text);
    // nothing when the file cannot be read, no reply arrived or a status-200 reply is no
    // JSON map. `onProgress` gets the share of the reply received so far (infinite when
    // the reply declares no length). The limits are idle limits only, and generous: a
    // picture on a slow line may take long, but a dead connection must end some time.
    QCoro::Task<std::optional<Json>> uploadImage(
        QString file, QString url, std::function<void(double)> onProgress,
        HttpLimits limits = {
            std::chrono::minutes(5), std::chrono::minutes(5), std::chrono::minutes(5), {}});
    // Copies a file to a new path; false when it could not. `QFile::copy` unless a test
    // hands in a step that lets the file grow on cue once the bytes are copied.
    using CopyStep = std::function<bool(const QString& from, const QString& to)>;
    // A complete copy of `file` in a new temporary folder: refused when the file's size
    // no longer matches the copy's once the copy is made (the log grew meanwhile).
    static QCoro::Task<Result<QString>> createUploadCopy(QString file, CopyStep copyStep = {});

    // The last segment of a path after the last "/" or "\".
    static QString fileNameOf(const QString& path);
    // Whether `file` is a log bundle, its name ending in ".zip" in any case: the upload
    // sends a bundle as it is and deletes it, any other file as a temporary copy.
    static bool isLogBundle(const QString& file);

private:
    HttpLimits _limits;
    std::unique_ptr<QNetworkAccessManager> _client;
};
