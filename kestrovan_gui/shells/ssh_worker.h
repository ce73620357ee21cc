#pragma once

// One interactive SSH shell in a worker thread of its own. The worker shares nothing
// with the UI but its messages: output bytes, the end of the session and its failure
// go out as signals (queued to the UI thread); keyboard input and size changes come in
// through `post`, queued and handled in order.
//
// The session: the instance's RSA key from its PEM text, a TCP connection to the
// instance, the host key checked against its pin, public-key authentication, a
// pseudo-terminal "xterm-256color" of the start size, a shell; then output is passed on
// chunk by chunk as it arrives until the channel, the session or the socket ends. An
// idle session sleeps on its socket and its input queue: nothing wakes it but the
// instance's output, the user's input or the end.
//
// `SshWorker` is the UI thread's handle of the session; the thread owns the session and
// ends by itself. Nothing on the UI thread ever waits for it: a killed or dropped worker
// stops at its next step (within a few milliseconds while it connects or
// authenticates), sends nothing more, and its thread's state is freed when it ends.

#include "generated/protocol.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace kestrovan {

class HostKeyPins;

// The worker's start message.
struct SshShellInfo {
    int columns = 80;
    int rows = 24;
    SSHInfo ssh;
    // The instance whose host key is pinned, and the pins.
    QString instance;
    std::shared_ptr<HostKeyPins> hostKeys;
};

class SshWorker : public QObject {
    Q_OBJECT

public:
    explicit SshWorker(SshShellInfo info, QObject* parent = nullptr);
    // Kills the session and lets its thread end by itself.
    ~SshWorker() override;
    Q_DISABLE_COPY_MOVE(SshWorker)

    // Starts the session's thread; once only.
    void start();
    // The input port, safe from any thread: keyboard input as bytes (QByteArray) or
    // text (QString, sent as UTF-8); a size change as a list of exactly four integers
    // (columns, rows, pixel width, pixel height). Anything else is ignored.
    void post(const QVariant& message);
    // Ends the session at once; nothing is sent after it but `finished`.
    void kill();

Q_SIGNALS:
    // A chunk of the remote output, standard output and error merged in arrival order.
    void output(const QByteArray& chunk);
    // The client, the session or the socket is done.
    void ended();
    // The session could not be set up: the error and the worker's stack at that point.
    void failed(const QString& error, const QString& stack);
    // The instance presented another host key than its pin (also reported by `failed`).
    void hostKeyRefused(const QString& message);
    // The session's thread is done with the session; the last message.
    void finished();

public:
    // The state the handle shares with the session's thread (defined with the worker).
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
};

}  // namespace kestrovan
