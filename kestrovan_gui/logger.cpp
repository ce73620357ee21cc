/*
 * Formats log events and writes them to stderr and to a log file opened for appending. Direct
 * Logger calls, Qt's critical messages, std::terminate and reported uncaught errors all meet in
 * the free write function, which picks the current sink. That is the one setupLogger published, or
 * a console-only sink before then. An error that brings no stack gets one captured at its entry
 * point. LogSink::write formats the event first and takes its mutex only for output, and
 * exceptions raised on the way are swallowed rather than passed to the caller.
 */
#include "logger.h"

#include "platform/stack_trace.h"

#include "common/flow_note.h"
#include "common/result.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrovan::logging {

namespace {

// The logging facility's own frames (device-style function names).
constexpr QLatin1StringView kOwnPrefix("kestrovan::logging::");

QString stackText(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString hexEscape(char16_t unit) {
    if (unit < 0x100) return QStringLiteral("\\x%1").arg(unsigned(unit), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
}

// Covers the ASCII controls, DEL, the range 0x80 to 0x9f, and the Unicode line and paragraph
// separators, which some viewers show as line breaks.
bool isControl(char16_t unit) {
    return unit < 0x20 || unit == 0x7f || (unit >= 0x80 && unit <= 0x9f) || unit == 0x2028 ||
           unit == 0x2029;
}

// Splits on line breaks ("\r\n", "\n" or a lone "\r") and escapes each line.
QStringList escapedLines(const QString& text) {
    QString normalised = text;
    // The pair must be replaced before the lone "\r", or "a\r\nb" would split into three lines
    // with an empty one in the middle.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalised.split(QLatin1Char('\n'));
    for (QString& line : lines) line = escapeControl(line);
    return lines;
}

void writeConsoleLine(const QString& line) {
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

}  // namespace

QString levelName(Level level) {
    switch (level) {
        case Level::Debug:
            return QStringLiteral("DEBUG");
        case Level::Info:
            return QStringLiteral("INFO");
        case Level::Warning:
            return QStringLiteral("WARNING");
        case Level::Error:
            return QStringLiteral("ERROR");
    }
    // Reached only by a value that none of the cases names.
    return QStringLiteral("INFO");
}

QString escapeControl(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && !isControl(text.at(i).unicode())) ++i;
    // Text without control characters is returned as it came; otherwise copying resumes at the
    // first control character found, so the part before it isn't scanned twice.
    if (i == text.size()) return text;
    QString out = text.left(i);
    out.reserve(text.size() + 8);
    for (; i < text.size(); ++i) {
        char16_t unit = text.at(i).unicode();
        if (!isControl(unit)) {
            out += QChar(unit);
            continue;
        }
        switch (unit) {
            case u'\n':
                out += QLatin1String("\\n");
                break;
            case u'\r':
                out += QLatin1String("\\r");
                break;
            case u'\t':
                out += QLatin1String("\\t");
                break;
            default:
                out += hexEscape(unit);
                break;
        }
    }
    return out;
}

// The limit counts UTF-8 bytes, not characters. It applies before escaping, which can lengthen the
// text again, so a written line may exceed it.
QString capLoggedText(const QString& text) {
    // A UTF-16 unit takes at most three bytes of UTF-8.
    if (text.size() * 3 <= kLoggedTextLimit) return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kLoggedTextLimit) return text;
    qsizetype cut = kLoggedTextLimit;
    // UTF-8 continuation bytes have the form 10xxxxxx. If the limit falls on the second byte of a
    // two-byte character, the cut moves back one and that whole character counts among the bytes
    // left out.
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;  // not inside a character
    return QString::fromUtf8(utf8.left(cut)) +
           QStringLiteral(" [... %1 bytes left out]").arg(utf8.size() - cut);
}

QString formatTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const qint64 micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    qint64 millis = micros / 1000;
    qint64 rest = micros % 1000;
    // Division rounds toward zero, so times before 1970 leave a negative remainder. For -1
    // microsecond, millis is 0 and rest is -1; the correction makes them -1 and 999.
    if (rest < 0) {
        rest += 1000;
        millis -= 1;
    }
    QString text = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime)
                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Microseconds appear only when there are some: 1500007 gives "500" and then "007", while
    // 1500000 stops at "500".
    if (rest != 0) text += QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return text;
}

