// The game's plug-in libraries: loading from the plug-in folder, the records freeLibrary
// works on, the device hooks, the failures a script sees; the exported functions a
// plug-in binds to; the Squirrel registration helpers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "script/bridge_state.h"
#include "script/commands.h"
#include "util/plugin_exports.h"
#include "util/plugins.h"

// The Squirrel helpers as a plug-in declares them.
struct SqRegisterMember {
    const SQChar* name;
    SQFUNCTION function;
    // Counts the hidden `this` too: the one-argument member in the test below gives 2, and its
    // mask ".i" takes anything for `this` and an integer for the argument.
    SQInteger parameterCount;
    const SQChar* typeMask;
};
extern "C" {
void sq_register_func(HSQUIRRELVM vm, const SQChar* name, SQFUNCTION function);
void sq_register_class(HSQUIRRELVM vm, const SQChar* className, const SqRegisterMember* members);
void sq_const_int(HSQUIRRELVM vm, const SQChar* name, SQInteger value);
}

namespace tsumugi {
namespace {

namespace fs = std::filesystem;

// Gives each test an engine and a scratch folder of its own, and sends commands through the
// engine's own command table, as a script would.
class PluginTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name make the folder unique, so tests running side by side do not
        // clear each other's files.
        dir = fs::temp_directory_path() /
              ("tsumugi_plugins_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir.string() + "/";
        engine.userFolder = dir.string() + "/";
        engine.options.pluginDirectory = std::string(TSUMUGI_BINARY_DIR) + "/plugin/";
        registerCommands(engine);
    }
    void TearDown() override {
        engine.plugins.reset();
        fs::remove_all(dir);
    }

    // Runs an own-language command; gives what it reported on stderr.
    std::string run(const char* name, std::string_view arguments) {
        testing::internal::CaptureStderr();
        // The table is keyed by the CRC-32 of the command's name, and at() throws on an unknown
        // one. `arguments` is raw script text, so string arguments bring their own quotes.
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), arguments);
        return testing::internal::GetCapturedStderr();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        if (engine.plugins)
            for (const PluginRecord& r : engine.plugins->records) out.push_back(r.name);
        return out;
    }
    // sampleHooks() of the sample plug-in: DeviceLost calls, DeviceReset calls.
    std::pair<int, int> sampleHookCounts() {
        lua_State* L = luaState(engine, false);
        lua_getglobal(L, "sampleHooks");
        EXPECT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK);
        // The call leaves three results: the first sits at -3, the second at -2. The third is not
        // looked at but is popped with the others.
        const std::pair<int, int> counts(int(lua_tointeger(L, -3)), int(lua_tointeger(L, -2)));
        lua_pop(L, 3);
        return counts;
    }

    Engine engine;
    fs::path dir;
};

TEST_F(PluginTest, ADllNameLoadsTheLibraryFromThePluginFolderWithItsHooks) {
    EXPECT_EQ(run("loadLibrary", "\"sample.dll\""), "");
    ASSERT_EQ(names(), std::vector<std::string>{"sample.dll"});
    const PluginRecord& record = engine.plugins->records[0];
    EXPECT_NE(record.module, nullptr);
    EXPECT_NE(record.deviceLost, nullptr);
    EXPECT_NE(record.deviceReset, nullptr);
    // A library without hooks loads as well.
    EXPECT_EQ(run("loadLibrary", "\"wuvorbis.dll\""), "");
    EXPECT_EQ(engine.plugins->records[1].deviceLost, nullptr);
    EXPECT_EQ(engine.plugins->records[1].deviceReset, nullptr);
}

TEST_F(PluginTest, EveryRecordsHooksRunAroundAResetAndTheCallersLanguageIsKept) {
    luaState(engine, true);  // the sample registers its Lua functions when it loads
    run("loadLibrary", "\"sample.dll\"");
    run("loadLibrary", "\"wuvorbis.dll\"");
    run("loadLibrary", "\"sample.dll\"");  // a second record of the same library
    // Set to a known value, so the check after both rounds shows that running the hooks puts the
    // caller's language back.
    engine.callingLanguage = Language::Lua;
    callPluginDeviceHooks(engine, false);
    // Three records are walked, but wuvorbis.dll has no hooks. Both sample records lead to one
    // loaded library with one pair of counters, so a round adds 2.
    EXPECT_EQ(sampleHookCounts(), std::make_pair(2, 0));
    callPluginDeviceHooks(engine, true);
    EXPECT_EQ(sampleHookCounts(), std::make_pair(2, 2));
    EXPECT_EQ(engine.callingLanguage, Language::Lua);
    run("freeLibrary", "\"sample.dll\"");
    callPluginDeviceHooks(engine, false);
    // One sample record is left, so this round adds 1: 2 + 1 = 3. The counters kept their values,
    // which shows that the library stayed loaded for the remaining record.
    EXPECT_EQ(sampleHookCounts(), std::make_pair(3, 2));
}

