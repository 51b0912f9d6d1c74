// tsumugi-pack archive on one large file (200 MB, like a movie), run as its own process:
// wall time and peak resident memory, against the floor of `gzip -9` compressing the same
// file in the same run. The goal is a peak under twice the largest file; the counters give
// the peak as a fraction of the file (rss_per_file).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

#ifndef TSUMUGI_BINARY_DIR
#define TSUMUGI_BINARY_DIR "."
#endif

constexpr size_t kFileBytes = 200u << 20;
const std::string kFolder = "/tmp/tsumugi-bench-pack";

// Noise that deflate cannot shrink much, as in compressed movies and sounds.
bool makeLargeFile() {
    std::filesystem::create_directories(kFolder + "/in/movie");
    const std::string path = kFolder + "/in/movie/op.bin";
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == kFileBytes) return true;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> block(1 << 20);
    uint32_t state = 1;
    for (size_t done = 0; done < kFileBytes; done += block.size()) {
        for (unsigned char& c : block) {
            state = state * 1103515245u + 12345u;
            c = static_cast<unsigned char>(state >> 24);
        }
        std::fwrite(block.data(), 1, block.size(), f);
    }
    return std::fclose(f) == 0;
}

// Runs a program with stdout to /dev/null; false unless it ends with status 0.
bool run(std::vector<std::string> args, long& peakKilobytes) {
    const pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return false;
    peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void report(benchmark::State& state, long peak) {
    state.counters["peak_rss_MB"] = double(peak) / 1024;
    state.counters["rss_per_file"] = double(peak) * 1024 / double(kFileBytes);
}

void BM_PackArchiveLargeFile(benchmark::State& state, const char* option) {
    if (!makeLargeFile()) return state.SkipWithError("cannot write the input file");
    long peak = 0;
    std::vector<std::string> args = {std::string(TSUMUGI_BINARY_DIR) + "/tsumugi-pack", "archive",
                                     kFolder + "/arc0.dat", kFolder + "/in"};
    if (*option) args.push_back(option);
    for (auto _ : state)
        if (!run(args, peak)) return state.SkipWithError("tsumugi-pack failed");
    report(state, peak);
}

void BM_PackFloorGzip9(benchmark::State& state) {
    if (!makeLargeFile()) return state.SkipWithError("cannot write the input file");
    long peak = 0;
    for (auto _ : state)
        if (!run({"sh", "-c", "gzip -9 -c " + kFolder + "/in/movie/op.bin"}, peak))
            return state.SkipWithError("gzip failed");
    report(state, peak);
}

BENCHMARK_CAPTURE(BM_PackArchiveLargeFile, packed, "")
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_PackArchiveLargeFile, plain, "--plain")
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PackFloorGzip9)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
