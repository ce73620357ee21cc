/*
 * Runs a loopback HTTPS server that answers from tables held in memory. onConnection hands a
 * socket to serve, which gathers its bytes in _buffers, cuts requests off with
 * http_wire::takeRequest, records them and passes them to answer. There the first queued override
 * for the path decides how the reply goes out, and defaultReply supplies the content when the
 * override carries none. The public setters just fill _overrides and _files, so they can be called
 * before or after listen, but port and baseUrl are meaningful only once listen has succeeded.
 */
#include "fake_api_server.h"

#include "fake_api_routes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <zip.h>

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so callers have to
// test what they build from it, as listen does with the key.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString certsDir() { return QStringLiteral(FAKE_API_CERTS_DIR); }

// The digest in lowercase hex, 32 characters, the form used for both the ".md5" text and the ETag.
QByteArray md5Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Closes with a TCP reset instead of an orderly close.
void resetSocket(QSslSocket* socket) {
#ifndef _WIN32
    // Lingering switched on with a time of zero makes the close drop unsent data and send RST;
    // without it the peer would see an ordinary end of stream.
    const linger hard{1, 0};
    setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
               sizeof hard);
#endif
    // abort closes at once, without flushing the write buffer or a TLS goodbye, and emits
    // disconnected, so the handler from onConnection drops the socket's buffer during this call.
    socket->abort();
}

}  // namespace

// Fills _files with both default downloads, so a fresh server can serve them before a test sets
// anything.
FakeApiServer::FakeApiServer(QObject* parent) : QObject(parent) {
    setAgentArchive(makeZip({{QStringLiteral("agent.exe"), QByteArray("stand-in agent\n")},
                             {QStringLiteral("version.txt"), QByteArray("1.0.6\n")}}));
    setFile(QStringLiteral("/files/PSTools.zip"),
            makeZip({{QStringLiteral("PsExec.exe"), QByteArray("stand-in psexec\n")},
                     {QStringLiteral("Eula.txt"), QByteArray("stand-in licence\n")}}),
            "\"pstools-2.51\"");
}

FakeApiServer::~FakeApiServer() = default;

// Returns false when the certificate or key cannot be loaded or the port cannot be bound. Both
// files come from the certificate directory under the same base name, "server" or "rogue".
bool FakeApiServer::listen(quint16 port, bool rogue) {
    const QString prefix = rogue ? QStringLiteral("/rogue") : QStringLiteral("/server");
    const QList<QSslCertificate> chain =
        QSslCertificate::fromPath(certsDir() + prefix + QStringLiteral(".pem"));
    // The key is read as an elliptic-curve key; one of another algorithm leaves it null and listen
    // fails below.
    const QSslKey key(readFile(certsDir() + prefix + QStringLiteral(".key")), QSsl::Ec);
    if (chain.isEmpty() || key.isNull()) return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server = new QSslServer(this);
    _server->setSslConfiguration(config);
    // QSslServer offers a connection here after its TLS handshake has finished, so serve deals in
    // decrypted bytes.
    connect(_server, &QSslServer::pendingConnectionAvailable, this, &FakeApiServer::onConnection);
    // A client that refuses our certificate ends the handshake; nothing more to do.
    connect(_server, &QSslServer::errorOccurred, this,
            [](QSslSocket* socket, QAbstractSocket::SocketError) { socket->deleteLater(); });
    return _server->listen(QHostAddress::LocalHost, port);
}

// Gives 0 until listen has created the server; with a requested port of 0 this is where the port
// chosen by the system can be read.
quint16 FakeApiServer::port() const { return _server ? _server->serverPort() : 0; }

QString FakeApiServer::baseUrl() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QString FakeApiServer::caCertificatePath() { return certsDir() + QStringLiteral("/ca.pem"); }

// Changes the default for the whole process. Connections that already exist keep their old
// configuration, so call it before the client under test opens its own.
void FakeApiServer::trustTestAuthority() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(caCertificatePath()));
    QSslConfiguration::setDefaultConfiguration(config);
}

// Overrides of one path form a queue and answer uses its head. After setReply(p, A, 2) and
// setReply(p, B), requests get A, A, then B from there on. An entry whose count is not positive
// stays at the head until clearOverrides, and what is queued behind it waits.
void FakeApiServer::addOverride(const QString& path, Override o) {
    _overrides[path].append(std::move(o));
}

void FakeApiServer::setReply(const QString& path, Reply reply, int times) {
    addOverride(path, {Mode::Answer, std::move(reply), 0, times});
}

