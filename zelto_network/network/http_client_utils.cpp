/*
 * Runs HTTP exchanges as coroutines over Qt's network manager. A call to request checks
 * connectivity, builds headers and body, and hands an exchange to send, which watches the reply
 * with timers and signal handlers until it finishes. Whatever ends an exchange early is recorded
 * before the abort, so the result names the true cause. request then turns transport failures and
 * statuses outside 200 to 299 into error responses and parses the rest as the envelope. Open
 * replies are kept in one set shared by all clients, which lets endAll reach them.
 */
#include "network/http_client_utils.h"

#include "network/cancel_token.h"
#include "network/error_handler.h"
#include "network/http_log.h"
#include "network/network_checker.h"
#include "utils/masking.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <set>
#include <vector>

namespace {

// The stage an exchange has reached, which selects both the idle limit in force and the kind of
// timeout reported. The order must match the names in timeoutText, which are indexed by it.
enum class Phase { Connecting, Sending, Receiving };

TransportFailure timeoutKind(Phase phase) {
    switch (phase) {
        case Phase::Connecting:
            return TransportFailure::ConnectionTimeout;
        case Phase::Sending:
            return TransportFailure::SendTimeout;
        case Phase::Receiving:
            break;
    }
    return TransportFailure::ReceiveTimeout;
}

QString timeoutText(Phase phase, std::chrono::milliseconds limit) {
    static const char* const names[] = {"connection", "send", "receive"};
    return QStringLiteral("%1 timeout after %2 ms")
        .arg(QLatin1String(names[static_cast<int>(phase)]))
        .arg(limit.count());
}

// Errors that only describe the reply's status; the status itself tells the caller.
bool isStatusError(QNetworkReply::NetworkError error) {
    return (error >= QNetworkReply::ContentAccessDenied &&
            error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError &&
            error <= QNetworkReply::UnknownServerError);
}

// Used only when send did not stop the exchange itself. The phase matters for Qt's own timeout
// alone, which carries no hint of the stage it struck.
TransportFailure kindOf(QNetworkReply::NetworkError error, Phase phase) {
    switch (error) {
        case QNetworkReply::TimeoutError:
            return timeoutKind(phase);
        case QNetworkReply::SslHandshakeFailedError:
            return TransportFailure::BadCertificate;
        case QNetworkReply::OperationCanceledError:
            return TransportFailure::Cancelled;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
            return TransportFailure::ConnectionError;
        default:
            break;
    }
    // The proxy errors form one contiguous range in Qt's enum, so a comparison covers them without
    // listing each.
    if (error >= QNetworkReply::ProxyConnectionRefusedError &&
        error <= QNetworkReply::UnknownProxyError)
        return TransportFailure::ConnectionError;
    return TransportFailure::Unknown;
}

// The replies still open, for `endAll`; each leaves the set as it goes.
std::set<QNetworkReply*>& openReplies() {
    // Shared by all clients, which is why endAll can be static. The set has no lock, so tracking
    // and ending must happen on the same thread.
    static std::set<QNetworkReply*> replies;
    return replies;
}

void track(QNetworkReply* reply) {
    openReplies().insert(reply);
    // The pointer serves only as a key here: by the time destroyed is emitted, the object is no
    // longer a usable QNetworkReply.
    QObject::connect(reply, &QObject::destroyed, [reply] { openReplies().erase(reply); });
}

void abortSoon(QNetworkReply* reply) {
    // Queued, so that the awaiting flow never resumes inside a timer's own signal.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Both no body and an empty text give empty bytes; request tells them apart by the variant when it
// sets the content type.
QByteArray bodyBytes(const HttpClientUtils::Body& body) {
    if (const auto* json = std::get_if<HttpClientUtils::Json>(&body))
        return QByteArray::fromStdString(
            json->dump(-1, ' ', false, HttpClientUtils::Json::error_handler_t::replace));
    if (const auto* text = std::get_if<QString>(&body)) return text->toUtf8();
    return {};
}

QString sanitizedBody(const HttpClientUtils::Body& body, const QString& uri) {
    constexpr auto side = masking::ExchangeSide::request;
    if (const auto* json = std::get_if<HttpClientUtils::Json>(&body))
        return http_log::sanitize(*json, uri, side);
    if (const auto* text = std::get_if<QString>(&body))
        return http_log::sanitizeText(text->toUtf8(), uri, side);
    return http_log::sanitize(std::nullopt);
}

}  // namespace

HttpClientUtils::HttpClientUtils(HttpLimits limits)
    : _limits(limits), _client(std::make_unique<QNetworkAccessManager>()) {
    // Redirects are followed, except from https to http.
    _client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpClientUtils::~HttpClientUtils() = default;

void HttpClientUtils::endAll() {
    // A flow that sees its exchange end may start another; a few rounds end those too.
    for (int round = 0; round < 20; ++round) {
        // A snapshot of guarded pointers is needed because an abort can finish a reply at once and
        // resume its flow, which may change the set or delete replies during the loop.
        std::vector<QPointer<QNetworkReply>> open;
        for (QNetworkReply* reply : openReplies())
            if (!reply->isFinished()) open.emplace_back(reply);
        // Finished replies stay in the set until they are deleted, so the test is for unfinished
        // ones and not for an empty set.
        if (open.empty()) return;
        for (const QPointer<QNetworkReply>& reply : open)
            if (reply && !reply->isFinished()) reply->abort();
        QCoreApplication::processEvents();  // the flows take their ends and return
    }
}

// With no separator both searches give -1, so the cut starts at 0 and the whole name is kept. A
// path that ends in a separator gives an empty name.
QString HttpClientUtils::fileNameOf(const QString& path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

bool HttpClientUtils::isLogBundle(const QString& file) {
    return fileNameOf(file).endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

// The exchange is taken by value so that it lives in the coroutine's frame; the handlers below
// refer to it across the wait.
QCoro::Task<HttpReply> HttpClientUtils::send(HttpExchange exchange) {
    QNetworkReply* reply = nullptr;
    if (exchange.multipart) {
        reply = _client->sendCustomRequest(exchange.request, exchange.method, exchange.multipart);
        // The parts must last as long as the reply reads them, so the reply becomes their owner
        // and frees them with itself.
        exchange.multipart->setParent(reply);
    } else if (exchange.body.isEmpty()) {
        reply = _client->sendCustomRequest(exchange.request, exchange.method);
    } else {
        reply = _client->sendCustomRequest(exchange.request, exchange.method, exchange.body);
    }
    track(reply);
    // Deletion is deferred because the flow may be resumed from within one of the reply's own
    // signals. Declared before the handlers' context, it is released after their connections have
    // gone.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // Receiver of every connection below: gone with this frame, so no slot outlives it.
    QObject context;
    Phase phase = Phase::Connecting;
    std::optional<TransportError> stopped;
    QTimer idle;
    idle.setSingleShot(true);
    // Each sign of progress restarts the idle timer with the limit of the phase entered, so these
    // limits bound silence and not the whole duration.
    const auto arm = [&](Phase next) {
        phase = next;
        const HttpLimits& l = exchange.limits;
        idle.start(next == Phase::Connecting ? l.connect
                   : next == Phase::Sending  ? l.send
                                             : l.receive);
    };
    // The first cause wins. The abort that follows makes Qt report a cancellation, which would
    // hide a timeout if the cause were not kept here.
    const auto stop = [&](TransportFailure kind, QString text) {
        if (stopped) return;
        stopped = TransportError{kind, std::move(text), std::nullopt, {}};
        abortSoon(reply);
    };
    QObject::connect(&idle, &QTimer::timeout, &context, [&] {
        const HttpLimits& l = exchange.limits;
        stop(timeoutKind(phase), timeoutText(phase, phase == Phase::Connecting ? l.connect
                                                    : phase == Phase::Sending  ? l.send
                                                                               : l.receive));
    });
    // Unlike the idle timer this one is never restarted, so it ends even an exchange that keeps
    // making progress.
    QTimer total;
    total.setSingleShot(true);
    if (exchange.limits.total) {
        QObject::connect(&total, &QTimer::timeout, &context, [&] {
            stop(TransportFailure::ReceiveTimeout, QStringLiteral("request timed out after %1 ms")
                                                       .arg(exchange.limits.total->count()));
        });
        total.start(*exchange.limits.total);
    }
    if (exchange.cancel) {
        // A token cancelled earlier will not emit again, so its state has to be checked as well as
        // its signal.
        if (exchange.cancel->isCancelled())
            stop(TransportFailure::Cancelled, QStringLiteral("cancelled"));
        QObject::connect(exchange.cancel.data(), &CancelToken::cancelled, &context,
                         [&] { stop(TransportFailure::Cancelled, QStringLiteral("cancelled")); });
    }
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &context,
                     [&] { arm(Phase::Connecting); });
    // Qt reports the request sent once its head and the first piece of a body are written,
    // so a body still going out stays in the send phase until its last byte has gone.
    bool bodyGone = exchange.body.isEmpty() && !exchange.multipart;
    QObject::connect(reply, &QNetworkReply::requestSent, &context,
                     [&] { arm(bodyGone ? Phase::Receiving : Phase::Sending); });
    // With 1000 bytes to send, a report of 400 restarts the send limit and a report of 1000
    // switches to the receive limit. A report of zero bytes sent leaves the timer alone.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &context,
                     [&](qint64 sent, qint64 size) {
                         if (size > 0 && sent >= size) bodyGone = true;
                         if (sent > 0) arm(bodyGone ? Phase::Receiving : Phase::Sending);
                         if (exchange.onUploadProgress) exchange.onUploadProgress(sent, size);
                     });
    bool oversized = false;
    // Applies only to replies collected in memory; with a chunk handler the data is passed on as
    // it comes. A size equal to the maximum is still accepted.
    const auto bound = [&](qint64 size) {
        if (exchange.onChunk || size <= kMaxReplyBody || stopped) return;
        oversized = true;
        stop(TransportFailure::Unknown,
             QStringLiteral("the reply is larger than %1 bytes").arg(kMaxReplyBody));
    };
    // Checking the declared length refuses an oversized reply before its body is read; the
    // progress handler catches one that declares none.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&] {
        arm(Phase::Receiving);
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid()) bound(declared.toLongLong());
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, &context, [&](qint64 received, qint64 size) {
            arm(Phase::Receiving);
            bound(received);
            if (!exchange.onDownloadProgress) return;
            // Qt gives a reply that declares no length the bytes received as
            // its total once it ends; callers are told what the reply declared.
            const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
            exchange.onDownloadProgress(received, declared.isValid() ? size : qint64{-1});
        });
    // Does nothing once the exchange is stopped, so no chunk is handed over after the handler has
    // refused one.
    const auto drain = [&] {
        if (!exchange.onChunk || stopped || !reply->isOpen()) return;
        const QByteArray chunk = reply->readAll();
        if (!chunk.isEmpty() && !exchange.onChunk(chunk))
            stop(TransportFailure::Unknown,
                 QStringLiteral("the received data could not be stored"));
    };
    if (exchange.onChunk) QObject::connect(reply, &QNetworkReply::readyRead, &context, drain);
    arm(Phase::Connecting);

