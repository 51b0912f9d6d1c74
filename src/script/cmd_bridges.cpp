// The bridge commands: loading Lua and Squirrel files, own-language commands that call
// their functions, calls between the two, and Lua/Squirrel access to script variables.
// Also what both bridges share: the bridge state, the preparation of a call from an
// own-language argument text, and the plug-in accessors of the two machines.
#include <cstring>

#include "core/report.h"
#include "script/bridge_messages.h"
#include "script/bridge_state.h"
#include "script/bridges.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/file_layer.h"
#include "script/messages.h"
#include "script/tokenizer.h"

namespace tsumugi {

// engine.bridges owns the state through BridgeStateDeleter. Code that must not create it, such as
// the plug-in accessors, tests engine.bridges itself instead of calling this.
BridgeState& bridgeState(Engine& engine) {
    if (!engine.bridges) engine.bridges.reset(new BridgeState);
    return *engine.bridges;
}

// Both machines are closed before the state is deleted because their functions point at entries in
// commandImpls, and finalizers run by lua_close could still reach them.
void BridgeStateDeleter::operator()(BridgeState* state) const {
    if (!state) return;
    if (state->lua) lua_close(state->lua);
    if (state->squirrel) sq_close(state->squirrel);
    // Abandoned VMs stay unclosed: the library cannot take them apart (see BridgeState).
    delete state;
}

bool readBridgeSource(Engine& engine, std::string_view name, EString& text) {
    uint8_t* buffer = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    if (!loadFile(engine, name, buffer, size, capacity)) {
        // The buffer is released on failure too, since loadFile takes it by reference and may have
        // set it before giving up.
        alignedFree(buffer);
        return false;
    }
    const std::string_view data(reinterpret_cast<const char*>(buffer), size);
    text.clear();
    // The extra byte leaves room for a line feed after a last line that has none: the 3 bytes of
    // "a", line feed, "b" become 4.
    text.reserve(size + 1);
    splitLines(data, [&text](std::string_view line, int) {
        text += line;
        text += '\n';
    });
    alignedFree(buffer);
    return true;
}

// With result type 1, the text "2, 3, %r" resolves %r as the target, removes that piece and
// evaluates 2 and 3 as the arguments. With type 0 every piece is an argument. The target is
// resolved first, so a bad result variable is reported before any argument is evaluated. After a
// false return, out may be partly filled.
bool prepareCall(Engine& engine, const BridgeCall& call, std::string_view arguments,
                 PreparedCall& out) {
    setCommandName(engine, call.name);
    std::vector<std::string_view> pieces = splitPieces(arguments, ',', false);
    out = PreparedCall{};
    if (call.resultType == 1 || call.resultType == 2) {
        const std::string_view target = pieces.empty() ? std::string_view() : pieces.back();
        if (call.resultType == 1) out.intTarget = resolveIntRef(engine, target, true);
        else out.stringTarget = resolveStringRef(engine, target, true);
        if (!out.intTarget && !out.stringTarget) {
            errorc(engine, call.resultType == 1 ? msg::kBadIntVariable : msg::kBadStringVariable,
                   true);
            return false;
        }
        pieces.pop_back();
    }
    out.arguments.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        Value value = evaluate(engine, piece);
        if (!value.ok()) {
            errorc(engine, msg::kBadArgumentType, true);
            return false;
        }
        out.arguments.push_back(std::move(value));
    }
    return true;
}

// The value is kept in the request as well as in the variable, because execBridgeCall reads it
// from there to hand it to its own caller.
void deliverCallResult(BridgeCall& call, PreparedCall& prepared, int32_t value) {
    call.intResult = value;
    if (prepared.intTarget) *prepared.intTarget = value;
}

void deliverCallResult(BridgeCall& call, PreparedCall& prepared, std::string_view value) {
    call.stringResult.assign(value);
    if (prepared.stringTarget) prepared.stringTarget->assign(value);
}

