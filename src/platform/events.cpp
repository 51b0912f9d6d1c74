/*
 * Turns SDL events into Windows-style messages and queues them. peekMessage first drains SDL
 * through pollSystemEvents, which passes the events to EventTranslator::translate; that appends to
 * the same queue_ postMessage uses, so both kinds come out in order of arrival. The translator
 * remembers held keys, the pointer position, the window size and files being dropped, because many
 * messages report state that their own SDL event lacks. Key code 0 stands for "no key" throughout.
 */
#include "platform/events.h"

#include <SDL.h>

#include <cmath>
#include <string>

#include "platform/fs.h"
#include "platform/window.h"
#include "util/encoding.h"

namespace tsumugi::platform {
namespace {

// One row of the scancode lookup. Several scancodes may share a code, as both Shift keys do, so
// the table cannot be read backwards to find a single scancode.
struct KeyPair {
    SDL_Scancode scancode;
    int vk;
};

// Keys whose code is not a run of letters, digits, F-keys or keypad digits.
constexpr KeyPair kKeyTable[] = {
    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},
    {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_HELP, VK_HELP},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102},
    {SDL_SCANCODE_INTERNATIONAL2, VK_KANA},
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT},
    {SDL_SCANCODE_LANG1, VK_KANA},
    {SDL_SCANCODE_LANG2, VK_KANJI},
    {SDL_SCANCODE_CLEAR, VK_CLEAR},
    {SDL_SCANCODE_SELECT, VK_SELECT},
    {SDL_SCANCODE_EXECUTE, VK_EXECUTE},
    {SDL_SCANCODE_SLEEP, VK_SLEEP},
    {SDL_SCANCODE_MUTE, VK_VOLUME_MUTE},
    {SDL_SCANCODE_VOLUMEDOWN, VK_VOLUME_DOWN},
    {SDL_SCANCODE_VOLUMEUP, VK_VOLUME_UP},
};

// One key code with its printable name; the names must be unique for virtualKeyFromName to find
// the right code.
struct NamedKey {
    int vk;
    const char* name;
};

// Only codes outside the regular runs are listed; KeyNameTable generates the letters, digits,
// keypad digits and F-keys. A code in neither place has no name.
constexpr NamedKey kKeyNames[] = {
    {VK_LBUTTON, "VK_LBUTTON"},
    {VK_RBUTTON, "VK_RBUTTON"},
    {VK_CANCEL, "VK_CANCEL"},
    {VK_MBUTTON, "VK_MBUTTON"},
    {VK_XBUTTON1, "VK_XBUTTON1"},
    {VK_XBUTTON2, "VK_XBUTTON2"},
    {VK_BACK, "VK_BACK"},
    {VK_TAB, "VK_TAB"},
    {VK_CLEAR, "VK_CLEAR"},
    {VK_RETURN, "VK_RETURN"},
    {VK_SHIFT, "VK_SHIFT"},
    {VK_CONTROL, "VK_CONTROL"},
    {VK_MENU, "VK_MENU"},
    {VK_PAUSE, "VK_PAUSE"},
    {VK_CAPITAL, "VK_CAPITAL"},
    {VK_KANA, "VK_KANA"},
    {VK_KANJI, "VK_KANJI"},
    {VK_ESCAPE, "VK_ESCAPE"},
    {VK_CONVERT, "VK_CONVERT"},
    {VK_NONCONVERT, "VK_NONCONVERT"},
    {VK_SPACE, "VK_SPACE"},
    {VK_PRIOR, "VK_PRIOR"},
    {VK_NEXT, "VK_NEXT"},
    {VK_END, "VK_END"},
    {VK_HOME, "VK_HOME"},
    {VK_LEFT, "VK_LEFT"},
    {VK_UP, "VK_UP"},
    {VK_RIGHT, "VK_RIGHT"},
    {VK_DOWN, "VK_DOWN"},
    {VK_SELECT, "VK_SELECT"},
    {VK_EXECUTE, "VK_EXECUTE"},
    {VK_SNAPSHOT, "VK_SNAPSHOT"},
    {VK_INSERT, "VK_INSERT"},
    {VK_DELETE, "VK_DELETE"},
    {VK_HELP, "VK_HELP"},
    {VK_LWIN, "VK_LWIN"},
    {VK_RWIN, "VK_RWIN"},
    {VK_APPS, "VK_APPS"},
    {VK_SLEEP, "VK_SLEEP"},
    {VK_MULTIPLY, "VK_MULTIPLY"},
    {VK_ADD, "VK_ADD"},
    {VK_SEPARATOR, "VK_SEPARATOR"},
    {VK_SUBTRACT, "VK_SUBTRACT"},
    {VK_DECIMAL, "VK_DECIMAL"},
    {VK_DIVIDE, "VK_DIVIDE"},
    {VK_NUMLOCK, "VK_NUMLOCK"},
    {VK_SCROLL, "VK_SCROLL"},
    {VK_LSHIFT, "VK_LSHIFT"},
    {VK_RSHIFT, "VK_RSHIFT"},
    {VK_LCONTROL, "VK_LCONTROL"},
    {VK_RCONTROL, "VK_RCONTROL"},
    {VK_LMENU, "VK_LMENU"},
    {VK_RMENU, "VK_RMENU"},
    {VK_VOLUME_MUTE, "VK_VOLUME_MUTE"},
    {VK_VOLUME_DOWN, "VK_VOLUME_DOWN"},
    {VK_VOLUME_UP, "VK_VOLUME_UP"},
    {VK_OEM_1, "VK_OEM_1"},
    {VK_OEM_PLUS, "VK_OEM_PLUS"},
    {VK_OEM_COMMA, "VK_OEM_COMMA"},
    {VK_OEM_MINUS, "VK_OEM_MINUS"},
    {VK_OEM_PERIOD, "VK_OEM_PERIOD"},
    {VK_OEM_2, "VK_OEM_2"},
    {VK_OEM_3, "VK_OEM_3"},
    {VK_OEM_4, "VK_OEM_4"},
    {VK_OEM_5, "VK_OEM_5"},
    {VK_OEM_6, "VK_OEM_6"},
    {VK_OEM_7, "VK_OEM_7"},
    {VK_OEM_102, "VK_OEM_102"},
};

