// The daily cleanup of LogService.
#include "utils/log_service.h"

#include "common/clock.h"
#include "utils/async.h"
#include "utils/console.h"
#include "utils/preferences_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kKeptPerKind = 7;
constexpr qint64 kRecentMs =
    7LL * 24 * 60 * 60 * 1000;  // seven days, whatever the clocks do in between

// The same text is stored and compared, so a new format would make the cleanup run once more on
// the day of the change.
QString todayText() {
    return Clock::instance().now().date().toString(QStringLiteral("yyyy-MM-dd"));
}

struct DatedFile {
    QString name;
    QString path;
    QDate date;
};

struct KindGroup {
    QString kind;
    std::vector<DatedFile> files;
};

// The files of each kind directly in the folder, kinds in the order their first file
// was listed. A name of a kind that holds no date cannot be placed in time; it is
// reported and left alone.
std::vector<KindGroup> groupByKind(const QString& folder) {
    std::vector<KindGroup> groups;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString name = info.fileName();
        QString kind;
        // The first type whose name begins the file name wins; if one type's name begins
        // another's, the order of `allLoggerTypes` decides.
        for (LoggerType type : allLoggerTypes()) {
            if (name.startsWith(loggerTypeName(type))) {
                kind = loggerTypeName(type);
                break;
            }
        }
        if (kind.isEmpty()) continue;
        const std::optional<QDate> date = logFileDate(name);
        if (!date) {
            printToConsole(QStringLiteral("Unable to extract date from file name: ") + name);
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&kind](const KindGroup& g) { return g.kind == kind; });
        // `insert` returns an iterator to the new group; the old one is no longer valid once the
        // vector has grown.
        if (group == groups.end()) group = groups.insert(groups.end(), KindGroup{kind, {}});
        group->files.push_back({name, info.filePath(), *date});
    }
    return groups;
}

// Recent files count towards the seven. With 3 recent and 9 older files of a kind, 4 older ones
// stay and 5 go; with 10 recent ones, all 10 stay and every older one goes.
void pruneFolder(const QString& folder, const QDateTime& cutOff) {
    for (KindGroup& group : groupByKind(folder)) {
        // Newest first, so that the count is used up by the newest files. Stable, so files of one
        // date keep the listing's name order.
        std::stable_sort(group.files.begin(), group.files.end(),
                         [](const DatedFile& a, const DatedFile& b) { return a.date > b.date; });
        int kept = 0;
        for (const DatedFile& file : group.files) {
            // A file counts from the start of its day. At noon on the 10th the cut-off is noon on
            // the 3rd: the file of the 4th is recent, that of the 3rd is not.
            const bool recent = file.date.startOfDay() > cutOff;
            if (recent || kept < kKeptPerKind) {
                ++kept;
                printToConsole(QStringLiteral("保留 [") + group.kind + QStringLiteral("] 日志: ") +
                               file.name);
                continue;
            }
            QFile doomed(file.path);
            if (doomed.remove()) {
                printToConsole(QStringLiteral("删除旧 [") + group.kind +
                               QStringLiteral("] 日志: ") + file.name);
            } else {
                // The loop goes on, and the day is still marked as cleaned, so this file is tried
                // again on a later day.
                printToConsole(QStringLiteral("删除失败 (") + file.path + QStringLiteral("): ") +
                               doomed.errorString());
            }
        }
    }
}

}  // namespace

bool LogService::hasCleanedToday() {
    return PreferencesHelper::value(Prefs::lastCleanDate) == todayText();
}

QCoro::Task<> LogService::cleanupOldLogs() {
    if (hasCleanedToday()) {
        printToConsole(QStringLiteral("今天已经清理过日志，无需重复清理"));
        co_return;
    }
    const Result<QString> folder = getLogDir();
    if (!folder || !QFileInfo(*folder).isDir()) {
        printToConsole(QStringLiteral("日志目录不存在: ") +
                       (folder ? *folder : folder.error().message));
        // Returns without storing the date, so a later call on the same day tries again.
        co_return;
    }
    const QDateTime cutOff = Clock::instance().now().addMSecs(-kRecentMs);
    const QString path = *folder;
    // A named job: GCC 12 destroys a capturing lambda temporary inside co_await twice.
    auto prune = [path, cutOff] { pruneFolder(path, cutOff); };
    co_await async::runInWorker(std::move(prune));
    // Stored only once the worker is done, so a run cut short is repeated. The date is read anew:
    // a run that passes midnight marks the new day.
    PreferencesHelper::setString(QString::fromLatin1(Prefs::lastCleanDate.key), todayText());
}
