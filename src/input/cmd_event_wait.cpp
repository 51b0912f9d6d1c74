// The event waits (eventWait, eventWaitPT, eventWaitDD, eventWaitPD) and the cursor and
// key commands (getCursorPos, setCursorPos, getPushKey).
#include "core/limits.h"
#include "core/report.h"
#include "input/cursor.h"
#include "input/event_wait.h"
#include "input/input_commands.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// Results 1 to 3 (and the text as result 4); one list for Lua and Squirrel.
void deliver(ArgumentInterface& args, const InputEvent& e, bool withText) {
    // The list is begun before the first append, and each value is set as a numbered result before
    // appendToList refers to it by that number. The order target, code, state is what scripts
    // receive.
    args.beginList();
    const int32_t values[3] = {e.target, e.code, e.state};
    for (int i = 0; i < 3; ++i) {
        args.setInt(i + 1, values[i]);
        args.appendToList(i + 1);
    }
    if (!withText) return;
    args.setString(4, e.text);
    args.appendToList(4);
}

// The four wait commands differ only in their name and two flags. skipKeys is passed on to
// waitForEvent, while withText has no effect on the waiting and only decides whether deliver adds
// the fourth result.
void wait(Engine& engine, ArgumentInterface& args, const char* name, bool skipKeys, bool withText) {
    setCommandName(engine, name);
    const InputEvent e = waitForEvent(engine, skipKeys);
    deliver(args, e, withText);
}

void cmdEventWait(Engine& engine, ArgumentInterface& args) {
    wait(engine, args, "eventWait", false, false);
}

void cmdEventWaitPT(Engine& engine, ArgumentInterface& args) {
    wait(engine, args, "eventWaitPT", true, false);
}

void cmdEventWaitDD(Engine& engine, ArgumentInterface& args) {
    wait(engine, args, "eventWaitDD", false, true);
}

// Combines the other two variants: skipKeys as in eventWaitPT and the text result as in
// eventWaitDD.
void cmdEventWaitPD(Engine& engine, ArgumentInterface& args) {
    wait(engine, args, "eventWaitPD", true, true);
}

// Answers in design pixels from the stored position, which noteInputMessage and moveCursorTo keep
// up to date, so the two results can be handed back to setCursorPos unchanged.
void cmdGetCursorPos(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getCursorPos");
    glideInProgress(engine);  // takes the glide's latest position
    args.beginList();
    args.setInt(1, engine.input.cursorX);
    args.appendToList(1);
    args.setInt(2, engine.input.cursorY);
    args.appendToList(2);
}

// The third argument is optional and counts as 0 when left out. Both coordinates must pass before
// the cursor moves, and a refused x ends the command without y being checked.
void cmdSetCursorPos(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setCursorPos");
    const int x = args.getInt(1), y = args.getInt(2);
    const int speed = args.count() >= 3 ? args.getInt(3) : 0;
    if (!withinLimit(engine, x, -limits::kCoordinate, limits::kCoordinate, limitname::kCoordinate) ||
        !withinLimit(engine, y, -limits::kCoordinate, limits::kCoordinate, limitname::kCoordinate))
        return;
    setCursorPosition(engine, x, y, speed);
}

// The key code is argument 1 and the answer, 1 or 0, is result 2. keyHeld looks at the low eight
// bits only, so 0x141 asks about the same key as 0x41.
void cmdGetPushKey(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getPushKey");
    args.setInt(2, keyHeld(engine, args.getInt(1)) ? 1 : 0);
}

}  // namespace

void registerEventWaitCommands(Engine& engine) {
    registerCommand(engine, "eventWait", cmdEventWait);
    registerCommand(engine, "eventWaitPT", cmdEventWaitPT);
    registerCommand(engine, "eventWaitDD", cmdEventWaitDD);
    registerCommand(engine, "eventWaitPD", cmdEventWaitPD);
    registerCommand(engine, "getCursorPos", cmdGetCursorPos);
    registerCommand(engine, "setCursorPos", cmdSetCursorPos);
    registerCommand(engine, "getPushKey", cmdGetPushKey);
}

}  // namespace tsumugi
