// Frames composed through the real commands (sp, sp_xy, spg, draw ...) compared with
// pictures composited here from the source pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/engine.h"
#include "core/hash.h"
#include "frame_fixture.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/capture.h"
#include "render/compose.h"
#include "render/device.h"
#include "render/draw_sprites.h"
#include "script/commands.h"
#include "text/backlog.h"

namespace tsumugi::test {
namespace {

// Draws small generated pictures through the script commands, reads the finished frame back and
// checks it against a picture worked out pixel by pixel on the CPU. A test writes its PNGs into
// the fixture's folder, calls screen() to bring up the 64 by 48 target, sets sprites up with
// run(), and lets frame() draw and capture. The expected side starts from blank() and is layered
// back to front with over(), or comes from blendModel() for single pixels. State stays in the
// engine between run() calls, so a loop over cases changes one property of sprites that are
// already loaded. Images must exist before the sp command that names them.
class GoldenFrameTest : public FrameFixture {
  protected:
    // The colour is 0xAARRGGBB with straight alpha, so 0x80FF2000 is a half-transparent orange
    // whose channels have not been multiplied down.
    void solid(const std::string& name, int w, int h, uint32_t argb) {
        writeImage(name, w, h, [argb](int, int) { return argb; });
    }

    // draw, then the frame target as read by the screen capture.
    Picture frame() {
        run("draw", "");
        return captured(0, 0, false);
    }
};

// The top byte stays zero because captured() masks the alpha away, which leaves the two sides
// comparable as plain 0xRRGGBB.
Picture blank(uint32_t colour = 0) {
    return Picture(size_t(kW) * kH, colour);
}

// Source pixel (straight alpha) over the picture, normal blending at the sprite's alpha.
void over(Picture& p, int x, int y, uint32_t argb, int spriteAlpha = 255) {
    // Pixels off the screen are dropped, since without this test a negative or too large x would
    // index a neighbouring row or leave the vector.
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    uint32_t& d = p[size_t(y) * kW + x];
    // The two alphas multiply as fractions. For 0x80FF2000 at sprite alpha 160, a = 128/255 *
    // 160/255 = 0.315, so over 0x2040C0 red becomes 255 * 0.315 + 32 * 0.685 = 102.
    const double a = double(argb >> 24) / 255 * spriteAlpha / 255;
    auto mix = [&](int s) { return int(std::lround(ch(argb, s) * a + ch(d, s) * (1 - a))); };
    // d is a reference into the picture, but all three channels are mixed from its old value
    // before the assignment replaces it.
    d = rgb(mix(16), mix(8), mix(0));
}

// A picture whose every pixel differs, so that any shift or flip shows.
uint32_t pattern(int x, int y) {
    // Neighbours differ by 25 in red or 35 in green, far beyond the tolerance of 1 used with this
    // pattern. The channels stay within a byte up to x = 8 and y = 6; at x = 9 red would be 265
    // and spill into the alpha bits. The 8 by 6 images used here reach 215 and 205.
    return 0xFF000000u | uint32_t(40 + x * 25) << 16 | uint32_t(30 + y * 35) << 8 | 0x80;
}

TEST_F(GoldenFrameTest, PositionsAndAnchorsArePixelExact) {
    writeImage("p.png", 8, 6, pattern);
    screen();
    struct Case {
        const char* anchor;
        // An anchor of 0, 1 or 2 puts the position at the near edge, the middle or the far edge of
        // that axis. For the 8 by 6 image, "1, 1" gives 20 - 4 = 16 and 10 - 3 = 7, and "2, 2"
        // gives 20 - 8 = 12 and 10 - 6 = 4.
        int left, top;  // where the image's top-left pixel must land for position (20, 10)
    } cases[] = {{"1, 1", 16, 7}, {"0, 0", 20, 10}, {"2, 2", 12, 4}, {"0, 2", 20, 4}};
    run("sp", "1, \"p.png\"");
    run("sp_xy", "1, 20, 10");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        run("sp_cxy", std::string("1, ") + c.anchor);
        Picture expected = blank();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) over(expected, c.left + x, c.top + y, pattern(x, y));
        EXPECT_TRUE(samePicture(frame(), expected, 1));
    }
}