// Names of the codes that come in runs: "VK_A".."VK_Z", "VK_0".."VK_9", "VK_NUMPAD0"..,
// "VK_F1".."VK_F24". Built once; index = code.
struct KeyNameTable {
    // An empty string marks a code without a name.
    std::array<std::string, 256> names;
    KeyNameTable() {
        for (const NamedKey& k : kKeyNames) names[k.vk] = k.name;
        // Letter and digit codes equal their ASCII values, so c serves both as index and as last
        // character: 65 gives "VK_A".
        for (int c = 'A'; c <= 'Z'; ++c) names[c] = std::string("VK_") + char(c);
        for (int c = '0'; c <= '9'; ++c) names[c] = std::string("VK_") + char(c);
        for (int i = 0; i <= 9; ++i) names[VK_NUMPAD0 + i] = "VK_NUMPAD" + std::to_string(i);
        // F-key names count from 1 while offsets count from 0: offset 11 holds "VK_F12".
        for (int i = 0; i < 24; ++i) names[VK_F1 + i] = "VK_F" + std::to_string(i + 1);
    }
};

// The table is built on the first call and then stays in place, so the views virtualKeyName
// returns remain valid while the program runs.
const KeyNameTable& keyNames() {
    static const KeyNameTable table;
    return table;
}

// Gives 0 for a button with no Windows code, and translateButton then drops the event.
int sdlButtonVk(int button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return VK_LBUTTON;
        case SDL_BUTTON_RIGHT:
            return VK_RBUTTON;
        case SDL_BUTTON_MIDDLE:
            return VK_MBUTTON;
        case SDL_BUTTON_X1:
            return VK_XBUTTON1;
        case SDL_BUTTON_X2:
            return VK_XBUTTON2;
        default:
            return 0;
    }
}

// The held left/right variant of a modifier key, which GetAsyncKeyState would also report.
int sidedModifier(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_LSHIFT:
            return VK_LSHIFT;
        case SDL_SCANCODE_RSHIFT:
            return VK_RSHIFT;
        case SDL_SCANCODE_LCTRL:
            return VK_LCONTROL;
        case SDL_SCANCODE_RCTRL:
            return VK_RCONTROL;
        case SDL_SCANCODE_LALT:
            return VK_LMENU;
        case SDL_SCANCODE_RALT:
            return VK_RMENU;
        default:
            return 0;
    }
}

}  // namespace

// Runs of consecutive scancodes are computed, and everything else is searched in kKeyTable. The
// result is 0 for an unmapped key.
int virtualKeyFromScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    // SDL places 0 after 9, both in the main row and on the keypad, so zero needs its own test in
    // each case.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    // F13 to F24 are a separate run in SDL but continue the F-key codes: F13 becomes VK_F1 + 12.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return VK_F1 + 12 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
    if (scancode == SDL_SCANCODE_KP_0) return VK_NUMPAD0;
    for (const KeyPair& k : kKeyTable)
        if (k.scancode == scancode) return k.vk;
    return 0;
}

