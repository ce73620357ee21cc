#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The first start-up phase, before the first frame: version, the earlier folder's one-time
// import, work folder, asset configuration, logging, preferences, device id, node folders,
// the first controllers, translations and the one-shot language file. Each step runs in its own
// guard and leaves one note; the notes are logged together at the end.
class LaunchBeforeCommand {
public:
    LaunchBeforeCommand() = delete;

    // Empty when the phase ran to its end; otherwise the error of a step without a
    // guard, which ended the phase there (the application starts all the same).
    static QCoro::Task<QString> setUp();

    // The notes of the current or last run.
    static QString logBuffer();

    // The one-shot language file of the install folder.
    static inline const QString kLanguageFile = QStringLiteral("userlanguage.txt");
};
