// The message window headless at 1280 x 720 with the default style (antialiased, edged,
// shadowed, gradient): (a) laying out and showing a full 23 x 16 page of Japanese text
// whose glyphs were never rendered (fresh layers, 368 different kanji), including the frame
// that shows it; (b) one frame with 400 visible glyphs, against (c) the same frame with
// the text layer hidden — the difference is the cost of drawing the glyphs.
#include <benchmark/benchmark.h>

#include <string>

#include "core/engine.h"
#include "core/hash.h"
#include "render/compose.h"
#include "render/device.h"
#include "script/commands.h"
#include "text/font_state.h"
#include "text/layout.h"

namespace {

using namespace tsumugi;

// Line `row` of 23 kanji from the first JIS level (0x889F on), all different on a page.
std::string kanjiLine(int row) {
    int lead = 0x88, trail = 0x9F;
    for (int skip = row * 23; skip > 0; --skip) {
        if (++trail == 0x7F) ++trail;
        if (trail > 0xFC) ++lead, trail = 0x40;
    }
    std::string line;
    for (int i = 0; i < 23; ++i) {
        line += char(lead);
        line += char(trail);
        if (++trail == 0x7F) ++trail;
        if (trail > 0xFC) ++lead, trail = 0x40;
    }
    return line;
}

class MessageStage {
  public:
    MessageStage() {
        engine.dialogs.headless = true;
        engine.userFolder = "/tmp/tsumugi-bench-";
        engine.settings.VSyncWait = 0;
        registerCommands(engine);
        run("screen", "1280,720");
        run("setWindowVisible", "3");
        run("setMessXY", "40, 40");
        run("setMessSpeed", "0");
    }
    ~MessageStage() { releaseRenderer(engine); }
    bool ok() const { return !engine.quitRequested && engine.renderer->device; }

    void run(const char* name, std::string_view args) {
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), args);
    }
    // New layers: nothing rendered yet.
    void freshWindow() { run("setMessCreate", "500, 100"); }
    void layOutPage(int rows) {
        for (int row = 0; row < rows; ++row) layoutText(engine, kanjiLine(row), 1, 1);
        run("formatMessDraw", "");
        run("setMessDraw", "%0");
    }

    Engine engine;
};

void BM_FullPageFirstShown(benchmark::State& state) {
    MessageStage stage;
    if (!stage.ok()) return state.SkipWithError("screen failed");
    for (auto _ : state) {
        state.PauseTiming();
        stage.freshWindow();
        state.ResumeTiming();
        stage.layOutPage(16);
        presentSpriteFrame(stage.engine);
    }
}

void visibleGlyphFrame(benchmark::State& state, int windowVisible) {
    MessageStage stage;
    if (!stage.ok()) return state.SkipWithError("screen failed");
    stage.freshWindow();
    stage.layOutPage(16);  // 368 glyphs
    stage.layOutPage(2);   // and 32 more: 400
    stage.run("setWindowVisible", std::to_string(windowVisible));
    presentSpriteFrame(stage.engine);  // the glyphs' textures are made on the first frame
    for (auto _ : state) presentSpriteFrame(stage.engine);
    state.counters["glyphs"] = double(stage.engine.fonts->mainLayer->count);
}

void BM_Frame400VisibleGlyphs(benchmark::State& state) {
    visibleGlyphFrame(state, 3);
}
void BM_Frame400GlyphsHidden(benchmark::State& state) {
    visibleGlyphFrame(state, 1);
}

BENCHMARK(BM_FullPageFirstShown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame400VisibleGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame400GlyphsHidden)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
