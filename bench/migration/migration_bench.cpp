// The storage-folder migration against a plain `cp -r` of the same folder: a generated
// folder of nested files copied through the product's migration (its `xcopy` run by the
// command runner, found on the search path as on Windows, then the copy verified), once
// alone and once followed by the migration dialog's progress, which measures the target
// every second. Prints the medians, the share the progress adds, what one progress tick
// costs over the whole folder, and the UI loop's longest stall while each migration runs
// beside that of the idle loop (the machine's own floor). The generated folder and
// every copy are removed before the program ends.
// usage: migration_bench <parent folder> [files] [MiB] [runs]

#include "page/setting/migrate_dialog.h"

#include "channelService/disk_plugins.h"
#include "l10n/app_locale.h"
#include "l10n/translation.h"
#include "platform/known_folders.h"
#include "services/storage_migration.h"
#include "utils/async.h"
#include "utils/file_helper.h"
#include "utils/preference_keys.h"
#include "utils/preferences_helper.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The longest gap between two ticks of a 1 ms timer on the UI loop while it runs.
class StallMeter {
public:
    StallMeter() {
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0) {
                const qint64 gap = now - _last;
                _longest = std::max(_longest, gap);
                if (gap > 16'000'000) ++_over16;
            }
            _last = now;
        });
    }
    void start() {
        _last = -1;
        _longest = 0;
        _over16 = 0;
        _clock.start();
        _timer.start(1);
    }
    void stop() { _timer.stop(); }
    double longestMs() const { return static_cast<double>(_longest) / 1e6; }
    int over16() const { return _over16; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = -1;
    qint64 _longest = 0;
    int _over16 = 0;
};

// Nested folders of files whose sizes vary around their mean and add up to `totalBytes`,
// filled with pseudo-random bytes. False when a file cannot be written.
bool makeFolder(const QString& root, int files, qint64 totalBytes) {
    std::vector<qint64> weights(static_cast<size_t>(files));
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    qint64 weightSum = 0;
    for (qint64& weight : weights) weightSum += weight = 1 + static_cast<qint64>(next() % 2000);
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    qint64 written = 0;
    for (int i = 0; i < files; ++i) {
        const qint64 size = i + 1 == files
                                ? totalBytes - written
                                : totalBytes * weights[static_cast<size_t>(i)] / weightSum;
        const QString folder = QStringLiteral("%1/part%2/set%3/batch%4")
                                   .arg(root)
                                   .arg(i % 5)
                                   .arg(i / 5 % 8)
                                   .arg(i / 40 % 5);
        if (!QDir().mkpath(folder)) return false;
        QFile file(QStringLiteral("%1/block-%2.dat").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) return false;
        for (qint64 left = size; left > 0;) {
            for (std::uint64_t& word : block) word = next();
            const qint64 chunk = std::min<qint64>(left, static_cast<qint64>(block.size() * 8));
            if (file.write(reinterpret_cast<const char*>(block.data()), chunk) != chunk)
                return false;
            left -= chunk;
        }
        written += size;
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Timing {
    double seconds = 0;
    double longestStallMs = 0;
    int stallsOver16 = 0;
    bool ok = false;
};

// The peer: the same folder copied by `cp -r`.
Timing plainCopy(const QString& source, const QString& target) {
    QElapsedTimer clock;
    clock.start();
    const int code =
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source, target});
    return {static_cast<double>(clock.nsecsElapsed()) / 1e9, 0, 0, code == 0};
}

QCoro::Task<Result<>> noConfigurationChange() { co_return Result<>{}; }

QCoro::Task<> migrate(QString source, QString target, QElapsedTimer* clock, Timing* timing,
                      QEventLoop* loop) {
    auto moving = StorageMigration::moveFolder(source, target, noConfigurationChange);
    const QString result = co_await std::move(moving);
    timing->seconds = static_cast<double>(clock->nsecsElapsed()) / 1e9;
    timing->ok = result == QLatin1String("ok");
    loop->quit();
}

