// Time commands: the engine's millisecond counters, sleeping, and the local calendar.
// Dates are local time; years are written in full and months count from 1.
#include <ctime>

#include "script/cmd_general.h"
#include "script/commands.h"
#include "shell/message_pump.h"

namespace tsumugi {
namespace {

void cmdGetTimer(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getTimer");
    if (!checkArgumentCount(engine, args, 1, 1)) return;
    args.setInt(1, static_cast<int32_t>(engine.clock.timeGetTime() - engine.startTime));
}

void cmdTimeGetTime(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "timeGetTime");
    if (!checkArgumentCount(engine, args, 1, 1)) return;
    args.setInt(1, static_cast<int32_t>(engine.clock.timeGetTime()));
}

// A negative duration sleeps not at all rather than (as an unsigned count) for ever.
void cmdSleep(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sleep");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    const int32_t ms = args.getInt(1);
    if (pumpOneMessage(engine)) return;
    if (ms > 0) engine.clock.sleep(static_cast<uint32_t>(ms));
}

// The six parts of a date from position `first` on; Lua gets six values, Squirrel an array.
void deliverDate(ArgumentInterface& args, int first, const std::tm& t) {
    const int32_t parts[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                              t.tm_hour,        t.tm_min,     t.tm_sec};
    args.beginList();
    for (int i = 0; i < 6; ++i) {
        args.setInt(first + i, parts[i]);
        args.appendResult();
    }
}

bool localTimeOf(std::time_t seconds, std::tm& out) {
    return localtime_r(&seconds, &out);
}

void cmdGetLocalTime(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getLocalTime");
    if (!checkArgumentCount(engine, args, 6, 6)) return;
    std::tm t{};
    if (localTimeOf(std::time(nullptr), t)) deliverDate(args, 1, t);
}

// The count wraps to a signed 32-bit value, so times before 1970 can be written too.
void cmdGetLocalTime2(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getLocalTime2");
    if (!checkArgumentCount(engine, args, 6, 7)) return;
    std::tm t{};
    const int32_t seconds = static_cast<int32_t>(args.getUnsigned(1));
    if (localTimeOf(seconds, t)) deliverDate(args, 2, t);
}

// mktime normalises days and months beyond their range, as the calendar would.
void cmdGetWeek(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getWeek");
    if (!checkArgumentCount(engine, args, 1, 4)) return;
    std::tm t{};
    t.tm_year = static_cast<int>(int64_t{args.getInt(1)} - 1900);
    t.tm_mon = static_cast<int>(int64_t{args.getInt(2)} - 1);
    t.tm_mday = args.getInt(3);
    t.tm_isdst = -1;
    t.tm_wday = -1;
    std::mktime(&t);
    if (t.tm_wday >= 0) args.setInt(4, t.tm_wday);
}

}  // namespace

void registerTimeCommands(Engine& engine) {
    registerCommand(engine, "getTimer", cmdGetTimer);
    registerCommand(engine, "timeGetTime", cmdTimeGetTime);
    registerCommand(engine, "sleep", cmdSleep);
    registerCommand(engine, "getLocalTime", cmdGetLocalTime);
    registerCommand(engine, "getLocalTime2", cmdGetLocalTime2);
    registerCommand(engine, "getWeek", cmdGetWeek);
}

}  // namespace tsumugi