TEST_F(GoldenFrameTest, ScalesCoverTheScaledRectangle) {
    solid("s.png", 8, 6, 0xFF30C060);
    screen();
    run("sp", "1, \"s.png\"");
    // With the anchor at the top-left corner the scaled rectangle grows right and down from (10,
    // 8), so the expected loops need no offset that depends on the scale.
    run("sp_cxy", "1, 0, 0");
    run("sp_xy", "1, 10, 8");
    struct Case {
        const char* scale;
        // The scales are percentages taken per axis: "50, 50" turns 8 by 6 into 4 by 3, while
        // "300, 100" widens to 24 and keeps the height of 6.
        int w, h;
    } cases[] = {{"100, 100", 8, 6}, {"200, 200", 16, 12}, {"50, 50", 4, 3}, {"300, 100", 24, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        run("sp_wh", std::string("1, ") + c.scale);
        Picture expected = blank();
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) over(expected, 10 + x, 8 + y, 0xFF30C060);
        EXPECT_TRUE(samePicture(frame(), expected));
    }
}

TEST_F(GoldenFrameTest, QuarterTurnIsClockwiseAndExact) {
    writeImage("p.png", 8, 6, pattern);
    screen();
    run("sp", "1, \"p.png\"");
    // The anchor is left at its default, the image's centre, so the turn is about (32, 24).
    run("sp_xy", "1, 32, 24");
    run("sp_rz", "1, 90");
    // Source pixel (0, 0) has its centre at (-3.5, -2.5) from the anchor, which turns to (2.5,
    // -3.5) and lands at (34.5, 20.5), that is pixel (34, 20). The result is 6 wide and 8 tall.
    Picture expected = blank();
    // Pixel centres (x + 0.5 - 4, y + 0.5 - 3) around the anchor turn to (-dy, dx).
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) over(expected, 34 - y, 20 + x, pattern(x, y));
    EXPECT_TRUE(samePicture(frame(), expected, 1));
}

TEST_F(GoldenFrameTest, RotationAboutYShowsPerspective) {
    solid("s.png", 20, 40, 0xFFFFFFFF);
    screen();
    run("sp", "1, \"s.png\"");
    run("sp_ry", "1, 60");
    const Picture p = frame();
    // Counts the rows in which green is above 128, so a faint edge pixel of the white sprite does
    // not add to the height.
    auto columnHeight = [&](int x) {
        int n = 0;
        for (int y = 0; y < kH; ++y) n += ch(p[size_t(y) * kW + x], 8) > 128;
        return n;
    };
    // These start values cross over when no column is lit. The ASSERT_LE below then ends the test
    // before columnHeight() is called with x = 64, which would index beyond the row.
    int left = kW, right = -1;
    for (int x = 0; x < kW; ++x)
        if (columnHeight(x) > 0) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LE(left, right);
    EXPECT_LT(right - left + 1, 14);  // about cos 60° of the 20 pixels, foreshortened
    EXPECT_NE(columnHeight(left), columnHeight(right));  // the nearer edge is taller
}

TEST_F(GoldenFrameTest, AlphaBlendsOverTheBackground) {
    solid("bg.png", kW, kH, 0xFF2040C0);
    solid("r.png", 10, 10, 0x80FF2000);
    screen();
    run("sp", "2, \"bg.png\"");
    run("sp", "1, \"r.png\"");
    run("sp_a", "1, 160");
    Picture expected = blank(0x2040C0);
    // With no sp_xy the sprite sits at the screen's centre: 10 by 10 around (32, 24) covers x 27
    // to 36 and y 19 to 28.
    for (int y = 19; y < 29; ++y)
        for (int x = 27; x < 37; ++x) over(expected, x, y, 0x80FF2000, 160);
    EXPECT_TRUE(samePicture(frame(), expected));
    run("sp_a", "1, 0");  // alpha 0 is not drawn at all
    EXPECT_TRUE(samePicture(frame(), blank(0x2040C0)));
}

