// The cost of the instance poll in the VM manager GUI, against the stand-in daemon
// program serving 100 running instances whose usage figures change at every poll.
//
//   kestrovan_gui_poll_bench --mode gui|headless [--seconds N] [--samples N]
//
// gui: the sidebar and the instances table (sorted by name) shown on the current
// platform (offscreen in the script); headless: the poll and the provider cells only.
// It prints one line: the time to apply one poll reply (median and max over `samples`
// replies fed by hand, posted layout and paint included), then the process CPU time
// over wall time while the real poll runs at its own cadence for `seconds`.

#include "ffi.h"
#include "grpc_client.h"
#include "logger.h"
#include "providers.h"
#include "settings/client_settings.h"
#include "shell/sidebar.h"
#include "shell/sidebar_state.h"
#include "shell/theme.h"
#include "vm_providers.h"
#include "vm_table/vm_table_model.h"
#include "vm_table/vm_table_screen.h"
#include "vm_table/vm_table_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kestrovan;

constexpr int kInstances = 100;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The memory use of the first instance tells which round a reply comes from.
std::uint64_t markerOf(int round) { return 1'000'000'000ull + std::uint64_t(round); }

// Round `round` of the daemon's state: every usage figure moves.
std::string stateOfRound(int round) {
    nlohmann::json instances = nlohmann::json::array();
    for (int i = 0; i < kInstances; ++i) {
        const std::uint64_t busy = std::uint64_t(round) * 37 + std::uint64_t(i) * 11;
        char name[16];
        std::snprintf(name, sizeof name, "vm-%03d", i);
        char load[48];
        std::snprintf(load, sizeof load, "%.2f %.2f %.2f", (round + i) % 7 * 0.13,
                      (round + i) % 5 * 0.21, (round + i) % 3 * 0.34);
        instances.push_back({
            {"name", name},
            {"status", "RUNNING"},
            {"currentRelease", "Lumora 24.04.1 LTS"},
            {"memoryUsage", std::to_string(markerOf(round) + std::uint64_t(i) * 4096)},
            {"diskUsage", std::to_string(3'000'000'000ull + busy * 4096)},
            {"load", load},
            {"ipv4", {"10.22." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 2)}},
            {"cpuTimes", "cpu  " + std::to_string(100 + busy) + " 0 " +
                             std::to_string(50 + busy / 2) + " " +
                             std::to_string(1000 + std::uint64_t(round) * 200) + " 0 0 0 0 0 0"},
            {"uptime", "up " + std::to_string(round * 2) + " seconds"},
            {"created", "2024-05-01T10:00:00Z"},
            {"cpus", "2"},
            {"memory", "4294967296"},
            {"disk", "10737418240"},
        });
    }
    nlohmann::json state = {
        {"instances", instances},
        {"settings", {{"local.driver", "virtualbox"}}},
        {"daemonInfo", {{"availableSpace", 107374182400}, {"cpus", 8}, {"memory", 34359738368}}}};
    return state.dump();
}

// The stand-in daemon program; each `publish` replaces its state (the next round's
// text, written beforehand) and has it reloaded.
class Daemon {
public:
    Daemon(const QString& folder, int rounds)
        : m_path(QString(folder + QStringLiteral("/state.json")).toStdString()) {
        for (int round = 0; round < rounds; ++round) m_rounds.push_back(stateOfRound(round));
        writeState(0);
        m_process.setProgram(QStringLiteral(FAKE_KESTROVAND_PROGRAM));
        m_process.setArguments({QStringLiteral("--state"), QString::fromStdString(m_path)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        QByteArray output;
        while (!output.contains("ready\n") && m_process.waitForReadyRead(10000))
            output += m_process.readAllStandardOutput();
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("tcp ")) m_target = QString::fromUtf8(line.mid(4));
    }
    ~Daemon() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    const QString& target() const { return m_target; }
    int rounds() const { return int(m_rounds.size()); }

    void publish(int round) {
        writeState(round % rounds());
        ::kill(pid_t(m_process.processId()), SIGHUP);
    }

private:
    void writeState(int round) {
        const std::string next = m_path + ".next";
        std::ofstream(next) << m_rounds[std::size_t(round)];
        std::filesystem::rename(next, m_path);
    }

    std::string m_path;
    std::vector<std::string> m_rounds;
    QProcess m_process;
    QString m_target;
};

std::unique_ptr<GrpcClient> daemonClient(const QString& target, const QString& pinFile) {
    const std::string certs = KESTROVAN_TEST_CERTS_DIR;
    DaemonEndpoint endpoint{target, QByteArray::fromStdString(readFile(certs + "/client.pem")),
                            QByteArray::fromStdString(readFile(certs + "/client.key"))};
    GrpcClientOptions options;
    options.pinFilePath = pinFile;
    return std::make_unique<GrpcClient>(
        [endpoint]() -> RpcResult<DaemonEndpoint> { return endpoint; }, options);
}

// A client that cannot be built: the container's own poll ends at once and the
// benchmark feeds the list by hand.
std::unique_ptr<GrpcClient> absentClient() {
    return std::make_unique<GrpcClient>([]() -> RpcResult<DaemonEndpoint> {
        return Unexpected{RpcError{RpcError::Kind::Channel, 2, QStringLiteral("fed by hand")}};
    });
}

// The views of the instance list: the sidebar and the instances page side by side.
class Views {
public:
    Views(ProviderContainer& providers, ffi::TarnelFfi& library) {
        provideTarnelFfi(providers, library);
        auto* layout = new QHBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SideBar(m_sidebar, providers));
        m_table = new VmTableScreen(providers, m_sidebar);
        layout->addWidget(m_table, 1);
        m_window.resize(1400, 822);
        m_window.show();
    }

    // Sorted by name once the page has every instance (and the totals row).
    bool sortByName() {
        Vms* vms = m_table->vms();
        if (!vms || vms->model()->rowCount() != kInstances + 1) return false;
        VmTableModel& model = *vms->model();
        const int column = int(model.columnNames().indexOf(kNameColumn));
        if (column < 0) return false;
        while (!(model.sort().index == column && model.sort().ascending)) model.pressHeader(column);
        return true;
    }

private:
    SidebarState m_sidebar;
    QWidget m_window;
    VmTableScreen* m_table = nullptr;
};

void settle() {
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The reply of round `round`, asked again until the daemon has reloaded it.
std::optional<VmInfos> replyOfRound(GrpcClient& client, int round) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto call = client.info();
        RpcResult<VmInfos> reply = QCoro::waitFor(call);
        if (reply && !reply->empty() &&
            reply->front().instance_info().memory_usage() == std::to_string(markerOf(round)))
            return std::move(*reply);
        QThread::msleep(5);
    }
    return std::nullopt;
}

struct ApplyTimes {
    double medianMs = 0;
    double maxMs = 0;
};

// Feeds `samples` replies, each of a new round, to a container's stream and times
// every one until its posted work (layout, paint) is done.
std::optional<ApplyTimes> timeApply(Daemon& daemon, GrpcClient& fetcher, bool gui,
                                    ffi::TarnelFfi& library, int samples) {
    ProviderContainer providers;
    provideGrpcClient(providers, absentClient());
    InfoStreamCell& stream = vmInfosStreamProvider(providers);
    std::unique_ptr<Views> views;
    if (gui) views = std::make_unique<Views>(providers, library);
    settle();

    std::vector<double> times;
    for (int round = 1; round <= samples + 1; ++round) {
        daemon.publish(round);
        std::optional<VmInfos> reply = replyOfRound(fetcher, round % daemon.rounds());
        if (!reply) return std::nullopt;
        QElapsedTimer elapsed;
        elapsed.start();
        stream.set(InfoStreamValue{std::move(*reply), std::nullopt, false});
        settle();
        const double ms = double(elapsed.nsecsElapsed()) / 1e6;
        // The first reply builds the page; its sort is set before the timed rounds.
        if (round == 1) {
            if (views && !views->sortByName()) return std::nullopt;
            settle();
            continue;
        }
        times.push_back(ms);
    }
    return ApplyTimes{median(times), *std::max_element(times.begin(), times.end())};
}

struct CpuRun {
    double percent = 0;
    int polls = 0;
};

// The real poll at its own cadence for `seconds`; the daemon moves to the next round
// after every reply.
std::optional<CpuRun> timeCpu(Daemon& daemon, const QString& pinFile, bool gui,
                              ffi::TarnelFfi& library, int seconds) {
    ProviderContainer providers;
    provideGrpcClient(providers, daemonClient(daemon.target(), pinFile));
    std::unique_ptr<Views> views;
    if (gui) views = std::make_unique<Views>(providers, library);
    InfoStreamCell& stream = vmInfosStreamProvider(providers);

    int polls = 0;
    int round = 0;
    QObject::connect(
        &stream, &CellBase::changed, &stream,
        [&] {
            ++polls;
            daemon.publish(++round);
        },
        Qt::QueuedConnection);

    QEventLoop loop;
    QTimer deadline;
    // Measured from the first reply on, once the page is built and sorted.
    QElapsedTimer first;
    first.start();
    while (polls == 0 && first.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (polls == 0 || (views && !views->sortByName())) return std::nullopt;
    settle();

    const int before = polls;
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = processCpuSeconds() - cpuBefore;
    return CpuRun{100.0 * cpu / (double(wall.nsecsElapsed()) / 1e9), polls - before};
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrovan"));
    QApplication::setApplicationName(QStringLiteral("kestrovan_gui_poll_bench"));

    bool gui = true;
    int seconds = 20;
    int samples = 30;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--mode"))
            gui = args[i + 1] != QStringLiteral("headless");
        else if (args[i] == QStringLiteral("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--samples"))
            samples = args[i + 1].toInt();
    }
    if (seconds <= 0 || samples <= 0) {
        std::fprintf(stderr, "usage: %s --mode gui|headless [--seconds N] [--samples N]\n",
                     argv[0]);
        return 2;
    }
    if (!setupLogger()) return 1;
    applyTheme(app);

    Daemon daemon(home.path(), samples + seconds + 8);
    if (daemon.target().isEmpty()) {
        std::fprintf(stderr, "the stand-in daemon did not start\n");
        return 1;
    }
    ffi::TarnelFfi library{{std::filesystem::path(FAKE_TARNEL_FFI).parent_path()},
                           QStringLiteral("libtarnel_ffi.so")};
    const QString pinFile = home.filePath(QStringLiteral("pins.json"));

    std::optional<ApplyTimes> apply;
    {
        std::unique_ptr<GrpcClient> fetcher = daemonClient(daemon.target(), pinFile);
        apply = timeApply(daemon, *fetcher, gui, library, samples);
    }
    if (!apply) {
        std::fprintf(stderr, "no poll reply of the expected round\n");
        return 1;
    }
    const std::optional<CpuRun> run = timeCpu(daemon, pinFile, gui, library, seconds);
    if (!run) {
        std::fprintf(stderr, "the poll gave no reply\n");
        return 1;
    }
    std::printf(
        "mode=%s instances=%d samples=%d apply_median_ms=%.3f apply_max_ms=%.3f "
        "seconds=%d polls=%d cpu_percent=%.2f\n",
        gui ? "gui" : "headless", kInstances, samples, apply->medianMs, apply->maxMs, seconds,
        run->polls, run->percent);
    return 0;
}
