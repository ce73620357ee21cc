// The UI loop's longest stall while the storage library makes a 10-second call and 1,000
// state calls wait behind it: through the library worker (the product's way), and, as the
// peer measured in the same run, with the same calls made on the UI thread itself.
// The loop's pulse is a 1 ms timer; a stall is the longest gap between two of its ticks.
// usage: storage_ui_stall <stand-in library> [queued calls] [long call seconds]

#include "services/storage_library_bindings.h"
#include "services/storage_library_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString kState = QStringLiteral(R"({"method":"state","JSONParams":""})");
const QString kLong = QStringLiteral(R"({"method":"startDaemon","JSONParams":"{}"})");

// The gaps between the ticks of a 1 ms timer while it runs.
class Pulse {
public:
    Pulse() {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0) _gaps.push_back(now - _last);
            _last = now;
        });
    }
    void start() {
        _clock.start();
        _last = -1;
        _gaps.clear();
        _timer.start(1);
    }
    void stop() { _timer.stop(); }
    double longestMs() const {
        return _gaps.empty()
                   ? 0
                   : static_cast<double>(*std::max_element(_gaps.begin(), _gaps.end())) / 1e6;
    }
    // The gap that 99.9 % of the gaps do not exceed.
    double p999Ms() const {
        if (_gaps.empty()) return 0;
        std::vector<qint64> sorted = _gaps;
        std::sort(sorted.begin(), sorted.end());
        return static_cast<double>(sorted[sorted.size() * 999 / 1000]) / 1e6;
    }
    long over(double ms) const {
        return static_cast<long>(
            std::count_if(_gaps.begin(), _gaps.end(), [ms](qint64 gap) { return gap > ms * 1e6; }));
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = -1;
    std::vector<qint64> _gaps;
};

struct Run {
    double longestStallMs = 0;
    double p999Ms = 0;
    long over16 = 0;
    double totalSeconds = 0;
    int answered = 0;
};

// Every call goes to the worker; the loop only posts and takes replies.
Run throughTheWorker(const std::filesystem::path& library, int queued) {
    StorageLibraryWorker worker(library);
    Pulse pulse;
    QElapsedTimer total;
    Run run;
    QEventLoop loop;
    const auto answered = [&](QCoro::Task<QString> call) -> QCoro::Task<> {
        co_await std::move(call);
        if (++run.answered == queued + 1) loop.quit();
    };
    pulse.start();
    total.start();
    // Give the pulse a few ticks before the calls begin.
    QTimer::singleShot(20, [&] {
        answered(worker.call(kLong));
        for (int i = 0; i < queued; ++i) answered(worker.call(kState));
    });
    loop.exec();
    pulse.stop();
    run.longestStallMs = pulse.longestMs();
    run.p999Ms = pulse.p999Ms();
    run.over16 = pulse.over(16);
    run.totalSeconds = static_cast<double>(total.elapsed()) / 1000;
    return run;
}

// The peer: the same calls made on the UI thread.
Run onTheUiThread(const std::filesystem::path& library, int queued) {
    StorageLibraryBindings bindings(library);
    Pulse pulse;
    QElapsedTimer total;
    Run run;
    QEventLoop loop;
    pulse.start();
    total.start();
    QTimer::singleShot(20, [&] {
        bindings.invoke(kLong);
        ++run.answered;
        for (int i = 0; i < queued; ++i) {
            bindings.invoke(kState);
            ++run.answered;
        }
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
    });
    loop.exec();
    pulse.stop();
    run.longestStallMs = pulse.longestMs();
    run.p999Ms = pulse.p999Ms();
    run.over16 = pulse.over(16);
    run.totalSeconds = static_cast<double>(total.elapsed()) / 1000;
    return run;
}

std::string loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().toStdString()
                                          : std::string("unknown\n");
}

void writeRules(const QString& state, int seconds) {
    QFile rules(QDir(state).filePath(QStringLiteral("rules.json")));
    if (rules.open(QIODevice::WriteOnly)) {
        rules.write(QStringLiteral(R"({"startDaemon": {"stallSeconds": %1, "code": 0}})")
                        .arg(seconds)
                        .toUtf8());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <stand-in library> [queued calls] [long call seconds]\n",
                     argv[0]);
        return 2;
    }
    const std::filesystem::path library = std::filesystem::absolute(argv[1]);
    const int queued = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;

    QTemporaryDir state;
    qputenv("FAKE_TREVASN_STATE", QFile::encodeName(state.path()));
    writeRules(state.path(), seconds);

    std::printf("a %d-second library call and %d state calls queued behind it\n", seconds, queued);
    const Run worker = throughTheWorker(library, queued);
    std::printf(
        "library worker:   longest UI stall %8.2f ms, 99.9 %% of gaps within %.2f ms, %ld gaps "
        "over 16 ms"
        "  (%d replies in %.1f s)\n",
        worker.longestStallMs, worker.p999Ms, worker.over16, worker.answered, worker.totalSeconds);
    const Run peer = onTheUiThread(library, queued);
    std::printf("on the UI thread: longest UI stall %8.2f ms  (%d replies in %.1f s)\n",
                peer.longestStallMs, peer.answered, peer.totalSeconds);
    std::printf("load average while measured: %s", loadAverage().c_str());
    std::printf(
        "ratio: the worker's longest stall is %.5f of the peer's; goal: no stall over 16 ms: %s\n",
        worker.longestStallMs / peer.longestStallMs,
        worker.longestStallMs <= 16 ? "met" : "missed");
    return worker.longestStallMs <= 16 ? 0 : 1;
}
