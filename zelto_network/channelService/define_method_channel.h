#pragma once

#include "platform/session_end.h"

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The window shell's message channel: the shell tells the client that it is terminating
// (Windows is ending the session), and the client runs its exit sequence.
class DefineMethodChannel {
public:
    DefineMethodChannel() = delete;

    static constexpr const char* kName = "com.example.zeltoNetwork/defineChannel";
    // How long the end of the session waits for the exit sequence at most.
    static constexpr std::chrono::seconds kSessionEndLimit{30};

    // Installs the handler once: the session's end arrives as
    // "onAppLifecycleChanged" with "terminating".
    static void intNative();

    // true after the exit sequence for "onAppLifecycleChanged"/"terminating"; no result
    // for every other call.
    static QCoro::Task<std::optional<bool>> handle(QString method, QVariant argument);

    // The session's end is asked (Windows: WM_QUERYENDSESSION, also the Restart Manager's
    // ENDSESSION_CLOSEAPP). Where the end follows as a message of its own, the query is
    // answered at once, the main window holding the "exiting_app" reason meanwhile, and
    // nothing stops yet: another program may still cancel. Elsewhere the query is the last
    // word and the session ends (onSessionEnd).
    static void onSessionQuery();
    // Windows' answer after the query: `ending` runs onSessionEnd once; `cancelled` drops
    // the reason and the client runs on.
    static void onSessionEndMessage(platform::SessionEndMessage message);

    // The session is ending: Windows ends the process as soon as this returns, so the exit
    // sequence runs to its end first (at most kSessionEndLimit on the clock seam), while
    // the end of the session is held back on the main window under the "exiting_app"
    // text. Whether the sequence ended in time.
    static bool onSessionEnd();

    // Lets the event loop run until `job` ends or `limit` passes; whether it ended.
    static bool waitInPlace(QCoro::Task<> job, std::chrono::milliseconds limit);
};
