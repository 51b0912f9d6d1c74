// System events pushed into SDL's queue (offscreen video) and the messages they become.
#include "platform/events.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/window.h"

namespace tsumugi::platform {
namespace {

// The tests push hand-made SDL events through the helpers and read the resulting messages with
// next(). SDL's event queue is shared by the whole process, so each test needs a real window,
// whose id goes into the events, and a queue emptied beforehand.
class EventTranslation : public ::testing::Test {
  protected:
    std::unique_ptr<Window> window;
    MessageQueue queue;
    uint32_t windowId = 0;

    void SetUp() override {
        EString error;
        ASSERT_TRUE(initVideo(true, error)) << error;
        window = Window::create(WindowConfig{}, error);
        ASSERT_NE(window, nullptr) << error;
        windowId = SDL_GetWindowID(static_cast<SDL_Window*>(window->nativeHandle()));
        // Opening a window can queue events of its own. They are removed here, so that the first
        // message a test reads comes from its own events.
        drain();
    }

    void drain() {
        Message m;
        // peekMessage removes the message it returns unless told otherwise, so this loop ends when
        // nothing is waiting.
        while (queue.peekMessage(m)) {
        }
    }

    // SDL copies the event, so the helpers may pass a local one. A result of 1 means it was
    // queued; 0 would mean that a filter dropped it. The assertion leaves this helper only, and
    // the test goes on.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    void key(bool down, SDL_Scancode sc, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        // Only the scancode is filled in, as the translation goes by the physical key and not by
        // the character it produces.
        e.key.keysym.scancode = sc;
        // The id must be that of the open window: events for an unknown window are dropped without
        // a message.
        e.key.windowID = windowId;
        push(e);
    }

    void button(bool down, Uint8 which, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        e.button.windowID = windowId;
        push(e);
    }

    void windowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = windowId;
        // For a size change these hold the new width and height. The other window events pushed
        // here leave them at 0.
        e.window.data1 = data1;
        e.window.data2 = data2;
        push(e);
    }

    void drop(Uint32 type, const char* file = nullptr) {
        SDL_Event e{};
        e.type = type;
        // SDL_strdup, because the string must come from SDL's own allocator to be freed by SDL.
        // Begin and complete events carry no file and pass null.
        e.drop.file = file ? SDL_strdup(file) : nullptr;  // the queue frees it
        e.drop.windowID = windowId;
        push(e);
    }

    Message next() {
        Message m;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. On an
        // empty queue the test goes on with a default Message, and the comparisons that follow may
        // fail as well.
        EXPECT_TRUE(queue.peekMessage(m));
        return m;
    }
};

struct KeyCase {
    SDL_Scancode scancode;
    int vk;
    const char* name;
};

TEST(VirtualKeys, PhysicalKeysMapToWindowsCodesWithNames) {
    // Several physical keys may share one code: Return and keypad Enter are both VK_RETURN, and
    // left Ctrl gives the general VK_CONTROL. The way back therefore runs from the name to the
    // code, not to the scancode.
    const KeyCase cases[] = {
        {SDL_SCANCODE_RETURN, VK_RETURN, "VK_RETURN"},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN, "VK_RETURN"},
        {SDL_SCANCODE_A, 'A', "VK_A"},
        {SDL_SCANCODE_Z, 'Z', "VK_Z"},
        {SDL_SCANCODE_0, '0', "VK_0"},
        {SDL_SCANCODE_9, '9', "VK_9"},
        {SDL_SCANCODE_F6, VK_F6, "VK_F6"},
        {SDL_SCANCODE_F10, VK_F10, "VK_F10"},
        {SDL_SCANCODE_F24, VK_F24, "VK_F24"},
        {SDL_SCANCODE_KP_0, VK_NUMPAD0, "VK_NUMPAD0"},
        {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, "VK_NUMPAD7"},
        {SDL_SCANCODE_LCTRL, VK_CONTROL, "VK_CONTROL"},
        {SDL_SCANCODE_RSHIFT, VK_SHIFT, "VK_SHIFT"},
        {SDL_SCANCODE_LALT, VK_MENU, "VK_MENU"},
        {SDL_SCANCODE_LEFT, VK_LEFT, "VK_LEFT"},
        {SDL_SCANCODE_DOWN, VK_DOWN, "VK_DOWN"},
        {SDL_SCANCODE_ESCAPE, VK_ESCAPE, "VK_ESCAPE"},
        {SDL_SCANCODE_SPACE, VK_SPACE, "VK_SPACE"},
        {SDL_SCANCODE_PAGEDOWN, VK_NEXT, "VK_NEXT"},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_1, "VK_OEM_1"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(virtualKeyFromScancode(c.scancode), c.vk);
        EXPECT_EQ(virtualKeyName(c.vk), c.name);
        EXPECT_EQ(virtualKeyFromName(c.name), c.vk);
    }
    // Unknown input gives 0 or an empty name in both directions. 300 lies beyond the one-byte
    // range of virtual key codes.
    EXPECT_EQ(virtualKeyFromScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(virtualKeyName(0), "");
    EXPECT_EQ(virtualKeyName(300), "");
    EXPECT_EQ(virtualKeyFromName("VK_NOSUCH"), 0);
    EXPECT_EQ(virtualKeyFromName(""), 0);
}