std::string_view virtualKeyName(int vk) {
    // Codes outside 1 to 255 give an empty view, just as unnamed codes do.
    if (vk <= 0 || vk > 255) return {};
    return keyNames().names[vk];
}

int virtualKeyFromName(std::string_view name) {
    // Unnamed codes are stored as empty strings, so an empty name would otherwise match the first
    // of them.
    if (name.empty()) return 0;
    const auto& names = keyNames().names;
    for (int vk = 1; vk < 256; ++vk)
        if (names[vk] == name) return vk;
    return 0;
}

// ---------------------------------------------------------------------------------------

void EventTranslator::setHeld(int vk, bool down) {
    // The range test lets callers pass the 0 that sidedModifier returns for an ordinary key.
    if (vk > 0 && vk < 256) held_[vk] = down;
}

// Builds the flags from the held state at this moment, so a handler must record its own button
// change before calling it. The general VK_SHIFT and VK_CONTROL codes are read, which either
// side's key sets.
uint32_t EventTranslator::mouseKeyFlags() const {
    uint32_t flags = 0;
    if (held_[VK_LBUTTON]) flags |= MK_LBUTTON;
    if (held_[VK_RBUTTON]) flags |= MK_RBUTTON;
    if (held_[VK_SHIFT]) flags |= MK_SHIFT;
    if (held_[VK_CONTROL]) flags |= MK_CONTROL;
    if (held_[VK_MBUTTON]) flags |= MK_MBUTTON;
    if (held_[VK_XBUTTON1]) flags |= MK_XBUTTON1;
    if (held_[VK_XBUTTON2]) flags |= MK_XBUTTON2;
    return flags;
}

// Alt, F10 and keys pressed while Alt is down are "system" keys, as on Windows; lParam
// carries the scancode, the Alt context bit (29), the previous state (30) and the
// transition (31).
void EventTranslator::translateKey(const SDL_Event& e, std::deque<Message>& out) {
    const bool down = e.type == SDL_KEYDOWN;
    const SDL_Scancode sc = e.key.keysym.scancode;
    const int vk = virtualKeyFromScancode(sc);
    if (vk == 0) return;
    // Both states are read before setHeld changes them; afterwards wasDown would merely repeat the
    // new state.
    const bool altHeld = held_[VK_MENU];
    const bool wasDown = held_[vk];
    setHeld(vk, down);
    // A modifier is recorded twice, under its general code and its sided one: left Shift sets
    // VK_SHIFT and VK_LSHIFT. The message itself carries the general code.
    setHeld(sidedModifier(sc), down);
    bool system = vk == VK_MENU || vk == VK_F10 || altHeld;
    if (down) {
        // The kind of press is remembered for the release. If Alt goes down, then F, and Alt is
        // let go first, F's release still comes out as WM_SYSKEYUP to match its press.
        systemDown_[size_t(vk)] = system;
    } else {
        system = system || systemDown_[size_t(vk)];
        systemDown_[size_t(vk)] = false;
    }
    // The low word is a repeat count of 1, and the low 8 bits of SDL's scancode sit at bits 16 to
    // 23. Space, scancode 44, gives 0x002C0001 on a first press and 0xC02C0001 on release, without
    // Alt.
    uint32_t bits = 1u | ((static_cast<uint32_t>(sc) & 0xFF) << 16);
    if (altHeld || vk == VK_MENU) bits |= 1u << 29;
    // A release reports the key as previously down in every case; a press does so only when it
    // repeats.
    if (down ? (wasDown || e.key.repeat) : true) bits |= 1u << 30;
    if (!down) bits |= 1u << 31;
    Message m;
    m.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    m.wParam = static_cast<uintptr_t>(vk);
    m.lParam = static_cast<intptr_t>(bits);
    m.time = e.key.timestamp;
    out.push_back(std::move(m));
}

// Pointer positions are the picture's: a window's top band (the fixed menu bar) lies above
// it, at negative y.
static int pictureY(uint32_t windowId, int y) {
    // Under a band of 20 pixels, window y 5 becomes -15 and window y 20 becomes 0.
    return y - topBandOf(SDL_GetWindowFromID(windowId));
}