// --- KvPrettyPrinter --------------------------------------------------------------

KvPrettyPrinter::KvPrettyPrinter()
    // The C++ runtime's core libraries (Linux and Windows module names) and the UI
    // toolkit (Qt and its coroutine library).
    : m_excludePaths{QStringLiteral("libstdc++"),  QStringLiteral("libc.so"),
                     QStringLiteral("libgcc_s"),   QStringLiteral("ld-linux"),
                     QStringLiteral("libc++"),     QStringLiteral("msvcp"),
                     QStringLiteral("vcruntime"),  QStringLiteral("ucrtbase"),
                     QStringLiteral("ntdll"),      QStringLiteral("kernel32"),
                     QStringLiteral("kernelbase"), QStringLiteral("libwinpthread"),
                     QStringLiteral("libQt6"),     QStringLiteral("Qt6"),
                     QStringLiteral("libQCoro")} {}

// A frame is dropped if it belongs to the logger itself or its module starts with an excluded
// prefix in any letter case; "libQt6Core.so.6" matches "libQt6".
bool KvPrettyPrinter::discardDeviceFrame(const QString& function, const QString& location) const {
    if (function.startsWith(kOwnPrefix) || location.startsWith(kOwnPrefix)) return true;
    for (const QString& prefix : m_excludePaths) {
        if (location.startsWith(prefix, Qt::CaseInsensitive)) return true;
    }
    return false;
}

QString KvPrettyPrinter::formatStackTrace(const QString& stackTrace, int limit) const {
    // Captures the function and the text in the last parentheses that follow a space: "#2  f(int)
    // (libQt6Core.so.6+0x1f)" gives "f(int)" and "libQt6Core.so.6+0x1f". The static patterns are
    // compiled once.
    static const QRegularExpression deviceFrame(QStringLiteral(R"(^#[0-9]+\s+(.+) \((\S+)\))"));
    static const QRegularExpression framePrefix(QStringLiteral(R"(^#\d+\s+)"));

    QString normalised = stackTrace;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList kept;
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The limit counts frames kept, not lines read, so discarded frames do not use it up.
        if (kept.size() >= limit) break;
        if (line.isEmpty()) continue;
        QRegularExpressionMatch match = deviceFrame.match(line);
        if (match.hasMatch() && discardDeviceFrame(match.captured(1), match.captured(2))) continue;
        // Web- and browser-style frames do not occur in a native build; other lines
        // (such as an asynchronous-gap marker) stay.
        kept.append(line);
    }
    QStringList numbered;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QString body = kept.at(i);
        // The old number goes and the position in the kept list replaces it: frames #0 and #4 come
        // out as #0 and #1.
        body.remove(framePrefix);
        numbered.append(u'#' + QString::number(i) + QLatin1String("   ") + body);
    }
    return numbered.join(QLatin1Char('\n'));
}

// Returns up to three entries: header, error and stack. The error and stack entries may span
// several lines, each starting with a tab, while the header has its line breaks escaped; a line
// without a leading tab therefore starts a new event. The event's own stack wins over the captured
// one, and without an error neither is used.
QStringList KvPrettyPrinter::log(const Event& event, const QString& capturedStack) const {
    QString stackPart;
    if (event.error) {
        stackPart = formatStackTrace(event.stack.isEmpty() ? capturedStack : event.stack);
    }
    QStringList lines;
    lines.append(formatTime(event.time) + u' ' + levelName(event.level) + u' ' +
                 escapeControl(capLoggedText(event.message)));
    if (event.error)
        lines.append(u'\t' + escapedLines(capLoggedText(*event.error)).join(QLatin1String("\n\t")));
    // Filtering can remove every frame, in which case no stack entry is added.
    if (!stackPart.isEmpty())
        lines.append(u'\t' + escapedLines(stackPart).join(QLatin1String("\n\t")));
    return lines;
}

// --- LogSink -------------------------------------------------------------------

struct LogSink::Private {
    // Guards the file and keeps the lines of one event together on the console. The printer is
    // used outside it, through const methods.
    QMutex mutex;
    KvPrettyPrinter printer;
    QFile file;
    bool console = true;
};

LogSink::LogSink(QString filePath, bool console) : d(std::make_unique<Private>()) {
    d->file.setFileName(filePath);
    d->console = console;
}

LogSink::~LogSink() = default;

