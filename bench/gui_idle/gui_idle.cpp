// How much an idle VM manager GUI costs the machine: the GUI's own start-up (window,
// tray, poll) on the current display (Xvfb in the script), against the stand-in daemon
// program with two running instances whose shells are a real sshd on loopback. After
// start-up it measures, for `seconds` each, the process's CPU time over wall time and
// its context switches (wake-ups) per second in three states:
//
//   catalogue   the first page, the image catalogue, shown
//   instances   the instances page with the two running instances
//   shell       the first instance's page with its shell tab open on an idle session
//
//   kestrovan_gui_idle_bench [--seconds N] [--settle N]
//
// One line per state: "state=… cpu_percent=… wakeups_per_s=…". Every figure counts all
// of the GUI's threads (the shell's session worker too); the daemon and sshd run in
// processes of their own and are not counted. Below each state line, one line per thread
// name that woke in the window: "  thread=… wakeups_per_s=…" (threads of one name added
// up; a thread that ended inside the window is left out).

#include "shell/gui_run.h"
#include "shell/sidebar_state.h"
#include "shells/running_shells.h"
#include "sshd_fixture.h"
#include "uncaught_errors.h"
#include "vm_providers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace kestrovan;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Runs the event loop until `done` or `timeoutMs`; the GUI's own wake-ups only, no polling.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Usage {
    double cpuSeconds = 0;
    long switches = 0;
};

Usage usageNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
}

// Each thread's name and context switches, by thread id, from /proc.
struct ThreadSwitches {
    QString name;
    long switches = 0;
};

