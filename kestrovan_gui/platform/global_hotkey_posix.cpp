/*
 * Grabs key combinations on the X11 root window and recognises their presses among native events.
 * `grabHotkey` turns the Qt key into a keysym and that into a keycode, grabs it in four lock
 * variants and records it under its id. `hotkeyPressed` compares events with those records, and
 * the release functions undo both grab and record. All of them share one process-wide `State`
 * without a lock, so calls must not overlap between threads.
 */
#include "platform/global_hotkey.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace kestrovan::platform {

namespace {

// The Qt::Key values this table reads (Qt's own numbering) and their X keysyms.
constexpr int kQtKeyF1 = 0x01000030;
constexpr int kQtKeyF35 = 0x01000052;
constexpr std::uint32_t kKeysymF1 = 0xFFBE;

struct Grab {
    xcb_keycode_t keycode = 0;
    // Without the lock bits: `withLocks` adds them for the server, and `hotkeyPressed` strips them
    // from an event before comparing.
    std::uint16_t modifiers = 0;
};

struct State {
    std::map<int, Grab> grabs;
    // The key of the last release: an auto-repeat press follows its release at once,
    // with the same time stamp.
    xcb_keycode_t releasedKey = 0;
    xcb_timestamp_t releasedAt = 0;
};

State& state() {
    static State s;
    return s;
}

// Caps Lock and Num Lock must not stop the hot key: each grab is made with and without them.
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr std::uint16_t kIgnored = XCB_MOD_MASK_LOCK | kNumLock;

constexpr int kQtKeypadModifier = 0x20000000;
constexpr std::uint32_t kKeysymKeypad0 = 0xFFB0;

std::uint32_t keysymOf(int qtKey) {
    // Keypad keys have keysyms of their own: keypad 5 gives 0xFFB0 + 5 = 0xFFB5, the 5 of the main
    // block 0x35. A keypad key that is not listed here goes on to the tests below without its
    // flag.
    if (qtKey & kQtKeypadModifier) {
        qtKey &= ~kQtKeypadModifier;
        if (qtKey >= '0' && qtKey <= '9')
            return kKeysymKeypad0 + static_cast<std::uint32_t>(qtKey - '0');
        // KP_Multiply, KP_Add, KP_Subtract, KP_Decimal, KP_Divide.
        const std::map<int, std::uint32_t> operators{
            {'*', 0xFFAA}, {'+', 0xFFAB}, {'-', 0xFFAD}, {'.', 0xFFAE}, {'/', 0xFFAF}};
        if (const auto found = operators.find(qtKey); found != operators.end())
            return found->second;
    }
    // Qt numbers letter keys by their capitals, while the unshifted keysym is the small letter:
    // 0x41 becomes 0x61. Shift travels in the modifier mask instead.
    if (qtKey >= 'A' && qtKey <= 'Z') return static_cast<std::uint32_t>(qtKey - 'A' + 'a');
    // For printable ASCII the keysym equals the character code.
    if (qtKey >= 0x20 && qtKey <= 0x7E) return static_cast<std::uint32_t>(qtKey);
    // F12 is 0x0100003B, 11 past F1, and so becomes 0xFFBE + 11 = 0xFFC9.
    if (qtKey >= kQtKeyF1 && qtKey <= kQtKeyF35)
        return kKeysymF1 + static_cast<std::uint32_t>(qtKey - kQtKeyF1);
    return 0;
}

xcb_keycode_t keycodeOf(xcb_connection_t* connection, std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_keycode_t first = setup->min_keycode;
    // X keycodes lie between 8 and 255, so the count is at most 248 and fits the request's 8-bit
    // field.
    const int count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, first, static_cast<std::uint8_t>(count)),
        nullptr);
    if (mapping == nullptr) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    // The table is flat, with `perCode` keysyms for each keycode. With 7 per code and a first
    // keycode of 8, index 212 is in row 30 and means keycode 38. A match in any column counts, and
    // the lowest keycode wins.
    for (int code = 0; code < count && found == 0; ++code)
        for (int i = 0; i < perCode; ++i)
            if (syms[code * perCode + i] == keysym) {
                found = static_cast<xcb_keycode_t>(first + code);
                break;
            }
    free(mapping);
    return found;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// X matches a grab's modifiers exactly, so each lock state needs its own grab. Control (4) gives
