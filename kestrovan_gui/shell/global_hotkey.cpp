/*
 * Ties one system-wide hot key to a Qt signal. An object takes an id, enters a process-wide map
 * and joins the application's native event filters; set() then swaps the grab held under that id.
 * A press arrives either as a native event in nativeEventFilter() or through the static
 * pressedElsewhere(), which looks the object up by id, and both paths end in pressed(). The
 * application object must exist before one is built.
 */
#include "shell/global_hotkey.h"

#include "logger.h"
#include "platform/global_hotkey.h"
#include "settings_page/hotkey_recorder.h"

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include <map>

namespace kestrovan {

namespace {

platform::HotkeyDisplay display() {
    platform::HotkeyDisplay result;
#if QT_CONFIG(xcb)
    if (auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        result.connection = x11->connection();
#endif
    return result;
}

int nextId() {
    static int id = 0;
    return ++id;
}

std::map<int, GlobalHotkey*>& instances() {
    static std::map<int, GlobalHotkey*> byId;
    return byId;
}

}  // namespace

GlobalHotkey::GlobalHotkey(QObject* parent) : QObject(parent), m_id(nextId()) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    instances()[m_id] = this;
    platform::setHotkeyReceiver(&GlobalHotkey::pressedElsewhere);
}

GlobalHotkey::~GlobalHotkey() {
    // The map entry goes first, so pressedElsewhere() cannot find an object being torn down. The
    // application may already be gone, hence the null check below.
    instances().erase(m_id);
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    platform::releaseHotkey(display(), m_id);
}

Result<> GlobalHotkey::set(const std::optional<Hotkey>& hotkey) {
    // The old grab is let go before the new one is tried, as both use m_id. A failed grab leaves
    // m_registered empty, which mutes both press paths.
    platform::releaseHotkey(display(), m_id);
    m_registered.reset();
    if (!hotkey) return {};
    const std::string problem = platform::grabHotkey(
        display(), m_id, {hotkey->key, hotkey->control, hotkey->shift, hotkey->alt, hotkey->meta});
    if (!problem.empty())
        return fail(QStringLiteral("Cannot register the hot key ") +
                    hotkeyRecorderText(hotkey->control, hotkey->alt, hotkey->shift, hotkey->meta,
                                       hotkey->key, false) +
                    QStringLiteral(": ") + QString::fromStdString(problem));
    m_registered = hotkey;
    return {};
}

void GlobalHotkey::pressedElsewhere(int id) {
    const auto found = instances().find(id);
    if (found != instances().end() && found->second->m_registered) Q_EMIT found->second->pressed();
}

void GlobalHotkey::releaseAll() { platform::releaseAllHotkeys(display()); }

bool GlobalHotkey::desktopTakesHotkeys() { return platform::canGrabHotkeys(display()); }

bool GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" && eventType != "windows_generic_MSG" &&
        eventType != "windows_dispatcher_MSG")
        return false;
    // Several objects may filter the same event, so this one consumes only a press that carries
    // its own id.
    if (!m_registered || platform::hotkeyPressed(display(), message) != m_id) return false;
    Q_EMIT pressed();
    return true;
}

}  // namespace kestrovan