// The ordered JSON type keeps the members as written: code, msg, data.
void FakeApiServer::setData(const QString& path, const Json& data, int times) {
    const Json body{{"code", 0}, {"msg", "success"}, {"data", data}};
    setReply(path,
             {200, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(body.dump())},
             times);
}

void FakeApiServer::stall(const QString& path, int times) {
    addOverride(path, {Mode::Stall, {}, 0, times});
}

void FakeApiServer::resetConnection(const QString& path, int times) {
    addOverride(path, {Mode::Reset, {}, 0, times});
}

void FakeApiServer::truncate(const QString& path, int times) {
    addOverride(path, {Mode::Truncate, {}, 0, times});
}

void FakeApiServer::stallMidway(const QString& path, int times) {
    addOverride(path, {Mode::StallMidway, {}, 0, times});
}

void FakeApiServer::unsized(const QString& path, int times) {
    addOverride(path, {Mode::Unsized, {}, 0, times});
}

// Leaves the override's reply unset, so answer builds the default reply when the request arrives
// and just sends it late.
void FakeApiServer::delay(const QString& path, int milliseconds, int times) {
    addOverride(path, {Mode::Answer, {}, milliseconds, times});
}

void FakeApiServer::delay(const QString& path, int milliseconds, Reply reply, int times) {
    addOverride(path, {Mode::Answer, std::move(reply), milliseconds, times});
}

// At least one piece, because answer divides the body size by this number.
void FakeApiServer::trickle(const QString& path, int pieces, int milliseconds, int times) {
    addOverride(path, {Mode::Trickle, {}, milliseconds, times, std::max(pieces, 1)});
}

void FakeApiServer::redirect(const QString& path, const QString& location, int times) {
    setReply(path, {302, {{"Location", location.toUtf8()}}, {}}, times);
}

void FakeApiServer::clearOverrides() { _overrides.clear(); }

void FakeApiServer::setFile(const QString& path, const QByteArray& bytes, const QByteArray& etag) {
    _files[path] = {bytes, etag};
}

// The ".md5" file carries md5Text as given, so a caller can publish a checksum that does not match
// the archive. The ETag is computed from the bytes in either case.
void FakeApiServer::setAgentArchive(const QByteArray& zipBytes, const QString& md5Text) {
    const QByteArray digest = md5Text.isEmpty() ? md5Hex(zipBytes) : md5Text.toUtf8();
    setFile(QStringLiteral("/test4/latest/agent-windows.zip"), zipBytes,
            '"' + md5Hex(zipBytes) + '"');
    setFile(QStringLiteral("/test4/latest/agent-windows.zip.md5"), digest + '\n');
}

QByteArray FakeApiServer::agentArchive() const {
    return _files.value(QStringLiteral("/test4/latest/agent-windows.zip")).first;
}

// libzip writes to a file here, so the archive is built in a temporary directory, read back and
// removed with it. An empty result means that some step failed.
QByteArray FakeApiServer::makeZip(const QList<QPair<QString, QByteArray>>& entries) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("archive.zip")));
    int code = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) return {};
    QList<QByteArray> keep;  // libzip reads the buffers when the archive is closed
    for (const auto& [name, content] : entries) {
        // The list may move its elements as it grows, but the bytes a QByteArray points to stay
        // where they are, so the pointer given to libzip holds until zip_close.
        keep << content;
        zip_source_t* source = zip_source_buffer(archive, keep.last().constData(),
                                                 static_cast<zip_uint64_t>(content.size()), 0);
        if (!source ||
            zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over a source when zip_file_add succeeds; after a failure it still
            // belongs to the caller. Freeing a null source does nothing.
            zip_source_free(source);
            zip_discard(archive);
            return {};
        }
    }
    // A failed zip_close leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    return readFile(dir.filePath(QStringLiteral("archive.zip")));
}

QList<FakeApiServer::Request> FakeApiServer::requestsTo(const QString& path) const {
    QList<Request> out;
    for (const Request& r : _requests)
        if (r.path == path) out << r;
    return out;
}

// One signal may stand for several waiting connections, so the loop drains the queue.
void FakeApiServer::onConnection() {
    while (QSslSocket* socket = qobject_cast<QSslSocket*>(_server->nextPendingConnection())) {
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            // deleteLater rather than delete, since the socket is still emitting this signal.
            _buffers.remove(socket);
            socket->deleteLater();
        });
        // Bytes that arrived before readyRead was connected raise no new signal, so they are
        // served here.
        if (socket->bytesAvailable() > 0) serve(socket);
    }
}

