#pragma once

#include "network/transport_error.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class CancelToken;
class QHttpMultiPart;

// Time limits of one exchange. connect: until the request goes out; send: between
// chunks of the request body; receive: between reply bytes. `total`, when set, bounds
// the whole exchange and ends it as a receive time-out.
struct HttpLimits {
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{30000};
    std::optional<std::chrono::milliseconds> total;
};

// The most a reply body held in memory may grow to, far above the largest real reply
// (a feedback list of thousands of entries); a longer one ends its exchange as a
// failure. Bodies streamed through `onChunk` are not bound by it.
inline constexpr qint64 kMaxReplyBody = 16 * 1024 * 1024;

// One request as the client sends it.
struct HttpExchange {
    QNetworkRequest request;
    QByteArray method = "GET";
    QByteArray body;
    QHttpMultiPart* multipart = nullptr;  // taken over; replaces `body`
    HttpLimits limits;
    // When set, the reply body goes here chunk by chunk instead of into HttpReply::body;
    // an answer of false (e.g. a failed write) aborts the exchange as an unknown failure.
    std::function<bool(const QByteArray& chunk)> onChunk;
    // `total` is the length the reply declares, -1 when it declares none.
    std::function<void(qint64 received, qint64 total)> onDownloadProgress;
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    QPointer<CancelToken> cancel;
};

// An `onChunk` that writes each piece to `file` and on to the disk as it arrives, so a
// stalled download shows what it holds.
inline std::function<bool(const QByteArray&)> writeEachChunkTo(QFile& file) {
    return [&file](const QByteArray& chunk) {
        return file.write(chunk) == chunk.size() && file.flush();
    };
}

// What came back. A status outside 200 to 299 is not a failure at this level.
struct HttpReply {
    int status = 0;  // 0 when no reply arrived
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    std::optional<TransportError> failure;

    // The header's value, compared without regard to case; none when absent.
    std::optional<QByteArray> header(const QByteArray& name) const;
};