    co_await qCoro(reply).waitForFinished();
    // Collects bytes left unread when the reply finished. It must come before the failure is
    // decided, since a refusal of this last chunk also counts as one.
    drain();
    idle.stop();
    total.stop();

    HttpReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.status = status.isValid() ? status.toInt() : 0;
    out.headers = reply->rawHeaderPairs();
    // The device is closed after an abort, so it is read only while open; an oversized body is
    // dropped.
    if (!exchange.onChunk && !oversized && reply->isOpen()) out.body = reply->readAll();
    if (stopped) {
        // Qt reports a 404 as an error too. With a status present it is not a failure here: the
        // caller gets status 404 and the body, and judges them.
        out.failure = stopped;
    } else if (reply->error() != QNetworkReply::NoError &&
               !(out.status > 0 && isStatusError(reply->error()))) {
        // Qt's texts quote the URL decoded; the encoded form keeps a masked value whole.
        QString text = reply->errorString();
        text.replace(exchange.request.url().toString(),
                     exchange.request.url().toString(QUrl::FullyEncoded));
        out.failure = TransportError{kindOf(reply->error(), phase), text, std::nullopt, {}};
    }
    if (out.failure) {
        // A transfer that broke off after its headers keeps the status and any partial body for
        // logging.
        if (out.status > 0) out.failure->status = out.status;
        out.failure->body = out.body;
    }
    co_return out;
}