// Needs no lock, as the name is set in the constructor and not changed afterwards.
QString LogSink::filePath() const { return d->file.fileName(); }

bool LogSink::fileOpen() const {
    QMutexLocker lock(&d->mutex);
    return d->file.isOpen();
}

bool LogSink::open() {
    QMutexLocker lock(&d->mutex);
    // A repeated call succeeds without reopening the file.
    if (d->file.isOpen()) return true;
    if (d->file.fileName().isEmpty()) return false;
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (d->console) {
            writeConsoleLine(
                QStringLiteral("Couldn't open the log file %1: %2")
                    .arg(escapeControl(d->file.fileName()), escapeControl(d->file.errorString())));
        }
        return false;
    }
    return true;
}

void LogSink::write(const Event& event, const QString& capturedStack) {
    QStringList lines;
    // Formatting happens before the lock is taken, so a slow event does not hold up other threads.
    // If it throws, the event is replaced by a single console line.
    try {
        lines = d->printer.log(event, capturedStack);
    } catch (...) {
        writeConsoleLine(QStringLiteral("Couldn't format a log event: ") +
                         currentExceptionFailure().message);
        return;
    }
    QMutexLocker lock(&d->mutex);
    if (d->console) {
        for (const QString& line : lines) writeConsoleLine(line);
        std::fflush(stderr);
    }
    if (d->file.isOpen()) {
        QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
        bytes.append('\n');
        // A short or failed write counts as an error. Flushing after each event hands it to the
        // system, so it survives a crash of the process right after. The failure is shown on
        // stderr even when console output is turned off.
        if (d->file.write(bytes) != bytes.size() || !d->file.flush()) {
            // Caught and shown on the console with its stack; never thrown.
            writeConsoleLine(QStringLiteral("Couldn't write to the log file: ") +
                             escapeControl(d->file.errorString()));
            const QString stack =
                d->printer.formatStackTrace(stackText(platform::currentStackTrace(0)));
            if (!stack.isEmpty())
                writeConsoleLine(u'\t' + escapedLines(stack).join(QLatin1String("\n\t")));
        }
    }
}

// --- the global logger -------------------------------------------------------------

namespace {

// Goes from null to the sink once and is never cleared. The release store pairs with the acquire
// loads, so a thread that sees the pointer also sees the finished sink.
std::atomic<LogSink*> g_logger{nullptr};
QtMessageHandler g_previousHandler = nullptr;
std::terminate_handler g_previousTerminate = nullptr;
// Kept per thread, so one thread's work in a hook does not stop another thread's errors from being
// logged.
thread_local bool t_inHook = false;

LogSink& consoleOnly() {
    static LogSink sink{QString()};
    return sink;
}

LogSink& current() {
    LogSink* sink = g_logger.load(std::memory_order_acquire);
    return sink ? *sink : consoleOnly();
}

void write(Event&& event, const QString& capturedStack = {}) {
    try {
        current().write(event, capturedStack);
    } catch (...) {
        // Logging never throws into the caller.
    }
}

// Only critical and fatal messages are logged here; others go to the handler that was installed
// before. So does a message raised while this hook is already running on the thread, which would
// otherwise recurse. Qt ends the process after a fatal message once the handler returns, so the
// event has to be written before that.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type != QtCriticalMsg && type != QtFatalMsg) || t_inHook) {
        if (g_previousHandler) g_previousHandler(type, context, message);
        return;
    }
    t_inHook = true;
    QString text = message;
    if (context.category && qstrcmp(context.category, "default") != 0) {
        text = QString::fromUtf8(context.category) + QLatin1String(": ") + text;
    }
    // Qt leaves the file null when message context is not compiled in, as is usual in release
    // builds.
    if (context.file) {
        text += QStringLiteral(" (%1:%2)").arg(QString::fromUtf8(context.file)).arg(context.line);
    }
    Event event{Level::Error, QStringLiteral("Corvel error"), text, {}};
    write(std::move(event), stackText(platform::currentStackTrace(1)));
    t_inHook = false;
}

[[noreturn]] void terminateHandler() {
    // A second failure while this hook is logging skips straight to the ending below.
    if (!t_inHook) {
        t_inHook = true;
        // Null when std::terminate was called with no exception in flight.
        std::exception_ptr error = std::current_exception();
        QString text = error ? describeException(error) : QStringLiteral("std::terminate called");
        write(Event{Level::Error, QStringLiteral("Tarnel error"), text, {}},
              stackText(platform::currentStackTrace(0)));
    }
    if (g_previousTerminate) g_previousTerminate();
    // Reached when there is no earlier handler or it returns; a terminate handler must not return.
    std::abort();
}

}  // namespace

Q_NEVER_INLINE void Logger::log(Event event) {
    QString captured;
    // Capturing a stack is needed only for an event that has an error but brought no stack;
    // formatting ignores it otherwise.
    if (event.error && event.stack.isEmpty()) captured = stackText(platform::currentStackTrace(1));
    write(std::move(event), captured);
}

void Logger::debug(const QString& message) {
    write(Event{Level::Debug, message, std::nullopt, {}});
}

void Logger::info(const QString& message) { write(Event{Level::Info, message, std::nullopt, {}}); }

void Logger::warning(const QString& message) {
    write(Event{Level::Warning, message, std::nullopt, {}});
}

Q_NEVER_INLINE void Logger::error(const QString& message, const std::optional<QString>& error,
                                  const QString& stack) {
    QString captured;
    if (error && stack.isEmpty()) captured = stackText(platform::currentStackTrace(1));
    write(Event{Level::Error, message, error, stack}, captured);
}

// Unlike the text overload, this one always records an error, since a null pointer is described as
// "unknown error".
Q_NEVER_INLINE void Logger::error(const QString& message, std::exception_ptr error,
                                  const QString& stack) {
    QString captured;
    if (stack.isEmpty()) captured = stackText(platform::currentStackTrace(1));
    write(Event{Level::Error, message, describeException(error), stack}, captured);
}

QString Logger::filePath() {
    LogSink* sink = g_logger.load(std::memory_order_acquire);
    return sink ? sink->filePath() : QString();
}

bool Logger::isSetUp() { return g_logger.load(std::memory_order_acquire) != nullptr; }

QString applicationSupportFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool setupLogger() {
    static QBasicMutex setupMutex;
    QMutexLocker lock(&setupMutex);
    // A second call changes nothing and returns false. Installing the hooks twice would make each
    // its own predecessor, and passing a message on would then never end.
    if (g_logger.load(std::memory_order_acquire)) return false;

    // 1. The application-support folder.
    const QString folder = applicationSupportFolder();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    // 2. Printer, file and console outputs, and the logger over them.
    auto* sink =
        new LogSink(folder.isEmpty() ? QString() : folder + u'/' + QLatin1String(kLogFileName));
    // The preparation: opening the file. Done here rather than in the background so
    // that no event of the run is lost to the file.
    sink->open();
    // 3. Publish (it lives until the process ends).
    g_logger.store(sink, std::memory_order_release);
    // 4. The two global error hooks.
    g_previousHandler = qInstallMessageHandler(messageHandler);
    // Both hooks are installed after the sink is published, so what they log can already reach the
    // file.
    g_previousTerminate = std::set_terminate(terminateHandler);
    // 5. Endings of flows whose view or owner has gone are written down here.
    async::setFlowNoteSink([](const QString& line) { Logger::info(line); });
    return true;
}

Q_NEVER_INLINE bool reportUncaughtError(std::exception_ptr error, const QString& stack) {
    // Captured only when the caller supplies no stack, which is also the only case where it is
    // used.
    QString captured = stack.isEmpty() ? stackText(platform::currentStackTrace(1)) : QString();
    write(Event{Level::Error, QStringLiteral("Tarnel error"), describeException(error), stack},
          captured);
    return true;
}

Q_NEVER_INLINE bool reportUncaughtError(const QString& error, const QString& stack) {
    QString captured = stack.isEmpty() ? stackText(platform::currentStackTrace(1)) : QString();
    write(Event{Level::Error, QStringLiteral("Tarnel error"), error, stack}, captured);
    return true;
}

QString describeException(std::exception_ptr error) {
    if (!error) return QStringLiteral("unknown error");
    try {
        // An exception_ptr cannot be inspected directly; rethrowing makes it the current exception
        // inside the catch block, and the catch-all keeps it from leaving this function.
        std::rethrow_exception(error);
    } catch (...) {
        return currentExceptionFailure().message;
    }
}

}  // namespace kestrovan::logging
