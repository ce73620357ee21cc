#pragma once

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

// The window shell's message channel: the shell tells the client that it is terminating
// (Windows is ending the session), and the client runs its exit sequence.
class DefineMethodChannel {
public:
    DefineMethodChannel() = delete;

    static constexpr const char* kName = "com.example.zeltoNetwork/defineChannel";

    // Installs the handler once: the session's end arrives as
    // "onAppLifecycleChanged" with "terminating".
    static void intNative();

    // true after the exit sequence for "onAppLifecycleChanged"/"terminating"; no result
    // for every other call.
    static QCoro::Task<std::optional<bool>> handle(QString method, QVariant argument);
};
