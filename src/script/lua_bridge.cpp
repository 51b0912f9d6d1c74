// The Lua bridge: the one Lua state, the Lua argument interface, the entry every command
// has in Lua, loading Lua files and calling Lua functions from the other languages.
//
// The engine links Debian's C++ build of Lua, where a Lua error unwinds as a C++ exception:
// the scopes below restore the calling language even when Lua code stops inside a command.
#include <algorithm>
#include <cstring>

#include "core/report.h"
#include "platform/console.h"
#include "script/bridge_messages.h"
#include "script/bridge_state.h"
#include "script/bridges.h"
#include "script/arguments.h"
#include "script/file_layer.h"
#include "script/tokenizer.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Error reports list at most this many Lua stack levels (an overflow has thousands).
constexpr int kReportedLevels = 20;

// While Lua code runs on behalf of a caller (see BridgeScope).
class LuaScope : public BridgeScope<lua_State*> {
public:
    LuaScope(Engine& engine, lua_State* thread, bool call)
        : BridgeScope(engine, Language::Lua, engine.bridges->luaRunning, engine.bridges->luaDepth,
                      thread, call) {}
};

class LuaArguments final : public ArgumentInterface {
public:
    LuaArguments(Engine& engine, lua_State* thread)
        : engine_(engine), L_(thread), count_(lua_gettop(thread)) {}

    Language language() const override { return Language::Lua; }
    int count(int k) const override { return count_ + k; }
    int type(int i) const override {
        return i >= 1 && i <= count_ ? lua_type(L_, i) : LUA_TNONE;
    }
    int typeInteger() const override { return LUA_TNUMBER; }
    int typeFloat() const override { return LUA_TNUMBER; }
    int typeString() const override { return LUA_TSTRING; }
    bool isIntVariable(int) const override { return true; }
    bool isStringVariable(int) const override { return true; }

    int32_t getInt(int i) override { return truncateToInt32(number(i)); }
    uint32_t getUnsigned(int i) override { return truncateToUint32(number(i)); }
    float getFloat(int i) override { return static_cast<float>(number(i)); }
    double getDouble(int i) override { return number(i); }

    std::string_view getString(int i) override {
        switch (type(i)) {
            case LUA_TSTRING: {
                size_t length = 0;
                const char* bytes = lua_tolstring(L_, i, &length);
                return std::string_view(bytes, length);
            }
            case LUA_TNUMBER:
                // Converted by the engine, not by Lua, so a number prints alike in every
                // language (and the stack value keeps its type).
                text_ = dtos10(lua_tonumber(L_, i));
                return text_;
            case LUA_TBOOLEAN: return lua_toboolean(L_, i) ? "true" : "false";
            case LUA_TNONE: return {};
            default: badType(); return {};
        }
    }

    void setInt(int, int32_t value) override {
        room();
        lua_pushinteger(L_, value);
    }
    void setString(int, std::string_view value) override { setBytes(0, value); }
    void setBytes(int, std::string_view bytes) override {
        room();
        lua_pushlstring(L_, bytes.data(), bytes.size());
    }
    void setNone(int) override {
        room();
        lua_pushnil(L_);
    }
    void beginList() override {
        room();
        lua_newtable(L_);
        list_ = lua_gettop(L_);
    }
    void appendToList(int index) override { lua_rawseti(L_, -2, index); }
    // Results appended one by one reach Lua as separate values, not in the list.
    void appendResult() override { separateResults_ = true; }
    void pop(int n) override { lua_pop(L_, n); }
    void end() override { requestQuit(engine_); }

    // After the command: drops a list that only stood below separate results.
    void finish() {
        if (separateResults_ && list_ > 0 && list_ <= lua_gettop(L_)) lua_remove(L_, list_);
    }

private:
    Engine& engine_;
    lua_State* L_;
    int count_;
    EString text_;
    int list_ = 0;
    bool separateResults_ = false;

    double number(int i) {
        switch (type(i)) {
            case LUA_TNUMBER:
            case LUA_TSTRING: return lua_tonumber(L_, i);  // a text that is no number gives 0
            case LUA_TBOOLEAN: return lua_toboolean(L_, i) ? 1 : 0;
            case LUA_TNONE: return 0;
            default: badType(); return 0;
        }
    }
    void badType() { errorc(engine_, msg::kBadArgumentType, true); }
    void room() { luaL_checkstack(L_, 2, nullptr); }
};

// After `end`, Lua code stops at its next instruction, even inside a pcall.
void stopHook(lua_State* L, lua_Debug*) { luaL_error(L, "end"); }

int stopLua(lua_State* L) {
    lua_sethook(L, stopHook, LUA_MASKCOUNT, 1);
    return luaL_error(L, "end");
}

// The Lua entry of every command: upvalue 1 points at the implementation, upvalue 2 at
// the engine. Returns the values the command pushed.
int luaCommandEntry(lua_State* L) {
    const CommandImpl impl = *static_cast<CommandImpl*>(lua_touserdata(L, lua_upvalueindex(1)));
    Engine& engine = *static_cast<Engine*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (engine.quitRequested) return stopLua(L);
    const int before = lua_gettop(L);
    {
        LuaScope scope(engine, L, false);
        LuaArguments args(engine, L);
        impl(engine, args);
        args.finish();
    }
    checkRunLimit(engine);
    if (engine.quitRequested) return stopLua(L);
    return std::max(0, lua_gettop(L) - before);
}

// Message handler of loaded files: the message and the Lua traceback from level 1.
int tracebackHandler(lua_State* L) {
    if (const char* message = lua_tostring(L, 1))
        luaL_traceback(L, L, message, 1);
    else
        lua_pushliteral(L, "(no error message)");
    return 1;
}

