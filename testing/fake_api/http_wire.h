#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

// HTTP/1.1 on the wire, as much as the stand-in needs: requests with a Content-Length
// or chunked body, and replies with a fixed body.
namespace http_wire {

using Header = QPair<QByteArray, QByteArray>;

struct Request {
    QByteArray method;
    QString path;      // decoded, without the query
    QString rawQuery;  // as sent, still percent-encoded
    QList<Header> headers;
    QByteArray body;

    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    // The query value as the client meant it (percent-decoded, "+" kept as it is).
    QString queryValue(const QString& name) const;
    std::optional<QByteArray> header(const QByteArray& name) const;
    // Every value of a header, for checks that a header is sent once.
    QList<QByteArray> headerValues(const QByteArray& name) const;
};

// Takes one complete request off the front of `buffer`; nothing while it is incomplete,
// a failure when the bytes cannot be a request.
Result<std::optional<Request>> takeRequest(QByteArray& buffer);

QByteArray reasonPhrase(int status);

// A whole reply: status line, the headers, Content-Length of `declaredLength` (the
// body's size when negative), the body.
QByteArray reply(int status, const QList<Header>& headers, const QByteArray& body,
                 qint64 declaredLength = -1);
// A whole reply that declares no length: the connection's close ends its body.
QByteArray replyToClose(int status, const QList<Header>& headers, const QByteArray& body);

}  // namespace http_wire