TEST_F(EventTranslation, KeysBecomeKeyMessagesAndAltMakesThemSystemKeys) {
    // Three runs: Enter with a repeat, Enter while Alt is held, and F10 alone.
    key(true, SDL_SCANCODE_RETURN);
    key(true, SDL_SCANCODE_RETURN, true);
    key(false, SDL_SCANCODE_RETURN);
    key(true, SDL_SCANCODE_LALT);
    key(true, SDL_SCANCODE_RETURN);
    key(false, SDL_SCANCODE_RETURN);
    key(false, SDL_SCANCODE_LALT);
    key(true, SDL_SCANCODE_F10);
    key(false, SDL_SCANCODE_F10);

    // altBit is bit 29 of lParam and previousBit is bit 30, which says that the key was already
    // down: clear on a first press, set on a repeat and on a release. F10 is a system key without
    // Alt, so its messages are WM_SYSKEYDOWN and WM_SYSKEYUP with bit 29 clear.
    const struct {
        uint32_t message;
        int vk;
        bool altBit, previousBit;
    } expected[] = {
        {WM_KEYDOWN, VK_RETURN, false, false},   {WM_KEYDOWN, VK_RETURN, false, true},
        {WM_KEYUP, VK_RETURN, false, true},      {WM_SYSKEYDOWN, VK_MENU, true, false},
        {WM_SYSKEYDOWN, VK_RETURN, true, false}, {WM_SYSKEYUP, VK_RETURN, true, true},
        {WM_SYSKEYUP, VK_MENU, true, true},      {WM_SYSKEYDOWN, VK_F10, false, false},
        {WM_SYSKEYUP, VK_F10, false, true},
    };
    for (const auto& e : expected) {
        const Message m = next();
        SCOPED_TRACE(testing::Message() << std::hex << e.message << " " << e.vk);
        EXPECT_EQ(m.message, e.message);
        EXPECT_EQ(m.wParam, static_cast<uintptr_t>(e.vk));
        EXPECT_EQ((m.lParam >> 29) & 1, e.altBit ? 1 : 0);
        EXPECT_EQ((m.lParam >> 30) & 1, e.previousBit ? 1 : 0);
    }
    // Nine events gave nine messages, and nothing more may follow them.
    Message none;
    EXPECT_FALSE(queue.peekMessage(none));
}

