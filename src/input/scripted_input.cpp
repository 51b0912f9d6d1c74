// Posting scripted actions: each becomes the messages the window would get from a player.
#include "input/scripted_input.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/codec.h"
#include "input/cursor.h"
#include "input/input_state.h"
#include "platform/fs.h"
#include "shell/overlay.h"
#include "shell/shell_state.h"

namespace tsumugi {
namespace {

using namespace platform;
using Kind = ScriptedAction::Kind;

// These three tables share one index, the action's button number, and have no entry beyond 2. The
// parser stores just 0, 1 or 2 there, and the auto click passes 0.
constexpr uint32_t kButtonDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr uint32_t kButtonUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
constexpr uint32_t kButtonFlag[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
// Both bits are set for a key release. A press leaves them clear, so it reads as a fresh press and
// not as auto-repeat.
constexpr intptr_t kPreviousState = intptr_t{1} << 30, kReleasing = intptr_t{1} << 31;

// A design point as the client position a mouse message carries.
intptr_t clientPoint(const Engine& engine, int x, int y) {
    int cx, cy;
    designToClient(engine, x, y, cx, cy);
    return makeLParam(cx, cy);
}

void post(Engine& engine, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    engine.shell->messages.postMessage(message, wParam, lParam);
}

// Without a point, the cursor position is read when the click is posted, not when the file was
// parsed. The move goes first so that the window has the pointer in place before the press
// arrives.
void click(Engine& engine, bool hasPoint, int x, int y, int button) {
    if (!hasPoint) {
        x = engine.input.cursorX;
        y = engine.input.cursorY;
    }
    const intptr_t at = clientPoint(engine, x, y);
    post(engine, WM_MOUSEMOVE, 0, at);
    post(engine, kButtonDown[button], kButtonFlag[button], at);
    post(engine, kButtonUp[button], 0, at);
}

// Alt and F10 are system keys, as the window system reports them.
void key(Engine& engine, int vk, bool down) {
    const bool system = vk == VK_F10 || vk == VK_MENU;
    const uint32_t message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The low bits hold a repeat count of 1; a release becomes 0xC0000001 in its low 32 bits.
    intptr_t bits = 1;
    if (!down) bits |= kPreviousState | kReleasing;
    post(engine, message, uintptr_t(vk), bits);
}

void wheel(Engine& engine, int steps) {
    const intptr_t at = clientPoint(engine, engine.input.cursorX, engine.input.cursorY);
    const int delta = steps > 0 ? WHEEL_DELTA : -WHEEL_DELTA;
    // One message per step, with the direction in the high word. The casts hold a negative delta
    // to 16 bits: with the usual WHEEL_DELTA of 120, a step towards the player is 0xFF88 and
    // wParam is 0xFF880000.
    for (int i = 0; i < std::abs(steps); ++i)
        post(engine, WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(delta))) << 16, at);
}

void drop(Engine& engine, const EString& path) {
    // The path travels inside the message, since post() can pass only two integers.
    Message m;
    m.message = WM_DROPFILES;
    m.wParam = 1;
    m.files = {path};
    engine.shell->messages.postMessage(std::move(m));
}

// A button the player could click now: declared and reachable.
bool buttonActive(const Engine& engine, int id) {
    // The map leads from sprite to button, so the id is searched for among the values.
    for (const auto& [sprite, button] : engine.input.ActiveButtonMap)
        if (button == id) return true;
    return false;
}

void clickButton(Engine& engine, int id, int which) {
    // A button that cannot be hit now gets neither click nor report, and the action still counts
    // as done. A `wait button` line before it holds it back until the button is active.
    if (!buttonActive(engine, id)) return;
    const Button& b = engine.input.buttons[size_t(id)];
    click(engine, true, b.centreX, b.centreY, which);
}

// The frame on screen now, for the record of a headless run.
void shot(Engine& engine, const EString& name) {
    if (!engine.shell->captureScreen) return;
    ImageBuffer* image = engine.shell->captureScreen(engine);
    if (!image) return;
    const EString& folder = engine.options.shotsDir;
    // Folder and name are simply joined, so the folder must end in a slash. An empty one leaves a
    // path relative to the current folder.
    const std::string path = platform::osPath(folder + name + ".png");
    if (!folder.empty()) platform::createFolders(folder);
    if (saveImage(path.c_str(), image, kSavePng, 24, 6, 0) != 1)
        std::fprintf(stderr, "tsumugi: cannot write %s\n", path.c_str());
    freeImage(&image);
}

// The window as the player sees it, written when it is next painted.
void windowShot(Engine& engine, const EString& name) {
    const EString& folder = engine.options.shotsDir;
    if (!folder.empty()) platform::createFolders(folder);
    captureNextWindowPictureTo(engine, folder + name + ".png");
}

// The pointer to a menu entry where the last frame drew it (client pixels, not design
// points: the menu is drawn over the window at its own size).
void menuPointer(Engine& engine, const ScriptedAction& a, bool click) {
    int x = 0, y = 0;
    // An entry that is not on screen is reported and skipped, not tried again on a later call.
    if (!menuItemCentre(engine, a.amount, x, y)) {
        std::fprintf(stderr,
                     "tsumugi: line %d of the scripted input: that menu item is not on "
                     "screen\n",
                     a.line);
        return;
    }
    const intptr_t at = makeLParam(x, y);
    post(engine, WM_MOUSEMOVE, 0, at);
    if (!click) return;
    post(engine, WM_LBUTTONDOWN, MK_LBUTTON, at);
    post(engine, WM_LBUTTONUP, 0, at);
}

void perform(Engine& engine, ScriptedInput& s, const ScriptedAction& a) {
    switch (a.kind) {
        case Kind::WindowShot:
            return windowShot(engine, a.path);
        case Kind::MoveMenu:
        case Kind::ClickMenu:
            return menuPointer(engine, a, a.kind == Kind::ClickMenu);
        case Kind::ClickButton:
            return clickButton(engine, a.amount, a.button);
        case Kind::Shot:
            return shot(engine, a.path);
        // feedScriptedInput has already passed the gate when it gets here, so nothing is left to
        // post.
        case Kind::WaitButton:
            return;
        case Kind::Move:
            return post(engine, WM_MOUSEMOVE, 0, clientPoint(engine, a.x, a.y));
        case Kind::Click:
            return click(engine, true, a.x, a.y, a.button);
        case Kind::Down:
        case Kind::Up:
            return key(engine, a.key, a.kind == Kind::Down);
        case Kind::Key:
            key(engine, a.key, true);
            return key(engine, a.key, false);
        case Kind::Wheel:
            return wheel(engine, a.amount);
        case Kind::Drop:
            return drop(engine, a.path);
        case Kind::Auto:
            s.autoOn = true;
            s.autoMs = uint32_t(a.amount);
            s.autoHasPoint = a.hasPoint;
            s.autoX = a.x;
            s.autoY = a.y;
            // Restarts the quiet period: the first auto click needs a new empty poll and then
            // autoMs more.
            s.idle = false;
            return;
        case Kind::AutoOff:
            s.autoOn = false;
            return;
        case Kind::Quit:
            return post(engine, WM_CLOSE, 0, 0);
    }
}

}  // namespace

void feedScriptedInput(Engine& engine) {
    ScriptedInput* s = engine.input.scripted.get();
    if (!s) return;
    const uint32_t now = engine.clock.timeGetTime();
    while (s->next < s->actions.size()) {
        const ScriptedAction& a = s->actions[s->next];
        // Unsigned differences stay right when the clock wraps. For `wait 100`, `wait button 5`,
        // `wait 50`, `click button 5`, gate and click are due at 100 and 150; if the gate opens at
        // 3000, the click follows at 3050.
        if (now - s->gateOpened < a.due - s->gateDue) break;
        if (a.kind == Kind::WaitButton) {
            // A closed gate stays at `next` and is tested again on the next call, holding back
            // what follows.
            if (!buttonActive(engine, a.amount)) break;
            s->gateOpened = now;
            s->gateDue = a.due;
        }
        perform(engine, *s, s->actions[s->next++]);
    }
    // This also runs while the list is held at a gate or used up. Clearing `idle` makes the next
    // auto click wait for another full quiet period.
    if (s->autoOn && s->idle && now - s->idleSince >= s->autoMs) {
        s->idle = false;
        click(engine, s->autoHasPoint, s->autoX, s->autoY, 0);
    }
}

void noteScriptedPoll(Engine& engine, bool nothing) {
    ScriptedInput* s = engine.input.scripted.get();
    if (!s) return;
    if (!nothing) {
        s->idle = false;
    } else if (!s->idle) {
        s->idle = true;
        s->idleSince = engine.clock.timeGetTime();
    }
}

}  // namespace tsumugi
