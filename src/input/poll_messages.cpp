// One window message turned into an event for the game.
#include "input/cursor.h"
#include "input/event_wait.h"
#include "input/modes.h"
#include "input/navigation.h"
#include "input/tooltip.h"
#include "shell/shell_state.h"

namespace tsumugi {
namespace {

using namespace platform;

InputEvent event(int target, int code, int state) {
    return InputEvent{target, code, state, {}};
}

bool isArrow(int vk) {
    // Relies on the key codes being consecutive: left, up, right, down.
    return vk >= VK_LEFT && vk <= VK_DOWN;
}

bool windowActive(const Engine& engine) {
    return !engine.shell->window || engine.shell->active;
}

// Enter reports a click on the hovered button (code 1), or itself (13) over none.
int enterCode(const InputState& in) {
    return in.hoveredButton < 0 ? VK_RETURN : 1;
}

// Releasing a click drops the hover: the button is entered again on a later poll.
void releaseHover(Engine& engine) {
    engine.input.hoveredButton = -1;
    engine.messages.skipHold = engine.input.modes.skipMode;
    hideToolTip(engine);
}

// The state is 2 for a press and 3 for a release or a completed click. The order of the tests
// matters: Enter, Ctrl and arrows that fail their conditions fall through to the plain key event
// at the end.
bool keyDown(Engine& engine, int vk, bool skipKeys, InputEvent& out) {
    InputState& in = engine.input;
    if (vk == VK_RETURN) {
        // Over button 5 this gives (5, 1, 2); over none, (-1, 13, 2).
        out = event(in.hoveredButton, enterCode(in), 2);
    } else if (vk == VK_CONTROL && skipKeys && windowActive(engine)) {
        out = event(-1, 1, 3);  // a click while Ctrl is held, like the middle button
        engine.messages.skipHold = true;
    } else if (isArrow(vk) && in.arrowNavigation && !glideInProgress(engine) &&
               engine.messages.windowVisible != 2) {
        // False when no button can be reached, so the poll goes on to its other sources.
        return navigateButtons(engine, vk, out);
    } else {
        out = event(in.hoveredButton, vk, 2);
    }
    return true;
}

bool keyUp(Engine& engine, int vk, bool skipKeys, InputEvent& out) {
    InputState& in = engine.input;
    if (vk == VK_RETURN) {
        // The event is filled before releaseHover, which resets hoveredButton to -1.
        out = event(in.hoveredButton, enterCode(in), 3);
        releaseHover(engine);
        return true;
    }
    if (vk == VK_CONTROL) {
        engine.messages.skipHold = false;
        // With skipKeys the press already counted as a click, so the release is not reported.
        if (skipKeys) return false;
    }
    out = event(in.hoveredButton, vk, 3);
    return true;
}

// Small deltas add up across messages and opposite turns cancel out. A step empties the
// accumulator and drops the rest: three deltas of 15 reach 45 and give one event with nothing
// carried over, and a single delta of 120 also gives one event.
bool wheel(Engine& engine, int delta, InputEvent& out) {
    InputState& in = engine.input;
    in.wheelAccumulator += delta;
    if (in.wheelAccumulator >= kWheelStep) {
        in.wheelAccumulator = 0;
        out = event(in.hoveredButton, 0, 5);
        return true;
    }
    if (in.wheelAccumulator <= -kWheelStep) {
        in.wheelAccumulator = 0;
        out = event(in.hoveredButton, 0, 4);
        // Turning the wheel this way ends a hold that came from a key or button, but keeps the one
        // that belongs to skip mode.
        engine.messages.skipHold = in.modes.skipMode;
        return true;
    }
    return false;
}

bool mouseButton(Engine& engine, uint32_t message, bool skipKeys, InputEvent& out) {
    InputState& in = engine.input;
    switch (message) {
        case WM_LBUTTONDOWN:
            // Remembered for the release. Over no button it is -1, which matches a release over
            // none, so a click on empty space is reported with target -1.
            in.pressedButton = in.hoveredButton;
            out = event(in.hoveredButton, 1, 2);
            return true;
        case WM_LBUTTONUP:
            // Pressed over one button and released over another: no click for either.
            if (in.hoveredButton != in.pressedButton) return false;
            out = event(in.hoveredButton, 1, 3);
            releaseHover(engine);
            return true;
        case WM_RBUTTONDOWN:
            out = event(-1, 2, 2);
            return true;
        case WM_RBUTTONUP:
            // While auto or skip runs, the release only stops the mode and is not passed on as a
            // right click; the press was already reported.
            if (in.modes.autoMode || in.modes.skipMode) {
                stopAutoAndSkip(engine);  // reported by the next poll
                return false;
            }
            out = event(-1, 2, 3);
            return true;
        case WM_MBUTTONDOWN:
            if (skipKeys) {
                // Reported as a completed click at once; while the button stays down, quietOutcome
                // keeps producing further clicks.
                out = event(-1, 1, 3);
                engine.messages.skipHold = true;
            } else {
                out = event(in.hoveredButton, 4, 2);
            }
            return true;
        case WM_MBUTTONUP:
            if (skipKeys) engine.messages.skipHold = false;
            out = event(in.hoveredButton, 4, 3);
            return true;
        default:
            return false;
    }
}

// The message is only the signal: the path comes from the shell state, and clearing the flag makes
// each drop count once.
bool droppedFile(Engine& engine, InputEvent& out) {
    ShellState& s = *engine.shell;
    if (!s.fileDropped) return false;
    s.fileDropped = false;
    out = event(kFileDropped, kFileDropped, kFileDropped);
    out.text = s.droppedFile;
    return true;
}

}  // namespace

// On false, pollInput goes on to the special requests and the quiet outcome in the same poll.
bool examineMessage(Engine& engine, const Message& m, bool skipKeys, InputEvent& out) {
    const int vk = int(m.wParam & 0xFF);
    switch (m.message) {
        case WM_KEYDOWN:
            return keyDown(engine, vk, skipKeys, out);
        case WM_KEYUP:
            return keyUp(engine, vk, skipKeys, out);
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            // Windows sends F10 as a system key, so it is let through here as an ordinary key;
            // other system keys, such as Alt combinations, are ignored.
            if (vk != VK_F10) return false;
            out = event(engine.input.hoveredButton, VK_F10, m.message == WM_SYSKEYDOWN ? 2 : 3);
            return true;
        case WM_MOUSEWHEEL:
            return wheel(engine, wheelDelta(m.wParam), out);
        case WM_DROPFILES:
            return droppedFile(engine, out);
        default:
            return mouseButton(engine, m.message, skipKeys, out);
    }
}

}  // namespace tsumugi