QCoro::Task<ApiResponse> HttpClientUtils::request(QString url, QString method,
                                                  RequestOptions options) {
    // Without a connection the call ends here, before any exchange is opened.
    if (!co_await NetworkChecker::hasInternetConnection())
        co_return ApiResponse::error(QStringLiteral("No Internet Connection"));

    // The default language stays in force when the store is closed or holds no value.
    QString lang = QString::fromLatin1(Prefs::langCode.absent);
    if (!PreferencesHelper::isOpen()) {
        http_log::log(QStringLiteral("langCode :error:the preference store is not open"));
    } else if (const std::optional<QString> stored =
                   PreferencesHelper::getString(QString::fromLatin1(Prefs::langCode.key))) {
        lang = *stored;
    }

    Headers headers;
    if (options.isLangCode) headers.append({QStringLiteral("lang"), lang});
    // Removal runs over the whole list built so far, so "Lang" replaces the default "lang", and of
    // two caller headers with the same name the last one wins.
    for (const auto& header : std::as_const(options.headers)) {
        headers.removeIf([&](const QPair<QString, QString>& h) {
            return h.first.compare(header.first, Qt::CaseInsensitive) == 0;
        });
        headers.append(header);
    }

    const QUrl target(url);
    // A text such as "host/path" can parse as a valid relative URL, so the scheme is tested
    // separately.
    if (!target.isValid() || target.scheme().isEmpty()) {
        const QString why = QStringLiteral("Invalid URL: ") + target.errorString();
        http_log::logRequestFailure(why, url, url);
        co_return ApiResponse::error(why);
    }

    HttpExchange exchange;
    exchange.request = QNetworkRequest(target);
    for (const auto& [name, value] : std::as_const(headers))
        exchange.request.setRawHeader(name.toUtf8(), value.toUtf8());
    exchange.method = method.toUpper().toUtf8();
    exchange.body = bodyBytes(options.data);
    // Set after the raw headers, so it overrides a Content-Type given by the caller. An empty text
    // still gets it; only the absence of a body does not.
    if (!std::holds_alternative<std::monostate>(options.data))
        exchange.request.setHeader(QNetworkRequest::ContentTypeHeader,
                                   QStringLiteral("application/json"));
    exchange.limits = _limits;

    const HttpReply reply = co_await send(std::move(exchange));
    // Logged in its encoded form, in which no masked value can end early at a blank.
    const QString uri = target.toString(QUrl::FullyEncoded);

    std::optional<TransportError> failure = reply.failure;
    // A 404 arrives from send without a failure and becomes BadResponse here, so the caller sees
    // code 500 and a message ending in ":[404]".
    if (!failure && (reply.status < 200 || reply.status > 299)) {
        failure = TransportError{TransportFailure::BadResponse,
                                 QStringLiteral("bad response status %1").arg(reply.status),
                                 reply.status, reply.body};
    }
    if (failure) {
        http_log::logError(*failure, uri);
        // The client's own failure texts may quote the URL with its query.
        http_log::logRequestFailure(failure->text, url, uri);
        co_return ErrorHandler::handleError(*failure);
    }
    // Successful replies from these addresses are left out of the log; their failures have been
    // logged above.
    if (!uri.contains(QLatin1String("node_bandwidths")))
        http_log::logResponse(QString::fromUtf8(method.toUpper().toUtf8()), uri,
                              sanitizedBody(options.data, uri), reply.body);
    // A 2xx status settles only the transport: the envelope may still hold a failure code, which
    // is then returned as the response's code.
    co_return ApiResponse::fromResponse(ResponseParser::parse(reply.body));
}
