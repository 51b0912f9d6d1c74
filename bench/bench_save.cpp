// Save cost: a scene of 50 sprites each running two motions, with a full backlog (200
// pages of long text, 15 images each) and 200 game variables. makeSave's snapshot,
// applying it (sprites loaded again through the image cache), and the parse alone; the
// floor is one pass over the same text that only finds its keys and fields.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "persist/save.h"
#include "persist/settings_text.h"
#include "script/commands.h"
#include "text/backlog.h"

namespace {

using namespace tsumugi;

// Each benchmark constructs its own stage before its loop, then times one operation on it:
// building the snapshot text, applying it, parsing it or scanning it. The constructor makes a
// folder named after the process, fills the engine there through script commands and by direct
// writes, and the destructor deletes the folder. The order inside matters: the commands are
// registered before run looks them up, and the picture is saved before the sprites load it.
class SaveStage {
  public:
    SaveStage() {
        dir_ = (std::filesystem::temp_directory_path() /
                ("tsumugi-bench-save-" + std::to_string(::getpid())))
                   .string() +
               "/";
        std::filesystem::create_directories(dir_);
        engine.clock.reset(true);
        engine.clock.sleep(1000);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir_;
        engine.userFolder = dir_;
        registerCommands(engine);
        ImageBuffer* image = createImage(64, 64, 32);
        for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = 0xC080A0F0;
        // The folder is also the data directory, because the sprite commands and the backlog
        // images name the picture without a path.
        saveImage((dir_ + "small.png").c_str(), image, kSavePng, 32, 1, 0);
        freeImage(&image);
        for (int n = 1; n <= 50; ++n) {
            const std::string sn = std::to_string(n);
            run("sp", sn + ", \"small.png\"");
            // Up to 50 the products stay below their moduli, so no two sprites share a position:
            // sprite 1 is at 23, 13 and sprite 50 at 1150, 650.
            run("sp_xy", sn + ", " + std::to_string(n * 23 % 1200) + ", " + std::to_string(n * 13 % 700));
            run("sp_ax", sn + ", " + std::to_string(n * 11 % 1280) + ", 1000, 0, 3, 0");
            run("sp_aa", sn + ", 64, 700, 0, 0, 0");
        }
        run("draw3", "");
        // The pages are filled directly: 50 sprites on screen are more than a page records.
        for (int page = 0; page < 200; ++page) {
            BacklogEntry& e = engine.backlog.entries[size_t(page)];
            e.name = "\x83\x7e\x83\x4a";
            // The page number at the end makes each text different: 901 bytes for page 9, 903 for
            // page 199.
            e.text = std::string(900, 'a') + std::to_string(page);
            e.lineCount = 3;
            e.screenW = e.screenH = 100;
            e.images.resize(15);
            for (BacklogImage& im : e.images) im.fileName = "small.png";
        }
        // Writing the entries directly does not move these counters, so they are set by hand: 200
        // pages, the last one in slot 199.
        engine.backlog.logCount = 200;
        engine.backlog.index = 199;
        for (int i = 0; i < 100; ++i) {
            engine.variables.namedInts["g_i" + std::to_string(i)] = i;
            // The value contains a comma, the character scanFloor counts as a field separator, so
            // the snapshot also has to carry strings that include it.
            engine.variables.namedStrings["g_s" + std::to_string(i)] = "text, " + std::to_string(i);
        }
    }
    ~SaveStage() { std::filesystem::remove_all(dir_); }
    void run(const char* command, const std::string& args) {
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }

    Engine engine;
    std::string dir_;
};

void makeSave(benchmark::State& state) {
    SaveStage s;
    size_t bytes = 0;
    for (auto _ : state) bytes = buildSnapshot(s.engine, 0).size();
    state.counters["text_bytes"] = double(bytes);
    // Packing is done once on a further snapshot after the loop, so only its size is reported and
    // its cost stays out of the time.
    state.counters["packed_bytes"] = double(packData(buildSnapshot(s.engine, 0)).size());
}

void applySave(benchmark::State& state) {
    SaveStage s;
    // The text is made once from the same engine it is applied to, so each iteration puts the same
    // scene back.
    const EString text = buildSnapshot(s.engine, 0);
    EString problem;
    for (auto _ : state)
        if (!applySaveText(s.engine, text, ApplyMode::Load, problem))
            return state.SkipWithError(problem.c_str());
}

void parseOnly(benchmark::State& state) {
    SaveStage s;
    const EString text = buildSnapshot(s.engine, 0);
    for (auto _ : state) {
        // Both results are new in each iteration, so no parse starts from the data of the one
        // before.
        SnapshotData data;
        SnapshotError error;
        benchmark::DoNotOptimize(parseSnapshot(text, data, error));
    }
}

// The floor: find every line's "=" and count the commas, nothing more.
void scanFloor(benchmark::State& state) {
    SaveStage s;
    const EString text = buildSnapshot(s.engine, 0);
    for (auto _ : state) {
        size_t keys = 0, fields = 0;
        forEachKeyValue(text, [&](std::string_view, std::string_view value) {
            ++keys;
            // The comparison adds 0 or 1: a value of 1,2,3 adds 2.
            for (char c : value) fields += c == ',';
        });
        benchmark::DoNotOptimize(keys + fields);
    }
}

// The names given here replace the function names in the report and are what a benchmark filter
// matches.
BENCHMARK(makeSave)->Name("BM_SaveMake")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(applySave)->Name("BM_SaveApply")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(parseOnly)->Name("BM_SaveParse")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(scanFloor)->Name("BM_SaveScanFloor")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
