#pragma once

// The GUI's one log, on the console and in `kestrovan_gui.log` in the per-user
// application-support folder, appended to across runs and never rotated.
//
// Use from anywhere in the GUI:
//
//     kestrovan::Logger::info(u"Sent "_s + request);
//     kestrovan::Logger::error(u"Error on polling info"_s, status.message());   // stack: the
//     current one kestrovan::Logger::error(u"... received an error"_s, errorText, stackText);
//     kestrovan::Logger::error(u"..."_s, std::current_exception());
//
// Every text is logged as given except that control characters are escaped (a line
// break becomes the two characters "\n"), so text from outside (daemon replies,
// file names) can never forge a log line, and that one text is capped at 64 KiB. The only real line
// breaks in the log are the event separators and the tab-indented error and stack lines.
//
// Logging never throws and is safe from any thread (the GUI logs on the UI thread).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestrovan {
namespace logging {

// Warning is for the GUI's own files of pins and preferences that cannot be read or
// written: the GUI goes on with what it holds in memory, so nothing failed, yet the user
// should find why a pin or a choice did not outlive the run.
enum class Level { Debug, Info, Warning, Error };

// "DEBUG", "INFO", "WARNING", "ERROR".
QString levelName(Level level);

struct Event {
    Level level = Level::Info;
    QString message;
    // Present when the event carries an error (even one whose text is empty).
    std::optional<QString> error;
    // The error's stack trace; when empty and there is an error, the printer uses
    // the stack captured at the logging call.
    QString stack;
    std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

// Replaces every control character (C0, DEL, C1, U+2028/U+2029) by a visible escape:
// \n \r \t, otherwise \xHH (below U+0100) or \uHHHH. Backslashes stay as they are.
QString escapeControl(const QString& text);

// The most UTF-8 bytes of one logged text (an event's message or its error): a longer
// text is cut there, at a character boundary, and followed by
// " [... <n> bytes left out]".
inline constexpr qsizetype kLoggedTextLimit = 64 * 1024;
QString capLoggedText(const QString& text);

// Formats the time of an event as "yyyy-MM-dd HH:mm:ss.zzz" in local time, followed
// by three more digits of microseconds when those are not zero.
QString formatTime(std::chrono::system_clock::time_point time);

// Turns an event into its log lines.
class KvPrettyPrinter {
public:
    static constexpr int kStackFrameLimit = 8;

    KvPrettyPrinter();

    // Frame locations (module file names) that are never shown: the C++ runtime's
    // libraries and the UI toolkit (matched against module file names).
    QStringList excludePaths() const { return m_excludePaths; }

    // The lines of one event: the first line, then (only with an error) a tab and the
    // error text, then a tab and the stack part. `capturedStack` stands in for the
    // event's stack when it has none.
    QStringList log(const Event& event, const QString& capturedStack = {}) const;

    // Keeps up to `limit` frames of `stackTrace` (frames of the logger itself and of
    // excluded modules are dropped; a native build yields "#N  function (location)" frames) and
    // numbers them "#0   ...". Returns "" when no line is left.
    QString formatStackTrace(const QString& stackTrace, int limit = kStackFrameLimit) const;

private:
    bool discardDeviceFrame(const QString& function, const QString& location) const;

    QStringList m_excludePaths;
};

// A logger with console and file output. The GUI uses the global one
// through `Logger`; an instance of its own serves tests of the output itself.
class LogSink {
public:
    // `filePath` empty: console only.
    explicit LogSink(QString filePath, bool console = true);
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    QString filePath() const;
    bool fileOpen() const;

    // Opens the file for appending (the logger's preparation). Returns false when it
    // cannot be opened; events then still reach the console.
    bool open();

    void write(const Event& event, const QString& capturedStack = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The GUI's global logger, set once by `setupLogger`. Beside the lines of the daemon
// client, the instance poll, the shells and the two error hooks, it takes the failures
// that are values where an exception would have reached the hook ("Failed to load the GUI
// preferences", "Failed to set up the tray menu", "Tray menu update failed", "Failed to
// read the VM manager's version", "Failed to generate an instance name"), each named by
// what failed; a hot key on a desktop that takes none (INFO); and the pins' record: a
// daemon certificate trusted anew, a pin or preferences file that cannot be used (WARNING).
class Logger {
public:
    static void debug(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message);
    // An error event. `error` absent: no error and no stack lines. `stack` empty with
    // an error: the stack of this call is captured and shown (at most 8 frames).
    static void error(const QString& message, const std::optional<QString>& error = std::nullopt,
                      const QString& stack = {});
    // An error event whose error is the given exception (its what()).
    static void error(const QString& message, std::exception_ptr error, const QString& stack = {});

    static void log(Event event);

    // The file the global logger appends to; empty before `setupLogger`.
    static QString filePath();
    static bool isSetUp();
};

// The first step of start-up: opens (creates) the
// application-support folder, builds the logger over the console and
// `<folder>/kestrovan_gui.log`, publishes it and installs the two hooks:
//  - the Qt message handler: critical and fatal messages of the toolkit become
//    ERROR "Corvel error" with the message and its stack; other messages go on to
//    the previous handler (console) untouched;
//  - the uncaught-error hooks: `reportUncaughtError` (below) and std::terminate.
// Call it after the QCoreApplication exists (application and organisation names
// make the folder). Setting the logger a second time is an error: returns false,
// logs nothing and keeps the first logger. The file is opened before it returns, so
// no event of the run is lost to the file.
bool setupLogger();

// The folder `setupLogger` uses: QStandardPaths::AppDataLocation (on Linux under
// $XDG_DATA_HOME, on Windows under %APPDATA%).
QString applicationSupportFolder();
inline constexpr const char* kLogFileName = "kestrovan_gui.log";

// The hook for errors that nothing else caught in asynchronous code (the platform
// dispatcher's error hook): logs ERROR "Tarnel error" with the error and
// its stack and returns true ("handled"). Tasks started without waiting and the
// application's notify() call it.
bool reportUncaughtError(std::exception_ptr error, const QString& stack = {});
bool reportUncaughtError(const QString& error, const QString& stack = {});

// The text of an exception (its what(), or "unknown error").
QString describeException(std::exception_ptr error);

}  // namespace logging

using logging::Logger;
using logging::setupLogger;

}  // namespace kestrovan
