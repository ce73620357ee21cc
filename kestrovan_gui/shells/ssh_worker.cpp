#include "shells/ssh_worker.h"

#include "common/result.h"
#include "platform/stack_trace.h"
#include "shells/host_key_pins.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QThread>

#include <libssh/libssh.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

// While the session is set up, how long the worker waits between two steps of an
// exchange that is still under way (the set-up runs without blocking, so that a kill
// ends it at the next step).
constexpr int kSetUpStepMs = 5;
// Connecting and each exchange of the set-up give up after this.
constexpr int kConnectTimeoutMs = 15000;
// Output read in one go is sent as one chunk, at most this much.
constexpr int kChunkBytes = 256 * 1024;

struct KeyDeleter {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;

QString sshError(ssh_session session) { return QString::fromUtf8(ssh_get_error(session)); }

bool isInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace {

// The ssh handles of one session; the worker thread's alone.
struct Session {
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;

    Session() = default;
    Q_DISABLE_COPY_MOVE(Session)
    ~Session() {
        if (channel) {
            if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        if (session) {
            if (ssh_is_connected(session)) ssh_disconnect(session);
            ssh_free(session);
        }
    }
};

}  // namespace

// What the handle and the thread share. The thread holds it until it ends, so it
// outlives a handle that went first.
struct SshWorker::Shared {
    explicit Shared(SshShellInfo start) : info(std::move(start)) {}

    // Runs `message` with the handle on the UI thread; dropped when the handle is gone
    // by then (a posted call to a deleted object is never delivered).
    template <class Message>
    void tell(Message message) {
        QMutexLocker lock(&mutex);
        if (!owner) return;
        SshWorker* to = owner;
        QMetaObject::invokeMethod(
            to, [to, message = std::move(message)] { message(*to); }, Qt::QueuedConnection);
    }
    // Wakes the serving loop, if it runs, to take the input and look at the kill flag.
    // Called with `mutex` held.
    void wakeLocked();

    const SshShellInfo info;
    std::atomic<bool> killed{false};
    QMutex mutex;
    SshWorker* owner = nullptr;  // guarded by mutex
    std::deque<QVariant> input;  // guarded by mutex
    QObject* serving = nullptr;  // guarded by mutex; the serving loop's, while it runs
};

namespace {

// Repeats a step of the set-up that the non-blocking session answers with `again` while
// the exchange is under way, until it is done, the worker is killed or the time is up.
template <class Step>
int untilDone(const std::atomic<bool>& killed, const QDeadlineTimer& deadline, int again,
              Step step) {
    for (;;) {
        const int code = step();
        if (code != again) return code;
        if (killed || deadline.hasExpired()) return again;
        QThread::msleep(kSetUpStepMs);
    }
}

Result<> setUp(const SshShellInfo& info, const std::atomic<bool>& killed, Session& session,
               const std::function<void(const QString&)>& refused) {
    Key key;
    {
        ssh_key imported = nullptr;
        const QByteArray pem = QByteArray::fromStdString(info.ssh.priv_key_base64());
        if (ssh_pki_import_privkey_base64(pem.constData(), nullptr, nullptr, nullptr, &imported) !=
            SSH_OK)
            return fail(u"The instance's SSH private key cannot be read"_s);
        key.reset(imported);
    }

    session.session = ssh_new();
    if (!session.session) return fail(u"Cannot create an SSH session"_s);
    const QByteArray host = QByteArray::fromStdString(info.ssh.host());
    const QByteArray user = QByteArray::fromStdString(info.ssh.username());
    const unsigned int port = static_cast<unsigned int>(info.ssh.port());
    const long timeout = kConnectTimeoutMs / 1000;
    // The user's own ssh configuration has no say over the instance's connection.
    const bool processConfig = false;
    ssh_options_set(session.session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(session.session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session.session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session.session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(session.session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_set_blocking(session.session, 0);
    const auto failure = [&](const QString& what) {
        const QString reason = killed ? u"stopped"_s
                               : QString::fromUtf8(ssh_get_error(session.session)).isEmpty()
                                   ? u"no answer within %1 s"_s.arg(kConnectTimeoutMs / 1000)
                                   : sshError(session.session);
        return fail(what + u": "_s + reason);
    };

    QDeadlineTimer deadline(kConnectTimeoutMs);
    if (untilDone(killed, deadline, SSH_AGAIN, [&] { return ssh_connect(session.session); }) !=
        SSH_OK)
        return failure(u"Cannot connect to %1:%2"_s.arg(QString::fromUtf8(host)).arg(port));

    Key hostKey;
    {
        ssh_key presented = nullptr;
        if (ssh_get_server_publickey(session.session, &presented) != SSH_OK)
            return fail(u"The instance presented no SSH host key"_s);
        hostKey.reset(presented);
    }
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(hostKey.get(), &base64) != SSH_OK)
        return fail(u"The instance's SSH host key cannot be read"_s);
    const QByteArray blob = QByteArray::fromBase64(base64);
    ssh_string_free_char(base64);
    if (Result<> trusted = info.hostKeys->check(info.instance, blob); !trusted) {
        refused(trusted.error().message);
        return trusted;
    }

    deadline = QDeadlineTimer(kConnectTimeoutMs);
    if (untilDone(killed, deadline, SSH_AUTH_AGAIN, [&] {
            return ssh_userauth_publickey(session.session, nullptr, key.get());
        }) != SSH_AUTH_SUCCESS)
        return failure(u"SSH authentication as %1 failed"_s.arg(QString::fromUtf8(user)));
    session.channel = ssh_channel_new(session.session);
    if (!session.channel) return failure(u"Cannot open an SSH session"_s);
    deadline = QDeadlineTimer(kConnectTimeoutMs);
    if (untilDone(killed, deadline, SSH_AGAIN,
                  [&] { return ssh_channel_open_session(session.channel); }) != SSH_OK)
        return failure(u"Cannot open an SSH session"_s);
    if (untilDone(killed, deadline, SSH_AGAIN, [&] {
            return ssh_channel_request_pty_size(session.channel, "xterm-256color", info.columns,
                                                info.rows);
        }) != SSH_OK)
        return failure(u"Cannot get a pseudo-terminal"_s);
    if (untilDone(killed, deadline, SSH_AGAIN,
                  [&] { return ssh_channel_request_shell(session.channel); }) != SSH_OK)
        return failure(u"Cannot start the shell"_s);
    return {};
}

}  // namespace

namespace {

// The served session, in the worker thread: its event loop sleeps until the socket has
// something to read or the handle wakes it (input, a kill).
class Serving : public QObject {
public:
    Serving(SshWorker::Shared& shared, Session& session) : m_shared(shared), m_session(session) {}

    void run() {
        QSocketNotifier readable(qintptr(ssh_get_fd(m_session.session)), QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, this, [this] { pump(); });
        {
            QMutexLocker lock(&m_shared.mutex);
            m_shared.serving = this;
        }
        wake();
        if (!m_done) m_loop.exec();
        QMutexLocker lock(&m_shared.mutex);
        m_shared.serving = nullptr;
    }

    // Takes the queued input, then whatever output it brought; ends on a kill.
    void wake() {
        if (m_shared.killed) return finish();
        std::deque<QVariant> input;
        {
            QMutexLocker lock(&m_shared.mutex);
            input.swap(m_shared.input);
        }
        if (!input.empty()) {
            // Input is written whole: the session blocks (within its time limit) while
            // the instance's window is full.
            ssh_set_blocking(m_session.session, 1);
            for (const QVariant& message : input) handle(message);
            ssh_set_blocking(m_session.session, 0);
        }
        pump();
    }

    bool ended() const { return m_done && !m_shared.killed; }

private:
    // Passes on what the channel holds, standard output and error merged, then ends
    // when the channel, the session or the socket is done.
    void pump() {
        if (m_done) return;
        QByteArray chunk;
        bool more = true;
        while (more && chunk.size() < kChunkBytes && !m_shared.killed) {
            more = false;
            for (const int isStderr : {0, 1}) {
                const int read =
                    ssh_channel_read_nonblocking(m_session.channel, m_buffer.data(),
                                                 static_cast<uint32_t>(m_buffer.size()), isStderr);
                if (read > 0) {
                    chunk.append(m_buffer.data(), read);
                    more = true;
                }
            }
        }
        if (!chunk.isEmpty() && !m_shared.killed)
            m_shared.tell([chunk](SshWorker& worker) { Q_EMIT worker.output(chunk); });
        if (m_shared.killed || ssh_channel_is_eof(m_session.channel) ||
            ssh_channel_is_closed(m_session.channel) || !ssh_is_connected(m_session.session))
            return finish();
        // A full chunk leaves the rest buffered, where the socket no longer signals it.
        if (more)
            QMetaObject::invokeMethod(
                this, [this] { pump(); }, Qt::QueuedConnection);
    }

    void finish() {
        m_done = true;
        m_loop.quit();
    }

    void handle(const QVariant& message) {
        if (message.typeId() == QMetaType::QByteArray || message.typeId() == QMetaType::QString) {
            const QByteArray bytes = message.typeId() == QMetaType::QString
                                         ? message.toString().toUtf8()
                                         : message.toByteArray();
            qsizetype sent = 0;
            while (sent < bytes.size()) {
                const int written = ssh_channel_write(m_session.channel, bytes.constData() + sent,
                                                      static_cast<uint32_t>(bytes.size() - sent));
                if (written <= 0) return;
                sent += written;
            }
            return;
        }
        if (message.typeId() != QMetaType::QVariantList) return;
        const QVariantList size = message.toList();
        if (size.size() != 4) return;
        for (const QVariant& each : size)
            if (!isInteger(each)) return;
        // SSH's window change has pixel fields too, but libssh 0.10's only call for it
        // sends the columns and rows with zero pixels.
        ssh_channel_change_pty_size(m_session.channel, size[0].toInt(), size[1].toInt());
    }

    SshWorker::Shared& m_shared;
    Session& m_session;
    QEventLoop m_loop;
    bool m_done = false;
    std::array<char, 64 * 1024> m_buffer{};
};

}  // namespace

void SshWorker::Shared::wakeLocked() {
    if (!serving) return;
    auto* to = static_cast<Serving*>(serving);
    QMetaObject::invokeMethod(
        to, [to] { to->wake(); }, Qt::QueuedConnection);
}

namespace {

// The worker thread's whole life.
void runSession(const std::shared_ptr<SshWorker::Shared>& shared) {
    {
        Session session;
        const Result<> opened =
            setUp(shared->info, shared->killed, session, [&](const QString& message) {
                if (shared->killed) return;
                shared->tell(
                    [message](SshWorker& worker) { Q_EMIT worker.hostKeyRefused(message); });
            });
        if (!opened) {
            if (!shared->killed) {
                const QString error = opened.error().message;
                const QString stack = QString::fromStdString(platform::currentStackTrace());
                shared->tell(
                    [error, stack](SshWorker& worker) { Q_EMIT worker.failed(error, stack); });
            }
        } else {
            Serving serving(*shared, session);
            serving.run();
            if (serving.ended()) shared->tell([](SshWorker& worker) { Q_EMIT worker.ended(); });
        }
    }
    shared->tell([](SshWorker& worker) { Q_EMIT worker.finished(); });
}

}  // namespace

SshWorker::SshWorker(SshShellInfo info, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>(std::move(info))) {
    m_shared->owner = this;
}

SshWorker::~SshWorker() {
    kill();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

void SshWorker::start() {
    if (std::exchange(m_started, true)) return;
    std::thread([shared = m_shared] { runSession(shared); }).detach();
}

void SshWorker::post(const QVariant& message) {
    if (m_shared->killed) return;
    QMutexLocker lock(&m_shared->mutex);
    m_shared->input.push_back(message);
    m_shared->wakeLocked();
}

void SshWorker::kill() {
    m_shared->killed = true;
    QMutexLocker lock(&m_shared->mutex);
    m_shared->wakeLocked();
}

}  // namespace kestrovan
