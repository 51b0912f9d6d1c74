// The mode commands: setAuto, setSkip, getSkip, getMode, stopMode, setJump, fileJump.
#include "core/report.h"
#include "input/modes.h"
#include "persist/persist_messages.h"
#include "script/cmd_general.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

constexpr int kJumpToUnread = 1;
constexpr int kJumpToFileLine = 4;

// Any non-zero value counts as visible here, while buttonReachable looks at bit 0 alone.
bool windowVisible(const Engine& engine) {
    return engine.messages.windowVisible != 0;
}

// setAuto 0 / setSkip 0: both stop, unless a notification still waits to be reported.
void stopBoth(Engine& engine) {
    if (engine.input.modes.notification != 0) return;
    stopAutoAndSkip(engine);
    // Clears bit 1 and leaves the other bits of the setting: 3 becomes 1.
    engine.settings.AlreadyReadAutoSkip &= ~2;
}

// Mode 0 stops, 1 starts and 2 toggles; other values do nothing. Starting and toggling need a
// visible message window, stopping with 0 does not.
void cmdSetAuto(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setAuto", 0, 1, 1)) return;
    const int mode = args.getInt(1);
    ModeRecord& m = engine.input.modes;
    if (mode == 0) {
        stopBoth(engine);
    } else if (mode == 1) {
        if (windowVisible(engine)) startAuto(engine);
    } else if (mode == 2 && windowVisible(engine)) {
        // The toggle calls stopAutoAndSkip directly, so unlike stopBoth it is not held back by a
        // waiting notification and does not itself touch AlreadyReadAutoSkip.
        if (m.autoMode)
            stopAutoAndSkip(engine);
        else
            startAuto(engine);
    }
}

// Uses the same mode numbers as setAuto, but each start also has to pass skipMayStart. Mode 1
// leaves the decision to that test alone, whereas the toggle needs a visible window even to stop.
void cmdSetSkip(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setSkip", 0, 1, 1)) return;
    const int mode = args.getInt(1);
    ModeRecord& m = engine.input.modes;
    if (mode == 0) {
        stopBoth(engine);
    } else if (mode == 1) {
        if (skipMayStart(engine)) startSkip(engine);
    } else if (mode == 2 && windowVisible(engine)) {
        if (m.skipMode)
            stopAutoAndSkip(engine);
        else if (skipMayStart(engine))
            startSkip(engine);
    }
}

void cmdGetSkip(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getSkip", 1, 1, 1)) return;
    // 1 for skip mode plus 2 for a held skip, so 3 means both.
    args.setInt(1, (engine.messages.skipHold ? 2 : 0) + (engine.input.modes.skipMode ? 1 : 0));
}

void cmdGetMode(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getMode", 1, 1, 1)) return;
    const ModeRecord& m = engine.input.modes;
    // The bits differ from getSkip's: skip mode is 2 and a held skip 4. Auto mode with a jump
    // target set gives 1 | 8 = 9.
    args.setInt(1, (m.autoMode ? 1 : 0) | (m.skipMode ? 2 : 0) |
                       (engine.messages.skipHold ? 4 : 0) | (m.hasJumpTarget ? 8 : 0) |
                       (engine.jumpMode ? 16 : 0));
}

// Called by the game at a choice.
void cmdStopMode(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "stopMode", 0, 0, 0)) return;
    ModeRecord& m = engine.input.modes;
    const Settings& s = engine.settings;
    // Each mode is matched with its own setting, so auto mode runs on past a choice when only
    // SelectSkipMode is set. A waiting notification leaves both modes as they are.
    if (((m.skipMode && s.SelectSkipMode) || (m.autoMode && s.SelectAutoMode)) &&
        m.notification == 0)
        stopAutoAndSkip(engine);
    // A jump never runs past a choice: the player makes it.
    if (engine.jumpMode) {
        m.hasJumpTarget = false;
        endJumpMode(engine);
    }
}

// Sets no target of its own, whereas fileJump fills in the file and line first.
void cmdSetJump(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "setJump", 0, 0, 0)) startJumpMode(engine, kJumpToUnread);
}

void cmdFileJump(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "fileJump", 0, 2, 2)) return;
    const std::string_view file = args.getString(1);
    const int line = args.getInt(2);
    // Refused before any jump state is written, so a bad call leaves an earlier target in place.
    if (file.empty() || line <= 0) {
        errorc(engine, persistmsg::kBadJumpTarget, true);
        return;
    }
    ModeRecord& m = engine.input.modes;
    m.jumpFile = fileIdOf(file);
    m.jumpLine = line - 1;
    m.hasJumpTarget = true;
    engine.position.pendingLabel = 0;
    // Comes last, so the jump starts with its target complete.
    startJumpMode(engine, kJumpToFileLine);
}

}  // namespace

void registerModeCommands(Engine& engine) {
    registerCommand(engine, "setAuto", cmdSetAuto);
    registerCommand(engine, "setSkip", cmdSetSkip);
    registerCommand(engine, "getSkip", cmdGetSkip);
    registerCommand(engine, "getMode", cmdGetMode);
    registerCommand(engine, "stopMode", cmdStopMode);
    registerCommand(engine, "setJump", cmdSetJump);
    registerCommand(engine, "fileJump", cmdFileJump);
}

}  // namespace tsumugi
