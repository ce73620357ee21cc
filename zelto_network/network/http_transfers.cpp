// The file operations of HttpClientUtils: archive download and unpacking, uploads.
#include "network/http_client_utils.h"

#include "command/command_runner.h"
#include "command/text_decoding.h"
#include "network/http_log.h"
#include "network/network_checker.h"
#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/masking.h"
#include "utils/md5.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"
#include "utils/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <limits>

namespace {

// Removes the file and says so in the log.
void deletePartial(const QString& path, const QString& note) {
    if (QFile::exists(path) && QFile::remove(path)) http_log::log(note);
}

QHttpPart filePart(const QString& fileName, QFile* device) {
    QString safeName = fileName;
    safeName.remove(QLatin1Char('\r'))
        .remove(QLatin1Char('\n'))
        .replace(QLatin1Char('"'), QLatin1Char('\''));
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(safeName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    part.setBodyDevice(device);
    return part;
}

// A multipart form and the file its file part reads. The form lives until its reply is
// deleted, which is later than the exchange's end: whoever removes the file closes it
// first (Windows removes no file that is still open).
struct FileForm {
    QHttpMultiPart* form = nullptr;
    QPointer<QFile> file;
};

// A multipart form with one file part (and `fields` before it); a failure when the file
// cannot be opened.
Result<FileForm> fileForm(const QString& path, const QString& fileName,
                          const QList<QPair<QString, QString>>& fields) {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto& [name, value] : fields) {
        QHttpPart field;
        field.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QStringLiteral("form-data; name=\"%1\"").arg(name));
        field.setBody(value.toUtf8());
        form->append(field);
    }
    auto* device = new QFile(path, form);
    if (!device->open(QIODevice::ReadOnly)) {
        const QString why = device->errorString() + QStringLiteral(": ") + path;
        delete form;
        return fail(why);
    }
    form->append(filePart(fileName, device));
    return FileForm{form, device};
}

}  // namespace

QCoro::Task<Result<QString>> HttpClientUtils::downloadFile(QString extractToPath, QString url,
                                                           ReceiveProgress onReceiveProgress,
                                                           QString savePath,
                                                           DownloadOptions options) {
    if (!co_await NetworkChecker::hasInternetConnection()) {
        http_log::log(QStringLiteral("downloadFile No Internet Connection"));
        co_return fail(QStringLiteral("No Internet Connection"));
    }
    http_log::log(QStringLiteral("downloadFile url:") + url + QStringLiteral("; extractToPath=") +
                  extractToPath + QStringLiteral(";downloadedFile=File: '") + savePath +
                  QStringLiteral("'"));

    const auto exceptionAt = [&](const QString& why) -> Result<QString> {
        http_log::log(QStringLiteral("downloadFile Exception during download or unzip: ") + why);
        deletePartial(savePath,
                      QStringLiteral("Deleted partially downloaded file due to exception"));
        return fail(why);
    };
    // A digest that is no digest would check nothing: the archive could not be trusted.
    if (options.expectedMd5 && !md5::isDigest(*options.expectedMd5))
        co_return exceptionAt(QStringLiteral("the expected MD5 digest is malformed: \"") +
                              ResponseParser::excerpt(*options.expectedMd5) + QStringLiteral("\""));

    QDir().mkpath(QFileInfo(savePath).absolutePath());
    QFile file(savePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return exceptionAt(file.errorString());

    HttpClientUtils client(options.limits);
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(url));
    exchange.limits = options.limits;
    exchange.onChunk = writeEachChunkTo(file);
    exchange.onDownloadProgress = [&](qint64 received, qint64 total) {
        if (onReceiveProgress) onReceiveProgress(received, total);
    };
    const HttpReply reply = co_await client.send(std::move(exchange));
    file.close();

    if (reply.failure) co_return exceptionAt(reply.failure->text);
    // Statuses below 500 are replies; a server error is a failure of the transfer.
    if (reply.status >= 500)
        co_return exceptionAt(QStringLiteral("bad response status %1").arg(reply.status));
    if (reply.status != 200) {
        http_log::log(QStringLiteral("downloadFile failed: ") + QString::number(reply.status));
        deletePartial(savePath, QStringLiteral("Deleted partially downloaded file due to failure"));
        co_return fail(QStringLiteral("download failed with status %1").arg(reply.status));
    }
    http_log::log(QStringLiteral("Download successful: ") + savePath);

    if (options.expectedMd5) {
        // Jobs are named before they are awaited: GCC 12 destroys a lambda temporary of a
        // co_await expression twice.
        auto digestJob = [savePath] { return md5::ofFile(savePath); };
        const Result<QString> actual = co_await async::runInWorker(std::move(digestJob));
        const QString expected = options.expectedMd5->trimmed().toLower();
        if (!actual || *actual != expected) {
            http_log::log(QStringLiteral("downloadFile MD5 mismatch: expected ") + expected +
                              QStringLiteral(", got ") +
                              (actual ? *actual : actual.error().message),
                          true);
            QFile::remove(savePath);
            co_return fail(QStringLiteral("MD5 mismatch"));
        }
    }

    if (!co_await unzipFile(savePath, extractToPath)) {
        auto unpackJob = [savePath, extractToPath] {
            return zip_archive::extractFile(savePath, extractToPath);
        };
        const Result<> unpacked = co_await async::runInWorker(std::move(unpackJob));
        if (!unpacked) co_return exceptionAt(unpacked.error().message);
    }

    // Stored only now: the identity names an archive that is unpacked in place.
    if (options.saveEtag) {
        QString etag = QString::fromUtf8(reply.header("etag").value_or(QByteArrayLiteral("null")));
        etag.remove(QLatin1Char('"'));
        PreferencesHelper::setString(QString::fromLatin1(Prefs::md5.key), etag);
        http_log::log(QStringLiteral("ETag: ") + etag);
    }
    co_return savePath;
}