std::map<QString, ThreadSwitches> threadSwitchesNow() {
    std::map<QString, ThreadSwitches> threads;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadSwitches thread;
        thread.name =
            QString::fromUtf8(readAll(tasks + u'/' + id + QStringLiteral("/comm"))).trimmed();
        for (const QByteArray& line :
             readAll(tasks + u'/' + id + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:"))
                thread.switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        threads.emplace(id, thread);
    }
    return threads;
}

void measure(const char* state, int seconds) {
    const auto threadsBefore = threadSwitchesNow();
    const Usage before = usageNow();
    QElapsedTimer clock;
    clock.start();
    runFor(seconds * 1000);
    const Usage after = usageNow();
    const auto threadsAfter = threadSwitchesNow();
    const double wall = double(clock.elapsed()) / 1000.0;
    std::printf("state=%s seconds=%.1f cpu_percent=%.2f wakeups_per_s=%.1f\n", state, wall,
                100.0 * (after.cpuSeconds - before.cpuSeconds) / wall,
                double(after.switches - before.switches) / wall);
    std::map<QString, long> byName;
    for (const auto& [id, thread] : threadsAfter) {
        const auto earlier = threadsBefore.find(id);
        byName[thread.name] +=
            thread.switches - (earlier != threadsBefore.end() ? earlier->second.switches : 0);
    }
    for (const auto& [name, switches] : byName)
        if (switches > 0)
            std::printf("  thread=%s wakeups_per_s=%.1f\n", qPrintable(name),
                        double(switches) / wall);
    std::fflush(stdout);
}

// The stand-in daemon program, its output in a file so that nothing of it reaches the
// GUI's process.
class Daemon {
public:
    Daemon(const QString& folder, const nlohmann::json& state) {
        const QString statePath = folder + QStringLiteral("/state.json");
        m_output = folder + QStringLiteral("/daemon.out");
        writeAll(statePath, QByteArray::fromStdString(state.dump()));
        m_process.setProgram(QStringLiteral(FAKE_KESTROVAND_PROGRAM));
        m_process.setArguments(
            {QStringLiteral("--state"), statePath, QStringLiteral("--port"), QStringLiteral("0")});
        m_process.setStandardOutputFile(m_output);
        m_process.setStandardErrorFile(folder + QStringLiteral("/daemon.err"));
        m_process.start();
        QElapsedTimer clock;
        clock.start();
        while (!readAll(m_output).contains("ready\n") && clock.elapsed() < 10000)
            QThread::msleep(20);
        for (const QByteArray& line : readAll(m_output).split('\n'))
            if (line.startsWith("tcp ")) m_target = QString::fromUtf8(line.mid(4));
    }
    ~Daemon() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    const QString& target() const { return m_target; }

private:
    QProcess m_process;
    QString m_output;
    QString m_target;
};

int intArgument(const QStringList& arguments, const QString& name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    KvApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QApplication::setApplicationName(QStringLiteral("Kestrovan"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QApplication::arguments();
    const int seconds = intArgument(arguments, QStringLiteral("--seconds"), 30);
    const int settle = intArgument(arguments, QStringLiteral("--settle"), 5);

    QTemporaryDir work;
    const QByteArray key =
        readAll(QStringLiteral(KESTROVAN_TEST_CERTS_DIR) + QStringLiteral("/ssh-instance.key"));
    test::SshdFixture sshd;
    if (const Result<> started = sshd.start(key); !started) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(started.error().message));
        return 1;
    }

    // Two running instances served by the sshd, and the tests' catalogue.
    nlohmann::json state = {
        {"instances",
         {{{"name", "alpha"},
           {"status", "RUNNING"},
           {"currentRelease", "Lumora 24.04.1 LTS"},
           {"ipv4", {"10.22.0.2"}},
           {"cpuTimes", "cpu  100 0 50 1000 0 0 0 0 0 0"},
           {"memoryUsage", "1610612736"},
           {"diskUsage", "3221225472"},
           {"cpus", "2"},
           {"memory", "4294967296"},
           {"disk", "10737418240"},
           {"ssh", sshd.sshEntry(key)}},
          {{"name", "beta"},
           {"status", "RUNNING"},
           {"currentRelease", "Lumora 22.04.4 LTS"},
           {"ipv4", {"10.22.0.3"}},
           {"cpuTimes", "cpu  200 0 70 2000 0 0 0 0 0 0"},
           {"memoryUsage", "805306368"},
           {"diskUsage", "2147483648"},
           {"cpus", "1"},
           {"memory", "2147483648"},
           {"disk", "5368709120"},
           {"ssh", sshd.sshEntry(key)}}}},
        {"settings", {{"local.driver", "virtualbox"}}},
        {"daemonInfo", {{"availableSpace", 107374182400}, {"cpus", 8}, {"memory", 34359738368}}},
        {"images",
         nlohmann::json::parse(readAll(QStringLiteral(KESTROVAN_FAKE_CATALOGUE)).toStdString())},
    };
    Daemon daemon(work.path(), state);
    if (daemon.target().isEmpty()) {
        std::fprintf(stderr, "the stand-in daemon did not start\n");
        return 1;
    }

    // The stand-in native library where the GUI looks for it, naming the daemon and the
    // client certificate.
    const QString programs = work.filePath(QStringLiteral("programs"));
    QDir().mkpath(programs + QStringLiteral("/Kestrovan"));
    QFile::link(QStringLiteral(FAKE_TARNEL_FFI),
                programs + QStringLiteral("/Kestrovan/libtarnel_ffi.so"));
    qputenv("ProgramFiles", programs.toUtf8());
    const QString certs = QStringLiteral(KESTROVAN_TEST_CERTS_DIR);
    const nlohmann::json ffi = {
        {"server_address", daemon.target().toStdString()},
        {"cert", readAll(certs + QStringLiteral("/client.pem")).toStdString()},
        {"key", readAll(certs + QStringLiteral("/client.key")).toStdString()}};
    const QString ffiConfig = work.filePath(QStringLiteral("tarnel_ffi.json"));
    writeAll(ffiConfig, QByteArray::fromStdString(ffi.dump()));
    qputenv("FAKE_TARNEL_FFI_CONFIG", ffiConfig.toUtf8());

    GuiRun run(app);
    if (!run.start()) return 1;
    // Started: the first poll answered, then time to settle (pictures, fades).
    bool polled = false;
    QObject::connect(&vmInfosStreamProvider(run.providers()), &CellBase::changed, &app,
                     [&] { polled = true; });
    if (!runUntil([&] { return polled && daemonAvailableProvider(run.providers()).get(); },
                  20000)) {
        std::fprintf(stderr, "the GUI did not reach the daemon\n");
        return 1;
    }
    runFor(settle * 1000);
    measure("catalogue", seconds);

    run.sidebar().setKey(kInstancesKey);
    runFor(settle * 1000);
    measure("instances", seconds);

    const auto shells = runningShellsProvider(run.providers(), QStringLiteral("alpha"));
    run.sidebar().setKey(QStringLiteral("vm-alpha"));
    if (!runUntil([&] { return shells->get() > 0; }, 20000)) {
        std::fprintf(stderr, "no shell session started\n");
        return 1;
    }
    // The prompt arrives and the session goes quiet.
    runFor(settle * 1000);
    measure("shell", seconds);
    return 0;
}
