// The cost of getting script text out of containers (read, decipher, inflate) for 10 MB of
// generated script: the floor under the start-up load, which adds tokenising and indexing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "script/container_format.h"
#include "script/container_reader.h"
#include "script/container_writer.h"
#include "core/startup.h"

namespace tsumugi {
namespace {

constexpr size_t kTotalText = 10 * 1024 * 1024;
constexpr size_t kFiles = 100;

// Script-like lines: commands with numbers, labels and Shift-JIS message text, varied
// enough that zlib compresses it about as well as real scripts.
std::string generateScript(size_t size, std::mt19937& rng) {
    static const char* const kWords[] = {
        "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",  // こんにちは
        "\x8D\xA1\x93\xFA",                          // 今日
        "\x8A\x77\x8D\x5A",                          // 学校
        "\x82\xCD",
        "\x82\xAA",
        "\x82\xF0",
        "\x82\xC5\x82\xB7",
        "\x81\x42",
        "\x81\x41",
        "\x8B\xF3",
        "\x96\xE9",
        "\x95\x97",
        "\x8E\x9E\x8A\xD4",
        "\x90\xA2\x8A\x45",
    };
    std::string text;
    text.reserve(size + 256);
    std::uniform_int_distribution<int> pick(0, 13), number(0, 999), kind(0, 9);
    int line = 0;
    while (text.size() < size) {
        switch (kind(rng)) {
            case 0:
                text += "*label_" + std::to_string(line) + "\r\n";
                break;
            case 1:
            case 2:
                text += "sp_load " + std::to_string(number(rng)) + ", \"image/bg" +
                        std::to_string(number(rng)) + ".png\" : sp_alpha " +
                        std::to_string(number(rng)) + ", 255\r\n";
                break;
            case 3:
                text += "if (%flag" + std::to_string(number(rng)) + " == 1) goto *label_" +
                        std::to_string(number(rng)) + "\r\n";
                break;
            default:
                text += "\x81\x79\x89\xD4\x81\x7A";  // 【花】
                for (int w = 0; w < 12; ++w) text += kWords[pick(rng)];
                text += "\r\n";
        }
        ++line;
    }
    return text;
}

struct ScriptFixture {
    std::string dir;
    size_t textBytes = 0;
    size_t containerBytes = 0;

    ScriptFixture() {
        char pattern[] = "/tmp/tsumugi-bench-XXXXXX";
        dir = mkdtemp(pattern);
        std::mt19937 rng(42);
        std::vector<ContainerSource> entries;
        for (size_t i = 0; i < kFiles; ++i) {
            entries.push_back({"script/" + std::to_string(i) + ".txt",
                               generateScript(kTotalText / kFiles, rng), EntryKind::Script});
            textBytes += entries.back().bytes.size();
        }
        std::string bytes, error;
        buildContainer(entries, ContainerLayout::Current, containerKeyFor(kGameTitle), bytes,
                       error);
        std::ofstream(dir + "/script.dat", std::ios::binary) << bytes;
        containerBytes = bytes.size();
    }
    ~ScriptFixture() { std::filesystem::remove_all(dir); }
};

const ScriptFixture& fixture() {
    static const ScriptFixture f;
    return f;
}

// The whole start-up read: the index plus every script, with nothing done to the text.
void BM_LoadScriptContainers(benchmark::State& state) {
    const ScriptFixture& f = fixture();
    for (auto _ : state) {
        Engine engine;
        engine.dialogs.headless = true;
        engine.dataDirectory = f.dir + "/";
        size_t seen = 0;
        const bool ok = loadScriptContainers(engine, [&](FileId, std::string_view text) {
            seen += text.size();
            return true;
        });
        if (!ok || seen != f.textBytes) state.SkipWithError("scripts did not load");
        benchmark::DoNotOptimize(seen);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.textBytes);
    state.counters["text_MB"] = static_cast<double>(f.textBytes) / 1e6;
    state.counters["container_MB"] = static_cast<double>(f.containerBytes) / 1e6;
}
BENCHMARK(BM_LoadScriptContainers)->Unit(benchmark::kMillisecond);

// The engine's start-up load over the same containers: reading plus tokenising every line
// and indexing labels and read flags. Its time over BM_LoadScriptContainers is the cost
// start-up adds to the floor.
void BM_StartUpLoad(benchmark::State& state) {
    const ScriptFixture& f = fixture();
    for (auto _ : state) {
        Engine engine;
        engine.dialogs.headless = true;
        engine.dataDirectory = f.dir + "/";
        engine.userFolder = f.dir + "/";
        if (!loadGameScripts(engine)) state.SkipWithError("scripts did not load");
        benchmark::DoNotOptimize(engine.labelTable.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.textBytes);
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMillisecond);

// One script at a time with the index already read, as a jump into another file does.
void BM_ReadScriptBytes(benchmark::State& state) {
    const ScriptFixture& f = fixture();
    Engine engine;
    engine.dialogs.headless = true;
    engine.dataDirectory = f.dir + "/";
    forEachScriptContainer(engine, [](const EString&) { return true; });
    const FileId id = fileIdOf("script/0.txt");
    size_t bytes = 0;
    for (auto _ : state) {
        std::string_view text;
        if (!readScriptBytes(engine, id, text)) state.SkipWithError("script did not read");
        bytes += text.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadScriptBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsumugi
