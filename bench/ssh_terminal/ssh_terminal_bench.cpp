// A shell's output end to end: a file of mixed output (coloured listing and log lines,
// CJK text) printed by `cat` in an interactive shell over SSH, through the session
// worker into the terminal model and the terminal view shown (offscreen in run.sh),
// against `ssh ... cat FILE > /dev/null` over the same server. Prints one line per run
// with the wall seconds, the ratio, and the UI thread's CPU seconds.
//
//   kestrovan_ssh_terminal_bench --sshd-port N --key FILE --file FILE [--user NAME]

#include "shells/host_key_pins.h"
#include "shells/ssh_worker.h"
#include "terminal/terminal_model.h"
#include "terminal/terminal_view.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

using namespace kestrovan;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Marks the shell prints (computed, so that an echo of the typed line cannot match).
constexpr char kReadyCommand[] = "stty -echo; echo READY-$((1+1))\r";
constexpr char kReadyMark[] = "READY-2";
constexpr char kEndCommand[] = "; echo END-OF-$((6*7))\r";
constexpr char kEndMark[] = "END-OF-42";

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{u"sshd-port"_qs, u"port"_qs, u"N"_qs},
                       {u"key"_qs, u"private key (PEM)"_qs, u"FILE"_qs},
                       {u"file"_qs, u"output to print"_qs, u"FILE"_qs},
                       {u"user"_qs, u"user"_qs, u"NAME"_qs, qEnvironmentVariable("USER")}});
    parser.process(app);
    const QString port = parser.value(u"sshd-port"_qs);
    const QString keyPath = parser.value(u"key"_qs);
    const QString file = parser.value(u"file"_qs);
    const QString user = parser.value(u"user"_qs);
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(keyPath));
        return 1;
    }
    const QByteArray key = keyFile.readAll();
    const double megabytes = static_cast<double>(QFileInfo(file).size()) / 1e6;

    // The peer: OpenSSH's client printing the file into nothing.
    QElapsedTimer clock;
    clock.start();
    QProcess ssh;
    ssh.setStandardOutputFile(QProcess::nullDevice());
    ssh.start(u"ssh"_qs,
              {u"-p"_qs, port, u"-i"_qs, keyPath, u"-o"_qs, u"BatchMode=yes"_qs, u"-o"_qs,
               u"StrictHostKeyChecking=no"_qs, u"-o"_qs, u"UserKnownHostsFile=/dev/null"_qs,
               u"-l"_qs, user, u"127.0.0.1"_qs, u"cat"_qs, file});
    ssh.waitForFinished(-1);
    const double peerSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
    if (ssh.exitCode() != 0) {
        std::fprintf(stderr, "ssh cat failed: %s\n", ssh.readAllStandardError().constData());
        return 1;
    }

    // Ours: the session worker into the model and the view, on this (the UI) thread.
    QTemporaryDir pinsDir;
    SshShellInfo info;
    info.ssh.set_host("127.0.0.1");
    info.ssh.set_port(port.toInt());
    info.ssh.set_username(user.toStdString());
    info.ssh.set_priv_key_base64(key.toStdString());
    info.instance = u"bench"_qs;
    info.hostKeys = std::make_shared<HostKeyPins>(pinsDir.filePath(u"pins.json"_qs));
    TerminalModel model;
    TerminalView view(&model);
    view.resize(1000, 600);
    view.show();
    SshWorker worker(info);
    bool ready = false;
    bool done = false;
    QByteArray tail;
    double cpuAtStart = 0;
    QObject::connect(&worker, &SshWorker::output, &app, [&](const QByteArray& chunk) {
        model.feed(chunk);
        tail = QByteArray(tail + chunk).right(64);
        if (!ready && tail.contains(kReadyMark)) ready = true;
        if (ready && tail.contains(kEndMark)) {
            done = true;
            app.quit();
        }
    });
    QObject::connect(&worker, &SshWorker::failed, &app, [&](const QString& error, const QString&) {
        std::fprintf(stderr, "session failed: %s\n", qPrintable(error));
        app.exit(1);
    });
    QObject::connect(&model, &TerminalModel::input, &worker,
                     [&](const QByteArray& bytes) { worker.post(bytes); });
    QObject::connect(&model, &TerminalModel::sizeChanged, &worker, [&](int c, int r, int w, int h) {
        worker.post(QVariantList{c, r, w, h});
    });
    bool finished = false;
    QObject::connect(&worker, &SshWorker::finished, &app, [&] { finished = true; });
    worker.start();
    // The shell is up once it has echoed a mark; then the timed command.
    worker.post(QByteArray(kReadyCommand));
    while (!ready && !done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (finished) return 1;
    }
    cpuAtStart = threadCpuSeconds();
    clock.restart();
    worker.post(QByteArray(QByteArray("cat '") + file.toUtf8() + "'" + kEndCommand));
    if (app.exec() != 0 || !done) return 1;
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const double uiCpu = threadCpuSeconds() - cpuAtStart;
    worker.kill();
    std::printf(
        "megabytes=%.1f ssh_cat_s=%.3f shell_view_s=%.3f ratio=%.2f ui_cpu_s=%.3f "
        "ui_cpu_share=%.2f\n",
        megabytes, peerSeconds, seconds, seconds / peerSeconds, uiCpu, uiCpu / seconds);
    return 0;
}
