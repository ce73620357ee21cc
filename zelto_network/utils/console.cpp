#include "utils/console.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {

void printLine(std::FILE* stream, const QString& line) {
    // One lock for both streams, so that lines of two threads never interleave.
    static QMutex mutex;
    const QByteArray bytes = line.toUtf8() + '\n';
    QMutexLocker lock(&mutex);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void printToConsole(const QString& line) { printLine(stdout, line); }

void printToStandardError(const QString& line) { printLine(stderr, line); }