// 4, 6, 20 and 22.
std::vector<std::uint16_t> withLocks(std::uint16_t modifiers) {
    return {modifiers, static_cast<std::uint16_t>(modifiers | XCB_MOD_MASK_LOCK),
            static_cast<std::uint16_t>(modifiers | kNumLock),
            static_cast<std::uint16_t>(modifiers | kIgnored)};
}

void ungrab(xcb_connection_t* connection, const Grab& grab) {
    for (std::uint16_t modifiers : withLocks(grab.modifiers))
        xcb_ungrab_key(connection, grab.keycode, rootOf(connection), modifiers);
    // xcb buffers requests; without the flush the server could keep the grabs until something else
    // is sent.
    xcb_flush(connection);
}

}  // namespace

bool canGrabHotkeys(const HotkeyDisplay& display) { return display.connection != nullptr; }

std::string grabHotkey(const HotkeyDisplay& display, int id, const HotkeyChord& chord) {
    auto* connection = static_cast<xcb_connection_t*>(display.connection);
    if (connection == nullptr) return "there is no X display";
    // Done first, because releasing afterwards would also take away a new grab of the same keys.
    // If a later step fails, the id is left without a hot key.
    releaseHotkey(display, id);
    const std::uint32_t keysym = keysymOf(chord.qtKey);
    // Keysym 0 must not be looked up: empty places in the keyboard table are 0 too, and would
    // match.
    const xcb_keycode_t keycode = keysym == 0 ? 0 : keycodeOf(connection, keysym);
    if (keycode == 0) return "the key is not on this keyboard";
    Grab grab{keycode, 0};
    if (chord.shift) grab.modifiers |= XCB_MOD_MASK_SHIFT;
    if (chord.control) grab.modifiers |= XCB_MOD_MASK_CONTROL;
    if (chord.alt) grab.modifiers |= XCB_MOD_MASK_1;
    if (chord.meta) grab.modifiers |= XCB_MOD_MASK_4;
    for (std::uint16_t modifiers : withLocks(grab.modifiers)) {
        // The checked request waits for the server's answer, which is how a grab held by another
        // client shows up here.
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, rootOf(connection), modifiers, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error != nullptr) {
            free(error);
            // Takes back the variants grabbed before the refused one; they have no record yet, so
            // `releaseHotkey` could not find them. Ungrabbing a variant that was never grabbed is
            // no error in X.
            ungrab(connection, grab);
            return "the key combination is taken by another program";
        }
    }
    state().grabs[id] = grab;
    return {};
}

void releaseHotkey(const HotkeyDisplay& display, int id) {
    auto* connection = static_cast<xcb_connection_t*>(display.connection);
    const auto found = state().grabs.find(id);
    if (found == state().grabs.end()) return;
    // The record goes even without a connection, which also lets the loop in `releaseAllHotkeys`
    // end.
    if (connection != nullptr) ungrab(connection, found->second);
    state().grabs.erase(found);
}

void releaseAllHotkeys(const HotkeyDisplay& display) {
    while (!state().grabs.empty()) releaseHotkey(display, state().grabs.begin()->first);
}

int hotkeyPressed(const HotkeyDisplay&, void* message) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (event == nullptr) return -1;
    // The top bit marks events sent by another client and is not part of the type.
    const std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_KEY_RELEASE) {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
        state().releasedKey = release->detail;
        state().releasedAt = release->time;
        return -1;
    }
    if (type != XCB_KEY_PRESS) return -1;
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Key 38 released at time 5000 and pressed at 5000 is a repeat; pressed at 5090 it is a new
    // press.
    if (press->detail == state().releasedKey && press->time == state().releasedAt) return -1;
    // The bits above the low eight are mouse buttons and keyboard group. Control with Num Lock and
    // the first button held is 0x114, which leaves 0x04.
    const std::uint16_t modifiers = press->state & static_cast<std::uint16_t>(~kIgnored) & 0xFF;
    for (const auto& [id, grab] : state().grabs)
        if (grab.keycode == press->detail && grab.modifiers == modifiers) return id;
    return -1;
}

// The X server hands every grabbed press to the event queue that Qt reads.
void setHotkeyReceiver(std::function<void(int)>) {}

}  // namespace kestrovan::platform
