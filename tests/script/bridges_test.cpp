// Lua and Squirrel code run by the engine: loading files, commands reached from both
// languages with their results, calls between the three languages, the script-variable
// commands, the failure reports with file and line, and bad input that must not bring the
// engine down.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "game_dir_fixture.h"
#include "script/bridge_state.h"
#include "script/bridges.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

class Bridges : public GameDirTest {
protected:
    void SetUp() override {
        GameDirTest::SetUp();
        registerCommands(engine);
    }

    // The own-language argument text naming a file.
    static std::string quoted(std::string_view name) {
        std::string text(1, '"');
        text.append(name).push_back('"');
        return text;
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }

    // Runs one own-language statement (a command or a declared bridge command).
    void own(const char* name, std::string_view arguments) {
        const uint32_t hash = crc32(name);
        if (const auto it = engine.commandTable.find(hash); it != engine.commandTable.end()) {
            runOwnCommand(engine, it->second, arguments);
        } else if (const auto b = engine.bridgeCommandTable.find(hash);
                   b != engine.bridgeCommandTable.end() && b->second) {
            b->second(engine, arguments);
        } else {
            ADD_FAILURE() << "no command " << name;
        }
    }

    // Standard output of the statement.
    std::string printed(const char* name, std::string_view arguments) {
        testing::internal::CaptureStdout();
        own(name, arguments);
        return testing::internal::GetCapturedStdout();
    }