QCoro::Task<bool> HttpClientUtils::unzipFile(QString zipPath, QString extractToPath) {
    QDir().mkpath(extractToPath);
    auto listJob = [zipPath] { return zip_archive::entryNames(zipPath); };
    const Result<QStringList> names = co_await async::runInWorker(std::move(listJob));
    if (!names) {
        http_log::log(QStringLiteral("unzipFile catch: ") + names.error().message);
        co_return false;
    }
    for (const QString& name : *names) {
        if (zip_archive::safeEntryTarget(extractToPath, name).isEmpty()) {
            http_log::log(
                QStringLiteral("unzipFile refused an entry outside the target folder: ") + name,
                true);
            co_return false;
        }
    }

    // tar.exe is a program of its own: started directly, no command interpreter reads
    // the paths; it runs in the target folder with ASCII arguments, as it reads them in
    // the ANSI code page.
    const std::optional<zip_archive::TarCall> tar = zip_archive::tarCall(zipPath, extractToPath);
    if (!tar) {
        http_log::log(QStringLiteral("unzipFile catch: the archive's name cannot reach tar: ") +
                      zipPath);
        co_return false;
    }
    CommandRequest spec;
    spec.program = QStringLiteral("tar");
    spec.arguments = tar->arguments;
    spec.workingDirectory = tar->workingDirectory;
    // Bounded all the same: a tar that never ends (a damaged archive it waits on, a held
    // file) would hold the download step and the splash with it for ever. The archives
    // unpack in seconds; past the limit the unpacking fails and can be tried again.
    spec.timeLimit = std::chrono::minutes(5);
    const ProcessOutcome outcome = co_await CommandRunner::run(spec);
    if (!outcome.exited()) {
        http_log::log(QStringLiteral("unzipFile catch: ") + outcome.error);
        co_return false;
    }
    const std::optional<QString> out = decoding::strictUtf8(outcome.standardOutput);
    const std::optional<QString> err = decoding::strictUtf8(outcome.standardError);
    if (!out || !err) {
        http_log::log(QStringLiteral("unzipFile catch: the output of tar is not UTF-8"));
        co_return false;
    }
    if (outcome.exitCode != 0) {
        http_log::log(QStringLiteral("unzipFile error(%1): ").arg(outcome.exitCode) + *err, true);
        co_return false;
    }
    http_log::log(QStringLiteral("unzipFile: ") + extractToPath + QStringLiteral(", out: ") + *out);
    co_return true;
}

QCoro::Task<Result<QString>> HttpClientUtils::createUploadCopy(QString file, CopyStep copyStep) {
    if (!copyStep)
        copyStep = [](const QString& from, const QString& to) { return QFile::copy(from, to); };
    // In the client's own temporary folder, never the user's TEMP: what the user's programs
    // could put or link there would become what the client uploads.
    const QString temp = CommandRunner::childTempFolder();
    if (temp.isEmpty()) co_return fail(QStringLiteral("no temporary folder for the upload copy"));
    auto copyJob = [file, temp, copyStep = std::move(copyStep)]() -> Result<QString> {
        QTemporaryDir folder(temp + QStringLiteral("/upload-XXXXXX"));
        if (!folder.isValid()) return fail(folder.errorString());
        const QString copy = folder.filePath(fileNameOf(file));
        if (!copyStep(file, copy)) return fail(QStringLiteral("cannot copy ") + file);
        if (QFileInfo(copy).size() != QFileInfo(file).size())
            return fail(QStringLiteral("文件副本不完整"));
        folder.setAutoRemove(false);
        return copy;
    };
    co_return co_await async::runInWorker(std::move(copyJob));
}

