// The tool tip drawn on a headless device: a framed box with the text below the button.
#include <gtest/gtest.h>

#include "../platform/gpu_fixture.h"
#include "core/engine.h"
#include "core/hash.h"
#include "input/tooltip.h"
#include "render/renderer_state.h"
#include "script/commands.h"
#include "text/cstring.h"

namespace tsumugi::test {
namespace {

constexpr uint32_t kBackground = 0xFF0000FF;

class ToolTipDraw : public GpuFixture {
  protected:
    void SetUp() override {
        GpuFixture::SetUp();
        open(160, 120);
        engine.dialogs.headless = true;
        engine.clock.reset(true);
        engine.renderer = std::make_unique<RendererState>();
        engine.renderer->screen.renderScale = 1.0;
        engine.renderer->screen.width = 160;
        engine.renderer->screen.height = 120;
        // One device with two holders in turn: the fixture opens it, the engine draws with it. It
        // is moved and not shared, so the side that has given it away holds an empty pointer.
        engine.renderer->device = std::move(device);
        registerCommands(engine);
    }
    void TearDown() override {
        engine.input.toolTip.layer.reset();  // its textures belong to the device
        device = std::move(engine.renderer->device);
        GpuFixture::TearDown();
    }
    void run(const char* name, std::string_view arguments) {
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), arguments);
    }
    std::vector<uint32_t> frame() {
        platform::Device& d = *engine.renderer->device;
        d.Clear(0, nullptr, platform::D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        EXPECT_EQ(d.BeginScene(), platform::D3D_OK);
        drawToolTip(engine);
        d.EndScene();
        // Lent back to the fixture for the read and then returned to the engine, or the next frame
        // would have no device to draw with.
        device = std::move(engine.renderer->device);
        auto pixels = readBack(backBuffer.get());
        engine.renderer->device = std::move(device);
        return pixels;
    }
    // The row length of 160 must match the width opened in SetUp.
    uint32_t at(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 160 + x]; }

    Engine engine;
};

TEST_F(ToolTipDraw, AFramedBoxWithTheTextBelowTheButton) {
    // After the id come left, right, top, bottom: the button covers x 10 to 60 and y 10 to 30, and
    // the box starts 2 pixels below it, at 32.
    run("setBtnRect", "0, 10, 60, 10, 30");
    run("setBtnTool", "0, \"OK\"");
    EXPECT_TRUE(nearColour(at(frame(), 12, 40), kBackground));  // nothing hovered yet

    showToolTip(engine, engine.input.buttons[0]);
    const std::vector<uint32_t> p = frame();
    ToolTipBox box;
    ASSERT_TRUE(toolTipBox(engine, box));
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 32);
    EXPECT_GT(box.right - box.left, 10);  // the text's own width
    EXPECT_TRUE(nearColour(at(p, box.left, box.top), 0x000000));
    EXPECT_TRUE(nearColour(at(p, box.left + 1, box.top + 1), 0xFFFFE1));
    // right and bottom lie one past the box, so this pixel is background again.
    EXPECT_TRUE(nearColour(at(p, box.right, box.bottom), kBackground));
    int dark = 0;
    // Staying 3 pixels inside keeps out the black frame and the blue background, whose red is 0
    // and would count as dark.
    for (int y = box.top + 3; y < box.bottom - 3; ++y)
        for (int x = box.left + 3; x < box.right - 3; ++x)
            if (channel(at(p, x, y), 16) < 128) ++dark;
    EXPECT_GT(dark, 10);  // the glyphs

    hideToolTip(engine);
    EXPECT_TRUE(nearColour(at(frame(), box.left + 1, box.top + 1), kBackground));
}

TEST_F(ToolTipDraw, GoesAboveAButtonAtTheBottomAndStaysOnScreen) {
    // Below the button the box would start at 122 on a screen 120 high, so it goes above and ends
    // at 100 - 2 = 98. From the button's left edge, 150, only 10 pixels remain for the text, hence
    // the check on the right edge.
    run("setBtnRect", "0, 150, 160, 100, 120");
    run("setBtnTool", "0, \"Wide enough\"");
    showToolTip(engine, engine.input.buttons[0]);
    frame();
    ToolTipBox box;
    ASSERT_TRUE(toolTipBox(engine, box));
    EXPECT_EQ(box.bottom, 98);
    EXPECT_EQ(box.right <= 160, true);
}

}  // namespace
}  // namespace tsumugi::test