void EventTranslator::translateButton(const SDL_Event& e, std::deque<Message>& out) {
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    const int vk = sdlButtonVk(e.button.button);
    if (vk == 0) return;
    // The position is kept as well as sent, because wheel messages reuse it.
    pointerX_ = e.button.x;
    pointerY_ = pictureY(e.button.windowID, e.button.y);
    // This comes before mouseKeyFlags below, so a press includes its own button in the flags and a
    // release leaves it out.
    setHeld(vk, down);
    Message m;
    uintptr_t extra = 0;
    switch (vk) {
        case VK_LBUTTON:
            m.message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case VK_RBUTTON:
            m.message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case VK_MBUTTON:
            m.message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        default:
            m.message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP;
            // The two extra buttons share one message, and the high word of wParam tells them
            // apart: 0x10000 for the first, 0x20000 for the second.
            extra = static_cast<uintptr_t>(vk == VK_XBUTTON1 ? 1 : 2) << 16;
            break;
    }
    m.wParam = mouseKeyFlags() | extra;
    m.lParam = makeLParam(pointerX_, pointerY_);
    m.time = e.button.timestamp;
    out.push_back(std::move(m));
}

// Wheel messages carry the pointer's client position (Windows gives screen coordinates;
// nothing in the engine reads them). Fine-grained wheels give fractions of a step.
void EventTranslator::translateWheel(const SDL_Event& e, std::deque<Message>& out) {
    // A flipped wheel reports reversed values, and the sign turns them back so that a message has
    // one direction whatever the system's scroll setting.
    const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    auto delta = [&](float precise, Sint32 whole) {
        // The fractional value wins when there is one; the whole count serves when it is 0. With
        // the usual WHEEL_DELTA of 120, a quarter step becomes 30.
        const float steps = precise != 0.0f ? precise : static_cast<float>(whole);
        return static_cast<int>(std::lround(sign * steps * WHEEL_DELTA));
    };
    const int dy = delta(e.wheel.preciseY, e.wheel.y);
    const int dx = delta(e.wheel.preciseX, e.wheel.x);
    // One event can move both axes and then gives two messages, the vertical one first.
    for (auto [msg, d] : {std::pair{WM_MOUSEWHEEL, dy}, std::pair{WM_MOUSEHWHEEL, dx}}) {
        // An axis that did not move, or whose movement rounds to 0, sends nothing.
        if (d == 0) continue;
        Message m;
        m.message = msg;
        // The cast to 16 bits confines a negative delta to the high word: -120 becomes 0xFF88.
        // Without it, sign extension would also fill the bits above.
        m.wParam = (static_cast<uintptr_t>(static_cast<uint16_t>(d)) << 16) | mouseKeyFlags();
        m.lParam = makeLParam(pointerX_, pointerY_);
        m.time = e.wheel.timestamp;
        out.push_back(std::move(m));
    }
}

// Four of the SDL events end as WM_SIZE. Each updates only the part it knows, the size or the
// state, and the shared step after the switch combines both.
void EventTranslator::translateWindow(const SDL_Event& e, std::deque<Message>& out) {
    Message m;
    m.time = e.window.timestamp;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Kept because the minimise, maximise and restore events bring no size of their own.
            lastWidth_ = e.window.data1;
            lastHeight_ = e.window.data2;
            m.message = WM_SIZE;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            sizeState_ = SIZE_MINIMIZED;
            m.message = WM_SIZE;
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            sizeState_ = SIZE_MAXIMIZED;
            m.message = WM_SIZE;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            sizeState_ = SIZE_RESTORED;
            m.message = WM_SIZE;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m.message = WM_ACTIVATE;
            m.wParam = WA_ACTIVE;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m.message = WM_ACTIVATE;
            m.wParam = WA_INACTIVE;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            m.message = WM_CLOSE;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            m.message = WM_PAINT;
            break;
        case SDL_WINDOWEVENT_MOVED:
            m.message = WM_MOVE;
            m.lParam = makeLParam(e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
        default:
            // Returning here, not breaking, keeps an unhandled window event from queueing a
            // message with no type.
            return;
    }
    if (m.message == WM_SIZE) {
        m.wParam = sizeState_;
        // A minimised window reports 0 by 0, while the remembered size survives for the message
        // sent when it is restored.
        m.lParam = sizeState_ == SIZE_MINIMIZED ? 0 : makeLParam(lastWidth_, lastHeight_);
    }
    out.push_back(std::move(m));
}

