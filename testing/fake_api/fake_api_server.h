#pragma once

#include "fake_api_feedback.h"
#include "http_wire.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

class QSslServer;
class QSslSocket;

// The stand-in of the maker's HTTPS servers on loopback: every API path, the six IP
// echo services, the agent archive with its ".md5" and ETag, and the PsTools archive.
// It records every request and can be told, per path, to answer something else, to
// stall, to reset the connection, to cut a reply short, to answer without a declared
// length or to answer late.
class FakeApiServer : public QObject {
    Q_OBJECT
public:
    using Request = http_wire::Request;
    using Header = http_wire::Header;
    using Json = nlohmann::ordered_json;

    struct Reply {
        int status = 200;
        QList<Header> headers;
        QByteArray body;
    };

    explicit FakeApiServer(QObject* parent = nullptr);
    ~FakeApiServer() override;

    // Listens on 127.0.0.1 (a free port for 0). `rogue` serves a certificate that no
    // authority signed, for checks that such a peer is refused.
    bool listen(quint16 port = 0, bool rogue = false);
    quint16 port() const;
    QString baseUrl() const;  // "https://127.0.0.1:<port>"

    // The test authority's certificate, and a helper for test and demo set-up code
    // that makes the process trust it (the default TLS configuration gains it).
    static QString caCertificatePath();
    static void trustTestAuthority();

    // --- what a path answers (the next `times` requests; -1: until cleared) ---
    void setReply(const QString& path, Reply reply, int times = -1);
    // A success envelope {"code":0,"msg":"success","data":…}.
    void setData(const QString& path, const Json& data, int times = -1);
    // The agent server's state of the node ("/api/nodeinfo"): "State" 1 online, 0 and 2
    // offline; "ServiceState" 5, 7 and 12 ask the user to look at the node.
    void setAgentServerState(int state, int serviceState, int times = -1) {
        setData(QStringLiteral("/api/nodeinfo"),
                Json{{"node", {{"ServiceState", serviceState}, {"State", state}}}}, times);
    }
    void stall(const QString& path, int times = -1);
    void resetConnection(const QString& path, int times = -1);
    // Declares twice the body's length, sends the body and closes.
    void truncate(const QString& path, int times = -1);
    // Declares the whole body, sends its first half and stays open and silent.
    void stallMidway(const QString& path, int times = -1);
    // Declares no length: sends the body and ends it by closing the connection.
    void unsized(const QString& path, int times = -1);
    void delay(const QString& path, int milliseconds, int times = -1);
    // `reply`, sent after `milliseconds`.
    void delay(const QString& path, int milliseconds, Reply reply, int times = -1);
    // Declares the whole body and sends it in `pieces` parts, `milliseconds` apart.
    void trickle(const QString& path, int pieces, int milliseconds, int times = -1);
    void redirect(const QString& path, const QString& location, int times = -1);
    void clearOverrides();

    // A download: its bytes and ETag (quoted as servers send it; none when empty).
    void setFile(const QString& path, const QByteArray& bytes, const QByteArray& etag = {});
    // The agent archive and its ".md5" text; the ETag is the digest unless given.
    void setAgentArchive(const QByteArray& zipBytes, const QString& md5Text = {});
    QByteArray agentArchive() const;
    // The default archive: "agent.exe" and "version.txt".
    static QByteArray makeZip(const QList<QPair<QString, QByteArray>>& entries);

    // The feedback reports received and the pictures kept for them.
    const FakeApiFeedback& feedback() const { return _feedback; }

    const QList<Request>& requests() const { return _requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { _requests.clear(); }

signals:
    void requestReceived(const QString& path);

private:
    enum class Mode { Answer, Stall, Reset, Truncate, StallMidway, Trickle, Unsized };
    struct Override {
        Mode mode = Mode::Answer;
        std::optional<Reply> reply;
        int delayMs = 0;
        int remaining = -1;
        int pieces = 1;
    };

    void addOverride(const QString& path, Override o);
    void onConnection();
    void serve(QSslSocket* socket);
    void answer(QSslSocket* socket, const Request& request);
    Reply defaultReply(const Request& request);

    QSslServer* _server = nullptr;
    QList<Request> _requests;
    QHash<QString, QList<Override>> _overrides;
    QHash<QString, QPair<QByteArray, QByteArray>> _files;  // path → bytes, ETag
    QHash<QSslSocket*, QByteArray> _buffers;
    FakeApiFeedback _feedback;
};
