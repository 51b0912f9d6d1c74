// Transition frames headless at 1280 x 720 against the plain frame of the same scene in the
// same run: a background, three 600 x 900 characters with alpha and a 1280 x 300 window
// sprite, with a new background pending. A transition frame draws the scene twice plus one
// full-screen pass, so its floor is the plain frame; the goal is at most 1.6 x its cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/compose.h"
#include "render/device.h"
#include "render/capture.h"
#include "render/effect.h"
#include "script/commands.h"

namespace {

using namespace tsumugi;

class EffectStage {
  public:
    EffectStage() {
        dir_ = (std::filesystem::temp_directory_path() /
                ("tsumugi-bench-effect-" + std::to_string(::getpid())))
                   .string() +
               "/";
        std::filesystem::create_directories(dir_);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir_;
        engine.userFolder = dir_;
        engine.settings.Interpolation = 0;
        engine.settings.VSyncWait = 0;
        engine.settings.LimitFPS = 0;
        registerRenderCommands(engine);
        registerSpriteCommands(engine);
        run("screen", "1280,720");
        // The floor is one whole drawing of the scene: a still scene's partial redraw would
        // draw next to nothing, while a transition frame draws everything.
        engine.renderer->partial.enabled = false;
        picture("bg.png", 1280, 720,
                [](int x, int y) { return 0xFF000000u | (x & 255) << 8 | (y & 255); });
        picture("bg2.png", 1280, 720,
                [](int x, int y) { return 0xFF000000u | (y & 255) << 16 | (x & 255); });
        picture("chara.png", 600, 900,
                [](int x, int) { return (x % 3 ? 0xE0C0A080u : 0x00000000u); });
        picture("window.png", 1280, 300, [](int, int) { return 0xA0000000u; });
        picture("mask.png", 1280, 720,
                [](int x, int y) { return 0xFF000000u | ((x + y) / 8 & 255) * 0x010101u; });
        run("sp", "5, \"bg.png\"");
        run("sp_xy", "5, 640, 360");
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(2 + i);
            run("sp", n + ", \"chara.png\"");
            run("sp_xy", n + ", " + std::to_string(240 + i * 400) + ", 450");
        }
        run("sp", "1, \"window.png\"");
        run("sp_xy", "1, 640, 570");
        run("sp_a", "1, 200");
        run("draw3", "");
        run("sp", "5, \"bg2.png\"");  // the after picture: a new background
        run("sp_xy", "5, 640, 360");
    }
    ~EffectStage() {
        releaseRenderer(engine);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !engine.quitRequested; }
    void run(const char* command, const std::string& args) {
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }

    Engine engine;

  private:
    template <class Fn>
    void picture(const char* name, int w, int h, Fn pixel) {
        ImageBuffer* image = createImage(w, h, 32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image->pixels[size_t(y) * w + x] = pixel(x, y);
        saveImage((dir_ + name).c_str(), image, kSavePng, 32, 1, 0);
        freeImage(&image);
    }
    std::string dir_;
};

void fps(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void plainFrame(benchmark::State& state) {
    EffectStage s;
    if (!s.ok()) return state.SkipWithError("screen failed");
    for (auto _ : state) presentSpriteFrame(s.engine);
    fps(state);
}

// Argument: 1 cross-fade, 3 mask (shader), 103 mask without pixel shaders, 4 mosaic.
void effectFrame(benchmark::State& state) {
    EffectStage s;
    if (!s.ok()) return state.SkipWithError("screen failed");
    const int kind = int(state.range(0)) % 100;
    if (state.range(0) >= 100) s.engine.renderer->shaderTransitions = false;
    if (!prepareEffect(s.engine, kind, "mask.png")) return state.SkipWithError("prepare");
    s.engine.renderer->effect.extra = 64;
    keepBeforePicture(s.engine, true);  // as the effect loop does
    int e = 0;
    for (auto _ : state) {
        presentEffectFrame(s.engine, kind, e, 1000, 0);
        e = (e + 16) % 1000;
    }
    fps(state);
}

// The shared machine's load swings by more than the difference measured, so this one
// alternates runs of plain frames and of effect frames of the same kind and reports their
// cost ratio from the same moments ("ratio"; the goal is at most 1.6). The renderer may
// finish its frames long after they are presented, so each run ends by reading the frame
// back (which waits for all of it; the same read in both runs).
void ratioToPlain(benchmark::State& state) {
    EffectStage s;
    if (!s.ok()) return state.SkipWithError("screen failed");
    const int kind = int(state.range(0)) % 100;
    if (state.range(0) >= 100) s.engine.renderer->shaderTransitions = false;
    if (!prepareEffect(s.engine, kind, "mask.png")) return state.SkipWithError("prepare");
    s.engine.renderer->effect.extra = 64;
    keepBeforePicture(s.engine, true);
    using Clock = std::chrono::steady_clock;
    constexpr int kRun = 8;
    auto finish = [&s] {
        ImageBuffer* image = nullptr;
        captureScreen(s.engine, &image, 0, 0, false);
        freeImage(&image);
    };
    Clock::duration plain{}, effect{};
    int e = 0;
    for (auto _ : state) {
        finish();
        auto t = Clock::now();
        for (int i = 0; i < kRun; ++i) presentSpriteFrame(s.engine);
        finish();
        plain += Clock::now() - t;
        t = Clock::now();
        for (int i = 0; i < kRun; ++i) {
            e = (e + 16) % 1000;
            presentEffectFrame(s.engine, kind, e, 1000, 0);
        }
        finish();
        effect += Clock::now() - t;
    }
    state.counters["ratio"] = double(effect.count()) / double(std::max<int64_t>(plain.count(), 1));
    state.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain).count() /
                                 double(state.iterations() * kRun);
}

BENCHMARK(plainFrame)->Name("BM_EffectPlainFrame")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(effectFrame)
    ->Name("BM_EffectFrame")
    ->Arg(1)
    ->Arg(3)
    ->Arg(103)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ratioToPlain)
    ->Name("BM_EffectRatio")
    ->Arg(1)
    ->Arg(3)
    ->Arg(103)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