// Letting go of Alt before Enter must not hand the game an Enter release (a click).
TEST_F(EventTranslation, AKeyPressedWithAltIsReleasedAsASystemKey) {
    // Enter goes down as a system key, and that is remembered after Alt is up, so its release is
    // WM_SYSKEYUP. The last press and release, without Alt, must be ordinary again, which shows
    // that the memory ends with the release.
    key(true, SDL_SCANCODE_LALT);
    key(true, SDL_SCANCODE_RETURN);
    key(false, SDL_SCANCODE_LALT);
    key(false, SDL_SCANCODE_RETURN);
    key(true, SDL_SCANCODE_RETURN);
    key(false, SDL_SCANCODE_RETURN);
    const std::pair<uint32_t, int> expected[] = {
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_RETURN}, {WM_SYSKEYUP, VK_MENU},
        {WM_SYSKEYUP, VK_RETURN}, {WM_KEYDOWN, VK_RETURN},    {WM_KEYUP, VK_RETURN},
    };
    for (const auto& [message, vk] : expected) {
        const Message m = next();
        EXPECT_EQ(m.message, message) << vk;
        EXPECT_EQ(m.wParam, static_cast<uintptr_t>(vk));
    }
}

TEST_F(EventTranslation, HeldKeysAreKnownUntilReleased) {
    key(true, SDL_SCANCODE_LCTRL);
    // The held state is read after the messages have been taken from the queue, so the test drains
    // before it asks.
    drain();
    EXPECT_TRUE(queue.input().isKeyHeld(VK_CONTROL));
    // One press of left Ctrl marks both the general code and the code for the left side.
    EXPECT_TRUE(queue.input().isKeyHeld(VK_LCONTROL));
    key(false, SDL_SCANCODE_LCTRL);
    drain();
    EXPECT_FALSE(queue.input().isKeyHeld(VK_CONTROL));
}

TEST_F(EventTranslation, ButtonsCarryClientCoordinatesAndHeldFlags) {
    button(true, SDL_BUTTON_LEFT, 100, 200);
    button(true, SDL_BUTTON_RIGHT, 101, 201);
    button(false, SDL_BUTTON_LEFT, 102, 202);
    button(false, SDL_BUTTON_RIGHT, 103, 203);
    button(true, SDL_BUTTON_MIDDLE, 0, 0);
    button(false, SDL_BUTTON_MIDDLE, 0, 0);
    // The flags describe the buttons after the event: a press includes its own button and a
    // release does not. With left and right down the value is MK_LBUTTON | MK_RBUTTON; letting go
    // of left leaves MK_RBUTTON, and letting go of right leaves 0.
    const struct {
        uint32_t message;
        uintptr_t flags;
        int x, y;
    } expected[] = {
        {WM_LBUTTONDOWN, MK_LBUTTON, 100, 200}, {WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 101, 201},
        {WM_LBUTTONUP, MK_RBUTTON, 102, 202},   {WM_RBUTTONUP, 0, 103, 203},
        {WM_MBUTTONDOWN, MK_MBUTTON, 0, 0},     {WM_MBUTTONUP, 0, 0, 0},
    };
    for (const auto& e : expected) {
        const Message m = next();
        SCOPED_TRACE(testing::Message() << std::hex << e.message);
        EXPECT_EQ(m.message, e.message);
        EXPECT_EQ(m.wParam, e.flags);
        // lParam packs x into the low half and y into the high half.
        EXPECT_EQ(lowSigned(m.lParam), e.x);
        EXPECT_EQ(highSigned(m.lParam), e.y);
    }
}

TEST_F(EventTranslation, MotionAndWheelStepsOfOneHundredTwenty) {
    SDL_Event motion{};
    // No window id is set on this event or on the wheel events below, and they are still expected
    // to arrive.
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = -5;  // a drag beyond the left edge stays signed
    motion.motion.y = 40;
    push(motion);
    const int steps[] = {1, -2};
    for (int y : steps) {
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = y;
        push(wheel);
    }
    SDL_Event flipped{};
    flipped.type = SDL_MOUSEWHEEL;
    flipped.wheel.y = 1;
    // A flipped wheel reports the opposite sign, so y = 1 must count as one step down, which is
    // -120.
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    push(flipped);

    Message m = next();
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    EXPECT_EQ(lowSigned(m.lParam), -5);
    EXPECT_EQ(highSigned(m.lParam), 40);
    // One notch is 120: 1 gives 120, -2 gives -240 in a single message, and the flipped 1 gives
    // -120.
    for (int delta : {120, -240, -120}) {
        m = next();
        EXPECT_EQ(m.message, WM_MOUSEWHEEL);
        EXPECT_EQ(wheelDelta(m.wParam), delta);
        // The wheel events above set no position, so the coordinates come from the last motion, -5
        // and 40.
        EXPECT_EQ(lowSigned(m.lParam), -5);  // where the pointer is
    }
}