// The blend modes on one known pixel: destination D, source S with alpha a (0..1).
uint32_t blendModel(int mode, uint32_t d, uint32_t s, double a, bool blendOps) {
    auto each = [&](const std::function<double(double, double)>& f) {
        auto c = [&](int sh) {
            return int(std::lround(255 * f(ch(s, sh) / 255.0, ch(d, sh) / 255.0)));
        };
        return rgb(c(16), c(8), c(0));
    };
    switch (mode) {
        case 0:
            return s & 0xFFFFFF;
        case 1:
            return each([&](double S, double D) { return S * a + D * (1 - a); });
        case 2:
            return each([&](double S, double D) { return std::min(1.0, D + S * a); });
        case 3:
            // The two forms of subtract give visibly different colours. With D = 200, S = 60 and a
            // = 192/255, true subtraction leaves 200 - 45 = 155, while the multiplying form leaves
            // 200 * (1 - 0.177) = 165.
            if (blendOps) return each([&](double S, double D) { return std::max(0.0, D - S * a); });
            return each([&](double S, double D) { return D * (1 - S * a); });
        case 4:
            return each([&](double S, double D) { return D * (S * a + 1 - a); });
        case 5:
            return each([&](double S, double D) { return S * a * (1 - D) + D; });
        case 6:
            return each([&](double S, double D) { return std::max(S * a, D); });
        case 7:
            return each([&](double S, double D) { return std::min(S * a + 1 - a, D); });
        default:
            return each([&](double S, double D) { return S * a * (1 - D) + D * (1 - S * a); });
    }
}

TEST_F(GoldenFrameTest, BlendModesOnKnownPixels) {
    const uint32_t background = 0xFFC86432, source = 0xC03CB4F0;
    solid("bg.png", kW, kH, background);
    solid("s.png", 8, 8, source);
    for (bool blendOps : {true, false}) {
        // The old renderer is let go first and the flag is set before screen() starts the next
        // one, so that the new device comes up with the wanted support. The assertion on
        // blendOpSupported confirms it took effect, and the sprites are then loaded afresh.
        releaseRenderer(*engine);
        engine->renderer->faults.noBlendOp = !blendOps;
        screen();
        ASSERT_EQ(engine->renderer->blendOpSupported, blendOps);
        run("sp", "2, \"bg.png\"");
        run("sp", "1, \"s.png\"");
        for (int mode = 0; mode <= 8; ++mode) {
            // In the model the other modes do not depend on blend operation support, so the second
            // round has only subtract to check.
            if (!blendOps && mode != 3) continue;
            SCOPED_TRACE(testing::Message() << "mode " << mode << " blend ops " << blendOps);
            run("sp_b", "1, " + std::to_string(mode));
            const Picture p = frame();
            const double a = double(source >> 24) / 255;
            // The 8 by 8 sprite covers x 28 to 35 and y 20 to 27, so (32, 24) is well inside it.
            // The pixel is wrapped in a one-element picture of width 1 to reuse the tolerant
            // comparison.
            EXPECT_TRUE(samePicture({p[24 * kW + 32]},
                                    {blendModel(mode, background, source, a, blendOps)}, 2, 1));
            EXPECT_EQ(p[0], background & 0xFFFFFF);  // outside the sprite
        }
    }
}

