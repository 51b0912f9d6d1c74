// Every Interpolation value reaches the player: a frame composed at 1280 x 720 and shown in a
// 1920 x 1080 window, compared with the same picture scaled here with the filter's kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "platform/fs.h"
#include "render/compose.h"
#include "render/device.h"
#include "script/commands.h"

namespace tsumugi::test {
namespace {

namespace fs = std::filesystem;

// Draws one picture through the whole engine at 1280 x 720 and shows it in a 1920 x 1080 window,
// once for each Interpolation value from 0 to 7, then compares the written frame with a reference
// computed on the CPU. The picture comes from a formula, so the PNG given to the engine and the
// texels the reference reads agree without sharing a buffer. The test passes a destination pixel
// to the reference, which turns it into source coordinates, takes tap weights and sums clamped
// texels. The worst channel difference decides each pass.
constexpr int kSrcW = 1280, kSrcH = 720, kDstW = 1920, kDstH = 1080;

// Sharp detail in a corner (single-pixel stripes and a checker), smooth elsewhere.
uint32_t source(int x, int y) {
    // The detail fills x below 96 and y below 64: columns one pixel wide above y 32, squares of
    // three pixels under them. Channels stay below 256 elsewhere, since 1279 / 6 is 213 and 719 /
    // 3 is 239.
    if (x >= 96 || y >= 64)
        return 0xFF000000u | uint32_t(x / 6 & 255) << 16 | uint32_t(y / 3 & 255) << 8 | 0x40;
    const bool on = y < 32 ? (x % 2 == 0) : ((x / 3 + y / 3) % 2 == 0);
    return on ? 0xFFF0E0D0u : 0xFF102030u;
}
int channel(uint32_t p, int shift) {
    return int(p >> shift & 0xFF);
}
// Coordinates outside the picture take the nearest edge texel, so taps at -1 or 1280 need no
// special case in the callers.
double texel(int x, int y, int shift) {
    return channel(source(std::clamp(x, 0, kSrcW - 1), std::clamp(y, 0, kSrcH - 1)), shift);
}

double sinc(double d) {
    // The lower bound avoids 0 / 0 at distance 0, where the result must be about 1. It relies on
    // distances not being negative, which holds for f from 0 to 1.
    const double x = std::max(M_PI * d, 0.00392);
    return std::sin(x) / x;
}

// Weights of taps L-1 .. L+2 for the distance f from L's centre.
std::array<double, 4> weights(int interpolation, double f) {
    switch (interpolation) {
        case 3: {
            // The ratio 1.5 gives 1.25, which steepens the blend around the midpoint: f = 0.3
            // becomes g = 0.25 and the taps weigh 0.75 and 0.25.
            const double sharpness = 1 + (double(kDstW) / kSrcW - 1) * 0.5;
            const double g = std::clamp((f - 0.5) * sharpness + 0.5, 0.0, 1.0);
            return {0, 1 - g, g, 0};
        }
        case 4:
            return {0, sinc(f) * sinc(f), sinc(1 - f) * sinc(1 - f), 0};
        case 5:
            // Three taps that add up to 1 for any f; f = 0.5 gives -0.25, 0.75 and 0.5.
            return {f * f - f, 1 - f * f, f, 0};
        case 6:
            // Also adds up to 1: f = 0.5 gives -0.125, 0.625, 0.625 and -0.125.
            return {-f * f * f + 2 * f * f - f, f * f * f - 2 * f * f + 1, -f * f * f + f * f + f,
                    f * f * f - f * f};
        default: {
            auto w = [](double d) { return sinc(d) * sinc(d / 2); };
            return {w(f + 1), w(f), w(1 - f), w(2 - f)};
        }
    }
}

// Destination pixel (x, y) of the 1.5x picture with the kernel of `interpolation`. A point
// sample that falls exactly on a texel edge may take either texel: the nudges pick the side.
double reference(int interpolation, int x, int y, int shift, double nudgeX = 0, double nudgeY = 0) {
    if (interpolation == 0) return texel(x, y, shift);  // the back buffer keeps the render size
    if (interpolation <= 2) {
        const double u = (x + 0.5) * kSrcW / kDstW, v = (y + 0.5) * kSrcH / kDstH;
        if (interpolation == 1) return texel(int(u + nudgeX), int(v + nudgeY), shift);
        // floor, not a plain cast, because the first pixel lies left of the first texel centre: x
        // = 0 gives u - 0.5 = -0.167, so lx is -1 and fx 0.833. A cast would give lx 0 and a
        // negative fraction.
        const int lx = int(std::floor(u - 0.5)), ly = int(std::floor(v - 0.5));
        const double fx = u - 0.5 - lx, fy = v - 0.5 - ly;
        return (texel(lx, ly, shift) * (1 - fx) + texel(lx + 1, ly, shift) * fx) * (1 - fy) +
               (texel(lx, ly + 1, shift) * (1 - fx) + texel(lx + 1, ly + 1, shift) * fx) * fy;
    }
    const double bottomInset = interpolation <= 4 ? 0.0001 : 0.000001;
    const double u = (x + 0.5) / kDstW * (1 - 0.0001) - 0.5 / kSrcW;
    const double v = (y + 0.5) / kDstH * (1 - bottomInset) - 0.5 / kSrcH;
    const int lx = int(std::floor(u * kSrcW)), ly = int(std::floor(v * kSrcH));
    const auto wx = weights(interpolation, u * kSrcW - lx);
    const auto wy = weights(interpolation, v * kSrcH - ly);
    double sum = 0, nx = 0, ny = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            int col = lx - 1 + i;  // BiCubic and Lanczos2 skip the outer rows' outer columns
            // The outer weights still count but fall on the inner columns, so the total weight is
            // unchanged.
            if ((j == 0 || j == 3) && interpolation >= 6) col = std::clamp(col, lx, lx + 1);
            sum += wy[size_t(j)] * wx[size_t(i)] * texel(col, ly - 1 + j, shift);
        }
    for (int i = 0; i < 4; ++i) nx += wx[size_t(i)], ny += wy[size_t(i)];
    // Only these two kernels have weights that do not add up to 1; without the division flat areas
    // would change brightness.
    if (interpolation == 4 || interpolation == 7) sum /= nx * ny;
    // Negative weights can push a sharp edge beyond the channel range.
    return std::clamp(sum, 0.0, 255.0);
}

TEST(ScalingFilters, EveryInterpolationScalesWithItsKernel) {
    const fs::path root =
        fs::temp_directory_path() / ("tsumugi_scaling_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "frames");
    {
        ImageBuffer* image = createImage(kSrcW, kSrcH, 32);
        for (int y = 0; y < kSrcH; ++y)
            for (int x = 0; x < kSrcW; ++x) image->pixels[size_t(y) * kSrcW + x] = source(x, y);
        ASSERT_EQ(saveImage((root / "src.png").string().c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }
    for (int interpolation = 0; interpolation <= 7; ++interpolation) {
        SCOPED_TRACE(::testing::Message() << "Interpolation " << interpolation);
        Engine engine;
        engine.dialogs.headless = true;
        engine.dataDirectory = (root / "").string();
        engine.userFolder = (root / "").string();
        engine.options.framesDir = (root / "frames/").string();
        engine.settings.WindowWidth = kDstW;
        engine.settings.Interpolation = interpolation;
        registerRenderCommands(engine);
        registerSpriteCommands(engine);
        auto run = [&](const char* command, const std::string& args) {
            runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
        };
        run("screen", "1280,720");
        ASSERT_FALSE(engine.quitRequested);
        run("sp", "1, \"src.png\"");
        // The picture's top-left corner must meet the frame's, because the reference maps pixels
        // without an offset.
        run("sp_cxy", "1, 0, 0");
        run("sp_xy", "1, 0, 0");
        run("draw", "");
        char name[32];
        std::snprintf(name, sizeof name, "frame%06u.png", engine.renderer->frameNumber);
        std::string bytes;
        ASSERT_TRUE(platform::readWholeFile((root / "frames" / name).string(), bytes));
        ImageBuffer* frame = loadImage(bytes.data(), uint32_t(bytes.size()));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width, interpolation == 0 ? kSrcW : kDstW);
        // The detailed corner and a stretch of the smooth part beside it.
        int worst = 0, wx = 0, wy = 0;
        // The 96 x 64 detail covers 144 x 96 pixels after scaling, so this area also holds 36
        // columns and 24 rows of the smooth part.
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 180; ++x)
                for (int shift : {0, 8, 16}) {
                    const int got = channel(frame->pixels[size_t(y) * frame->width + x], shift);
                    auto off = [&](double nx, double ny) {
                        return std::abs(
                            got - int(std::lround(reference(interpolation, x, y, shift, nx, ny))));
                    };
                    const double e = 1e-3;
                    // Every third pixel hits a texel edge: x = 1 gives u = 1.5 * 1280 / 1920 =
                    // 1.0, which may read texel 0 or 1. Both axes can tie at once, hence four
                    // combinations; elsewhere the nudge is too small to change the texel.
                    const int d = interpolation == 1
                                      ? std::min({off(-e, -e), off(-e, e), off(e, -e), off(e, e)})
                                      : off(0, 0);
                    if (d > worst) worst = d, wx = x, wy = y;
                }
        freeImage(&frame);
        EXPECT_LE(worst, 3) << "at (" << wx << "," << wy << ")";
        releaseRenderer(engine);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace tsumugi::test
