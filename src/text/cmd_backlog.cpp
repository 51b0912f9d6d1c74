// The backlog commands: scripts build their own backlog screen from these.
#include "core/engine.h"
#include "core/limits.h"
#include "core/report.h"
#include "script/arguments.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "text/backlog.h"

namespace tsumugi {
namespace {

// Argument 1 counts back from the entry being written, which is 0. Backlog::back wraps it, so 200
// gives the same entry as 0 and no value falls outside the ring.
const BacklogEntry& entryArgument(Engine& engine, ArgumentInterface& args) {
    return engine.backlog.back(args.getInt(1));
}

// The text goes out as stored, with the form feeds between its lines. The name passed in is the
// only difference between the two commands that call this.
void getLogText(Engine& engine, ArgumentInterface& args, const char* name) {
    if (enterCommand(engine, args, name, 1, 2, 2)) args.setString(2, entryArgument(engine, args).text);
}

void cmdGetLog(Engine& engine, ArgumentInterface& args) {
    getLogText(engine, args, "getLog");
}

void cmdGetLog2(Engine& engine, ArgumentInterface& args) {
    getLogText(engine, args, "getLog2");
}

// Gives the count stored in the entry; the text is not counted again here.
void cmdGetLogLine(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getLogLine", 1, 2, 2))
        args.setInt(2, entryArgument(engine, args).lineCount);
}

// The entry being written is included, so a count of 3 means that 0, 1 and 2 steps back are in
// use.
void cmdGetLogCount(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getLogCount", 1, 1, 1)) args.setInt(1, engine.backlog.logCount);
}

void cmdGetTagLog(Engine& engine, ArgumentInterface& args) {
    // One string even when the name holds commas.
    if (enterCommand(engine, args, "getTagLog", 1, 2, 2))
        args.setString(2, entryArgument(engine, args).name);
}

// Replaces the name instead of adding to it, since setBacklogName clears it first.
void cmdSetTagLog(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "setTagLog", 0, 1, 1)) setBacklogName(engine, args.getString(1));
}

void cmdSetLog(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setLog", 0, 3, 3)) return;
    const int flags = args.getInt(3);
    BacklogEntry& entry = engine.backlog.current();
    // Bit 1 of flags keeps the text already there, and the new text is appended to it.
    if (!(flags & 1)) entry.text.clear();
    appendBacklogText(engine, args.getString(1));
    entry.lineCount = static_cast<uint8_t>(args.getInt(2));
    // Saves and their snapshots arrive later: the origin is the current position for both
    // rules, and no snapshot depth or save flag is current yet.
    recordBacklogOrigin(engine, engine.position.line);
    // recordBacklogOrigin has just filled both fields from the saves, so these resets must follow
    // it.
    entry.pushDepth = 0;
    entry.saveFlag = 0;
}

void cmdSetLog2(Engine& engine, ArgumentInterface& args) {
    enterCommand(engine, args, "setLog2", 0, 0, 8);
}

// The result is dropped, so a script is not told of failure. A page without images returns before
// sprite n is remade.
void cmdGetImgLog(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getImgLog", 0, 2, 2)) return;
    drawBacklogThumbnail(engine, args.getInt(1), args.getInt(2));
}

void cmdSetMessLog(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessLog", 0, 6, 6)) return;
    // All six values are checked before the first is stored, so a refused call leaves the old
    // layout whole.
    if (!textGeometryWithinLimits(engine, args.getInt(1), 0, args.getInt(2), args.getInt(3),
                                  args.getInt(4), args.getInt(5), args.getInt(6)))
        return;
    LogLayout& l = engine.backlog.layout;
    // The limits were checked on the value as given; 21 columns are stored as 23, the default.
    l.columns = args.getInt(1) + 2;
    l.rows = args.getInt(2);
    l.fontSize = args.getInt(3);
    l.fontSize2 = args.getInt(4);
    l.pitch = args.getInt(5);
    l.lineSpacing = args.getInt(6);
}

}  // namespace

// Each name is also the one its handler passes to enterCommand, so a rename has to change both.
void registerBacklogCommands(Engine& engine) {
    registerCommand(engine, "getLog", cmdGetLog);
    registerCommand(engine, "getLog2", cmdGetLog2);
    registerCommand(engine, "getLogLine", cmdGetLogLine);
    registerCommand(engine, "getLogCount", cmdGetLogCount);
    registerCommand(engine, "getTagLog", cmdGetTagLog);
    registerCommand(engine, "setTagLog", cmdSetTagLog);
    registerCommand(engine, "setLog", cmdSetLog);
    registerCommand(engine, "setLog2", cmdSetLog2);
    registerCommand(engine, "getImgLog", cmdGetImgLog);
    registerCommand(engine, "setMessLog", cmdSetMessLog);
}

}  // namespace tsumugi