TEST_F(EventTranslation, ADropOfSeveralFilesIsOneMessageInEngineText) {
    // Files between begin and complete are gathered and delivered together, in the order they were
    // dropped.
    drop(SDL_DROPBEGIN);
    drop(SDL_DROPFILE, "/tmp/\xE7\x94\xBB\xE5\x83\x8F.png");  // 画像
    drop(SDL_DROPFILE, "/tmp/b.png");
    drop(SDL_DROPCOMPLETE);
    drop(SDL_DROPFILE, "/tmp/alone.png");  // no begin: delivered at once
    Message m = next();
    ASSERT_EQ(m.message, WM_DROPFILES);
    ASSERT_EQ(m.files.size(), 2u);
    // SDL hands over UTF-8 and the message holds Shift-JIS: the six bytes of the two characters
    // become four, while the ASCII part stays the same.
    EXPECT_EQ(m.files[0], "/tmp/\x89\xE6\x91\x9C.png");
    EXPECT_EQ(m.files[1], "/tmp/b.png");
    m = next();
    ASSERT_EQ(m.message, WM_DROPFILES);
    EXPECT_EQ(m.files, std::vector<EString>{"/tmp/alone.png"});
}

TEST_F(EventTranslation, WindowEventsBecomeTheirMessages) {
    windowEvent(SDL_WINDOWEVENT_CLOSE);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 450);
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    // The restore event carries no size, yet its message must repeat 800 by 450, so the last known
    // size has to be remembered while the window is minimized.
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    windowEvent(SDL_WINDOWEVENT_ENTER);  // no message
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);

    // Eight events give seven messages: entering the window yields none, so WM_QUIT comes directly
    // after the restored size.
    const struct {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
    } expected[] = {
        {WM_CLOSE, 0, 0},
        {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_ACTIVATE, WA_ACTIVE, 0},
        {WM_SIZE, SIZE_RESTORED, makeLParam(800, 450)},
        {WM_SIZE, SIZE_MINIMIZED, 0},
        {WM_SIZE, SIZE_RESTORED, makeLParam(800, 450)},
        {WM_QUIT, 0, 0},
    };
    for (const auto& e : expected) {
        const Message m = next();
        SCOPED_TRACE(testing::Message() << std::hex << e.message);
        EXPECT_EQ(m.message, e.message);
        EXPECT_EQ(m.wParam, e.wParam);
        EXPECT_EQ(m.lParam, e.lParam);
    }
}

TEST_F(EventTranslation, EventsOfAWindowThatIsGoneAreDropped) {
    // SetUp has already emptied the queue, so a message found below could come only from this
    // event.
    windowId += 1000;  // no such window
    windowEvent(SDL_WINDOWEVENT_CLOSE);
    Message m;
    EXPECT_FALSE(queue.peekMessage(m));
}

TEST_F(EventTranslation, PostedMessagesWaitInOrderAndPeekCanLeaveThem) {
    queue.postMessage(WM_APP + 5, 1, 2);
    queue.postMessage(WM_CLOSE);
    Message m;
    // With false the message is copied out and stays queued, so the size is still 2 and the next
    // call returns the same one again.
    ASSERT_TRUE(queue.peekMessage(m, false));
    EXPECT_EQ(m.message, WM_APP + 5u);
    EXPECT_EQ(queue.size(), 2u);
    ASSERT_TRUE(queue.peekMessage(m));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 2);
    ASSERT_TRUE(queue.peekMessage(m));
    EXPECT_EQ(m.message, WM_CLOSE);
    // Both posted messages came out in the order they were posted, and a failed peek now shows
    // that the queue is empty.
    EXPECT_FALSE(queue.peekMessage(m));
}

}  // namespace
}  // namespace tsumugi::platform
