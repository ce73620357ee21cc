/*
 * Runs a real sshd as a child process in a temporary folder and gives tests what they need to
 * connect to it. A start writes the authorised key, makes a host key and then launches; a restart
 * stops the child, makes another host key and launches again over the same folder and port. A
 * launch succeeds once a probe connection has read an SSH greeting. The port, the host key's path
 * and the process are shared by these steps, so the fingerprint and the `ssh` entry describe the
 * latest launch and mean nothing before a start.
 */
#include "sshd_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <libssh/libssh.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kestrovan::test {

namespace {

// "ssh-rsa AAAA..." of a PEM private key.
Result<QByteArray> publicLine(const QByteArray& privateKeyPem) {
    ssh_key key = nullptr;
    // No passphrase and no callback are given, so an encrypted key fails here instead of
    // prompting.
    if (ssh_pki_import_privkey_base64(privateKeyPem.constData(), nullptr, nullptr, nullptr, &key) !=
        SSH_OK)
        return fail(u"the instance key does not decode"_s);
    char* base64 = nullptr;
    const int exported = ssh_pki_export_pubkey_base64(key, &base64);
    const QByteArray type = ssh_key_type_to_char(ssh_key_type(key));
    // The type was copied out above because it is read from the key; freeing here, before the
    // export is checked, covers both ways out.
    ssh_key_free(key);
    if (exported != SSH_OK) return fail(u"the instance key has no public half"_s);
    QByteArray line = type + ' ' + base64 + '\n';
    ssh_string_free_char(base64);
    return line;
}

Result<> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started also makes the wait return false. After a timeout the child
    // is killed as `process` goes out of scope.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return fail(program + u" failed: "_s +
                    QString::fromLocal8Bit(process.readAllStandardError()));
    return {};
}

int freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose. The listener closes on return, so sshd can bind the port;
    // another process may get there first, which `launch` answers by trying again.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

SshdFixture::SshdFixture() = default;

SshdFixture::~SshdFixture() { stop(); }

bool SshdFixture::available() {
    return QFileInfo(QString::fromLatin1(kSshdProgram)).isExecutable();
}

QString SshdFixture::user() {
    // The effective user, because an sshd without root rights can log in just the account it runs
    // as.
    const passwd* entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}

Result<> SshdFixture::start(const QByteArray& privateKeyPem, const QString& keyType) {
    if (!m_dir.isValid()) return fail(u"no temporary folder"_s);
    const auto authorised = publicLine(privateKeyPem);
    if (!authorised) return Unexpected{authorised.error()};
    QFile keys(m_dir.filePath(u"authorized_keys"_s));
    if (!keys.open(QIODevice::WriteOnly) || keys.write(*authorised) < 0)
        return fail(u"cannot write the authorised key"_s);
    // Closing flushes the buffer, so that sshd, a separate process, finds the whole line.
    keys.close();
    if (auto written = writeHostKey(keyType); !written) return written;
    return launch();
}

Result<> SshdFixture::restartWithNewHostKey(const QString& keyType) {
    // The port and authorized_keys stay, so a client meets the same address and login with a
    // different host key.
    stop();
    if (auto written = writeHostKey(keyType); !written) return written;
    return launch();
}

Result<> SshdFixture::writeHostKey(const QString& keyType) {
    // Counted over the whole test process: ssh-keygen asks before it overwrites a file, and a new
    // name avoids that prompt. `-N` likewise keeps it from asking for a passphrase.
    static int made = 0;
    m_hostKey = m_dir.filePath(u"host_key_%1"_s.arg(++made));
    return run(u"ssh-keygen"_s,
               {u"-q"_s, u"-t"_s, keyType, u"-N"_s, QString(), u"-f"_s, m_hostKey});
}

