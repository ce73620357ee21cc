#include "shells/ssh_worker.h"

#include "common/result.h"
#include "platform/stack_trace.h"
#include "shells/host_key_pins.h"

#include <QMutexLocker>

#include <libssh/libssh.h>

#include <array>

using namespace Qt::StringLiterals;

namespace kestrovan {

namespace {

// How long one wait for output lasts before the input queue is looked at again: the
// longest delay a key press can see while the shell is silent.
constexpr int kPollMs = 10;
// Connecting and each blocking exchange of the set-up give up after this.
constexpr long kConnectTimeoutSeconds = 15;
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

struct SshWorker::Session {
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;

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

SshWorker::SshWorker(SshShellInfo info, QObject* parent)
    : QThread(parent), m_info(std::move(info)) {}

SshWorker::~SshWorker() {
    kill();
    wait();
}

void SshWorker::post(const QVariant& message) {
    if (m_killed) return;
    QMutexLocker lock(&m_inputMutex);
    m_input.push_back(message);
}

void SshWorker::kill() {
    m_killed = true;
    requestInterruption();
}

void SshWorker::run() {
    Session session;
    Result<> opened = [&]() -> Result<> {
        Key key;
        {
            ssh_key imported = nullptr;
            const QByteArray pem = QByteArray::fromStdString(m_info.ssh.priv_key_base64());
            if (ssh_pki_import_privkey_base64(pem.constData(), nullptr, nullptr, nullptr,
                                              &imported) != SSH_OK)
                return fail(u"The instance's SSH private key cannot be read"_s);
            key.reset(imported);
        }

        session.session = ssh_new();
        if (!session.session) return fail(u"Cannot create an SSH session"_s);
        const QByteArray host = QByteArray::fromStdString(m_info.ssh.host());
        const QByteArray user = QByteArray::fromStdString(m_info.ssh.username());
        const unsigned int port = static_cast<unsigned int>(m_info.ssh.port());
        const long timeout = kConnectTimeoutSeconds;
        // The user's own ssh configuration has no say over the instance's connection.
        const bool processConfig = false;
        ssh_options_set(session.session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
        ssh_options_set(session.session, SSH_OPTIONS_HOST, host.constData());
        ssh_options_set(session.session, SSH_OPTIONS_PORT, &port);
        ssh_options_set(session.session, SSH_OPTIONS_USER, user.constData());
        ssh_options_set(session.session, SSH_OPTIONS_TIMEOUT, &timeout);
        if (ssh_connect(session.session) != SSH_OK)
            return fail(u"Cannot connect to %1:%2: %3"_s.arg(QString::fromUtf8(host))
                            .arg(port)
                            .arg(sshError(session.session)));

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
        if (Result<> trusted = m_info.hostKeys->check(m_info.instance, blob); !trusted) {
            if (!m_killed) Q_EMIT hostKeyRefused(trusted.error().message);
            return trusted;
        }

        if (ssh_userauth_publickey(session.session, nullptr, key.get()) != SSH_AUTH_SUCCESS)
            return fail(u"SSH authentication as %1 failed: %2"_s.arg(QString::fromUtf8(user),
                                                                     sshError(session.session)));
        session.channel = ssh_channel_new(session.session);
        if (!session.channel || ssh_channel_open_session(session.channel) != SSH_OK)
            return fail(u"Cannot open an SSH session: %1"_s.arg(sshError(session.session)));
        if (ssh_channel_request_pty_size(session.channel, "xterm-256color", m_info.columns,
                                         m_info.rows) != SSH_OK)
            return fail(u"Cannot get a pseudo-terminal: %1"_s.arg(sshError(session.session)));
        if (ssh_channel_request_shell(session.channel) != SSH_OK)
            return fail(u"Cannot start the shell: %1"_s.arg(sshError(session.session)));
        return {};
    }();

    if (!opened) {
        if (!m_killed)
            Q_EMIT failed(opened.error().message,
                          QString::fromStdString(platform::currentStackTrace()));
        return;
    }
    serve(session);
    if (!m_killed) Q_EMIT ended();
}

void SshWorker::serve(Session& session) {
    std::array<char, 64 * 1024> buffer{};
    while (!m_killed) {
        std::deque<QVariant> input;
        {
            QMutexLocker lock(&m_inputMutex);
            input.swap(m_input);
        }
        for (const QVariant& message : input) handle(session, message);

        // Waits for standard output; standard error is taken when it is there too.
        const int waiting = ssh_channel_poll_timeout(session.channel, kPollMs, 0);
        if (waiting == SSH_ERROR) return;
        QByteArray chunk;
        for (const int isStderr : {0, 1}) {
            while (chunk.size() < kChunkBytes && !m_killed) {
                const int read = ssh_channel_read_nonblocking(
                    session.channel, buffer.data(), static_cast<uint32_t>(buffer.size()), isStderr);
                if (read <= 0) break;
                chunk.append(buffer.data(), read);
            }
        }
        if (!chunk.isEmpty() && !m_killed) Q_EMIT output(chunk);
        if (waiting == SSH_EOF || ssh_channel_is_eof(session.channel) ||
            ssh_channel_is_closed(session.channel) || !ssh_is_connected(session.session))
            return;
    }
}

void SshWorker::handle(Session& session, const QVariant& message) {
    if (message.typeId() == QMetaType::QByteArray || message.typeId() == QMetaType::QString) {
        const QByteArray bytes = message.typeId() == QMetaType::QString
                                     ? message.toString().toUtf8()
                                     : message.toByteArray();
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const int written = ssh_channel_write(session.channel, bytes.constData() + sent,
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
    // The protocol carries no pixel sizes of a window change; columns and rows it does.
    ssh_channel_change_pty_size(session.channel, size[0].toInt(), size[1].toInt());
}

}  // namespace kestrovan
