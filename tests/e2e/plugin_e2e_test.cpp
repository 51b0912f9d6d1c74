// The sample plug-in in a real game: loaded by the script after its Lua and Squirrel
// files, it adds a Lua function and a Squirrel class, draws on the device, plays a sound
// that reaches the mixer, converts numbers, and counts the device hooks around a lost
// device; then the script's library mistakes are reported and the game goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

// A 0.2 s 16-bit mono PCM tone at 22050 Hz.
std::string toneWav() {
    const uint32_t samples = 4410;
    std::string pcm;
    for (uint32_t i = 0; i < samples; ++i) {
        const int16_t v = (i / 25) % 2 ? 8000 : -8000;
        pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + u32(36 + uint32_t(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(22050) + u32(44100) + u16(2) + u16(16) + "data" + u32(uint32_t(pcm.size())) + pcm;
}

const char* const kScript =
    "screen 320, 240\n"
    "sd_create\n"
    "loadLua \"code/sample.lua\"\n"
    "loadSqu \"code/before.nut\"\n"
    "loadLibrary \"sample.dll\"\n"
    "loadSqu \"code/after.nut\"\n"
    "funcLua \"report\", 0\n"
    "report\n"
    "sleep 300\n"
    "draw\ndraw\ndraw\ndraw\ndraw\n"
    "funcLua \"hooks\", 0\n"
    "hooks\n"
    "loadLibrary \"missing.dll\"\n"
    "freeLibrary \"sample.dll\"\n"
    "freeLibrary \"sample.dll\"\n"
    "print \"still running\"\n";

const char* const kLua =
    "function report()\n"
    "  print('numbers ', sampleNumbers(), '\\n')\n"
    "  print('draw ', sampleDraw(0xFF336699), '\\n')\n"
    "  local result, status = sampleSound(3, 'se.wav')\n"
    "  print('sound ', result, '\\n')\n"
    "end\n"
    "function hooks()\n"
    "  local lost, reset, sawDevice = sampleHooks()\n"
    "  print('hooks ', lost, ' ', reset, ' ', sawDevice, '\\n')\n"
    "end\n";

// Compiled before the library loads: the class and function are looked up when it runs.
const char* const kSquirrelBefore =
    "function squirrelReport() {\n"
    "  local c = SampleCounter();\n"
    "  print(\"squirrel \" + c.twice(21) + \" \" + c.hex(255) + \" \" + sampleSquare(12) + \"\\n\");\n"
    "}\n";
// Compiled after it: the constant is known to the compiler.
const char* const kSquirrelAfter = "squirrelReport();\nprint(\"answer \" + SAMPLE_ANSWER + \"\\n\");\n";

TEST(SamplePlugin, ExtendsAGameThroughTheExports) {
    const std::string root = makeTempDir("plugin");
    writeFiles(root + "/src", {{"script/0.txt", kScript}});
    writeFiles(root, {{"code/sample.lua", kLua},
                      {"code/before.nut", kSquirrelBefore},
                      {"code/after.nut", kSquirrelAfter},
                      {"se.wav", toneWav()}});
    const RunResult pack = runCommand(binaryPath("tsumugi-pack") + " script '" + root +
                                      "/script.dat' '" + root + "/src' --from-utf8");
    ASSERT_EQ(pack.status, 0) << pack.err;
    const RunResult r =
        runCommand(binaryPath("tsumugi") + " '" + root +
                   "' --headless --virtual-clock --max-ms 20000 --lose-device-at 3 --audio-out '" +
                   root + "/out.wav'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "squirrel 42 FF 144\n"
              "answer 42\n"
              "numbers BEEF VV 2.5 0.333333 -24 3FF\n"
              "draw FF336699\n"
              "sound 0\n"
              "hooks 1 1 1\n"
              "still running")
        << r.err;
    // The script's mistakes, reported; nothing else.
    EXPECT_NE(r.err.find("missing.dll LoadLibrary Error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sample.dll は読み込まれていないので解放出来ませんでした"),
              std::string::npos)
        << r.err;

    // The plug-in's sound reached the mixer.
    std::ifstream in(root + "/out.wav", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string wav = bytes.str();
    ASSERT_GT(wav.size(), 44u);
    bool audible = false;
    for (size_t i = 44; i + 1 < wav.size() && !audible; i += 2) {
        int16_t v;
        std::memcpy(&v, wav.data() + i, 2);
        audible = v > 1000 || v < -1000;
    }
    EXPECT_TRUE(audible);
}

}  // namespace
}  // namespace tsumugi::test
