// Opens a storage day file in the logs tab's record model, shown in its list with its
// delegate, and measures the time to the first shown records and to the whole list, the
// longest stall of the UI loop meanwhile and the peak memory; then jq parses the same
// lines ("jq -c .") as the peer measured in the same run.
// The agent's log (plain text shown in blocks of about a million characters, read whole
// by the log service) is measured the same way, without a peer.
// usage: log_viewer_bench generate <file> <megabytes>
//        log_viewer_bench generate-agent <file> <megabytes>
//        log_viewer_bench open <file>
//        log_viewer_bench open-agent <file>

#include "page/setting/log_record_delegate.h"
#include "utils/async.h"
#include "utils/log_entry.h"
#include "utils/log_record_model.h"
#include "utils/log_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

double peakMegabytes(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Records as the log service writes them for the `t3` logger: time order, a few levels,
// messages of varied length with some Chinese text.
int generate(const QString& path, qint64 megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    QRandomGenerator random(17);
    const QStringList levels{QStringLiteral("INFO"),    QStringLiteral("INFO"),
                             QStringLiteral("INFO"),    QStringLiteral("FINE"),
                             QStringLiteral("WARNING"), QStringLiteral("SEVERE")};
    const QString words = QStringLiteral(
        "storage node state reply code 0 msg ok 存储节点 状态 已同步 repo gc pinned blocks "
        "peer connected bandwidth sampled quota GB free disk path ");
    QDateTime time(QDate(2026, 12, 15), QTime(0, 0));
    const qint64 target = megabytes * 1024 * 1024;
    QByteArray buffer;
    qint64 written = 0;
    for (qint64 n = 0; written + buffer.size() < target; ++n) {
        time = time.addMSecs(1 + random.bounded(150));
        const int length = 30 + static_cast<int>(random.bounded(330));
        QString message = QStringLiteral("[%1] ").arg(n);
        while (message.size() < length) {
            const int at = static_cast<int>(random.bounded(words.size() - 12));
            message += words.mid(at, 12);
        }
        const LogEntry entry{levels[static_cast<int>(random.bounded(levels.size()))],
                             LogEntry::timestampText(time), message, QStringLiteral("t3")};
        buffer += QByteArray::fromStdString(entry.toJsonLine()) + '\n';
        if (buffer.size() > 1 << 20) {
            written += file.write(buffer);
            buffer.clear();
        }
    }
    written += file.write(buffer);
    std::printf("generated %s: %.1f MB\n", qPrintable(path),
                static_cast<double>(written) / 1048576.0);
    return 0;
}

// Plain-text lines as the agent writes them.
int generateAgent(const QString& path, qint64 megabytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    QRandomGenerator random(23);
    QDateTime time(QDate(2026, 12, 15), QTime(0, 0));
    const qint64 target = megabytes * 1024 * 1024;
    qint64 written = 0;
    QByteArray buffer;
    for (qint64 n = 0; written + buffer.size() < target; ++n) {
        time = time.addMSecs(1 + random.bounded(100));
        buffer += time.toString(Qt::ISODateWithMs).toUtf8() + " INFO agent: task " +
                  QByteArray::number(n) + " uplink " + QByteArray::number(random.bounded(1000)) +
                  " Mbit/s peers " + QByteArray::number(random.bounded(200)) + '\n';
        if (buffer.size() > 1 << 20) {
            written += file.write(buffer);
            buffer.clear();
        }
    }
    written += file.write(buffer);
    std::printf("generated %s: %.1f MB\n", qPrintable(path),
                static_cast<double>(written) / 1048576.0);
    return 0;
}

QCoro::Task<int> openAgent(QString path) {
    const double fileMb = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    LogRecordModel model;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new LogRecordDelegate(&view));
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(1100, 560);
    model.setLineBreaker(LogRecordDelegate::lineBreaker(view.width()));
    view.show();
    QElapsedTimer clock;
    clock.start();
    auto reading = LogService::getLogFileContent3(path);
    QList<LogEntry> blocks = co_await std::move(reading);
    const double readMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    auto counting = async::runInWorker([blocks, breaker = model.lineBreakerCopy()] {
        return LogRecordModel::lineStartsOf(blocks, *breaker);
    });
    std::vector<std::vector<int>> lines = co_await std::move(counting);
    const double countMs = static_cast<double>(clock.nsecsElapsed()) / 1e6 - readMs;
    QElapsedTimer showing;
    showing.start();
    model.setRecords(std::move(blocks), std::move(lines));
    view.repaint();
    const double showMs = static_cast<double>(showing.nsecsElapsed()) / 1e6;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.repaint();
    std::printf(
        "agent file: %.1f MB, %d blocks; read: %.0f ms, lines counted: %.0f ms (both in"
        " workers); shown (on the UI thread): %.0f ms\n",
        fileMb, model.rowCount(), readMs, countMs, showMs);
    std::printf("peak memory: %.0f MB, %.2f x the file\n", peakMegabytes(RUSAGE_SELF),
                peakMegabytes(RUSAGE_SELF) / fileMb);
    co_return model.rowCount() > 0 ? 0 : 1;
}

