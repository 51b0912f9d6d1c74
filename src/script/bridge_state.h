// The state of the Lua and Squirrel bridges, shared by the two bridge files and the
// bridge commands. At most one Lua state and one Squirrel VM exist; each is made when the
// first file of its language loads.
#pragma once

#include <lua.hpp>
#include <squirrel.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

struct BridgeState {
    // The implementations of the registered commands, in registration order, at addresses
    // that stay put: each Lua or Squirrel function of a command points at its entry here.
    std::deque<CommandImpl> commandImpls;

    // --- Lua ---
    lua_State* lua = nullptr;         // the one state (null: none yet, or closed by a failure)
    lua_State* luaRunning = nullptr;  // the thread whose code called the running command
    int luaDepth = 0;                 // calls into Lua in progress on the C stack

    // --- Squirrel ---
    HSQUIRRELVM squirrel = nullptr;
    HSQUIRRELVM squirrelRunning = nullptr;
    int squirrelDepth = 0;
    // Text the print and error function wrote since it was last emptied (at most 1023 bytes).
    EString squirrelErrorText;
    // Squirrel grows its call stack without limit, so the bridge counts calls and measures
    // the real depth now and then; past the limit the running code is unwound.
    uint32_t squirrelCallsSinceCheck = 0;
    // A VM whose code was unwound past the library (stack overflow) cannot be closed: the
    // library asserts on its leftovers. It is set aside and a new one is made on the next
    // loadSqu. While its frames are still being unwound, `squirrelUnwinding` is set.
    std::vector<HSQUIRRELVM> abandonedSquirrel;
    bool squirrelUnwinding = false;
    bool squirrelOverflowReported = false;
    EString squirrelOverflowText;  // "stack overflow" and where it happened
};

// While Lua or Squirrel code runs on behalf of a caller: the calling language is that
// language and `running` is the thread or VM the commands read their arguments from.
// Restored on the way out.
template <typename Vm>
class BridgeScope {
public:
    BridgeScope(Engine& engine, Language language, Vm& running, int& depth, Vm vm, bool call)
        : engine_(engine),
          language_(engine.callingLanguage),
          runningField_(running),
          running_(running),
          depth_(depth),
          call_(call) {
        engine.callingLanguage = language;
        running = vm;
        if (call_) {
            ++depth_;
            std::memcpy(command_, engine.currentCommandName, sizeof command_);
        }
    }
    ~BridgeScope() {
        engine_.callingLanguage = language_;
        runningField_ = running_;
        if (call_) {
            --depth_;
            // The caller's reports name the command that called in, not the last one run.
            std::memcpy(engine_.currentCommandName, command_, sizeof command_);
        }
    }
    BridgeScope(const BridgeScope&) = delete;
    BridgeScope& operator=(const BridgeScope&) = delete;

private:
    Engine& engine_;
    Language language_;
    Vm& runningField_;
    Vm running_;
    int& depth_;
    bool call_;
    char command_[sizeof(Engine::currentCommandName)];
};

// The bridge state of the engine, made on first use.
BridgeState& bridgeState(Engine& engine);

// The Lua state, made (with every Lua command registered) when `create` and none exists.
lua_State* luaState(Engine& engine, bool create);
// The Squirrel VM, made (with every Squirrel command registered) when `create`.
HSQUIRRELVM squirrelVM(Engine& engine, bool create);

// Limits on what the bridges hand to the libraries.
inline constexpr int kSquirrelMaxCallDepth = 100000;
// Squirrel's compiler descends once per nested bracket, unary operator or statement and
// has no limit of its own; deeper sources are refused before it sees them.
inline constexpr int kSquirrelMaxNesting = 1000;

// The deepest nesting of brackets, prefix operators and compound statements in Squirrel
// source (an over-estimate of the compiler's recursion), and the line where it is reached.
struct SquirrelNesting {
    int depth = 0;
    int line = 1;
};
SquirrelNesting squirrelNesting(std::string_view source);

}  // namespace tsumugi