// Runs on each arrival of data. One arrival may hold part of a request or several, so the loop
// goes on until the buffer has no complete request left.
void FakeApiServer::serve(QSslSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const Result<std::optional<Request>> taken = http_wire::takeRequest(buffer);
        if (!taken) {
            socket->write(http_wire::reply(400, {{"Connection", "close"}}, {}));
            socket->disconnectFromHost();
            return;
        }
        // Incomplete: the bytes stay in _buffers until more arrive.
        if (!*taken) return;
        const Request& request = **taken;
        _requests << request;
        emit requestReceived(request.path);
        answer(socket, request);
        // When answer closed the socket, the disconnected handler may have removed the entry that
        // buffer refers to, so the loop must end before touching it again.
        if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
}

void FakeApiServer::answer(QSslSocket* socket, const Request& request) {
    Override rule;
    if (auto it = _overrides.find(request.path); it != _overrides.end() && !it->isEmpty()) {
        // A copy, because the queue entry may be removed on the next line while the rule is still
        // needed.
        rule = it->first();
        if (it->first().remaining > 0 && --it->first().remaining == 0) it->removeFirst();
    }
    switch (rule.mode) {
        case Mode::Stall:
            return;  // the connection stays open and silent
        case Mode::Reset:
            resetSocket(socket);
            return;
        case Mode::Truncate: {
            const Reply full = defaultReply(request);
            // The declared length exceeds the body even when that is empty: 10 bytes are announced
            // as 36, none as 16.
            socket->write(
                http_wire::reply(full.status, full.headers, full.body, full.body.size() * 2 + 16));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        case Mode::StallMidway: {
            const Reply full = defaultReply(request);
            const QByteArray whole = http_wire::reply(full.status, full.headers, full.body);
            // Holds back half of the body, rounded down: of 5 bytes 3 are sent and 2 never follow.
            socket->write(whole.left(whole.size() - full.body.size() / 2));
            socket->flush();
            return;
        }
        case Mode::Unsized: {
            const Reply full = defaultReply(request);
            socket->write(http_wire::replyToClose(full.status, full.headers, full.body));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        case Mode::Trickle: {
            const Reply full = defaultReply(request);
            const QByteArray whole = http_wire::reply(full.status, full.headers, full.body);
            const qsizetype head = whole.size() - full.body.size();
            // Rounded up so that the pieces cover the body: 10 bytes in 4 pieces go out as 3, 3, 3
            // and 1. If the body ends early, the remaining parts are empty.
            const qsizetype piece = (full.body.size() + rule.pieces - 1) / rule.pieces;
            socket->write(whole.left(head));
            for (int i = 0; i < rule.pieces; ++i) {
                const QByteArray part = full.body.mid(i * piece, piece);
                // The socket is the timer's context, so pending parts are dropped when it is
                // destroyed. The first part has no delay.
                QTimer::singleShot(rule.delayMs * i, socket, [socket, part] {
                    socket->write(part);
                    socket->flush();
                });
            }
            return;
        }
        case Mode::Answer:
            break;
    }
    const Reply reply = rule.reply ? *rule.reply : defaultReply(request);
    const QByteArray bytes = http_wire::reply(reply.status, reply.headers, reply.body);
    if (rule.delayMs <= 0) {
        socket->write(bytes);
        return;
    }
    QTimer::singleShot(rule.delayMs, socket, [socket, bytes] { socket->write(bytes); });
}

// Files win over the feedback store, which wins over the fixed routes; a path that none of them
// knows gets a JSON 404.
FakeApiServer::Reply FakeApiServer::defaultReply(const Request& request) {
    if (const auto file = _files.constFind(request.path); file != _files.cend()) {
        Reply reply{200, {{"Content-Type", "application/octet-stream"}}, file->first};
        if (!file->second.isEmpty()) reply.headers.append({"ETag", file->second});
        return reply;
    }
    if (const std::optional<fake_api_routes::Answer> kept = _feedback.answer(request, baseUrl()))
        return {kept->status, {{"Content-Type", kept->contentType}}, kept->body};
    if (const std::optional<fake_api_routes::Answer> answer = fake_api_routes::answerFor(request))
        return {answer->status, {{"Content-Type", answer->contentType}}, answer->body};
    return {404, {{"Content-Type", "application/json"}}, R"({"code":404,"msg":"not found"})"};
}
