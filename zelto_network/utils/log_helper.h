#pragma once

#include <QString>

// A developer's console aid, separate from the log files: when the asset configuration
// says the build environment is "debug", messages are printed in a frame, and only by
// a development build of the program. Nothing reaches a log file.
class LogHelper {
public:
    LogHelper() = delete;

    static bool isDebug();
    static void d(const QString& message);
    static void w(const QString& message);

    // The framed text printed for one message, e.g.
    //   ┌───── DEBUG 09:05:02.120
    //   │ message
    //   └─────
    static QString framed(const QString& levelName, const QString& message);
};
