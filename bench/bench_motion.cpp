// Motion cost headless at 1280 x 720: 100 small sprites drawn still, and the same 100 each
// running two endless motions (x and alpha); also the motion update alone, to set against
// the still frame: with nothing moving (its floor), with the 200 motions, and with two of
// the sprites shaking.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/compose.h"
#include "render/device.h"
#include "script/commands.h"

namespace {

using namespace tsumugi;

class MotionStage {
  public:
    enum Load { kStill = 0, kMoving = 1, kShaking = 2 };
    explicit MotionStage(int load) {
        dir_ = (std::filesystem::temp_directory_path() /
                ("tsumugi-bench-motion-" + std::to_string(::getpid())))
                   .string() +
               "/";
        std::filesystem::create_directories(dir_);
        engine.clock.reset(true);  // frames move the time; nothing sleeps
        engine.dialogs.headless = true;
        engine.dataDirectory = dir_;
        engine.userFolder = dir_;
        engine.settings.Interpolation = 0;
        engine.settings.VSyncWait = 0;
        engine.settings.LimitFPS = 0;
        registerRenderCommands(engine);
        registerSpriteCommands(engine);
        run("screen", "1280,720");
        ImageBuffer* image = createImage(48, 48, 32);
        for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = 0xC080A0F0;
        saveImage((dir_ + "small.png").c_str(), image, kSavePng, 32, 1, 0);
        freeImage(&image);
        for (int n = 1; n <= 100; ++n) {
            const std::string sn = std::to_string(n);
            run("sp", sn + ", \"small.png\"");
            run("sp_xy", sn + ", " + std::to_string(30 + n * 61 % 1220) + ", " +
                             std::to_string(30 + n * 37 % 660));
        }
        run("draw3", "");
        if (load == kShaking) {
            run("sp_qx", "7, 6, 80, 0, 0, 1, 0");
            run("sp_qy", "61, 4, 120, 0, 0, 0, 0");
        }
        if (load == kMoving)
            for (int n = 1; n <= 100; ++n) {
                const std::string sn = std::to_string(n);
                run("sp_ax", sn + ", " + std::to_string(n * 11 % 1280) + ", 1000, 0, 3, 0");
                run("sp_aa", sn + ", 64, 700, 0, 0, 0");
            }
    }
    ~MotionStage() {
        releaseRenderer(engine);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !engine.quitRequested; }
    void run(const char* command, const std::string& args) {
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }

    Engine engine;
    std::string dir_;
};

void frame(benchmark::State& state) {
    MotionStage s(int(state.range(0)));
    if (!s.ok()) return state.SkipWithError("screen failed");
    for (auto _ : state) presentSpriteFrame(s.engine);
}

void updateOnly(benchmark::State& state) {
    MotionStage s(int(state.range(0)));
    if (!s.ok()) return state.SkipWithError("screen failed");
    for (auto _ : state) {
        s.engine.clock.sleep(16);
        updateMotions(s.engine);
    }
}

// 0: still, 1: each sprite with two running motions.
BENCHMARK(frame)
    ->Name("BM_MotionFrame")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// 0: nothing moving, 1: 200 running motions, 2: two sprite shakes.
BENCHMARK(updateOnly)
    ->Name("BM_MotionUpdate")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
