#pragma once

// The system-wide hot key of the shell: it follows the hot-key state (a new hot key
// replaces the registration, none drops it) and reports each press. Without a desktop
// that can grab keys (no X display, the offscreen platform) it registers nothing and
// says so once in the log.

#include "hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <optional>

namespace kestrovan {

class GlobalHotkey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit GlobalHotkey(QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // Replaces the registration; a failure (the combination taken, no display) leaves none.
    Result<> set(const std::optional<Hotkey>& hotkey);
    const std::optional<Hotkey>& registered() const { return m_registered; }

    // Drops every hot key the process registered (start-up does this first).
    static void releaseAll();
    // False where the desktop takes no hot keys (no X display): a failure to register
    // there is no fault of the chosen key.
    static bool desktopTakesHotkeys();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void pressed();

private:
    // A press that came outside the event loop (Windows: in a native modal loop).
    static void pressedElsewhere(int id);

    int m_id;
    std::optional<Hotkey> m_registered;
};

}  // namespace kestrovan