// A tile whose every texel is transparent may be left out only where drawing it would leave
// the frame as it was: normal, add and subtract; copy must still write it.
TEST_F(GoldenFrameTest, FullyTransparentTilesChangeTheFrameOnlyInCopyMode) {
    const uint32_t background = 0xFF2040C0, opaque = 0xFF00C000;
    solid("bg.png", kW, kH, background);
    // The transparent half still carries red, so its colour differs from the background and a
    // copied tile can be told from a skipped one.
    writeImage("t.png", 32, 16, [&](int x, int) { return x < 16 ? 0x00FF0000u : opaque; });
    // The limit has to be in place before the sprite is loaded, because the 32 pixel wide image is
    // to be cut into two tiles of 16.
    engine->settings.TextureMax = 16;  // two tiles across: the left one wholly transparent
    screen();
    run("sp", "2, \"bg.png\"");
    run("sp", "1, \"t.png\"");
    run("sp_xy", "1, 32, 24");  // top-left at (16, 16)
    run("draw", "");
    ASSERT_EQ(displayedState(engine->sprites, 1)->tileCount, 2);
    const struct {
        int mode;
        bool keepsBackground;
    } cases[] = {{1, true}, {2, true}, {3, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        run("sp_b", "1, " + std::to_string(c.mode));
        const Picture p = frame();
        // The sprite covers x 16 to 47 and y 16 to 31, so (20, 20) falls in the transparent left
        // tile and (40, 20) in the opaque right one.
        const uint32_t underTransparent = p[size_t(20) * kW + 20];
        if (c.keepsBackground)
            EXPECT_EQ(underTransparent, background & 0xFFFFFF);
        else
            EXPECT_NE(underTransparent, background & 0xFFFFFF);
        // Copy and normal put the opaque colour down unchanged. Add and subtract mix it with the
        // background, for instance green 64 + 192 limited to 255, so they are left out here.
        if (c.mode <= 1) EXPECT_EQ(p[size_t(20) * kW + 40], opaque & 0xFFFFFF);
    }
}

TEST_F(GoldenFrameTest, ColourOperationUsesTheFactor) {
    solid("s.png", 8, 8, 0xFF8080FF);
    screen();
    run("sp", "1, \"s.png\"");
    run("sp_c", "1, 4, 0xFF80FF00");  // MODULATE by the factor
    // Per channel the product is divided by 255: 128 * 128 / 255 = 64 for red, 128 * 255 / 255 =
    // 128 for green, and 255 * 0 = 0 for blue.
    EXPECT_TRUE(samePicture({frame()[24 * kW + 32]}, {rgb(64, 128, 0)}, 2, 1));
    run("sp_c", "1, 7, 0xFF102030");  // ADD
    // 0x80 + 0x10 = 0x90 and 0x80 + 0x20 = 0xA0, while blue 0xFF + 0x30 stops at 0xFF.
    EXPECT_TRUE(samePicture({frame()[24 * kW + 32]}, {rgb(0x90, 0xA0, 0xFF)}, 2, 1));
}

TEST_F(GoldenFrameTest, MaskShaderAndCpuPathsAgree) {
    solid("bg.png", kW, kH, 0xFF000080);
    solid("s.png", 32, 8, 0xFFF0E020);
    writeImage("m.png", 32, 8, [](int x, int) {
        // The grey level climbs from 0 in the first column to exactly 255 in the last, 31 * 255 /
        // 31, so both ends of the mask range are present.
        const uint32_t v = uint32_t(x * 255 / 31);
        return 0xFF000000u | v << 16 | v << 8 | v;
    });
    screen();
    run("sp", "2, \"bg.png\"");
    run("sp", "1, \"s.png\"");
    for (int invert : {0, 1}) {
        SCOPED_TRACE(invert);
        run("sp_mask", "1, \"m.png\", " + std::to_string(invert) + ", 200, 65, 0, 0");
        // The version field decides which path the next draw takes, so the same sprite and mask
        // can be drawn both ways without loading anything again.
        engine->renderer->pixelShaderVersion = 3;
        const Picture shader = frame();
        engine->renderer->pixelShaderVersion = 0;
        const Picture cpu = frame();
        EXPECT_TRUE(samePicture(cpu, shader, 10));
        // The mask reveals one end of the sprite and hides the other.
        const uint32_t lowMask = shader[24 * kW + 16], highMask = shader[24 * kW + 47];
        const uint32_t sprite = 0xF0E020, back = 0x000080;
        EXPECT_EQ(invert ? lowMask : highMask, sprite);
        EXPECT_EQ(invert ? highMask : lowMask, back);
    }
}

TEST_F(GoldenFrameTest, MaskRampMatchesTheShaderConstants) {
    // softness 64, progress 256: edge at (64 + 255) * 256 / 512 = 159.
    struct Case {
        // The soft range runs from 159 - 64 = 95 up to 159. Without invert alpha rises from 0 to
        // 255 across it, and with invert it falls. Mask value 127 is halfway, 32 / 64 * 255 =
        // 127.5, cut to 127, and 200 lies past the edge and stays at 255.
        int m;
        bool invert;
        int alpha;
    } cases[] = {{159, true, 0},    {95, true, 255}, {127, true, 127},
                 {159, false, 255}, {95, false, 0},  {200, false, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(maskRampAlpha(64, 256, c.m, c.invert), c.alpha) << c.m << " " << c.invert;
}

TEST_F(GoldenFrameTest, RenderTextureGroupIsDrawnIntoItsSprite) {
    writeImage("p.png", 8, 6, pattern);
    screen();
    run("spg", "5, 32, 24, 0");
    run("sp_cxy", "5, 0, 0");
    run("sp_xy", "5, 10, 10");
    run("sp", "6, \"p.png\"");
    // From here sprite 6 is placed in the group's own 32 by 24 picture instead of on the screen.
    // Its position (8, 6) adds to the group's (10, 10), which puts its top-left pixel at (18, 16).
    run("sp_g", "6, 5");
    run("sp_cxy", "6, 0, 0");
    run("sp_xy", "6, 8, 6");
    Picture expected = blank();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) over(expected, 18 + x, 16 + y, pattern(x, y));
    EXPECT_TRUE(samePicture(frame(), expected, 1));

    run("sp_d", "5");  // the group's members go with it
    EXPECT_TRUE(samePicture(frame(), blank()));
    // The variable starts at -1 so that the 0 read afterwards must have been written by sp_exist.
    engine->variables.ints[0] = -1;
    run("sp_exist", "6, %0");
    EXPECT_EQ(engine->variables.ints[0], 0);
}

TEST_F(GoldenFrameTest, MissingRenderTextureSpriteIsReported) {
    solid("s.png", 4, 4, 0xFFFFFFFF);
    screen();
    run("sp", "3, \"s.png\"");
    run("draw3", "");
    // The entry is written straight into the group table. No spg was run for number 9, so the
    // group has a member but no sprite to be drawn into.
    engine->sprites.groups[9].tree.emplace(3, 3);  // a group left without its sprite
    // Capturing has to start before the frame is presented, since the message is looked for in
    // what that one call prints.
    testing::internal::CaptureStderr();
    presentSpriteFrame(*engine);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RenderTextureA 9 Not Found"),
              std::string::npos);
}

TEST_F(GoldenFrameTest, LowerOrderKeysAreInFront) {
    // Entry 0 is a filler, so that a sprite's number is also the index of its colour.
    const uint32_t colours[] = {0, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int n = 1; n <= 4; ++n)
        solid(std::string("c").append(std::to_string(n)).append(".png"), 10, 10, colours[n]);
    screen();
    for (int n = 1; n <= 4; ++n) {
        run("sp", std::to_string(n) + ", \"c" + std::to_string(n) + ".png\"");
        run("sp_cxy", std::to_string(n) + ", 0, 0");
        run("sp_xy", std::to_string(n) + ", " + std::to_string(10 * n) + ", 10");
    }
    // Each sprite overlaps the next one's left half... all sit at distinct x, so stack
    // them on one spot instead.
    struct Case {
        const char* orders;  // sp_o for sprites 1..4
        // The lowest order wins, and among equal orders the lowest sprite number. With "5,0,0,0"
        // sprite 1 drops behind and 2, 3 and 4 tie, so 2 is in front; with "-2,-1,-3,5" sprite 3
        // has the lowest key.
        int front;
    } cases[] = {{"0,0,0,0", 1}, {"0,0,-1,0", 3}, {"5,0,0,0", 2}, {"-2,-1,-3,5", 3}};
    // All four 10 by 10 sprites now cover x and y 20 to 29, so the colour at (25, 25) names the
    // one on top.
    for (int n = 1; n <= 4; ++n) run("sp_xy", std::to_string(n) + ", 20, 20");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orders);
        int orders[4];
        std::sscanf(c.orders, "%d,%d,%d,%d", &orders[0], &orders[1], &orders[2], &orders[3]);
        for (int n = 1; n <= 4; ++n)
            run("sp_o", std::to_string(n) + ", " + std::to_string(orders[n - 1]));
        EXPECT_EQ(frame()[25 * kW + 25], colours[c.front] & 0xFFFFFF);
    }
}

