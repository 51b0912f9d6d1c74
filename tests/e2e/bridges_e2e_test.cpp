// Games that mix the three languages, run by the real executable: the same program written
// in the own language, in Lua and in Squirrel prints the same text and shows the same
// frames; a broken Lua or Squirrel file is reported with its file and line and the game
// goes on. Lua and Squirrel files travel in a resource archive, in Shift-JIS.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "game_runner.h"
#include "util/encoding.h"

namespace tsumugi::test {
namespace {
namespace fs = std::filesystem;

struct Game {
    std::map<std::string, std::string> scripts;  // UTF-8, packed into script.dat
    std::map<std::string, std::string> data;     // UTF-8, packed into arc0.dat as Shift-JIS
};

// Packs and runs the game; its presented frames go to root/frames.
RunResult runMixedGame(const Game& game, std::string& root) {
    root = makeTempDir("bridges");
    writeFiles(root + "/src", game.scripts);
    std::map<std::string, std::string> sjis;
    for (const auto& [name, text] : game.data) sjis[name] = tsumugi::utf8ToSjis(text);
    writeFiles(root + "/data", sjis);
    const RunResult packScript = runCommand(binaryPath("tsumugi-pack") + " script '" + root +
                                            "/script.dat' '" + root + "/src' --from-utf8");
    EXPECT_EQ(packScript.status, 0) << packScript.err;
    if (!game.data.empty()) {
        const RunResult packData = runCommand(binaryPath("tsumugi-pack") + " archive '" +
                                              root + "/arc0.dat' '" + root + "/data'");
        EXPECT_EQ(packData.status, 0) << packData.err;
    }
    fs::create_directories(root + "/frames");
    return runCommand(binaryPath("tsumugi") + " '" + root +
                      "' --headless --virtual-clock --transcript --max-ms 20000 --frames '" +
                      root + "/frames'");
}

std::vector<std::string> frames(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root + "/frames")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        out.push_back(entry.path().filename().string() + ":" + s.str());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The start script around the program: the screen, the program, then a message and a
// frame showing the program's sprites under it.
std::string startScript(const std::string& program) {
    return "string nl = \" \"\n"
           "cal *$nl = 10\n"
           "screen 320, 240\n" +
           program +
           "【語り手】三つの言葉で、同じ画面。\n"
           "draw\n";
}

const char* const kOwnProgram =
    "int total, i\n"
    "string word\n"
    "for %i, 1, 10\n"
    "cal %total = %total + %i * %i\n"
    "next\n"
    "print \"sum \", %total, $nl\n"
    "cal $word = \"糸\" + \"の\" + \"色\"\n"
    "print \"word \", $word, \" \", 7 / 2, $nl\n"
    "ssp_set \"ＭＳ ゴシック\", 24, 0, 0xFFFFFF, 0xFFE0B0, 0x301020\n"
    "for %i, 0, 2\n"
    "ssp 10 + %i, $word, 0\n"
    "sp_xy 10 + %i, 60 + %i * 100, 80 + %i * 20\n"
    "next\n";

const char* const kLuaProgram =
    "local total = 0\n"
    "for i = 1, 10 do total = total + i * i end\n"
    "print('sum ', total, '\\n')\n"
    "local word = '糸' .. 'の' .. '色'\n"
    "print('word ', word, ' ', 7 / 2, '\\n')\n"
    "ssp_set('ＭＳ ゴシック', 24, 0, 0xFFFFFF, 0xFFE0B0, 0x301020)\n"
    "for i = 0, 2 do\n"
    "  ssp(10 + i, word, 0)\n"
    "  sp_xy(10 + i, 60 + i * 100, 80 + i * 20)\n"
    "end\n";

const char* const kSquirrelProgram =
    "local total = 0;\n"
    "for (local i = 1; i <= 10; i++) total += i * i;\n"
    "print(\"sum \", total, \"\\n\");\n"
    "local word = \"糸\" + \"の\" + \"色\";\n"
    "print(\"word \", word, \" \", 7.0 / 2, \"\\n\");\n"
    "ssp_set(\"ＭＳ ゴシック\", 24, 0, 0xFFFFFF, 0xFFE0B0, 0x301020);\n"
    "for (local i = 0; i < 3; i++) {\n"
    "  ssp(10 + i, word, 0);\n"
    "  sp_xy(10 + i, 60 + i * 100, 80 + i * 20);\n"
    "}\n";

TEST(MixedLanguages, OneProgramInThreeLanguagesGivesTheSameTextAndFrames) {
    const std::string expected = "sum 385\nword 糸の色 3.5\n【語り手】三つの言葉で、同じ画面。\n";
    std::string ownRoot, luaRoot, squirrelRoot;
    const RunResult own = runMixedGame({{{"script/0.txt", startScript(kOwnProgram)}}, {}}, ownRoot);
    const RunResult lua = runMixedGame(
        {{{"script/0.txt", startScript("loadLua \"code/program.lua\"\n")}},
         {{"code/program.lua", kLuaProgram}}},
        luaRoot);
    const RunResult squirrel = runMixedGame(
        {{{"script/0.txt", startScript("loadSqu \"code/program.nut\"\n")}},
         {{"code/program.nut", kSquirrelProgram}}},
        squirrelRoot);
    for (const RunResult* r : {&own, &lua, &squirrel}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->out, expected) << r->err;
        EXPECT_EQ(r->err, "");
    }
    const std::vector<std::string> ownFrames = frames(ownRoot);
    ASSERT_FALSE(ownFrames.empty());
    EXPECT_TRUE(frames(luaRoot) == ownFrames) << "Lua frames differ";
    EXPECT_TRUE(frames(squirrelRoot) == ownFrames) << "Squirrel frames differ";
}

// A game whose Lua and Squirrel files are broken keeps running: the boxes name the file
// and the line, and the own language goes on to the end.
TEST(MixedLanguages, BrokenFilesAreReportedAndTheGameGoesOn) {
    std::string root;
    const RunResult r = runMixedGame(
        {{{"script/0.txt",
           "loadLua \"code/bad.lua\"\n"
           "loadSqu \"code/bad.nut\"\n"
           "loadLua \"code/good.lua\"\n"
           "funcLua \"twice\", 1\n"
           "twice 21, %0\n"
           "print \"twice \", %0\n"}},
         {{"code/bad.lua", "local a = 1\n\nlocal b = = 2\n"},
          {"code/bad.nut", "local a = 1;\nlocal b = ;\n"},
          {"code/good.lua", "function twice(n) return n * 2 end\n"}}},
        root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "twice 42");
    EXPECT_NE(r.err.find("code/bad.lua:3:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("code/bad.nut を読み込めませんでした"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("code/bad.nut line = (2)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tsumugi::test