// The product's migration of `source` into `target`, with or without the migration
// dialog following it; timed to the migration's answer.
Timing migration(const QString& source, const QString& target, bool withProgress) {
    Timing timing;
    StallMeter meter;
    QEventLoop loop;
    QElapsedTimer clock;
    const auto start = [&] {
        meter.start();
        clock.start();
        async::fireAndForget(migrate(source, target, &clock, &timing, &loop),
                             QStringLiteral("migration"));
    };
    std::unique_ptr<ProgressDialogWidget> dialog;
    if (withProgress) {
        ProgressDialogWidget::Actions actions;
        actions.onStartCopy = start;
        dialog = std::make_unique<ProgressDialogWidget>(source, target, 1.0, actions, [] {});
        dialog->resize(480, 600);
        dialog->show();
        // The user presses start once the dialog has counted the old folder.
        QElapsedTimer opening;
        opening.start();
        while (dialog->progress().totalSize() <= 0 && opening.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTimer::singleShot(200, dialog.get(), [&dialog] { dialog->startButton()->click(); });
    } else {
        QTimer::singleShot(200, &loop, start);
    }
    loop.exec();
    meter.stop();
    if (dialog && timing.ok) {
        // The dialog learns of the end at its next measurement.
        QElapsedTimer settle;
        settle.start();
        while (dialog->phase() != ProgressDialogWidget::finished && settle.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        timing.ok = dialog->phase() == ProgressDialogWidget::finished;
    }
    timing.longestStallMs = meter.longestMs();
    timing.stallsOver16 = meter.over16();
    return timing;
}

// The machine's floor: the longest stall of the UI loop while it has nothing to do.
Timing idleLoop(int ms) {
    Timing timing;
    StallMeter meter;
    QEventLoop loop;
    meter.start();
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    meter.stop();
    timing.seconds = ms / 1000.0;
    timing.longestStallMs = meter.longestMs();
    timing.stallsOver16 = meter.over16();
    timing.ok = true;
    return timing;
}

// CPU seconds of this process and of the children it has waited for.
double cpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    }
    return total;
}

struct TickCost {
    double countMs = 0;  // the entry count's walk, in a worker
    double sizeMs = 0;   // the folder-size script
    double cpuMs = 0;    // CPU of both, this process and the script
};

QCoro::Task<> measureOnce(QString target, TickCost* cost) {
    QElapsedTimer clock;
    const double cpu = cpuSeconds();
    clock.start();
    auto counting = FileHelper::findFile(target);
    co_await std::move(counting);
    cost->countMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    auto measuring = DiskPlugins::getFolderSize(target, QStringLiteral("bytes"));
    co_await std::move(measuring);
    cost->sizeMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    cost->cpuMs = (cpuSeconds() - cpu) * 1000;
}

