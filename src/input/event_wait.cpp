#include "input/event_wait.h"

#include "core/interpreter.h"
#include "graphics/sprite.h"
#include "input/buttons.h"
#include "input/cursor.h"
#include "input/scripted_input.h"
#include "input/tooltip.h"
#include "render/compose.h"
#include "render/renderer_state.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"

namespace tsumugi {
namespace {

InputEvent event(int target, int code, int state) {
    return InputEvent{target, code, state, {}};
}

bool windowActive(const Engine& engine) {
    return !engine.shell->window || engine.shell->active;
}

// The game pauses while its window is in the background (unless SystemActive).
void pauseWhileInactive(Engine& engine) {
    while (!windowActive(engine) && engine.settings.SystemActive == 0 && !engine.quitRequested) {
        pumpOneMessage(engine);
        engine.clock.sleep(1);
        checkRunLimits(engine);
    }
}

// The button under the cursor against the hovered one.
bool hoverChange(Engine& engine, int hit, InputEvent& out) {
    InputState& in = engine.input;
    if (hit >= 0 && hit == in.hoveredButton) return false;
    if (hit >= 0 && in.hoveredButton < 0) {
        in.hoveredButton = hit;
        showToolTip(engine, in.buttons[size_t(hit)]);
        out = event(hit, 0, 1);
        return true;
    }
    if (in.hoveredButton < 0) return false;
    // Left, for nothing or for another button (which is entered on a later poll).
    out = event(in.hoveredButton, 0, 0);
    in.hoveredButton = -1;
    hideToolTip(engine);
    return true;
}

// Window activity, cursor hiding and the hover; true when the hover changed.
bool hoverChanged(Engine& engine, InputEvent& out) {
    const bool active = windowActive(engine);
    if (active) updateCursorHiding(engine);
    // The shell's per-frame work (the pop-up menu bar) joins here once the shell has it.
    if (engine.messages.windowVisible == 0) hideToolTip(engine);
    const bool gliding = glideInProgress(engine);
    const int hit = gliding ? -1 : buttonAt(engine, engine.input.cursorX, engine.input.cursorY);
    if (active && !gliding && hoverChange(engine, hit, out)) return true;
    keepSystemAwake(engine);
    return !gliding && hit < 0 && hoverChange(engine, hit, out);
}

bool modeNotice(Engine& engine, InputEvent& out) {
    int& code = engine.input.modes.notification;
    if (code == 0) return false;
    out = event(kModeNotice, code >> 4, (code & 7) - 1);
    code = 0;
    return true;
}

// The Find dialog, the window menu, the aspect; and the close box, which ends the run.
bool specialRequest(Engine& engine, InputEvent& out) {
    SpecialRequests& r = engine.input.requests;
    ShellState& s = *engine.shell;
    if (s.closeRequested) {
        s.closeRequested = false;
        requestQuit(engine);
        out = event(kNothing, kNothing, kNothing);
        return true;
    }
    if (r.find) {
        r.find = false;
        out = event(kFindRequest, r.findFlags, 0);
        out.text = r.findText;
        return true;
    }
    if (r.menuRequest != 0) {
        out = event(kMenuRequest, kMenuRequest, r.menuRequest - 1);
        out.text = r.menuText;
        r.menuRequest = 0;
        return true;
    }
    if (s.pendingAspect >= 0) {
        out = event(kAspectChanged, kAspectChanged, s.pendingAspect);
        s.pendingAspect = -1;
        return true;
    }
    return false;
}

bool autoDeadlinePassed(Engine& engine) {
    InputState& in = engine.input;
    const uint32_t deadline = engine.messages.autoDeadline;
    if (!in.modes.autoMode || deadline == 0) return false;
    in.autoCheckTurn = !in.autoCheckTurn;
    return in.autoCheckTurn && int32_t(engine.clock.timeGetTime() - deadline) >= 0;
}

// With nothing else to report: a full-screen switch, the auto timer, a value posted by
// the shell, or nothing; while skipping (or the middle button is held), a click.
InputEvent quietOutcome(Engine& engine, bool skipKeys) {
    ShellState& s = *engine.shell;
    const bool skipping = engine.input.modes.skipMode || engine.jumpMode;
    const bool middleHeld =
        skipKeys && keyHeld(engine, platform::VK_MBUTTON) && windowActive(engine);
    if (!skipping && s.pendingFullScreen >= 0) {
        const InputEvent e = event(kFullScreenSwitched, s.pendingFullScreen, 0);
        s.pendingFullScreen = -1;
        return e;
    }
    if (!skipping && !middleHeld) {
        if (autoDeadlinePassed(engine)) {
            engine.messages.skipHold = false;
            return event(kAutoAdvance, kAutoAdvance, 3);
        }
        if (!s.postedValues.empty()) {
            const int value = s.postedValues.front();
            s.postedValues.erase(s.postedValues.begin());
            return event(kShellValue, value, 0);
        }
        return event(kNothing, kNothing, kNothing);
    }
    engine.messages.skipHold = true;  // skipping: every poll is a click
    return event(-1, 1, 3);
}

}  // namespace

InputEvent pollInput(Engine& engine, bool skipKeys) {
    InputEvent out;
    pauseWhileInactive(engine);
    if (engine.quitRequested) return out;
    if (hoverChanged(engine, out) || modeNotice(engine, out)) return out;
    platform::Message m;
    if (pumpMessage(engine, m)) {
        if (engine.quitRequested) return InputEvent{};
        if (examineMessage(engine, m, skipKeys, out)) return out;
    }
    if (specialRequest(engine, out)) return out;
    return quietOutcome(engine, skipKeys);
}

void letFramePass(Engine& engine) {
    if (engine.quitRequested || engine.jumpMode) return;
    commitSprites(engine);
    if (engine.renderer->device) {
        presentSpriteFrame(engine);
    } else {
        engine.clock.sleep(1);
    }
}

InputEvent waitForEvent(Engine& engine, bool skipKeys) {
    InputEvent e = pollInput(engine, skipKeys);
    noteScriptedPoll(engine, e.target == kNothing);
    letFramePass(engine);
    return e;
}

}  // namespace tsumugi
