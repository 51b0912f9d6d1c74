// The message layer drawn on a headless device: only revealed characters reach the frame.
#include <gtest/gtest.h>

#include "../platform/gpu_fixture.h"
#include "core/engine.h"
#include "render/compose_message_layer.h"
#include "render/renderer_state.h"
#include "script/commands.h"
#include "text/font_state.h"
#include "text/layout.h"
#include "text/message_window.h"

namespace tsumugi::test {
namespace {

// Renders the message layer into a 64 x 32 target and reads single pixels back to see whether a
// glyph is there. The device has one owner at a time: the fixture creates it, the renderer holds
// it for drawing, and the fixture needs it again for reading back and for teardown.
class MessageDrawTest : public GpuFixture {
  protected:
    void SetUp() override {
        GpuFixture::SetUp();
        open(64, 32);
        engine.dialogs.headless = true;
        engine.clock.reset(true);
        engine.renderer = std::make_unique<RendererState>();
        engine.renderer->screen.renderScale = 1.0;
        engine.renderer->device = std::move(device);
        registerCommands(engine);
    }
    void TearDown() override {
        // The base fixture must own the device again before it tears down.
        device = std::move(engine.renderer->device);
        GpuFixture::TearDown();
    }
    void run(const char* name, std::string_view arguments = {}) {
        runOwnCommand(engine, engine.commandTable.at(crc32(name)), arguments);
    }
    std::vector<uint32_t> frame() {
        platform::Device& d = *engine.renderer->device;
        d.Clear(0, nullptr, platform::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(d.BeginScene(), platform::D3D_OK);
        drawMessageLayer(engine);
        d.EndScene();
        // readBack works through the fixture's own device, so it is borrowed from the renderer and
        // returned afterwards; otherwise the next frame would have no device to draw with.
        device = std::move(engine.renderer->device);
        auto pixels = readBack(backBuffer.get());
        engine.renderer->device = std::move(device);
        return pixels;
    }

    Engine engine;
};

TEST_F(MessageDrawTest, RevealedCharactersAreDrawnAtTheWindowPosition) {
    engine.fonts->style = 0;  // mono, no edge: the square is solid colour 1
    engine.fonts->colours[0] = engine.fonts->colours[1] = 0xFF0000;
    engine.settings.MessageFade = 0;
    run("setMessXY", "32, 0");
    run("setMessWH", "2, 4, 24, 24, 0, 2");
    run("setMessCreate", "10, 10");
    ASSERT_TRUE(layoutText(engine, "\x81\xa1", 1, 1));  // ■

    run("formatMessDraw");
    // Column 44 is the window's x of 32 plus 12, the middle of the first 24-pixel cell. Layout
    // alone leaves it black.
    EXPECT_TRUE(nearColour(frame()[size_t(14) * 64 + 44], 0x000000, 2));  // not yet revealed
    run("setMessSpeed", "0");
    run("setMessDraw", "%0");
    const auto pixels = frame();
    EXPECT_TRUE(nearColour(pixels[size_t(14) * 64 + 44], 0xFF0000, 2));
    // Column 12 is where the glyph's middle would be if the window position were ignored.
    EXPECT_TRUE(nearColour(pixels[size_t(14) * 64 + 12], 0x000000, 2));  // left of the window
}

}  // namespace
}  // namespace tsumugi::test
