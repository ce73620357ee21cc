#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The storage node library's one entry for the storage daemon service: requests go to
// the process's one library worker, made at the first call and registered by type, which
// opens the library by its full path in the install folder.
class FFIService {
public:
    FFIService() = delete;

    // The library's file in the install folder: trevasn.dll on Windows, libtrevasn.so here.
    static QString libraryPath();

    // One request text, its reply text.
    static QCoro::Task<QString> jsonCall(QString request);

    // Boot-time registration of the storage daemon exists on Android only: answers
    // {"code":0,"msg":"only support android"} and calls nothing.
    static QCoro::Task<QString> setServiceStartupCmd();
};
