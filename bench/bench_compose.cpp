// Frame composition headless at 1280 x 720: (a) one background, (b) a background, three
// 600 x 900 characters with alpha and a 1280 x 300 window sprite, (c) 200 small sprites.
// Each scene also runs as a floor: the same tile textures drawn straight on the device as
// pre-transformed quads with one blend state, no per-sprite work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/compose.h"
#include "render/device.h"
#include "script/commands.h"

namespace {

using namespace tsumugi;
using namespace tsumugi::platform;

// One sprite of a scene and the plain picture it shows. The position is the sprite's centre: 640,
// 360 makes a 1280 x 720 background fill the screen.
struct Layer {
    const char* file;
    int w, h;
    uint32_t colour;
    int x, y, alpha;
};

std::vector<Layer> scene(int which) {
    std::vector<Layer> layers;
    if (which == 2) {
        // The column repeats every 20 sprites, since 20 * 61 = 1220, but the row has moved on by
        // then: sprite 0 sits at (30, 30) and sprite 20 at (30, 110). All 200 positions differ and
        // every sprite lies fully on the screen.
        for (int i = 0; i < 200; ++i)
            layers.push_back(
                {"small.png", 48, 48, 0xC080A0F0, 30 + i * 61 % 1220, 30 + i * 37 % 660, 255});
        return layers;
    }
    layers.push_back({"bg.png", 1280, 720, 0xFF406080, 640, 360, 255});
    if (which == 0) return layers;
    // The characters stand 400 apart and are 600 wide, so neighbours overlap by 200 columns and
    // blend over each other as well as over the background.
    for (int i = 0; i < 3; ++i)
        layers.push_back({"chara.png", 600, 900, 0xE0C0A080, 240 + i * 400, 450, 255});
    // The only layer whose sprite alpha is below 255, on top of the alpha already in its picture.
    layers.push_back({"window.png", 1280, 300, 0xA0000000, 640, 570, 200});
    return layers;
}

// Owns an engine with one scene set up and ready to present, along with the temporary folder
// holding its pictures. Building it is slow, so the benchmarks do so before their timed loop.
class Stage {
  public:
    explicit Stage(int which) {
        // The process id keeps simultaneous runs apart. The closing slash is needed because file
        // names are appended directly.
        dir_ = (std::filesystem::temp_directory_path() /
                ("tsumugi-bench-compose-" + std::to_string(::getpid())))
                   .string() +
               "/";
        std::filesystem::create_directories(dir_);
        engine.dialogs.headless = true;
        engine.dataDirectory = dir_;
        engine.userFolder = dir_;
        engine.settings.Interpolation = 0;
        // Waiting for the display or for a frame limit would cap the measured rate.
        engine.settings.VSyncWait = 0;
        engine.settings.LimitFPS = 0;
        // Registration has to come before the first run(), which looks its commands up in the
        // engine's table.
        registerRenderCommands(engine);
        registerSpriteCommands(engine);
        run("screen", "1280,720");
        layers = scene(which);
        // The first layer, at the back, gets the highest number: with five layers the background
        // is sprite 5 and the window sprite 1. floorFrame relies on the same numbering.
        for (size_t i = 0; i < layers.size(); ++i) load(int(layers.size() - i), layers[i]);
        run("draw3", "");
    }
    ~Stage() {
        // Runs while the engine member is still alive, since members are destroyed only after this
        // body.
        releaseRenderer(engine);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return !engine.quitRequested; }

    Engine engine;
    std::vector<Layer> layers;

  private:
    void run(const char* command, const std::string& args) {
        // The table is keyed by the CRC-32 of the command name, so the name must be spelled
        // exactly as registered.
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }
    void load(int n, const Layer& l) {
        const std::string path = dir_ + l.file;
        // Layers that share a file name share one picture, so the 200 small sprites write a single
        // file. They must therefore agree in size and colour.
        if (!std::filesystem::exists(path)) {
            ImageBuffer* image = createImage(l.w, l.h, 32);
            for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = l.colour;
            saveImage(path.c_str(), image, kSavePng, 32, 1, 0);
            freeImage(&image);
        }
        const std::string sn = std::to_string(n);
        // Arguments are passed as script text, for example: 5, "bg.png"
        run("sp", sn + ", \"" + l.file + "\"");
        run("sp_xy", sn + ", " + std::to_string(l.x) + ", " + std::to_string(l.y));
        if (l.alpha != 255) run("sp_a", sn + ", " + std::to_string(l.alpha));
    }
    std::string dir_;
};

// The floor: every tile of every layer as a pre-transformed quad, normal alpha blending.
int floorFrame(Stage& s) {
    RendererState& r = *s.engine.renderer;
    Device& d = *r.device;
    d.BeginScene();
    d.SetRenderTarget(0, r.g_pBackBuffer.get());
    d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Must match the vertex struct below: four position floats, a 32-bit colour and two texture
    // coordinates, in that order.
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    for (size_t i = 0; i < s.layers.size(); ++i) {
        const Layer& l = s.layers[i];
        const SpriteState& st = *displayedState(s.engine.sprites, int(s.layers.size() - i));
        // White leaves the texture's colour as it is while the top byte carries the layer's alpha:
        // 200 gives 0xC8FFFFFF.
        const uint32_t diffuse = uint32_t(l.alpha) << 24 | 0xFFFFFF;
        for (int t = 0; t < st.tileCount; ++t) {
            // Each tile owns four consecutive vertices, so tile 2 uses 8 to 11.
            const SpriteVertex* v = &st.vertices[size_t(t) * 4];
            struct {
                float x, y, z, w;
                uint32_t c;
                float u, v;
            } q[4];
            // Vertex positions are relative to the sprite. Direct3D 9 puts pixel centres on whole
            // coordinates, so the half-pixel shift lines texels up with pixels: position 640 and
            // offset -640 give -0.5.
            for (int k = 0; k < 4; ++k)
                q[k] = {float(l.x) + v[k].x - 0.5f,
                        float(l.y) + v[k].y - 0.5f,
                        0,
                        1,
                        diffuse,
                        v[k].u0,
                        v[k].v0};
            d.SetTexture(0, tileTextureOf(st, t));
            d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof q[0]);
        }
    }
    d.SetTexture(0, nullptr);
    return presentFrame(s.engine);
}

void composed(benchmark::State& state) {
    Stage s(int(state.range(0)));
    if (!s.ok()) return state.SkipWithError("screen failed");
    for (auto _ : state) presentSpriteFrame(s.engine);
    // kIsRate divides by the elapsed time, which UseRealTime makes wall-clock time: 60 frames in
    // half a second report 120.
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void floor(benchmark::State& state) {
    // The same stage and check as in composed, so both benchmarks show the same layers and differ
    // in how a frame is drawn.
    Stage s(int(state.range(0)));
    if (!s.ok()) return state.SkipWithError("screen failed");
    for (auto _ : state) floorFrame(s);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments: 0 background, 1 background + characters + window, 2 two hundred small sprites.
BENCHMARK(composed)
    ->Name("BM_ComposeFrame")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same argument range as above, so BM_ComposeFloor/1 is the floor of BM_ComposeFrame/1.
BENCHMARK(floor)
    ->Name("BM_ComposeFloor")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
