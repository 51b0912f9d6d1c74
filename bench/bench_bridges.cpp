// Engine commands called from Lua and Squirrel against the same loop in the own language
// (sp_x on a sprite, a million times), and a Lua function called from the own language
// through a funcLua command. Each language's empty loop runs too, so that the cost of the
// call itself is the difference: calls/s counts loop passes, and the per-call time is
// (loop with the call - empty loop) / passes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine.h"
#include "core/startup.h"
#include "script/container_format.h"
#include "script/container_writer.h"

namespace tsumugi {
namespace {

constexpr int kPasses = 1000000;

struct Program {
    const char* script;  // the start script; %9 holds the pass count
    const char* file;    // a Lua or Squirrel file beside it ("" none)
    const char* code;    // its text, N replaced by the pass count
};

std::string makeGame(const Program& program) {
    char pattern[] = "/tmp/tsumugi-bench-bridge-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string count = std::to_string(kPasses);
    const std::string script = "cal %9 = " + count + "\nspg 1, 8, 8, 0\n" + program.script;
    std::string bytes, error;
    buildContainer({{"script/0.txt", script, EntryKind::Script}}, ContainerLayout::Current,
                   containerKeyFor(kGameTitle), bytes, error);
    std::ofstream(dir + "/script.dat", std::ios::binary) << bytes;
    if (*program.file) {
        std::string code = program.code;
        for (size_t at; (at = code.find('N')) != std::string::npos;) code.replace(at, 1, count);
        std::ofstream(dir + "/" + program.file, std::ios::binary) << code;
    }
    return dir + "/";
}

void run(benchmark::State& state, const Program& program) {
    const std::string dir = makeGame(program);
    for (auto _ : state) {
        Engine engine;
        engine.dialogs.headless = true;
        engine.dataDirectory = dir;
        engine.userFolder = dir;
        runEngine(engine);
    }
    state.counters["passes/s"] = benchmark::Counter(double(kPasses) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}

const Program kOwnEmpty = {"for %0, 1, %9\nnext\n", "", ""};
const Program kOwnCommand = {"for %0, 1, %9\nsp_x 1, %0\nnext\n", "", ""};
const Program kLuaEmpty = {"loadLua \"b.lua\"\n", "b.lua", "for i = 1, N do end\n"};
const Program kLuaCommand = {"loadLua \"b.lua\"\n", "b.lua", "for i = 1, N do sp_x(1, i) end\n"};
const Program kSquirrelEmpty = {"loadSqu \"b.nut\"\n", "b.nut",
                                "for (local i = 1; i <= N; i++) {}\n"};
const Program kSquirrelCommand = {"loadSqu \"b.nut\"\n", "b.nut",
                                  "for (local i = 1; i <= N; i++) sp_x(1, i);\n"};
// The own language calling a Lua function, and calling a subroutine of its own.
const Program kOwnCallsLua = {
    "loadLua \"f.lua\"\nfuncLua \"f\", 0\nfor %0, 1, %9\nf %0\nnext\n", "f.lua",
    "function f(x) end\n"};
const Program kOwnCallsOwn = {"for %0, 1, %9\ngosub *f\nnext\nend\n*f\nreturn\n", "", ""};

void BM_OwnEmptyLoop(benchmark::State& s) { run(s, kOwnEmpty); }
void BM_OwnCallsSpX(benchmark::State& s) { run(s, kOwnCommand); }
void BM_LuaEmptyLoop(benchmark::State& s) { run(s, kLuaEmpty); }
void BM_LuaCallsSpX(benchmark::State& s) { run(s, kLuaCommand); }
void BM_SquirrelEmptyLoop(benchmark::State& s) { run(s, kSquirrelEmpty); }
void BM_SquirrelCallsSpX(benchmark::State& s) { run(s, kSquirrelCommand); }
void BM_OwnCallsLuaFunction(benchmark::State& s) { run(s, kOwnCallsLua); }
void BM_OwnCallsSubroutine(benchmark::State& s) { run(s, kOwnCallsOwn); }

BENCHMARK(BM_OwnEmptyLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnCallsSpX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaEmptyLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaCallsSpX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SquirrelEmptyLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SquirrelCallsSpX)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnCallsLuaFunction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnCallsSubroutine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tsumugi
