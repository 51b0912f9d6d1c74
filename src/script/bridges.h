// The Lua and Squirrel bridges: files of either language run in the engine's one Lua state
// or Squirrel VM, where every command registered for that language is a global function
// (Lua) or a function of the root table (Squirrel) running the command's one
// implementation through the argument interface. The own language declares commands that
// call Lua or Squirrel functions; Lua and Squirrel call each other through execLua/execSqu.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "script/expression.h"

namespace tsumugi {

// A call into Lua or Squirrel: a command declared by funcLua/funcSqu, or an execLua/execSqu
// request. Result type: 0 none, 1 integer, 2 string.
struct BridgeCall {
    EString name;
    int resultType = 0;
    int32_t intResult = 0;
    EString stringResult;
};

// Reads a Lua or Squirrel file through the file layer (archives first, then loose files)
// and rebuilds its text line by line, each line ending in one line feed. False (reported
// by the file layer) when it cannot be read.
bool readBridgeSource(Engine& engine, std::string_view name, EString& text);

// Loads and runs a file read through the file layer, making the state or VM first.
void loadLuaFile(Engine& engine, std::string_view name);
void loadSquirrelFile(Engine& engine, std::string_view name);

// Calls the named Lua global / Squirrel root-table function with the own-language argument
// text (its last piece is the result variable when a result type is set). False when the
// call did not happen or failed (reported).
bool callLua(Engine& engine, BridgeCall& call, std::string_view arguments);
bool callSquirrel(Engine& engine, BridgeCall& call, std::string_view arguments);

// The arguments of a call, evaluated from the own-language text, and the variable that
// receives the result (null when the result type is 0).
struct PreparedCall {
    std::vector<Value> arguments;
    int32_t* intTarget = nullptr;
    EString* stringTarget = nullptr;
};
// Writes the call's name as the running command and prepares it. False (reported) when
// a piece is not a number or a string, or the result variable cannot be resolved.
bool prepareCall(Engine& engine, const BridgeCall& call, std::string_view arguments,
                 PreparedCall& out);

// Stores a call's result in its variable and in the request.
void deliverCallResult(BridgeCall& call, PreparedCall& prepared, int32_t value);
void deliverCallResult(BridgeCall& call, PreparedCall& prepared, std::string_view value);

// A run limited by --max-ms ends inside Lua or Squirrel code too, which may loop over
// commands without returning to the interpreter.
inline void checkRunLimit(Engine& engine) {
    if (engine.options.maxMs != 0 && engine.clock.timeGetTime() >= engine.options.maxMs)
        requestQuit(engine);
}

// The 12 bridge commands (loadLua, loadSqu, funcLua, funcSqu, execLua, execSqu and the
// script-variable commands).
void registerBridgeCommands(Engine& engine);

}  // namespace tsumugi
