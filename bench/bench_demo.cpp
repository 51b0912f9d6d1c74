// The demo game as a player meets it, run as its own process headless: (a) from process
// start until its first poll after the first presented frame (the title), when the scripted
// input closes the window; the time includes the shutdown that follows, so it bounds the
// start-up from above; (b) the whole red-thread play-through; both report the process's
// peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

#ifndef TSUMUGI_BINARY_DIR
#define TSUMUGI_BINARY_DIR "."
#endif
#ifndef TSUMUGI_SOURCE_DIR
#define TSUMUGI_SOURCE_DIR "."
#endif

// Runs the engine on the demo with `input`; false when it did not end with status 0.
bool runDemo(const std::string& input, long& peakKilobytes) {
    const std::string engine = std::string(TSUMUGI_BINARY_DIR) + "/tsumugi";
    const std::string game = std::string(TSUMUGI_BINARY_DIR) + "/demo-game";
    std::vector<std::string> args = {engine,    game,    "--headless", "--virtual-clock",
                                     "--input", input, "--max-ms",   "600000"};
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(engine.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return false;
    peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void demoRun(benchmark::State& state, const std::string& input) {
    long peak = 0;
    for (auto _ : state)
        if (!runDemo(input, peak)) return state.SkipWithError("the demo did not end normally");
    state.counters["peak_rss_MB"] = double(peak) / 1024;
}

void BM_DemoStartToFirstFrame(benchmark::State& state) {
    const std::string input = "/tmp/tsumugi-bench-first-frame.txt";
    if (FILE* f = std::fopen(input.c_str(), "w")) {
        std::fputs("quit\n", f);  // taken at the first poll, right after the title is drawn
        std::fclose(f);
    }
    demoRun(state, input);
    std::remove(input.c_str());
}

void BM_DemoRedThreadPlayThrough(benchmark::State& state) {
    demoRun(state, std::string(TSUMUGI_SOURCE_DIR) + "/demo/input/red.txt");
}

BENCHMARK(BM_DemoStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DemoRedThreadPlayThrough)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
