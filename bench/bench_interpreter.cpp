// Own-language statements per second for three loops (counting with for/cal/next, string
// building with "+" and mid, gosub/return calls), and the same loops run by the lua5.2
// interpreter for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine.h"
#include "core/startup.h"
#include "script/container_format.h"
#include "script/container_writer.h"

namespace tsumugi {
namespace {

// Shared by both runners: it sets %9 in the script and replaces N in the Lua text, so both sides
// make the same number of passes.
constexpr int kIterations = 1000000;

struct Loop {
    const char* script;     // the own-language program; %9 holds the iteration count
    // Counts the loop body plus next, not the for that runs once: cal and next give 2; gosub,
    // return and next give 3. The Lua rate uses it too, so both rates are in own-language
    // statements.
    int statementsPerPass;  // statements run per iteration
    // Needs N with a space on each side, and no single quotes, since the shell command wraps the
    // code in them.
    const char* lua;        // the same loop for lua5.2, N substituted
};

const Loop kCounting = {
    "for %0, 1, %9\ncal %1 += 1\nnext\n", 2,
    "local c = 0 for i = 1, N do c = c + 1 end"};
const Loop kStrings = {
    "for %0, 1, %9\ncal $0 = \"abc\" + \"def\"\nmid $1, $0, 1, 3\nnext\n", 3,
    "local s, t for i = 1, N do s = \"abc\" .. \"def\" t = string.sub(s, 2, 4) end"};
const Loop kCalls = {
    "for %0, 1, %9\ngosub *f\nnext\nend\n*f\nreturn\n", 3,
    "local function f() return end for i = 1, N do f() end"};

// Returns the new folder with a trailing slash; the caller has to delete it.
std::string makeGame(const Loop& loop) {
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/tsumugi-bench-loop-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string script = "cal %9 = " + std::to_string(kIterations) + "\n" + loop.script;
    std::string bytes, error;
    buildContainer({{"script/0.txt", script, EntryKind::Script}}, ContainerLayout::Current,
                   containerKeyFor(kGameTitle), bytes, error);
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // engine opens it.
    std::ofstream(dir + "/script.dat", std::ios::binary) << bytes;
    return dir + "/";
}

void runOwn(benchmark::State& state, const Loop& loop) {
    const std::string dir = makeGame(loop);
    // A fresh engine per iteration, so its construction and teardown are timed along with the
    // loop.
    for (auto _ : state) {
        Engine engine;
        engine.dialogs.headless = true;
        engine.dataDirectory = dir;
        engine.userFolder = dir;
        runEngine(engine);
    }
    // kIsRate divides the total by the elapsed time: 5 iterations of the counting loop in one
    // second give 1000000 * 2 * 5 = 10000000 stmt/s.
    state.counters["stmt/s"] = benchmark::Counter(
        double(kIterations) * loop.statementsPerPass * double(state.iterations()),
        benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}

void runLua(benchmark::State& state, const Loop& loop) {
    std::string code = loop.lua;
    const std::string count = std::to_string(kIterations);
    // The + 1 steps over the space, so just the N is replaced: "1, N do" becomes "1, 1000000 do".
    code.replace(code.find(" N ") + 1, 1, count);
    std::string command = "lua5.2 -e '";
    command.append(code).append("' 2>/dev/null");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("lua5.2 is not installed");
            return;
        }
    }
    state.counters["stmt/s"] = benchmark::Counter(
        double(kIterations) * loop.statementsPerPass * double(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_OwnCounting(benchmark::State& s) { runOwn(s, kCounting); }
void BM_OwnStrings(benchmark::State& s) { runOwn(s, kStrings); }
void BM_OwnCalls(benchmark::State& s) { runOwn(s, kCalls); }
void BM_LuaCounting(benchmark::State& s) { runLua(s, kCounting); }
void BM_LuaStrings(benchmark::State& s) { runLua(s, kStrings); }
void BM_LuaCalls(benchmark::State& s) { runLua(s, kCalls); }

// Real time matters for the Lua runs: their work happens in a child process, which this process's
// CPU time leaves out.
BENCHMARK(BM_OwnCounting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaCounting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnStrings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaStrings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OwnCalls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuaCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tsumugi
