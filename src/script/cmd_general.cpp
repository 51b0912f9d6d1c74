// General built-in commands: console output, message boxes, timers and strings.
#include "core/report.h"
#include "platform/console.h"
#include "script/commands.h"
#include "script/messages.h"

namespace tsumugi {
namespace {

void cmdPrint(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "print");
    for (int i = 1; i <= args.count(); ++i) platform::consoleWrite(args.getString(i));
}

void cmdEnd(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "end");
    args.end();
}

void cmdError(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "error");
    const int n = args.count();
    if (n != 1 && n != 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    const EString message(args.getString(1));
    errorc(engine, message, n == 1 || args.getInt(2) != 0);
}

}  // namespace

void registerGeneralCommands(Engine& engine) {
    registerCommand(engine, "print", cmdPrint);
    registerCommand(engine, "end", cmdEnd);
    registerCommand(engine, "error", cmdError);
}

}  // namespace tsumugi
