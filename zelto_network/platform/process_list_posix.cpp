#include "platform/process_list.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace platform {
namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The state letter of /proc/<pid>/stat; a zombie has ended and only waits to be reaped.
bool isZombie(const QString& folder) {
    const QByteArray stat = readAll(folder + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

// The image name is the kernel's command name (cut at 15 bytes), the base name of the
// executable, or the base name of the first command-line argument.
bool isProcessRunning(const std::u16string& imageName) {
    const QString wanted = QString::fromStdU16String(imageName).toLower();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric) continue;
        const QString folder = proc.filePath(entry);
        const QString comm =
            QString::fromUtf8(readAll(folder + QStringLiteral("/comm"))).trimmed().toLower();
        if (comm.isEmpty()) continue;  // gone, or not ours to read
        const QString exe =
            QFileInfo(QFile::symLinkTarget(folder + QStringLiteral("/exe"))).fileName().toLower();
        const QByteArray cmdline = readAll(folder + QStringLiteral("/cmdline"));
        const QString first = QFileInfo(QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0'))))
                                  .fileName()
                                  .toLower();
        // The kernel cuts the command name at 15 bytes; a cut name proves nothing.
        const bool commMatches = comm.size() < 15 && comm == wanted;
        if ((commMatches || exe == wanted || first == wanted) && !isZombie(folder)) return true;
    }
    return false;
}

}  // namespace platform
