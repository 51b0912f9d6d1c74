// The window's message queue, shaped after the Win32 one so that the event-wait and effect
// loops can pump one message at a time as they were designed to.
//
// System events (SDL) are translated into messages when the queue is read: keys become
// Windows virtual-key codes, mouse positions are client coordinates packed into lParam as
// MAKELPARAM(x, y), wheel steps are multiples of WHEEL_DELTA (120) in the high word of
// wParam. Messages posted by the engine itself (tests, scripted input, the single-instance
// channel) wait in the same queue, in order. The queue never blocks.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "core/estring.h"

union SDL_Event;

namespace tsumugi::platform {

// Message numbers as Windows defines them, so that code ported from the engine's
// description keeps its vocabulary.
enum : uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_COPYDATA = 0x004A,
    WM_DISPLAYCHANGE = 0x007E,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,  // typed text: `text` holds it in engine encoding (one or more characters)
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
    WM_MOUSEHWHEEL = 0x020E,
    WM_DROPFILES = 0x0233,
    WM_APP = 0x8000,
};

// WM_SIZE wParam, WM_ACTIVATE wParam, mouse-message key flags, wheel step.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : uint32_t {
    MK_LBUTTON = 0x01,
    MK_RBUTTON = 0x02,
    MK_SHIFT = 0x04,
    MK_CONTROL = 0x08,
    MK_MBUTTON = 0x10,
    MK_XBUTTON1 = 0x20,
    MK_XBUTTON2 = 0x40,
};
constexpr int WHEEL_DELTA = 120;

// Windows virtual-key codes (the ones with a key on a PC keyboard; letters and digits are
// their upper-case ASCII codes).
enum : int {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_MBUTTON = 0x04,
    VK_XBUTTON1 = 0x05,
    VK_XBUTTON2 = 0x06,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_KANA = 0x15,
    VK_KANJI = 0x19,
    VK_ESCAPE = 0x1B,
    VK_CONVERT = 0x1C,
    VK_NONCONVERT = 0x1D,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_EXECUTE = 0x2B,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_SLEEP = 0x5F,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F6 = 0x75,
    VK_F10 = 0x79,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_VOLUME_MUTE = 0xAD,
    VK_VOLUME_DOWN = 0xAE,
    VK_VOLUME_UP = 0xAF,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};

// The virtual key of a physical key (an SDL scancode, US positions), 0 for none.
int virtualKeyFromScancode(int scancode);
// "VK_RETURN", "VK_A", "VK_F6"...; "" for a code without a name.
std::string_view virtualKeyName(int vk);
// The inverse of virtualKeyName (exact, case-sensitive); 0 for an unknown name.
int virtualKeyFromName(std::string_view name);

// lParam of the mouse messages and WM_SIZE: two signed 16-bit halves.
constexpr intptr_t makeLParam(int low, int high) {
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}
constexpr int lowSigned(uintptr_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}
constexpr int highSigned(uintptr_t v) {
    return static_cast<int16_t>((v >> 16) & 0xFFFF);
}
// The wheel delta of WM_MOUSEWHEEL / WM_MOUSEHWHEEL (positive: away from the player / right).
constexpr int wheelDelta(uintptr_t wParam) {
    return highSigned(wParam);
}

struct Message {
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;  // milliseconds of the system's event clock (0 for posted messages)
    // WM_DROPFILES: the dropped paths in engine text, first dropped first.
    std::vector<EString> files;
    // WM_COPYDATA: the data sent (wParam holds its value, the argument count).
    EString text;
};

// What the translator remembers between events: keys and buttons held, the last pointer
// position and a drop in progress. Also answers "is this key down?" for scripts.
class EventTranslator {
  public:
    // Appends the messages one system event stands for (often one, sometimes none).
    void translate(const SDL_Event& event, std::deque<Message>& out);

    bool isKeyHeld(int vk) const { return vk > 0 && vk < 256 && held_[vk]; }
    int pointerX() const { return pointerX_; }
    int pointerY() const { return pointerY_; }

  private:
    std::array<bool, 256> held_{};
    // Keys that went down with Alt held: their release stays a system key even when Alt
    // was let go first, so Alt+Enter never reaches the game as an Enter.
    std::array<bool, 256> systemDown_{};
    int pointerX_ = 0;
    int pointerY_ = 0;
    int lastWidth_ = 0, lastHeight_ = 0;
    uint32_t sizeState_ = SIZE_RESTORED;
    bool dropping_ = false;
    std::vector<EString> dropped_;

    void translateKey(const SDL_Event& event, std::deque<Message>& out);
    void translateButton(const SDL_Event& event, std::deque<Message>& out);
    void translateWheel(const SDL_Event& event, std::deque<Message>& out);
    void translateWindow(const SDL_Event& event, std::deque<Message>& out);
    void translateDrop(const SDL_Event& event, std::deque<Message>& out);
    uint32_t mouseKeyFlags() const;
    void setHeld(int vk, bool down);
};

class MessageQueue {
  public:
    // Adds a message behind the ones already waiting (PostMessage).
    void postMessage(Message message);
    void postMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // Takes the oldest message (translating waiting system events first); false when there
    // is none. With remove false the message stays in the queue.
    bool peekMessage(Message& out, bool remove = true);
    // Moves every waiting system event into the queue, translated.
    void pollSystemEvents();
    void clear() { queue_.clear(); }
    size_t size() const { return queue_.size(); }

    const EventTranslator& input() const { return translator_; }

  private:
    std::deque<Message> queue_;
    EventTranslator translator_;
};

}  // namespace tsumugi::platform