namespace {

void cmdLoadLua(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadLua", 0, 1, 1)) return;
    // The name is copied because a view from getString lasts only until the next call, and loading
    // the file runs code.
    const EString name(args.getString(1));
    loadLuaFile(engine, name);
}

void cmdLoadSqu(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "loadSqu", 0, 1, 1)) return;
    const EString name(args.getString(1));
    loadSquirrelFile(engine, name);
}

// funcLua/funcSqu name, result type: the own-language command `name` calls the function.
void declareBridgeCommand(Engine& engine, ArgumentInterface& args, const char* command,
                          bool lua) {
    if (!enterCommand(engine, args, command, 0, 2, 2)) return;
    BridgeCall call;
    call.name.assign(args.getString(1));
    call.resultType = args.getInt(2);
    // The table is keyed by the hash of the name, so declaring the same name again replaces the
    // earlier entry, including its result type.
    const uint32_t hash = crc32(call.name);
    if (lua) {
        // The lambda owns a copy of the request, so the entry outlives this command. It is mutable
        // because callLua takes the request by non-const reference to store the result in it.
        // After funcLua has declared "f" with type 1, the statement f 2,3,%r arrives here with
        // "2,3,%r" as text.
        engine.bridgeCommandTable[hash] = [call](Engine& e, std::string_view text) mutable {
            callLua(e, call, text);
        };
    } else {
        engine.bridgeCommandTable[hash] = [call](Engine& e, std::string_view text) mutable {
            callSquirrel(e, call, text);
        };
    }
}

void cmdFuncLua(Engine& engine, ArgumentInterface& args) {
    declareBridgeCommand(engine, args, "funcLua", true);
}

void cmdFuncSqu(Engine& engine, ArgumentInterface& args) {
    declareBridgeCommand(engine, args, "funcSqu", false);
}

// execLua/execSqu name, argument text, result type -> result (position 4).
void execBridgeCall(Engine& engine, ArgumentInterface& args, const char* command, bool lua) {
    // The text follows the own-language rules of prepareCall, so with a result type set it must
    // itself end in a script variable. Name "f", text "2,3,%r" and type 1 pass 2 and 3 to f, and
    // the integer goes both to %r and to the caller at position 4.
    if (!enterCommand(engine, args, command, 1, 4, 4)) return;
    BridgeCall call;
    call.name.assign(args.getString(1));
    // Name and text are both copied, as the second getString call may invalidate the first view
    // and the called function may run further commands.
    const EString text(args.getString(2));
    call.resultType = args.getInt(3);
    if (lua) callLua(engine, call, text);
    else callSquirrel(engine, call, text);
    // The outcome of the call is not checked here: if no result was delivered, the request still
    // holds its initial 0 or empty string, and that is returned. Type 0 returns nothing.
    if (call.resultType == 1) args.setInt(4, call.intResult);
    else if (call.resultType == 2) args.setBytes(4, call.stringResult);
}

void cmdExecLua(Engine& engine, ArgumentInterface& args) {
    execBridgeCall(engine, args, "execLua", true);
}

void cmdExecSqu(Engine& engine, ArgumentInterface& args) {
    execBridgeCall(engine, args, "execSqu", false);
}

// newScriptInteger/newScriptString text: the own-language declaration statement.
void runDeclaration(Engine& engine, ArgumentInterface& args, const char* command,
                    const char* statement) {
    if (!enterCommand(engine, args, command, 0, 1, 1)) return;
    const EString text(args.getString(1));
    // Looking the statement up in the command table makes a declaration from Lua or Squirrel run
    // the same command as one written in a script. If the statement is not registered, nothing
    // happens.
    const auto it = engine.commandTable.find(crc32(statement));
    if (it != engine.commandTable.end()) runOwnCommand(engine, it->second, text);
}

void cmdNewScriptInteger(Engine& engine, ArgumentInterface& args) {
    runDeclaration(engine, args, "newScriptInteger", "int");
}

void cmdNewScriptString(Engine& engine, ArgumentInterface& args) {
    runDeclaration(engine, args, "newScriptString", "string");
}