Result<> SshdFixture::launch() {
    // sshd run by root insists on its privilege-separation folder, which the system's
    // service makes at its own start; a container that never ran the service lacks it.
    if (geteuid() == 0 && !QFileInfo::exists(u"/run/sshd"_s)) {
        if (mkdir("/run/sshd", 0755) != 0)
            return fail(u"sshd needs /run/sshd, which cannot be made"_s);
    }
    // A restart keeps the port, which the stand-in daemon's entry names.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt reuses the port of an earlier launch; later ones take a new port even
        // in a restart, so `port()` may differ afterwards.
        if (m_port == 0 || attempt > 0) m_port = freePort();
        const QString config = m_dir.filePath(u"sshd_config"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return fail(u"cannot write sshd_config"_s);
        // StrictModes is off because sshd would otherwise judge the owners and modes of the
        // temporary folder's files. `%1` is filled first, then `%2` to `%5` in a single pass.
        const QString text =
            u"Port %1\n"
            u"ListenAddress 127.0.0.1\n"
            u"HostKey %2\n"
            u"PidFile %3\n"
            u"AuthorizedKeysFile %4\n"
            u"UsePAM no\n"
            u"StrictModes no\n"
            u"PasswordAuthentication no\n"
            u"KbdInteractiveAuthentication no\n"
            u"PubkeyAuthentication yes\n"
            u"PermitRootLogin prohibit-password\n"
            u"PrintMotd no\n"
            u"PrintLastLog no\n"
            u"AcceptEnv none\n"
            // The sessions' home is this folder, so that their login shells read none of
            // the account's own startup files, whatever this machine's account holds.
            u"SetEnv HOME=%5\n"
            u"LogLevel VERBOSE\n"_s.arg(m_port)
                .arg(m_hostKey, m_dir.filePath(u"sshd.pid"_s), m_dir.filePath(u"authorized_keys"_s),
                     m_dir.path());
        file.write(text.toUtf8());
        file.close();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setStandardErrorFile(m_dir.filePath(u"sshd.log"_s), QIODevice::Append);
        // `-D` keeps sshd in the foreground, so this QProcess holds the daemon itself; `-e` sends
        // its log to standard error, which is appended to sshd.log across attempts and restarts.
        m_process->start(QString::fromLatin1(kSshdProgram), {u"-D"_s, u"-e"_s, u"-f"_s, config});
        if (!m_process->waitForStarted(10000)) return fail(u"sshd does not start"_s);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(host(), static_cast<quint16>(m_port));
            // A connection alone could be to some other program on the port; the greeting shows
            // that an SSH server answers.
            if (probe.waitForConnected(200) && probe.waitForReadyRead(2000) &&
                probe.readAll().startsWith("SSH-"))
                return {};
            QThread::msleep(20);
        }
        stop();  // the port was taken meanwhile, most likely: another one
    }
    return fail(u"sshd does not listen: "_s + log());
}

void SshdFixture::stop() {
    if (!m_process) return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) m_process->kill();
    // Collects the child after a kill; when it has already finished, this returns at once.
    m_process->waitForFinished(5000);
    m_process.reset();
}

QString SshdFixture::hostKeyFingerprint() const {
    QProcess process;
    process.start(u"ssh-keygen"_s, {u"-l"_s, u"-E"_s, u"sha256"_s, u"-f"_s, m_hostKey + u".pub"_s});
    process.waitForFinished(10000);
    // ssh-keygen prints the size, the fingerprint and then the comment, so the second word is
    // wanted. A failed run prints too little and gives an empty string.
    const QStringList words = QString::fromLatin1(process.readAllStandardOutput()).split(u' ');
    return words.size() > 1 ? words[1] : QString();
}

nlohmann::json SshdFixture::sshEntry(const QByteArray& privateKeyPem) const {
    return {{"host", host().toStdString()},
            {"port", m_port},
            {"username", user().toStdString()},
            {"privateKey", privateKeyPem.toStdString()}};
}

QString SshdFixture::log() const {
    QFile file(m_dir.filePath(u"sshd.log"_s));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

}  // namespace kestrovan::test