// What one of the dialog's one-second progress ticks costs at its dearest, over the
// whole copied folder: the entry count and the size script; medians of `ticks`.
TickCost progressTick(const QString& target, int ticks) {
    std::vector<double> count, size, cpu;
    for (int i = 0; i < ticks; ++i) {
        TickCost cost;
        auto measuring = measureOnce(target, &cost);
        QCoro::waitFor(std::move(measuring));
        count.push_back(cost.countMs);
        size.push_back(cost.sizeMs);
        cpu.push_back(cost.cpuMs);
    }
    return {median(count), median(size), median(cpu)};
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

// The known folders, preferences, texts and the stand-ins the migration runs on.
bool prepare(const QString& base) {
    const QString install = base + QStringLiteral("/install");
    const QString support = base + QStringLiteral("/support");
    const QString documents = base + QStringLiteral("/documents");
    const QString state = base + QStringLiteral("/windows-state");
    for (const QString& folder : {install, support, documents, state}) QDir().mkpath(folder);
    KnownFolders::setCurrent({support, documents, install});
    // The folder-size script ships in the install folder; the Windows tools are on the path.
    QFile::link(QStringLiteral(FAKE_WINDOWS_PROGRAM),
                install + QStringLiteral("/get_files_size.bat"));
    qputenv("PATH", QByteArray(FAKE_WINDOWS_BIN) + ':' + qgetenv("PATH"));
    qputenv("FAKE_WINDOWS_STATE", QFile::encodeName(state));
    if (!PreferencesHelper::init()) return false;
    auto loading = Translation::instance().loadTranslations();
    if (!QCoro::waitFor(std::move(loading)).isEmpty()) return false;
    Translation::instance().useLocale(AppLocale::enUS());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <parent folder> [files] [MiB] [runs]\n", argv[0]);
        return 2;
    }
    const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
    const qint64 mib = argc > 3 ? std::atoll(argv[3]) : 1024;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;

    QTemporaryDir work(QFile::decodeName(argv[1]) + QStringLiteral("/migration-bench-XXXXXX"));
    if (!work.isValid() || !prepare(work.path())) {
        std::fprintf(stderr, "cannot prepare the work folder under %s\n", argv[1]);
        return 2;
    }
    const QString source = work.filePath(QStringLiteral("storage"));
    std::printf("writing %d files, %lld MiB, in nested folders...\n", files, mib);
    std::fflush(stdout);
    if (!makeFolder(source, files, mib * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the folder\n");
        return 2;
    }

    const QString target = work.filePath(QStringLiteral("picked/zeltoStorage"));
    QDir().mkpath(work.filePath(QStringLiteral("picked")));
    using Way = std::function<Timing()>;
    const std::vector<std::pair<const char*, Way>> ways = {
        {"cp -r", [&] { return plainCopy(source, target); }},
        {"migration", [&] { return migration(source, target, false); }},
        {"migration with progress", [&] { return migration(source, target, true); }},
    };
    std::vector<std::vector<Timing>> timings(ways.size());
    std::vector<Timing> idle;
    const QString loadBefore = loadAverage();
    for (int run = 0; run < runs; ++run) {
        idle.push_back(idleLoop(2000));
        // The ways take turns in a rotating order, so that none always follows another.
        for (size_t k = 0; k < ways.size(); ++k) {
            const size_t way = (k + static_cast<size_t>(run)) % ways.size();
            ::sync();  // no write-back of an earlier copy falls into this one
            const Timing timing = ways[way].second();
            if (!timing.ok) {
                std::fprintf(stderr, "%s failed\n", ways[way].first);
                return 1;
            }
            timings[way].push_back(timing);
            QDir(target).removeRecursively();
            PreferencesHelper::setString(QString::fromLatin1(Prefs::copyFileStatus.key), QString());
        }
    }

    std::vector<double> medians;
    std::printf("%-26s %10s %20s %12s\n", "", "median s", "longest UI stall ms", "stalls >16ms");
    for (size_t way = 0; way < ways.size(); ++way) {
        std::vector<double> seconds, stalls;
        int over16 = 0;
        for (const Timing& t : timings[way]) {
            seconds.push_back(t.seconds);
            stalls.push_back(t.longestStallMs);
            over16 += t.stallsOver16;
        }
        medians.push_back(median(seconds));
        if (way == 0) {
            std::printf("%-26s %10.2f %20s %12s\n", ways[way].first, medians.back(), "-", "-");
        } else {
            std::printf("%-26s %10.2f %20.2f %12d\n", ways[way].first, medians.back(),
                        *std::max_element(stalls.begin(), stalls.end()), over16);
        }
    }
    double idleStall = 0;
    int idleOver16 = 0;
    for (const Timing& t : idle) {
        idleStall = std::max(idleStall, t.longestStallMs);
        idleOver16 += t.stallsOver16;
    }
    std::printf("%-26s %10s %20.2f %12d\n", "idle UI loop, 2 s", "-", idleStall, idleOver16);

    if (!plainCopy(source, target).ok) return 1;
    const TickCost tick = progressTick(target, 10);
    QDir(target).removeRecursively();
    std::printf(
        "one progress tick over the whole copied folder: entry count %.1f ms, size script %.1f "
        "ms; CPU %.1f ms a second (%.1f %%)\n",
        tick.countMs, tick.sizeMs, tick.cpuMs, tick.cpuMs / 10);

    for (size_t way = 0; way < ways.size(); ++way) {
        std::printf("  %s, each run (s):", ways[way].first);
        for (const Timing& t : timings[way]) std::printf(" %.2f", t.seconds);
        std::printf("\n");
    }

    const double overhead = (medians[2] / medians[1] - 1) * 100;
    std::printf(
        "runs: %d; migration x%.2f of cp -r; progress reporting adds %.1f %% (goal under 5 %%)\n",
        runs, medians[1] / medians[0], overhead);
    std::printf("load average: %s before, %s after\n", qPrintable(loadBefore),
                qPrintable(loadAverage()));
    double worstStall = 0;
    for (size_t way = 1; way < ways.size(); ++way)
        for (const Timing& t : timings[way]) worstStall = std::max(worstStall, t.longestStallMs);
    std::printf(
        "progress under 5 %%: %s; no UI stall over 16 ms: %s (longest %.2f ms; the idle "
        "loop's own longest %.2f ms)\n",
        overhead < 5 ? "met" : "missed", worstStall <= 16 ? "met" : "missed", worstStall,
        idleStall);
    return 0;
}