QCoro::Task<ApiResponse> HttpClientUtils::uploadFile(QString file, QString lang, QString url,
                                                     HttpLimits limits) {
    QString chosen;
    bool isCopy = false;
    QPointer<QFile> reading;
    const auto cleanUp = [&] {
        if (chosen.isEmpty()) return;
        if (reading) reading->close();
        QFile::remove(chosen);
        if (isCopy) QDir().rmdir(QFileInfo(chosen).absolutePath());
    };
    const auto caught = [&](const QString& why) {
        // Failures are values: the line names where it was met in place of a trace.
        http_log::log(QStringLiteral("uploadFile catch:: ") + why +
                      QStringLiteral("\nHttpClientUtils::uploadFile"));
        cleanUp();
        return ApiResponse::error(QStringLiteral("uploadFile failed:: ") + why);
    };

    const QString name = fileNameOf(file);
    if (isLogBundle(file)) {
        chosen = file;
    } else {
        const Result<QString> copy = co_await createUploadCopy(file);
        if (!copy) co_return caught(copy.error().message);
        chosen = *copy;
        isCopy = true;
    }

    const Result<FileForm> built = fileForm(chosen, name, {});
    if (!built) co_return caught(built.error().message);
    QHttpMultiPart* form = built->form;
    reading = built->file;
    http_log::log(
        QStringLiteral(" uploadFile: ") + name + QStringLiteral(";[") +
        QString::number(static_cast<double>(QFileInfo(chosen).size()) / 1048576.0, 'f', 2) +
        QStringLiteral(" MB]"));

    HttpClientUtils client(limits);
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(url));
    exchange.request.setRawHeader("lang", lang.toUtf8());
    exchange.method = "POST";
    exchange.multipart = form;
    exchange.limits = limits;
    const HttpReply reply = co_await client.send(std::move(exchange));
    if (reply.failure) co_return caught(reply.failure->text);

    const QString bodyText = http_log::sanitizeText(reply.body);
    http_log::log(QStringLiteral("uploadFile: ") + bodyText);
    const Json body = bounded_json::parse(reply.body).value_or(Json());
    if (!body.is_object() || !body.contains("code") || !body["code"].is_number_integer() ||
        !body.contains("msg") || !body["msg"].is_string())
        co_return caught(
            QStringLiteral("the reply is no map with an integer code and a text msg: ") +
            ResponseParser::excerpt(bodyText));
    const int code = body["code"].get<int>();
    const QString msg = QString::fromStdString(body["msg"].get<std::string>());
    cleanUp();
    if (reply.status == 200 && code == 0) {
        http_log::log(QStringLiteral("uploadFile responseBody: ") + bodyText);
        co_return ApiResponse{200, QStringLiteral("Success"), body};
    }
    http_log::log(QStringLiteral("uploadFile error: [%1] ").arg(code) + msg, true);
    co_return ApiResponse::error(msg, code);
}

QCoro::Task<std::optional<HttpClientUtils::Json>> HttpClientUtils::uploadImage(
    QString file, QString url, std::function<void(double)> onProgress, HttpLimits limits) {
    const Result<FileForm> form =
        fileForm(file, fileNameOf(file), {{QStringLiteral("path"), QStringLiteral("reports")}});
    if (!form) {
        http_log::log(QStringLiteral("uploadImage: ") + form.error().message, true);
        co_return std::nullopt;
    }

    HttpClientUtils client(limits);
    HttpExchange exchange;
    exchange.request = QNetworkRequest(QUrl(url));
    exchange.method = "POST";
    exchange.multipart = form->form;
    exchange.limits = limits;
    // The share of the reply received; a reply that declares no length is complete with
    // its first bytes (an infinite share).
    exchange.onDownloadProgress = [&](qint64 received, qint64 total) {
        if (!onProgress || received <= 0) return;
        onProgress(total > 0 ? static_cast<double>(received) / static_cast<double>(total)
                             : std::numeric_limits<double>::infinity());
    };
    const HttpReply reply = co_await client.send(std::move(exchange));
    if (reply.failure) {
        // Without a status there is no reply to answer for: a code 0 would read as the
        // server's success.
        if (reply.status == 0) {
            http_log::log(
                QStringLiteral("uploadImage: ") + masking::maskSecrets(reply.failure->text), true);
            co_return std::nullopt;
        }
        co_return Json{{"code", reply.status}, {"msg", reply.failure->text.toStdString()}};
    }
    if (reply.status != 200)
        co_return Json{{"code", reply.status}, {"msg", "Failed to upload data"}};
    Json body = bounded_json::parse(reply.body).value_or(Json());
    if (!body.is_object()) {
        http_log::log(QStringLiteral("uploadImage: the reply is no JSON map"), true);
        co_return std::nullopt;
    }
    co_return body;
}
