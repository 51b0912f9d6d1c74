// General built-in commands: console output and the message boxes. The string and time
// commands live beside this file and are registered from here with the rest.
#include "script/cmd_general.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/report.h"
#include "platform/console.h"
#include "script/commands.h"
#include "script/messages.h"
#include "util/encoding.h"

namespace tsumugi {

// Does not record the command name, so callers set it beforehand. Reading arguments is left until
// after a true result.
bool checkArgumentCount(Engine& engine, ArgumentInterface& args, int results, int wanted) {
    if (args.count(results) == wanted) return true;
    errorc(engine, msg::kWrongArgumentCount, true);
    return false;
}

bool enterCommand(Engine& engine, ArgumentInterface& args, const char* name, int results,
                  int least, int most) {
    // The name is set before the count is tested, so a wrong count is reported under this command
    // and not the previous one. Both bounds are inclusive: 2 and 2 accept exactly two arguments.
    setCommandName(engine, name);
    const int n = args.count(results);
    if (n >= least && n <= most) return true;
    errorc(engine, msg::kWrongArgumentCount, true);
    return false;
}

int optionalInt(ArgumentInterface& args, int i, int fallback) {
    // Arguments are numbered from 1, so with two given, asking for the third returns the fallback
    // and getInt is not called.
    return args.count() >= i ? args.getInt(i) : fallback;
}

std::vector<uint16_t> utf16Units(std::string_view bytes) {
    std::vector<uint16_t> units;
    // Testing i + 1 stops before an odd last byte and also copes with empty input, where size() -
    // 1 would wrap around.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: 0x42 0x30 gives 0x3042. The casts to uint8_t keep bytes from
        // 0x80 up from being sign-extended and spoiling the other half.
        const uint16_t unit = static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) |
                                                    static_cast<uint8_t>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        units.push_back(unit);
    }
    return units;
}

namespace {

// Standard output is always connected here, so attaching and releasing change nothing.
void cmdConsole(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "console");
    // The count test is the command's whole effect; its result is not needed because nothing
    // follows.
    checkArgumentCount(engine, args, 0, 1);
}

void cmdPrint(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "print");
    const bool own = args.language() == Language::Own;
    // Any number of arguments is accepted, and they are written one after another with nothing
    // added between them.
    for (int i = 1; i <= args.count(); ++i) {
        const std::string_view text = args.getString(i);
        // The temporary string made by printSubstitution lives until the end of this full
        // expression, so the view stays valid during the write but must not be stored for later
        // use.
        platform::consoleWrite(own ? std::string_view(printSubstitution(engine, text)) : text);
    }
}

// UTF-16 goes to the terminal as UTF-8 directly, so characters outside Shift-JIS survive.
void writeUtf16(std::string_view bytes) {
    const std::vector<uint16_t> units = utf16Units(bytes);
    if (units.empty()) return;
    // length is in bytes and works both ways: it goes in as the UTF-16 size, two bytes per unit,
    // and comes back as the UTF-8 size that fwrite needs.
    size_t length = units.size() * 2;
    char* utf8 = utf16_to_utf8(units.data(), &length);
    // A failed conversion prints nothing and reports nothing. Otherwise the buffer belongs to this
    // function until the free below.
    if (!utf8) return;
    std::fwrite(utf8, 1, length, stdout);
    std::fflush(stdout);
    std::free(utf8);
}

void cmdPrintW(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "printW");
    for (int i = 1; i <= args.count(); ++i) writeUtf16(args.getString(i));
}

void cmdError(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "error");
    const int n = args.count();
    if (n != 1 && n != 2) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    const EString message(args.getString(1));
    // The flag defaults to true when left out. Testing n first also prevents reading a second
    // argument that was not given.
    errorc(engine, message, n == 1 || args.getInt(2) != 0);
}

void cmdConfirm(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "confirm");
    // The 2 counts the message and the one result position.
    if (!checkArgumentCount(engine, args, 1, 2)) return;
    const EString message(args.getString(1));
    // Only Yes gives 1; any other outcome of the box gives 0.
    const bool yes = confirmBox(engine, message) == platform::BoxResult::Yes;
    args.setInt(2, yes ? 1 : 0);
}

void cmdInform(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "inform");
    if (!checkArgumentCount(engine, args, 0, 1)) return;
    const EString message(args.getString(1));
    informationBox(engine, message);
}

void cmdEnd(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "end");
    args.end();
}

}  // namespace

// The other command groups are registered from here too, so a new group needs its own call at the
// end of this list.
void registerGeneralCommands(Engine& engine) {
    registerCommand(engine, "console", cmdConsole);
    registerCommand(engine, "print", cmdPrint);
    registerCommand(engine, "printW", cmdPrintW);
    registerCommand(engine, "error", cmdError);
    registerCommand(engine, "confirm", cmdConfirm);
    registerCommand(engine, "inform", cmdInform);
    registerCommand(engine, "end", cmdEnd);
    registerStringCommands(engine);
    registerTimeCommands(engine);
    registerFileCommands(engine);
    registerTextListCommands(engine);
    registerRegexpCommands(engine);
}

}  // namespace tsumugi