// A variable argument: a number names a numbered variable (0-255), a text the bare name of
// a named one. Null when there is no such variable.
int32_t* intVariable(Engine& engine, ArgumentInterface& args, int i) {
    // The argument's type decides the lookup, so the text "5" is searched for as a name while the
    // number 5 picks the numbered variable.
    if (args.isString(i)) return engine.variables.findInt(args.getString(i));
    const double n = args.getDouble(i);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // The fraction is cut off afterwards: 255.9 selects 255, while 256 and -0.5 give null.
    if (!(n >= 0 && n < Variables::kNumbered)) return nullptr;
    return &engine.variables.ints[static_cast<int>(n)];
}

EString* stringVariable(Engine& engine, ArgumentInterface& args, int i) {
    if (args.isString(i)) return engine.variables.findString(args.getString(i));
    const double n = args.getDouble(i);
    if (!(n >= 0 && n < Variables::kNumbered)) return nullptr;
    return &engine.variables.strings[static_cast<int>(n)];
}

// Returns the value now stored: setting variable 5 to 42 gives 42 back, while variable 256 gives
// "not found" and changes nothing.
void cmdSetScriptInteger(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setScriptInteger", 1, 3, 3)) return;
    int32_t* target = intVariable(engine, args, 1);
    if (!target) return args.setNone(3);
    *target = args.getInt(2);
    args.setInt(3, *target);
}

void cmdSetScriptString(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setScriptString", 1, 3, 3)) return;
    EString* target = stringVariable(engine, args, 1);
    if (!target) return args.setNone(3);
    target->assign(args.getString(2));
    // Passed as bytes because the string may contain zeros.
    args.setBytes(3, *target);
}

// A missing variable gives "not found" rather than 0, so the caller can tell it from one that
// holds 0.
void cmdGetScriptInteger(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getScriptInteger", 1, 2, 2)) return;
    const int32_t* target = intVariable(engine, args, 1);
    if (!target) return args.setNone(2);
    args.setInt(2, *target);
}

void cmdGetScriptString(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getScriptString", 1, 2, 2)) return;
    const EString* target = stringVariable(engine, args, 1);
    if (!target) return args.setNone(2);
    args.setBytes(2, *target);
}

}  // namespace

// The last argument selects the languages that see a command. A script reaches bridge functions
// through funcLua and funcSqu, so execLua and execSqu are left out of the own language, and each
// load command is offered to scripts and to its own machine's language.
void registerBridgeCommands(Engine& engine) {
    registerCommand(engine, "loadLua", cmdLoadLua, kInOwn | kInLua);
    registerCommand(engine, "loadSqu", cmdLoadSqu, kInOwn | kInSquirrel);
    registerCommand(engine, "funcLua", cmdFuncLua, kInOwn);
    registerCommand(engine, "funcSqu", cmdFuncSqu, kInOwn);
    registerCommand(engine, "newScriptInteger", cmdNewScriptInteger, kInBridges);
    registerCommand(engine, "newScriptString", cmdNewScriptString, kInBridges);
    registerCommand(engine, "setScriptInteger", cmdSetScriptInteger, kInBridges);
    registerCommand(engine, "setScriptString", cmdSetScriptString, kInBridges);
    registerCommand(engine, "getScriptInteger", cmdGetScriptInteger, kInBridges);
    registerCommand(engine, "getScriptString", cmdGetScriptString, kInBridges);
    registerCommand(engine, "execLua", cmdExecLua, kInBridges);
    registerCommand(engine, "execSqu", cmdExecSqu, kInBridges);
}

}  // namespace tsumugi

// Plug-in exports: the current Lua state and Squirrel VM, or null.
extern "C" void getVMLua(lua_State** state) {
    // Asking does not create anything: the result stays null until a state exists. It is the main
    // state, not luaRunning, so a plug-in called from a coroutine does not get that coroutine's
    // thread. The bridge state keeps ownership and closes it.
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (state) *state = engine && engine->bridges ? engine->bridges->lua : nullptr;
}

// Works as getVMLua does. A VM that was set aside after a stack overflow is not the one to keep
// using, so a plug-in should ask again rather than store the pointer.
extern "C" void getVMSquirrel(HSQUIRRELVM* vm) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (vm) *vm = engine && engine->bridges ? engine->bridges->squirrel : nullptr;
}
