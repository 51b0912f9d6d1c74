/*
 * Checks the operations that recolour a picture in place against values worked out by hand.
 * Single-pixel cases sit in one table, each carrying a callable with its arguments already bound,
 * and run through the same parameterised test. Wider tests then check that neutral arguments
 * change nothing, that colour replacement compares whole pixels, and how partly transparent pixels
 * get their colour from opaque neighbours. The last test fixes the return value and the exact
 * console text of refused calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "image/image_ops.h"
#include "ops_fixture_test.h"

namespace tsumugi {
namespace {

using test::consoleOf;
using test::Picture;

// Operations with different parameter lists share this table because the arguments are bound
// inside apply, which leaves only the picture open.
struct ToneCase {
    const char* name;
    std::function<int32_t(ImageBuffer*)> apply;
    uint32_t before, after;
};

class ToneChange : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneChange, MapsThePixel) {
    const ToneCase& c = GetParam();
    Picture picture(1, 1, 32, {c.before});
    ASSERT_EQ(c.apply(picture.get()), 1);
    // The streamed value appears only on failure; in hex, the alpha and colour bytes can be read
    // off directly.
    EXPECT_EQ(picture.at(0, 0), c.after) << std::hex << picture.at(0, 0);
}

// Contrast scales the distance from 128: at 100, 0xC8 gives 128 + 72 * 2 = 272, clamped to 255,
// and at -50, 0x01 gives 128 - 63 = 65, as -63.5 is cut toward zero. The capture is by value
// because the parameters are gone when the test runs.
auto bc(int32_t brightness, int32_t contrast) {
    return [=](ImageBuffer* p) { return bcImage(p, brightness, contrast); };
}
// An amount of 100 acts as a square root and -100 as a square on the 0..1 level: 0x40 is 64 / 255
// = 0.251, which gives 127 (0x7F) or 16 (0x10).
auto gamma(int32_t r, int32_t g, int32_t b) {
    return [=](ImageBuffer* p) { return colorImage(p, r, g, b); };
}
// Hue is in degrees and wraps, so 480 acts as 120. Lightness is in percent of the full range: 10
// adds 25.5 to grey 100, which rounds to 126 (0x7E), and the saturation argument leaves grey
// without colour.
auto hsl(int32_t h, int32_t s, int32_t l) {
    return [=](ImageBuffer* p) { return hslImage(p, h, s, l); };
}

// Every row expects its alpha byte back unchanged. The name becomes part of the test name, so it
// must be unique and hold only letters, digits and underscores. colImage picks its operation by
// the first argument: 3 must match the luma row and 0 the brightness row.
INSTANTIATE_TEST_SUITE_P(
    HandComputed, ToneChange,
    ::testing::Values(
        ToneCase{"BrightnessAdds", bc(10, 0), 0x80F80A00, 0x80FF140A},
        ToneCase{"ContrastDoubles", bc(0, 100), 0xFF00C882, 0xFF00FF84},
        ToneCase{"ContrastHalvesTruncatingTowardZero", bc(0, -50), 0xFF00FF01, 0xFF40BF41},
        ToneCase{"GammaZeroAmountKeeps", gamma(0, 0, 0), 0xFF0180FE, 0xFF0180FE},
        ToneCase{"GammaPerChannel", gamma(100, 0, -100), 0xFF404040, 0xFF7F4010},
        ToneCase{"HueTurnsRedToGreen", hsl(120, 0, 0), 0xFFFF0000, 0xFF00FF00},
        ToneCase{"HueWrapsBackwards", hsl(-120, 0, 0), 0xFFFF0000, 0xFF0000FF},
        ToneCase{"HueWrapsPastAFullTurn", hsl(480, 0, 0), 0xFFFF0000, 0xFF00FF00},
        ToneCase{"SaturationRemoved", hsl(0, -100, 0), 0x40FF0000, 0x40808080},
        ToneCase{"LightnessToWhite", hsl(0, 0, 100), 0xFF123456, 0xFFFFFFFF},
        ToneCase{"GreyOnlyChangesLightness", hsl(90, 100, 10), 0xFF646464, 0xFF7E7E7E},
        ToneCase{"NoChangeRoundTrips", hsl(0, 0, 0), 0xFF3C7A11, 0xFF3C7A11},
        ToneCase{"GreyUsesLuma", [](ImageBuffer* p) { return grayscalImage(p); }, 0x80FF0000,
                 0x804C4C4C},
        ToneCase{"GreyOfWhiteStaysWhite", [](ImageBuffer* p) { return grayscalImage(p); },
                 0xFFFFFFFF, 0xFFFFFFFF},
        ToneCase{"Negative", [](ImageBuffer* p) { return negaposiImage(p); }, 0x80123456,
                 0x80EDCBA9},
        ToneCase{"ColImageGrey", [](ImageBuffer* p) { return colImage(p, 3, 0, 0, 0); }, 0x80FF0000,
                 0x804C4C4C},
        ToneCase{"ColImageBrightness", [](ImageBuffer* p) { return colImage(p, 0, 10, 0, 0); },
                 0x80F80A00, 0x80FF140A}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HslImage, NeutralArgumentsKeepEveryColour) {
    Picture picture = Picture::filled(256, 1, 0);
    // The multiplier is odd, so the low 24 bits differ for each i: 256 distinct scattered colours,
    // enough to show rounding losses on the way to HSL and back.
    for (uint32_t i = 0; i < 256; ++i)
        picture.at(i, 0) = 0xFF000000u | (i * 0x9E3779B1u & 0xFFFFFF);
    const std::vector<uint32_t> before = picture.pixels();
    ASSERT_EQ(hslImage(picture.get(), 0, 0, 0), 1);
    EXPECT_EQ(picture.pixels(), before);
}

TEST(GammaImage, ZeroAmountIsTheIdentityForEveryLevel) {
    Picture picture = Picture::filled(256, 1, 0);
    // Multiplying by 0x010101 puts the same level in all three channels, so each channel meets all
    // 256 levels.
    for (uint32_t i = 0; i < 256; ++i) picture.at(i, 0) = 0xFF000000u | i * 0x010101u;
    const std::vector<uint32_t> before = picture.pixels();
    ASSERT_EQ(colorImage(picture.get(), 0, 0, 0), 1);
    EXPECT_EQ(picture.pixels(), before);
}

// Source 0 replaces the colour passed in, 1 the colour of the top-left pixel and 2 that of the
// top-right one; the last two ignore the argument. The pixel 0x01000002 differs from 0xFF000002
// only in alpha and must stay, as alpha is part of the comparison.
TEST(Color2ColorImage, ReplacesWholePixelsFromTheChosenSource) {
    const struct {
        int32_t source;
        uint32_t from;
        std::vector<uint32_t> expected;
    } cases[] = {{0, 0xFF000002, {0xFF000001, 0x00FF0000, 0xFF000001, 0x01000002}},
                 {1, 0, {0x00FF0000, 0xFF000002, 0x00FF0000, 0x01000002}},
                 {2, 0, {0xFF000001, 0x00FF0000, 0xFF000001, 0x01000002}}};
    for (const auto& c : cases) {
        Picture picture(2, 2, 24, {0xFF000001, 0xFF000002, 0xFF000001, 0x01000002});
        ASSERT_EQ(color2colorImage(picture.get(), c.from, 0x00FF0000, c.source), 1);
        EXPECT_EQ(picture.pixels(), c.expected) << c.source;
        EXPECT_EQ(picture->depth, 24);
    }
    // A half-transparent replacement needs a real alpha channel, so the depth rises to 32, whereas
    // the replacement with alpha 0 above left it at 24.
    Picture picture = Picture::filled(1, 1, 0xFF000000, 24);
    ASSERT_EQ(color2colorImage(picture.get(), 0xFF000000, 0x80FF0000, 0), 1);
    EXPECT_EQ(picture->depth, 32);
    EXPECT_EQ(picture.at(0, 0), 0x80FF0000u);
}

TEST(DurtyTransparency, OpaqueDepth32BecomesDepth24Unchanged) {
    Picture picture(2, 1, 32, {0xFF123456, 0xFFABCDEF});
    ASSERT_EQ(DurtyTransparency(picture.get(), 3), 1);
    EXPECT_EQ(picture->depth, 24);
    EXPECT_EQ(picture.pixels(), (std::vector<uint32_t>{0xFF123456, 0xFFABCDEF}));
}

// A partly transparent pixel keeps its alpha and takes the mean colour of the opaque pixels within
// the radius. At radius 1 the second pixel gets (0x10 + 0x30) / 2 = 0x20, while the last sees no
// opaque neighbour and stays; at radius 2 it reaches 0x30. The sign of the radius is ignored, and
// INT32_MIN, which has no positive counterpart, reaches the whole row.
TEST(DurtyTransparency, ClearsTransparentAndRebuildsPartlyTransparentPixels) {
    const std::vector<uint32_t> dirty{0xFF000010, 0x80FFFFFF, 0xFF000030, 0x00ABCDEF, 0x40FFFFFF};
    const struct {
        int32_t radius;
        std::vector<uint32_t> expected;
    } cases[] = {{0, {0xFF000010, 0x80FFFFFF, 0xFF000030, 0, 0x40FFFFFF}},
                 {1, {0xFF000010, 0x80000020, 0xFF000030, 0, 0x40FFFFFF}},
                 {2, {0xFF000010, 0x80000020, 0xFF000030, 0, 0x40000030}},
                 {-2, {0xFF000010, 0x80000020, 0xFF000030, 0, 0x40000030}},
                 {INT32_MIN, {0xFF000010, 0x80000020, 0xFF000030, 0, 0x40000020}}};
    for (const auto& c : cases) {
        Picture picture = Picture::filled(5, 1, 0);
        // Copied in by hand because a vector cannot be passed as the initializer_list that
        // Picture's constructor takes.
        std::copy(dirty.begin(), dirty.end(), picture->pixels);
        ASSERT_EQ(DurtyTransparency(picture.get(), c.radius), 1);
        EXPECT_EQ(picture.pixels(), c.expected) << c.radius;
        EXPECT_EQ(picture->depth, 32);
    }
}

TEST(ColourOperations, ReportTheirPrefixes) {
    const struct {
        std::function<int32_t()> call;
        const char* printed;
    } cases[] = {
        {[] { return bcImage(nullptr, 0, 0); }, "-BC: 画像データを読み込めませんでした\n"},
        {[] { return colorImage(nullptr, 0, 0, 0); }, "-RGB: 画像データを読み込めませんでした\n"},
        {[] { return hslImage(nullptr, 0, 0, 0); }, "-HLB: 画像データを読み込めませんでした\n"},
        {[] { return grayscalImage(nullptr); }, "-GRY: 画像データを読み込めませんでした\n"},
        {[] { return negaposiImage(nullptr); }, "-REV: 画像データを読み込めませんでした\n"},
        {[] { return color2colorImage(nullptr, 0, 0, 1); },
         "-C2C: 画像データを読み込めませんでした\n"},
        {[] { return DurtyTransparency(nullptr, 1); }, "-DTP: 画像データを読み込めませんでした\n"},
        {[] {
             // A real picture is needed here: with a null one the call could be refused for that
             // instead of for the selector 99.
             Picture p = Picture::filled(1, 1, 0);
             return colImage(p.get(), 99, 0, 0, 0);
         },
         "-COL: 引数の値が不正です\n"},
    };
    for (const auto& c : cases) {
        // The inner check runs while standard error is captured; gtest reports failures on
        // standard output, so they do not mix with the text compared.
        EXPECT_EQ(consoleOf([&] { EXPECT_EQ(c.call(), 0); }), c.printed);
    }
}

}  // namespace
}  // namespace tsumugi
