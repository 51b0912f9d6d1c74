// The floor of the presenter: clearing and presenting an empty 1280 x 720 frame headless.
#include <benchmark/benchmark.h>

#include "core/engine.h"
#include "core/hash.h"
#include "render/device.h"
#include "script/commands.h"

namespace {

// Both benchmarks run this one body and differ only in the Interpolation setting, 0 or 2. It
// configures a headless engine, runs the screen command through the command table, and times
// nothing but presentClearFrame; setup and releaseRenderer stay outside the loop.
void presentEmptyFrame(benchmark::State& state, int interpolation) {
    tsumugi::Engine engine;
    engine.dialogs.headless = true;
    engine.userFolder = "/tmp/tsumugi-bench-";
    engine.settings.Interpolation = interpolation;
    engine.settings.VSyncWait = 0;
    tsumugi::registerRenderCommands(engine);
    tsumugi::runOwnCommand(engine, engine.commandTable.at(tsumugi::crc32("screen")), "1280,720");
    // The outcome of the screen command is read from quitRequested; on failure the timed loop is
    // never entered.
    if (engine.quitRequested) {
        state.SkipWithError("screen failed");
        return;
    }
    for (auto _ : state) tsumugi::presentClearFrame(engine, 0xFF000000);
    // kIsRate divides the count by the measured time, which UseRealTime makes wall time: 500
    // frames in 2 s give 250.
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    tsumugi::releaseRenderer(engine);
}

void BM_PresentEmptyFrameDirect(benchmark::State& state) {
    presentEmptyFrame(state, 0);
}
void BM_PresentEmptyFrameSampler(benchmark::State& state) {
    presentEmptyFrame(state, 2);
}

BENCHMARK(BM_PresentEmptyFrameDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PresentEmptyFrameSampler)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