    // Every error box so far (Information.txt, UTF-8).
    std::string errors() {
        std::ifstream in(dir + "/Information.txt", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void expectError(const std::string& part) {
        EXPECT_NE(errors().find(part), std::string::npos) << "missing: " << part << "\nin:\n"
                                                          << errors();
    }
};

// The same small program in both languages: results come back as values, lists as a table
// (Lua) or an array (Squirrel), and numbers print as the engine prints them.
TEST_F(Bridges, CommandsReturnTheirResults) {
    write("t.lua",
          "local y, mo, d = getLocalTime2(43200)\n"
          "local m = match('xyz', 'z')\n"
          "local parts = split('a,b,c', ',')\n"
          "print(itos16(255), ' ', stoi16('1f'), ' ', y, ' ', m[1], ' ', #parts, parts[3],\n"
          "      ' ', 2.5, ' ', count('a,b,,c', ','), '\\n')\n");
    write("t.nut",
          "local t = getLocalTime2(43200)\n"
          "local m = match(\"xyz\", \"z\")\n"
          "local parts = split(\"a,b,c\", \",\")\n"
          "print(itos16(255) + \" \" + stoi16(\"1f\") + \" \" + t[0] + \" \" + m[0] + \" \" +\n"
          "      parts.len() + parts[2] + \" \" + 2.5 + \" \" + count(\"a,b,,c\", \",\") +\n"
          "      \"\\n\")\n");
    EXPECT_EQ(printed("loadLua", "\"t.lua\""), "FF 31 1970 3 3c 2.5 3\n");
    EXPECT_EQ(printed("loadSqu", "\"t.nut\""), "FF 31 1970 2 3c 2.5 3\n");
    EXPECT_EQ(errors(), "");
}

// Own-language variables from Lua and Squirrel: numbered by number, named by bare name; a
// name no variable has gives nil/null and stores nothing.
TEST_F(Bridges, ScriptVariablesAreReadAndWritten) {
    own("int", "score = 7");
    own("string", "who = \"a\"");
    const char* lua =
        "print(setScriptInteger(3, 42), getScriptInteger('score'), getScriptString('who'),\n"
        "      tostring(getScriptInteger('nope')), tostring(setScriptString('nope', 'x')),\n"
        "      tostring(getScriptInteger(256)), '\\n')\n"
        "setScriptString(9, 'nine')\n"
        "newScriptInteger('made = 5, other')\n"
        "newScriptString('label = \"ok\"')\n";
    const char* squirrel =
        "print(setScriptInteger(4, 43) + \" \" + getScriptString(\"who\") + \" \" +\n"
        "      (getScriptString(\"score\") == null) + \"\\n\")\n";
    write("v.lua", lua);
    write("v.nut", squirrel);
    EXPECT_EQ(printed("loadLua", "\"v.lua\""), "427anilnilnil\n");
    EXPECT_EQ(printed("loadSqu", "\"v.nut\""), "43 a true\n");
    Variables& vars = engine.variables;
    EXPECT_EQ(vars.ints[3], 42);
    EXPECT_EQ(vars.ints[4], 43);
    EXPECT_EQ(vars.strings[9], "nine");
    EXPECT_EQ(*vars.findInt("made"), 5);
    EXPECT_NE(vars.findInt("other"), nullptr);
    EXPECT_EQ(*vars.findString("label"), "ok");
    EXPECT_EQ(vars.findInt("nope"), nullptr);
    EXPECT_EQ(vars.findString("nope"), nullptr);
    EXPECT_EQ(errors(), "");
}

// own -> Lua -> own, own -> Squirrel -> Lua, Lua -> Squirrel: arguments as numbers and
// strings, integer and string results into own-language variables.
TEST_F(Bridges, CallsCrossTheLanguages) {
    write("f.lua",
          "function add(a, b) setScriptInteger('seen', a * 10) return a + b end\n"
          "function greet(name) return 'hello ' .. name end\n"
          "function viaSquirrel() execSqu('half', '9, %h', 1) return getScriptInteger('h') end\n");
    write("f.nut",
          "function half(x) { return x / 2; }\n"
          "function kind(x) { return typeof x; }\n"
          "function shout(s) { return execLua(\"greet\", \"\\\"\" + s + \"\\\", $g\", 2) + \"!\"; }\n");
    own("int", "seen, r, h");
    own("string", "s");
    own("loadLua", "\"f.lua\"");
    own("loadSqu", "\"f.nut\"");
    own("funcLua", "\"add\", 1");
    own("funcLua", "\"greet\", 2");
    own("funcLua", "\"viaSquirrel\", 1");
    own("funcSqu", "\"half\", 1");
    own("funcSqu", "\"kind\", 2");
    own("funcSqu", "\"shout\", 2");

    own("add", "3, 4, %r");
    EXPECT_EQ(*engine.variables.findInt("r"), 7);
    EXPECT_EQ(*engine.variables.findInt("seen"), 30);
    own("greet", "\"\x82\xc2\x82\xde\x82\xac\", $s");
    EXPECT_EQ(*engine.variables.findString("s"), "hello \x82\xc2\x82\xde\x82\xac");
    own("half", "5, %r");  // numbers reach Squirrel as floats
    EXPECT_EQ(*engine.variables.findInt("r"), 2);
    own("kind", "5, $s");
    EXPECT_EQ(*engine.variables.findString("s"), "float");
    own("shout", "\"you\", $s");
    EXPECT_EQ(*engine.variables.findString("s"), "hello you!");
    EXPECT_EQ(*engine.variables.findString("g"), "hello you");
    own("viaSquirrel", "%r");
    EXPECT_EQ(*engine.variables.findInt("r"), 4);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(engine.callingLanguage, Language::Own);
}

// Errors name the language, the command, the file and the line.
TEST_F(Bridges, FailuresAreReportedWithFileAndLine) {
    struct Case {
        const char* file;
        const char* source;
        const char* loader;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"syntax.lua", "x = 1\nif then\n", "loadLua", {"syntax.lua:2:"}},
        {"syntax.nut", "local x = 1;\nlocal = 2;\n", "loadSqu",
         {"syntax.nut を読み込めませんでした", "syntax.nut line = (2)"}},
        {"run.lua", "local t = nil\n\nprint(t.x)\n", "loadLua",
         {"run.lua:3: attempt to index local 't'", "stack traceback:"}},
        {"run.nut", "local t = null;\n\nprint(t.x);\n", "loadSqu",
         {"run.nut を実行出来ませんでした", "run.nut line [3]"}},
        // A command that fails inside Lua or Squirrel code: the language's number, the
        // command, and the position in the calling file.
        {"cmd.lua", "\n\nerror('boom')\n", "loadLua", {"2：error boom\n\tcmd.lua:3: main"}},
        {"cmd.nut", "function f() {\n  error(\"boom\");\n}\nf();\n", "loadSqu",
         {"3：error boom\n\tcmd.nut:2: f\n\tcmd.nut:4: main"}},
        {"type.lua", "itos16({})\n", "loadLua", {"2：itos16 引数の型が不正です\n\ttype.lua:1: main"}},
        {"type.nut", "itos16([]);\n", "loadSqu", {"3：itos16 引数の型が不正です\n\ttype.nut:1: main"}},
    };
    for (const Case& c : cases) {
        write(c.file, c.source);
        own(c.loader, quoted(c.file));
        for (const std::string& part : c.reported) expectError(part);
    }
}

TEST_F(Bridges, BadCallsAreReported) {
    write("f.lua", "function f(a) return a end\nfunction g() error2() end\n");
    write("f.nut", "function f(a) { return a; }\nfunction num() { return 5; }\n");
    own("loadLua", "\"f.lua\"");
    own("funcLua", "\"missing\", 0");
    own("missing", "");
    expectError("attempt to call a nil value");

    // A failed Lua call closes the state; later calls say there is none.
    own("funcLua", "\"f\", 0");
    own("f", "1");
    expectError("Lua のスクリプトが読み込まれていません");

    own("loadSqu", "\"f.nut\"");
    own("funcSqu", "\"gone\", 0");
    own("gone", "");
    expectError("sq_get\nthe index 'gone' does not exist");
    own("funcSqu", "\"num\", 2");
    own("num", "$s");
    expectError("戻り値が文字列ではありません");
    own("funcSqu", "\"f\", 1");
    own("f", "1, \"unclosed, %r");  // an argument that is not a number or a string
    expectError("引数の型が不正です");
    own("f", "1, 2");  // the result variable is not a variable
    expectError("数値変数が不正です");
    // A failed Squirrel call leaves the VM open.
    own("f", "6, %r");
    EXPECT_EQ(*engine.variables.findInt("r"), 6);
}

// Nothing a Lua or Squirrel file holds brings the engine down; after each, the language
// still runs a good file.
TEST_F(Bridges, BadFilesAreSurvived) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* reported;  // "" when the file is harmless
    };
    std::string binary = "\x1bLua\x52";
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) >> 3);
    const std::string longLine = "local x = 0" + std::string(10 << 20, ' ') + "\n";
    const Case cases[] = {
        {"empty.lua", "", ""},
        {"empty.nut", "", ""},
        {"binary.lua", binary, "binary chunk"},
        {"binary.nut", binary, "binary.nut"},
        {"long.lua", longLine, ""},
        {"long.nut", longLine, ""},
        {"deep.lua", std::string(10 << 20, '('), "deep.lua"},
        {"deep.nut", std::string(10 << 20, '('), "nesting too deep"},
        {"minus.nut", "x <- " + std::string(1 << 20, '-') + "1;", "nesting too deep"},
        {"if.nut", [] { std::string s; for (int i = 0; i < 100000; ++i) s += "if(1)\n"; return s + "x<-1;"; }(), "nesting too deep"},
        {"recurse.lua", "function f(n) return 1 + f(n + 1) end\nf(0)\n", "stack overflow"},
        {"recurse.nut", "function f(n) { return 1 + f(n + 1); }\nf(0);\n", "stack overflow"},
        {"self.lua", "loadLua('self.lua')\n", "too many C levels"},
        {"self.nut", "loadSqu(\"self.nut\");\n", "Native stack overflow"},
    };
    write("ok.lua", "print('lua ok\\n')\n");
    write("ok.nut", "print(\"squirrel ok\\n\");\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        const bool lua = std::string_view(c.name).ends_with(".lua");
        const size_t before = errors().size();
        own(lua ? "loadLua" : "loadSqu", quoted(c.name));
        const std::string added = errors().substr(before);
        if (*c.reported) EXPECT_NE(added.find(c.reported), std::string::npos) << added;
        else EXPECT_EQ(added, "");
        EXPECT_EQ(engine.callingLanguage, Language::Own);
        EXPECT_EQ(printed(lua ? "loadLua" : "loadSqu", lua ? "\"ok.lua\"" : "\"ok.nut\""),
                  lua ? "lua ok\n" : "squirrel ok\n");
    }
}