TEST_F(PluginTest, FreeLibraryUnloadsTheFirstOfThatNameAndReportsAnUnknownOne) {
    run("loadLibrary", "\"sample.dll\"");
    run("loadLibrary", "\"wuvorbis.dll\"");
    run("loadLibrary", "\"sample.dll\"");
    EXPECT_EQ(run("freeLibrary", "\"sample.dll\""), "");
    // The earlier sample record went. Unloading the last match instead would leave these two names
    // the other way round.
    EXPECT_EQ(names(), (std::vector<std::string>{"wuvorbis.dll", "sample.dll"}));
    const std::string error = run("freeLibrary", "\"nothing.dll\"");
    EXPECT_NE(error.find("nothing.dll は読み込まれていないので解放出来ませんでした"),
              std::string::npos)
        << error;
    EXPECT_EQ(names(), (std::vector<std::string>{"wuvorbis.dll", "sample.dll"}));
    // Names match exactly as written.
    EXPECT_NE(run("freeLibrary", "\"Sample.dll\""), "");
    EXPECT_EQ(run("freeLibrary", "\"sample.dll\""), "");
    EXPECT_EQ(run("freeLibrary", "\"wuvorbis.dll\""), "");
    EXPECT_TRUE(names().empty());
    callPluginDeviceHooks(engine, true);  // nothing left to call
}

TEST_F(PluginTest, ALibraryThatCannotLoadIsReportedWithTheLoadersReason) {
    std::ofstream(dir / "notalib.so") << "not a shared library";
    engine.options.pluginDirectory = dir.string() + "/";
    struct Case {
        const char* name;
        const char* reason;  // part of the loader's message on the console ("" none)
    };
    // The expected message for notalib.dll names notalib.so: the script's .dll name is turned into
    // the platform's .so before the loader sees it.
    const Case cases[] = {
        {"missing.dll", "No such file"},
        {"notalib.dll", "notalib.so"},
        {"", ""},
    };
    size_t records = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = run("loadLibrary", "\"" + std::string(c.name) + "\"");
        EXPECT_NE(error.find(std::string(c.name) + " LoadLibrary Error"), std::string::npos)
            << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The record stays, empty: freeLibrary cannot find it and the hooks skip it.
        ASSERT_EQ(engine.plugins->records.size(), ++records);
        EXPECT_EQ(engine.plugins->records.back().module, nullptr);
    }
    callPluginDeviceHooks(engine, false);
    EXPECT_NE(run("freeLibrary", "\"missing.dll\""), "");
}

TEST(PluginExports, EveryExportIsInTheDynamicSymbolTableUnderItsName) {
    size_t count = 0;
    const PluginExport* table = pluginExports(count);
    EXPECT_EQ(count, 128u);
    std::set<std::string> seen;
    for (size_t i = 0; i < count; ++i) {
        const PluginExport& e = table[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(seen.insert(e.name).second) << "listed twice";
        if (e.cLinkage) {
            // Searches the global symbols of the running process, so it finds a function of the
            // executable only if that is exported dynamically.
            EXPECT_EQ(dlsym(RTLD_DEFAULT, e.name), e.address);
        } else {
            // A C++ function: its decorated name holds the plain one.
            Dl_info info{};
            // dladdr goes from address to symbol: zero means that no loaded object holds the
            // address, a null name that no dynamic symbol matches it.
            ASSERT_NE(dladdr(e.address, &info), 0);
            ASSERT_NE(info.dli_sname, nullptr);
            EXPECT_NE(std::string(info.dli_sname).find(e.name), std::string::npos);
            EXPECT_EQ(dlsym(RTLD_DEFAULT, info.dli_sname), e.address);
        }
    }
}

// Gives its argument plus one. Slot 1 holds `this`, so the argument is in slot 2 for a free
// function and a class member alike; the returned 1 tells Squirrel that one result is on the
// stack.
SQInteger squirrelAnswer(HSQUIRRELVM vm) {
    SQInteger n = 0;
    sq_getinteger(vm, 2, &n);
    sq_pushinteger(vm, n + 1);
    return 1;
}

TEST_F(PluginTest, SquirrelHelpersRegisterWithoutDisturbingTheStack) {
    HSQUIRRELVM vm = squirrelVM(engine, true);
    const SqRegisterMember members[] = {{"next", squirrelAnswer, 2, ".i"},
                                        {nullptr, nullptr, 0, nullptr}};
    // A named array, because the tag check below compares addresses, not text; a second literal
    // with the same letters might lie elsewhere.
    static const char kClass[] = "Counter";
    const SQInteger top = sq_gettop(vm);
    sq_register_class(vm, kClass, members);
    sq_register_func(vm, "nextOf", squirrelAnswer);
    sq_register_func(vm, "nextOf", squirrelAnswer);  // replacing is allowed
    sq_const_int(vm, "ANSWER", 41);
    EXPECT_EQ(sq_gettop(vm), top);

    // The class carries its name's address as type tag; its member checks its arguments.
    sq_pushroottable(vm);
    sq_pushstring(vm, kClass, -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm, -2)));
    SQUserPointer tag = nullptr;
    sq_gettypetag(vm, -1, &tag);
    EXPECT_EQ(tag, kClass);
    sq_settop(vm, top);

    // With ANSWER at 41, next gives 42, nextOf(1) gives 2 and the rejected string gives 1: 42000 +
    // 20 + 1 = 42021. Each part has its own digits, so a wrong sum shows which one failed.
    const char* source =
        "return Counter().next(ANSWER) * 1000 + nextOf(1) * 10 +"
        " (function() { try { Counter().next(\"x\"); return 0; } catch (e) { return 1; } })();";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm, source, SQInteger(strlen(source)), "t", SQTrue)));
    // Becomes `this` for the compiled closure, and is the one parameter that the call below
    // counts.
    sq_pushroottable(vm);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(vm, 1, SQTrue, SQTrue)));
    SQInteger result = 0;
    sq_getinteger(vm, -1, &result);
    EXPECT_EQ(result, 42021);
    sq_settop(vm, top);
}

}  // namespace
}  // namespace tsumugi
