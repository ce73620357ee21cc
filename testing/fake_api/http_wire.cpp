/*
 * Reads and writes HTTP/1.1 messages as plain byte arrays, with no socket involved. takeRequest
 * looks for the end of the head, parses the request line and headers, then takes the body by
 * chunks or by Content-Length. It removes bytes from the caller's buffer only when a whole request
 * is there, so the caller can append more data and call again. The reply functions do the reverse
 * and differ in how the client learns where the body ends.
 */
#include "http_wire.h"

#include <QUrl>

namespace http_wire {

// Splits before decoding, so an encoded "&" or "=" stays inside its value: "a=1%262" gives "1&2"
// for "a". The first match wins; a key without "=" gives a null string, as a missing key does.
QString Request::queryValue(const QString& name) const {
    for (const QByteArray& pair : rawQuery.toUtf8().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(key)) == name)
            return eq < 0 ? QString()
                          : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
    }
    return {};
}

std::optional<QByteArray> Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

QList<QByteArray> Request::headerValues(const QByteArray& name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) values << value;
    return values;
}

namespace {

struct Dechunked {
    QByteArray body;
    qsizetype end = 0;  // after the last chunk
};

// Decodes a chunked body starting at `from`; nothing while it is incomplete.
Result<std::optional<Dechunked>> dechunk(const QByteArray& buffer, qsizetype from) {
    // For "5\r\nhello\r\n0\r\n\r\n" from 0, the size line ends at 1, the data starts at 3 and the
    // next chunk at 10; size 0 then leads to an end of 15. Nothing is kept between calls: an
    // incomplete body is decoded again from its start.
    Dechunked out;
    qsizetype at = from;
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", at);
        if (lineEnd < 0) return std::optional<Dechunked>();
        bool ok = false;
        const qsizetype size =
            buffer.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return fail(QStringLiteral("a chunk size is no number"));
        at = lineEnd + 2;
        if (size == 0) {
            const qsizetype end = buffer.indexOf("\r\n", at);
            if (end < 0) return std::optional<Dechunked>();
            out.end = end + 2;
            return std::optional<Dechunked>(std::move(out));
        }
        // The two extra bytes are the line break that closes the chunk's data.
        if (buffer.size() < at + size + 2) return std::optional<Dechunked>();
        out.body.append(buffer.mid(at, size));
        at += size + 2;
    }
}

}  // namespace

Result<std::optional<Request>> takeRequest(QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // The limit applies while the head's end has not been seen, so a peer that never ends it
        // cannot grow the buffer without bound.
        if (buffer.size() > 64 * 1024)
            return fail(QStringLiteral("the request head is longer than 64 KiB"));
        return std::optional<Request>();
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // Splitting at "\n" leaves a "\r" on the lines, which trimmed removes.
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1."))
        return fail(QStringLiteral("the request line is no HTTP/1 request line"));
    Request request;
    request.method = start[0];
    const QByteArray target = start[1];
    const qsizetype q = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    request.rawQuery = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with an empty name, is skipped rather than refused.
        if (colon <= 0) continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qsizetype bodyStart = headEnd + 4;
    // Checked before Content-Length, so a chunked request ignores a declared length.
    if (request.header("transfer-encoding").value_or(QByteArray()).toLower().contains("chunked")) {
        Result<std::optional<Dechunked>> body = dechunk(buffer, bodyStart);
        if (!body) return body.error();
        if (!*body) return std::optional<Request>();
        request.body = std::move((*body)->body);
        buffer.remove(0, (*body)->end);
        return std::optional<Request>(std::move(request));
    }
    // A missing or unreadable length counts as 0, a request without a body.
    const qsizetype length = request.header("content-length").value_or("0").toLongLong();
    if (buffer.size() < bodyStart + length) return std::optional<Request>();
    request.body = buffer.mid(bodyStart, length);
    buffer.remove(0, bodyStart + length);
    return std::optional<Request>(std::move(request));
}

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

namespace {

QByteArray statusAndHeaders(int status, const QList<Header>& headers) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [key, value] : headers) out += key + ": " + value + "\r\n";
    return out;
}

}  // namespace

QByteArray reply(int status, const QList<Header>& headers, const QByteArray& body,
                 qint64 declaredLength) {
    QByteArray out = statusAndHeaders(status, headers);
    out +=
        "Content-Length: " + QByteArray::number(declaredLength < 0 ? body.size() : declaredLength) +
        "\r\n\r\n";
    out += body;
    return out;
}

QByteArray replyToClose(int status, const QList<Header>& headers, const QByteArray& body) {
    return statusAndHeaders(status, headers) + "Connection: close\r\n\r\n" + body;
}

}  // namespace http_wire