// Squirrel code that overflows inside Lua inside Squirrel: the outer Squirrel code is
// unwound too, the report comes once, and the next file gets a fresh VM.
TEST_F(Bridges, SquirrelOverflowUnwindsThroughLua) {
    write("o.nut",
          "function deep(n) { return 1 + deep(n + 1); }\n"
          "function outer() { execLua(\"middle\", \"\", 0); print(\"not reached\\n\"); }\n");
    write("o.lua", "function middle() execSqu('deep', '0', 0) print('lua goes on\\n') end\n");
    write("start.nut", "outer();\n");
    own("loadLua", "\"o.lua\"");
    own("loadSqu", "\"o.nut\"");
    EXPECT_EQ(printed("loadSqu", "\"start.nut\""), "lua goes on\n");
    const std::string log = errors();
    const size_t first = log.find("stack overflow");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("stack overflow", first + 1), std::string::npos) << log;
    EXPECT_EQ(engine.bridges->squirrel, nullptr);
    write("ok.nut", "print(\"fresh\\n\");\n");
    EXPECT_EQ(printed("loadSqu", "\"ok.nut\""), "fresh\n");
}

// end inside Lua or Squirrel stops the code there and asks the engine to quit, silently.
TEST_F(Bridges, EndStopsTheRunningCode) {
    for (const char* file : {"e.lua", "e.nut"}) {
        engine.quitRequested = false;
        const bool lua = std::string_view(file).ends_with(".lua");
        write(file, lua ? "print('a')\npcall(_G['end'])\nprint('b')\n"
                        : "print(\"a\");\ntry { end(); } catch (e) {}\nprint(\"b\");\n");
        EXPECT_EQ(printed(lua ? "loadLua" : "loadSqu", quoted(file)), "a");
        EXPECT_TRUE(engine.quitRequested);
    }
    EXPECT_EQ(errors(), "");
}

// A command reached from Lua reads its arguments from Lua even after a Squirrel call from
// the same code, and the plug-in accessors hand out the running machines.
TEST_F(Bridges, InterfaceSwitchesBackAfterEachCall) {
    write("s.nut", "function two() { return 2; }\n");
    write("a.lua", "execSqu('two', '', 0)\nprint(itos16(171), '\\n')\n");
    own("loadSqu", "\"s.nut\"");
    EXPECT_EQ(printed("loadLua", "\"a.lua\""), "AB\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(Bridges, MachinesAreMadeOnFirstLoad) {
    EXPECT_EQ(engine.bridges, nullptr);
    write("a.lua", "x = 1\n");
    own("loadLua", "\"a.lua\"");
    ASSERT_NE(engine.bridges, nullptr);
    EXPECT_NE(engine.bridges->lua, nullptr);
    EXPECT_EQ(engine.bridges->squirrel, nullptr);
    // A file that cannot be read makes nothing and runs nothing.
    own("loadSqu", "\"missing.nut\"");
    EXPECT_EQ(engine.bridges->squirrel, nullptr);
    expectError("missing.nut");
}

}  // namespace
}  // namespace tsumugi