TEST_F(GoldenFrameTest, OnlyTheLastPositionBetweenDrawsIsShown) {
    solid("s.png", 4, 4, 0xFFFFFFFF);
    screen();
    run("sp", "1, \"s.png\"");
    run("sp_cxy", "1, 0, 0");
    run("sp_x", "1, 5");
    run("sp_x", "1, 40");
    Picture expected = blank();
    // Only x is set by command, so y keeps its default at the middle of the screen, and the
    // top-left anchor makes that the first row.
    const int top = kH / 2;
    for (int y = top; y < top + 4; ++y)
        for (int x = 40; x < 44; ++x) over(expected, x, y, 0xFFFFFFFF);
    // The expected picture is black around x = 5, so a trace of the first position would fail the
    // comparison.
    EXPECT_TRUE(samePicture(frame(), expected));
}

TEST_F(GoldenFrameTest, WindowSpritesFollowTheWindowVisibleValue) {
    solid("w.png", 8, 8, 0xFFFFFFFF);
    screen();
    run("sp", "1, \"w.png\", 1");  // loadFlags bit 0: a message-window sprite
    EXPECT_EQ(frame()[24 * kW + 32], 0xFFFFFFu);
    // The sprite is neither reloaded nor changed; the renderer's value alone takes it out of the
    // next frame, leaving the black clear colour.
    engine->renderer->windowVisible = 0;
    EXPECT_EQ(frame()[24 * kW + 32], 0u);
}