QCoro::Task<int> open(QString path) {
    const double fileMb = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    const double baseMb = peakMegabytes(RUSAGE_SELF);

    LogRecordModel model;
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new LogRecordDelegate(&view));
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.resize(1100, 560);
    model.setLineBreaker(LogRecordDelegate::lineBreaker(view.width()));
    view.show();
    // The window's first text drawing loads its fonts and shaper, as the screens before it
    // did in the program: done here, on a small day file, before the clock starts.
    const QString warmUp = path + QStringLiteral(".warm-up");
    {
        QFile file(warmUp);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QFile day(path);
            if (day.open(QIODevice::ReadOnly)) file.write(day.read(64 * 1024));
        }
    }
    auto warming = model.readDayFile(warmUp);
    co_await std::move(warming);
    view.repaint();
    QFile::remove(warmUp);

    // The UI loop's pulse: the longest gap between ticks of a 1 ms timer.
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longestGap = 0;
    qint64 longestAt = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0 && now - last > longestGap) {
            longestGap = now - last;
            longestAt = now;
        }
        last = now;
    });
    // The noise floor: the longest gap of the same pulse over a second with nothing to do.
    clock.start();
    pulse.start(1);
    QTimer idle;
    idle.setSingleShot(true);
    idle.start(1000);
    co_await qCoro(&idle, &QTimer::timeout);
    pulse.stop();
    const qint64 idleGap = longestGap;
    longestGap = 0;
    last = -1;

    qint64 firstNs = -1;
    qint64 firstPaintNs = 0;
    QObject::connect(&model, &LogRecordModel::firstRowsShown, [&] {
        firstNs = clock.nsecsElapsed();
        view.repaint();  // the first records drawn, as the user sees them
        firstPaintNs = clock.nsecsElapsed() - firstNs;
    });
    clock.start();
    pulse.start(1);
    auto reading = model.readDayFile(path);
    const bool read = co_await std::move(reading);
    const qint64 wholeNs = clock.nsecsElapsed();
    pulse.stop();
    // Scrolls through the whole list: the last records drawn.
    QElapsedTimer scrolling;
    scrolling.start();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    view.repaint();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.repaint();
    const double scrollMs = static_cast<double>(scrolling.nsecsElapsed()) / 1e6;
    const double peakMb = peakMegabytes(RUSAGE_SELF);

    QElapsedTimer jqClock;
    QProcess jq;
    jq.setStandardOutputFile(QProcess::nullDevice());
    jqClock.start();
    jq.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("."), path});
    const bool jqRan = jq.waitForFinished(-1) && jq.exitCode() == 0;
    const double jqMs = static_cast<double>(jqClock.nsecsElapsed()) / 1e6;

    const double firstMs = static_cast<double>(firstNs) / 1e6;
    const double wholeMs = static_cast<double>(wholeNs) / 1e6;
    std::printf("file: %.1f MB, %d records%s\n", fileMb, model.rowCount(),
                read ? "" : " (read failed)");
    std::printf("first records shown: %.0f ms (goal: within 300 ms), drawn in %.0f ms\n", firstMs,
                static_cast<double>(firstPaintNs) / 1e6);
    std::printf(
        "whole list: %.0f ms; jq -c .: %.0f ms%s; ratio viewer/jq: %.2f (goal: at most 1)\n",
        wholeMs, jqMs, jqRan ? "" : " (jq failed)", wholeMs / jqMs);
    std::printf(
        "longest UI stall while reading: %.1f ms, ending %.0f ms after the start (idle, the"
        " machine's noise: %.1f ms); scrolling to the middle and the end: %.1f ms\n",
        static_cast<double>(longestGap) / 1e6, static_cast<double>(longestAt) / 1e6,
        static_cast<double>(idleGap) / 1e6, scrollMs);
    std::printf("peak memory: %.0f MB (%.0f MB before opening), %.2f x the file (goal: under 2)\n",
                peakMb, baseMb, peakMb / fileMb);
    co_return read&& jqRan ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("generate"))
        return generate(args[2], args[3].toLongLong());
    if (args.size() >= 4 && args[1] == QLatin1String("generate-agent"))
        return generateAgent(args[2], args[3].toLongLong());
    const bool agent = args.size() >= 3 && args[1] == QLatin1String("open-agent");
    if (args.size() < 3 || (!agent && args[1] != QLatin1String("open"))) {
        std::fprintf(stderr,
                     "usage: log_viewer_bench generate[-agent] <file> <megabytes> |"
                     " open[-agent] <file>\n");
        return 2;
    }
    int status = 1;
    auto run = [&status, &app, agent](QString path) -> QCoro::Task<> {
        auto opening = agent ? openAgent(std::move(path)) : open(std::move(path));
        status = co_await std::move(opening);
        app.quit();
    };
    auto running = run(args[2]);
    app.exec();
    return status;
}
