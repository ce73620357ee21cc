// The readers and listings of LogService: day files, agent logs, file names.
#include "utils/log_service.h"

#include "utils/async.h"
#include "utils/bounded_json.h"
#include "utils/byte_to_line_transformer.h"
#include "utils/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// `name` inside `folder`; an absolute name stays as it is.
QString resolve(const QString& folder, const QString& name) {
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

QString decodeUtf8OrLatin1(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes count as an error instead of
    // being kept for a next call. The conversion happens when the result is assigned to a QString,
    // so hasError has to be asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // One bad byte turns the whole text to Latin-1: with a lone FF anywhere, the bytes C3 A9
    // become two characters instead of one.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QList<LogEntry> readDayFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    return LogService::readDayText(file.readAll());
}

QList<LogEntry> readAgentLog(const QString& path) {
    printToConsole(QStringLiteral("onReadLogFolder logFile: ") + path);
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        printToConsole(QStringLiteral("Error processing log file: ") + file.errorString());
        return {};
    }
    QList<LogEntry> entries;
    const auto append = [&entries](const QStringList& blocks) {
        for (const QString& block : blocks) {
            // The block's running number stands in `ts`, from "1". It is not padded, so sorting
            // these entries as text would put "10" before "2"; they stay in file order.
            entries.append({QStringLiteral("agent_chunk"), QString::number(entries.size() + 1),
                            block, QStringLiteral("info")});
            // Leaves the disk and the other threads room between large blocks.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    ByteToLineTransformer transformer;
    constexpr qint64 kReadSize = 64 * 1024;
    while (!file.atEnd()) {
        const QByteArray bytes = file.read(kReadSize);
        // An empty result alone does not tell a failure, so the error state is asked too. A
        // failure part way drops the blocks gathered so far: the caller gets the whole log or an
        // empty list.
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError) {
            printToConsole(QStringLiteral("Error processing log file: ") + file.errorString());
            return {};
        }
        append(transformer.add(bytes));
    }
    append(transformer.finish());
    return entries;
}

}  // namespace

QList<LogEntry> LogService::readDayText(const QByteArray& bytes) {
    const QString text = decodeUtf8OrLatin1(bytes).trimmed();
    QList<LogEntry> entries;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The line was decoded with the whole text above, so it goes back as UTF-8 and never as
        // Latin-1, whatever the file held.
        if (auto entry = readDayLine(line.toUtf8(), false)) entries.append(std::move(*entry));
    }
    // Has to order entries as log_day_index::showsBefore does, or the two ways of reading a day
    // file would disagree. The stable sort keeps equal `ts` in file order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.ts > b.ts; });
    return entries;
}

std::optional<LogEntry> LogService::readDayLine(QByteArrayView line, bool latin1) {
    // Each Latin-1 byte is one character, so E9 becomes C3 A9 for the parser. The array is a local
    // of the function because `bytes` only points into it.
    const QByteArray utf8 = latin1 ? QString::fromLatin1(line).toUtf8() : QByteArray();
    const QByteArrayView bytes = latin1 ? QByteArrayView(utf8) : line;
    const Result<nlohmann::json> json = bounded_json::parse<nlohmann::json>(
        std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
    if (!json) return std::nullopt;
    return LogEntry::fromJson(*json);
}

std::optional<QDate> logFileDate(const QString& fileName) {
    static const QRegularExpression datePattern(QStringLiteral(R"((\d{4}-\d{2}-\d{2}))"));
    const QRegularExpressionMatch match = datePattern.match(fileName);
    // Only the first match counts, and it must be a real date: "a-2024-13-40.log" fits the pattern
    // but gives no date.
    if (!match.hasMatch()) return std::nullopt;
    const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return std::nullopt;
    return date;
}

QCoro::Task<QList<LogEntry>> LogService::getLogFileContent2(QString name, QString subFolder) {
    const Result<QString> folder = getLogDir(subFolder);
    // A folder that cannot be had gives the same empty list as a file that is missing or has no
    // entries.
    if (!folder) co_return QList<LogEntry>();
    const QString path = resolve(*folder, name);
    // A named job: GCC 12 destroys a capturing lambda temporary inside co_await twice.
    auto read = [path] { return readDayFile(path); };
    QList<LogEntry> entries = co_await async::runInWorker(std::move(read));
    co_return entries;
}

QCoro::Task<QList<LogEntry>> LogService::getLogFileContent3(QString name) {
    const Result<QString> folder = getLogDir(QStringLiteral("t4"));
    if (!folder) co_return QList<LogEntry>();
    const QString path = resolve(*folder, name);
    // The reader sleeps 10 ms after each block, so 1000 blocks take at least ten seconds; on the
    // UI thread that would freeze the window.
    auto read = [path] { return readAgentLog(path); };
    QList<LogEntry> blocks = co_await async::runInWorker(std::move(read));
    co_return blocks;
}

QStringList LogService::getAllLogFileNames(const QString& subFolder) {
    const Result<QString> folder = getLogDir(subFolder);
    if (!folder) return {};
    const QDir dir(*folder);
    if (!dir.exists()) return {};
    QStringList names =
        dir.entryList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDir::Name);
    const QDate undated(1970, 1, 1);
    // Newest date first. Names without a date count as 1970-01-01 and so follow later dates, and
    // files of one day keep the name order of the listing.
    std::stable_sort(names.begin(), names.end(), [&undated](const QString& a, const QString& b) {
        return logFileDate(a).value_or(undated) > logFileDate(b).value_or(undated);
    });
    return names;
}

QStringList LogService::getTodayLogFiles(const QDate& day, const QString& folder) {
    const QDir dir(folder);
    // An empty path would make QDir mean the current directory, which exists, so it is ruled out
    // separately.
    if (folder.isEmpty() || !dir.exists()) return {};
    QStringList files;
    // By name, as the Windows file system lists them.
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // A name without a date gives an empty optional, which equals no day. The last suffix is
        // cut off first, so a date after the last dot is not seen.
        if (logFileDate(info.completeBaseName()) == day)
            files << QDir::toNativeSeparators(info.filePath());
    }
    return files;
}

QStringList LogService::getLogsNameByTags(const QStringList& files, const QString& tag) {
    // With the tag "app", both "App-2024-01-05.log" and "app-2024-01-05T09-30.log" match. Only the
    // file name is tested, but the path is returned as it came.
    const QRegularExpression pattern(
        tag + QStringLiteral(R"(-\d{4}-\d{2}-\d{2}(T\d{2}-\d{2})?\.log)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList matching;
    for (const QString& file : files) {
        if (pattern.match(QFileInfo(file).fileName()).hasMatch()) matching << file;
    }
    return matching;
}