TEST_F(GoldenFrameTest, ScreenCaptureResizesCropsAndFallsBackToTheSprites) {
    writeImage("p.png", 8, 6, pattern);
    solid("bg.png", kW, kH, 0xFF204060);
    screen();
    run("sp", "2, \"bg.png\"");
    run("sp", "1, \"p.png\"");
    run("sp_xy", "1, 20, 10");
    run("sp_a", "1, 200");
    const Picture drawn = frame();
    // A height of 0 follows from the width and the screen's shape: 32 * 48 / 64 = 24.
    captured(32, 0, false);
    EXPECT_EQ(lastWidth, 32);
    EXPECT_EQ(lastHeight, 24);
    captured(0, 0, true);
    // Cropping keeps the width and cuts the height to 16:9, here 64 * 9 / 16 = 36 rows out of 48.
    EXPECT_EQ(lastHeight, kW * 9 / 16);
    // This is set only after the reference frame was taken, and captured() is then called without
    // a draw. The translucent sprite over the background makes the fallback prove its blending as
    // well as its positions.
    engine->jumpMode = true;  // nothing drawn: composed from the sprites
    EXPECT_TRUE(samePicture(captured(0, 0, false), drawn, 2));
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

TEST_F(GoldenFrameTest, BacklogThumbnailRedrawsTheRecordedPage) {
    writeImage("p.png", 8, 6, pattern);
    screen();
    run("sp", "6, \"p.png\"");
    run("sp_cxy", "6, 0, 0");
    run("sp_xy", "6, 8, 6");
    frame();
    // The page is committed while sprite 6 is still on show. Deleting it afterwards means that the
    // pattern can reappear only through the recorded page.
    commitBacklogPage(*engine, false);
    run("sp_d", "6");
    // The fixture registers just the render and sprite commands, so getImgLog would not be found
    // in the command table without this call.
    registerBacklogCommands(*engine);
    run("getImgLog", "7, 0");  // the new page has no images: nothing happens
    EXPECT_TRUE(samePicture(frame(), blank()));

    // Index 1 is the page committed above. Its picture is loaded into sprite 7, and with that
    // sprite's top-left at the screen's corner the recorded image shows at its old place, (8, 6).
    run("getImgLog", "7, 1");
    run("sp_cxy", "7, 0, 0");
    run("sp_xy", "7, 0, 0");
    Picture expected = blank();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) over(expected, 8 + x, 6 + y, pattern(x, y));
    EXPECT_TRUE(samePicture(frame(), expected, 1));
}

}  // namespace
}  // namespace tsumugi::test
