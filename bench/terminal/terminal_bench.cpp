// The terminal's feed path: 50 MB of mixed output (an `ls --color` like listing, coloured
// log lines, 256-colour strips, CJK text and emoji) fed in chunks, one chunk per turn of
// the event loop as the SSH session hands them over, into
//   view:    the terminal model and the terminal view shown (offscreen in run.sh),
//   model:   the terminal model alone,
//   libvterm: libvterm's screen alone with no callbacks, the floor of the other two.
// Prints one line per run: MB/s over wall time, the UI thread's CPU seconds, the paints.
//
//   kestrovan_terminal_bench --mode view|model|libvterm [--megabytes N] [--chunk BYTES]

#include "terminal/terminal_model.h"
#include "terminal/terminal_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <vterm.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

using namespace kestrovan;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Deterministic output of about `bytes` bytes.
QByteArray mixedOutput(qsizetype bytes) {
    static const char* const kNames[] = {"bin",       "boot",      "etc",      "home",
                                         "lib",       "readme.md", "build.sh", "archive.tar.gz",
                                         "photo.png", "notes.txt"};
    static const char* const kColours[] = {"01;34", "0", "01;32", "01;31", "01;35", "0"};
    QByteArray out;
    out.reserve(bytes + 4096);
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int line = 0; out.size() < bytes; ++line) {
        switch (line % 8) {
            case 0:
            case 1:
            case 2: {  // a listing line
                const char* name = kNames[next() % 10];
                out += "-rw-r--r-- 1 user user " + QByteArray::number(next() * 7) +
                       " Dec 16 08:15 \x1b[" + kColours[next() % 6] + "m" + name + "\x1b[0m\r\n";
                break;
            }
            case 3:
            case 4: {  // a coloured log line
                out += "\x1b[2m2026-12-16T08:15:" + QByteArray::number(next() % 60) +
                       "\x1b[0m \x1b[1;33mWARN\x1b[0m request " + QByteArray::number(next()) +
                       " took " + QByteArray::number(next() % 999) +
                       " ms, retrying with a longer time limit and a fresh connection\r\n";
                break;
            }
            case 5: {  // a 256-colour strip
                for (int colour = 0; colour < 32; ++colour)
                    out += "\x1b[48;5;" + QByteArray::number((line + colour) % 256) + "m  ";
                out += "\x1b[0m\r\n";
                break;
            }
            case 6:  // CJK text and an emoji
                out +=
                    "\xe6\x97\xa5\xe5\xbf\x97\xef\xbc\x9a\xe6\x9c\x8d\xe5\x8a\xa1\xe5\xb7\xb2\xe5"
                    "\x90\xaf\xe5\x8a\xa8 \xf0\x9f\x9a\x80 ok " +
                    QByteArray::number(next()) + "\r\n";
                break;
            default:  // a long line that wraps, in true colour
                out += "\x1b[38;2;" + QByteArray::number(next() % 256) + ";128;200m" +
                       QByteArray(150, static_cast<char>('a' + next() % 26)) + "\x1b[0m\r\n";
        }
    }
    return out;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Feeds `output` in chunks, one per event-loop turn, into `model`.
void feedPerTurn(TerminalModel& model, const QByteArray& output, qsizetype chunk) {
    qsizetype offset = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qsizetype size = std::min(chunk, output.size() - offset);
        model.feed(QByteArrayView(output).sliced(offset, size));
        offset += size;
        if (offset >= output.size()) {
            timer.stop();
            QCoreApplication::quit();
        }
    });
    timer.start();
    QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString mode = QStringLiteral("view");
    int megabytes = 50;
    qsizetype chunk = 16 * 1024;
    const QStringList arguments = QCoreApplication::arguments();
    for (int index = 1; index + 1 < arguments.size(); index += 2) {
        if (arguments[index] == QLatin1String("--mode")) mode = arguments[index + 1];
        if (arguments[index] == QLatin1String("--megabytes"))
            megabytes = arguments[index + 1].toInt();
        if (arguments[index] == QLatin1String("--chunk")) chunk = arguments[index + 1].toLongLong();
    }
    const QByteArray output = mixedOutput(qsizetype{megabytes} * 1024 * 1024);

    QElapsedTimer wall;
    double cpuStart = 0;
    int paints = 0;
    if (mode == QLatin1String("libvterm")) {
        VTerm* vt = vterm_new(TerminalModel::kInitialRows, TerminalModel::kInitialColumns);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        vterm_set_size(vt, 37, 123);  // the view's grid below
        cpuStart = threadCpuSeconds();
        wall.start();
        for (qsizetype offset = 0; offset < output.size(); offset += chunk) {
            const qsizetype size = std::min(chunk, output.size() - offset);
            vterm_input_write(vt, output.constData() + offset, static_cast<size_t>(size));
        }
        vterm_free(vt);
    } else {
        TerminalModel model;
        std::unique_ptr<TerminalView> view;
        PaintCounter counter;
        if (mode == QLatin1String("view")) {
            view = std::make_unique<TerminalView>(&model);
            view->resize(1000, 600);
            view->show();
            view->viewport()->installEventFilter(&counter);
            QCoreApplication::processEvents();
        } else {
            model.resize(123, 37);
        }
        cpuStart = threadCpuSeconds();
        wall.start();
        feedPerTurn(model, output, chunk);
        if (view) view->viewport()->repaint();  // the last frame
        paints = counter.paints;
        std::fprintf(stderr, "grid=%dx%d scrollback=%d\n", model.columns(), model.rows(),
                     model.scrollbackLines());
    }
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuSeconds() - cpuStart;
    const double mb = static_cast<double>(output.size()) / (1024.0 * 1024.0);
    std::printf(
        "mode=%s megabytes=%.1f chunk=%lld seconds=%.3f mb_per_s=%.1f ui_cpu_s=%.3f paints=%d\n",
        qPrintable(mode), mb, static_cast<long long>(chunk), seconds, mb / seconds, cpu, paints);
    return 0;
}