// A drop of several files arrives as one file event each between a begin and a complete
// event; it becomes one WM_DROPFILES holding them all.
void EventTranslator::translateDrop(const SDL_Event& e, std::deque<Message>& out) {
    // Sends the collected files as one message. With none collected it does nothing, so a drop
    // without files produces no message.
    auto flush = [&] {
        if (dropped_.empty()) return;
        Message m;
        m.message = WM_DROPFILES;
        // The count must be read before the list is moved away below.
        m.wParam = dropped_.size();
        m.time = e.drop.timestamp;
        m.files = std::move(dropped_);
        // A moved-from container has no guaranteed contents, so it is emptied explicitly before
        // the next drop.
        dropped_.clear();
        out.push_back(std::move(m));
    };
    switch (e.type) {
        case SDL_DROPBEGIN:
            dropping_ = true;
            // Files left over from a drop that never completed are discarded, not mixed into this
            // one.
            dropped_.clear();
            break;
        case SDL_DROPFILE:
            if (e.drop.file) dropped_.push_back(enginePath(e.drop.file));
            // A file that arrives outside a begin and complete pair would have nothing to flush it
            // later, so it goes out at once.
            if (!dropping_) flush();
            break;
        case SDL_DROPCOMPLETE:
            dropping_ = false;
            flush();
            break;
        // Dropped text ends here and yields no message; pollSystemEvents still frees its memory.
        default:
            break;
    }
}

// Appends the messages for one event to out: none for an event of no interest, two for a wheel
// moved on both axes. Events must come in SDL's order, since each one builds on the state left by
// those before it.
void EventTranslator::translate(const SDL_Event& e, std::deque<Message>& out) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            translateKey(e, out);
            break;
        case SDL_TEXTINPUT: {
            Message m;
            m.message = WM_CHAR;
            m.time = e.text.timestamp;
            // SDL may deliver several characters at once, and they stay together in the text of a
            // single WM_CHAR. Text that converts to nothing is dropped.
            m.text = utf8ToSjis(e.text.text);
            if (!m.text.empty()) out.push_back(std::move(m));
            break;
        }
        case SDL_MOUSEMOTION: {
            pointerX_ = e.motion.x;
            pointerY_ = pictureY(e.motion.windowID, e.motion.y);
            Message m;
            m.message = WM_MOUSEMOVE;
            m.wParam = mouseKeyFlags();
            m.lParam = makeLParam(pointerX_, pointerY_);
            m.time = e.motion.timestamp;
            out.push_back(std::move(m));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            translateButton(e, out);
            break;
        case SDL_MOUSEWHEEL:
            translateWheel(e, out);
            break;
        case SDL_WINDOWEVENT:
            translateWindow(e, out);
            break;
        // Every kind of display event gives the same message, with no detail of what changed.
        case SDL_DISPLAYEVENT: {
            Message m;
            m.message = WM_DISPLAYCHANGE;
            m.time = e.display.timestamp;
            out.push_back(std::move(m));
            break;
        }
        case SDL_DROPBEGIN:
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPCOMPLETE:
            translateDrop(e, out);
            break;
        // A quit from outside (a signal, the session ending) ends the run as WM_QUIT would.
        case SDL_QUIT: {
            Message m;
            m.message = WM_QUIT;
            m.time = e.quit.timestamp;
            out.push_back(std::move(m));
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------

void MessageQueue::postMessage(Message message) {
    // Posted messages join the end of the queue behind events already translated. No lock is taken
    // here, so posting and peeking belong on the same thread.
    queue_.push_back(std::move(message));
}

// Builds the message from its three numbers alone and sets no time, text or files.
void MessageQueue::postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Message m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    queue_.push_back(std::move(m));
}

// Drop events own their text (SDL hands it over); it is freed once translated.
void MessageQueue::pollSystemEvents() {
    // Without SDL's event system there is nothing to poll, but messages posted by the program can
    // still be peeked.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event e;
    // Drains everything SDL has pending, so one peek may queue many messages while returning a
    // single one.
    while (SDL_PollEvent(&e)) {
        // Late news of a window already destroyed concerns nobody.
        const bool stale = e.type == SDL_WINDOWEVENT && !SDL_GetWindowFromID(e.window.windowID);
        // A stale event is skipped before translation, so it cannot alter the remembered window
        // size or state either.
        if (!stale) translator_.translate(e, queue_);
        if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file)
            SDL_free(e.drop.file);
    }
}

// Never waits: it returns false and leaves out untouched when nothing is queued, even after
// polling.
bool MessageQueue::peekMessage(Message& out, bool remove) {
    pollSystemEvents();
    if (queue_.empty()) return false;
    if (remove) {
        out = std::move(queue_.front());
        queue_.pop_front();
    } else {
        // The message is copied and stays at the front, so the next peek returns the same one even
        // if new events have arrived behind it.
        out = queue_.front();
    }
    return true;
}

}  // namespace tsumugi::platform