EString sourceName(const Engine& engine, const char* source) {
    std::string_view name = source ? source : "";
    if (!name.empty() && (name[0] == '@' || name[0] == '=')) name.remove_prefix(1);
    const std::string_view prefix = engine.dataDirectory;
    if (!prefix.empty() && name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
    return EString(name);
}

EString composeLuaError(const Engine& engine, std::string_view message) {
    EString text = engine.currentCommandName;
    text += " ";
    text += message;
    const BridgeState* state = engine.bridges.get();
    lua_State* L = state ? (state->luaRunning ? state->luaRunning : state->lua) : nullptr;
    if (!L) return text;
    lua_Debug ar;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (level > kReportedLevels) {
            text += "\n\t...";
            break;
        }
        if (!lua_getinfo(L, "Sln", &ar)) break;
        text += "\n\t";
        text += sourceName(engine, ar.source);
        text += ":";
        text += itos10(ar.currentline);
        text += ": ";
        text += ar.name ? ar.name : "main";
    }
    return text;
}

void closeLua(Engine& engine) {
    BridgeState& state = *engine.bridges;
    // Lua code still running further down the C stack keeps the state alive.
    if (state.luaDepth > 0 || !state.lua) return;
    lua_close(state.lua);
    state.lua = nullptr;
    state.luaRunning = nullptr;
}

// The failure of a load or a call: the message on top of the stack is reported, the state
// is collected and closed. Nothing is reported once the game is ending.
void reportLuaFailure(Engine& engine, lua_State* L) {
    if (!engine.quitRequested && !lua_isnil(L, -1)) {
        size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        errorc(engine,
               message ? std::string_view(message, length) : "(error object is not a string)",
               true);
    }
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    closeLua(engine);
}

// The thread new work runs on: the one running now (a call from Lua), else the state.
lua_State* workThread(const BridgeState& state) {
    return state.luaRunning ? state.luaRunning : state.lua;
}

}  // namespace

lua_State* luaState(Engine& engine, bool create) {
    BridgeState& state = bridgeState(engine);
    if (state.lua || !create) return state.lua;
    lua_State* L = luaL_newstate();
    if (!L) return nullptr;
    luaL_openlibs(L);
    // Every command of the registry that exists in Lua, in registration order (a name
    // registered twice ends up with its later implementation).
    auto& impls = state.commandImpls;
    while (impls.size() < engine.commandSpecs.size())
        impls.push_back(engine.commandSpecs[impls.size()].impl);
    for (size_t i = 0; i < engine.commandSpecs.size(); ++i) {
        if (!(engine.commandSpecs[i].languages & kInLua)) continue;
        lua_pushlightuserdata(L, &impls[i]);
        lua_pushlightuserdata(L, &engine);
        lua_pushcclosure(L, luaCommandEntry, 2);
        lua_setglobal(L, engine.commandSpecs[i].name);
    }
    state.lua = L;
    engine.luaErrorComposer = [&engine](std::string_view message) {
        return composeLuaError(engine, message);
    };
    return L;
}

void loadLuaFile(Engine& engine, std::string_view name) {
    EString source;
    if (!readBridgeSource(engine, name, source)) return;
    if (!luaState(engine, true)) return;
    BridgeState& state = *engine.bridges;
    lua_State* L = workThread(state);
    const int top = lua_gettop(L);
    EString chunkName("@");  // appended, not "@" + name: GCC 12 reports a false overlap
    chunkName.append(name.data(), name.size());
    // Text only: a precompiled chunk is not checked by Lua and could break the state.
    int status = luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t");
    if (status == LUA_OK) {
        lua_pushcfunction(L, tracebackHandler);
        lua_insert(L, top + 1);
        {
            LuaScope scope(engine, L, true);
            status = lua_pcall(L, 0, 0, top + 1);
        }
    }
    if (status != LUA_OK) reportLuaFailure(engine, L);
    if (state.lua) lua_settop(L, top);
}

bool callLua(Engine& engine, BridgeCall& call, std::string_view arguments) {
    PreparedCall prepared;
    if (!prepareCall(engine, call, arguments, prepared)) return false;
    BridgeState& state = bridgeState(engine);
    if (!state.lua) {
        errorc(engine, msg::kNoLuaState, true);
        return false;
    }
    if (engine.quitRequested) return false;
    lua_State* L = workThread(state);
    const int top = lua_gettop(L);
    const int count = static_cast<int>(prepared.arguments.size());
    if (!lua_checkstack(L, count + 2)) {
        errorc(engine, msg::kBadArgumentType, true);
        return false;
    }
    // A raw look-up: no metamethod can raise an error outside a protected call.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(L, call.name.data(), call.name.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    for (const Value& value : prepared.arguments) {
        if (value.type == Value::kNumber) lua_pushnumber(L, value.num);
        else lua_pushlstring(L, value.str.data(), value.str.size());
    }
    const bool wantsResult = call.resultType == 1 || call.resultType == 2;
    int status;
    {
        LuaScope scope(engine, L, true);
        status = lua_pcall(L, count, wantsResult ? 1 : 0, 0);
    }
    if (status != LUA_OK) {
        reportLuaFailure(engine, L);
        if (state.lua) lua_settop(L, top);
        return false;
    }
    if (call.resultType == 1) {
        deliverCallResult(call, prepared, truncateToInt32(lua_tonumber(L, -1)));
    } else if (call.resultType == 2) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        deliverCallResult(call, prepared, bytes ? std::string_view(bytes, length) : "");
    }
    lua_settop(L, top);
    return true;
}

}  // namespace tsumugi
