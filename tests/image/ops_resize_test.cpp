/*
 * Checks resizing and rotation: first the size of the result, then the pixels in it. Tables cover
 * the ways of stating a size, the sampling filters and the quarter turns, and single tests cover
 * refusals, free angles and the in-place versions. Quarter turns must move pixels exactly, whereas
 * other angles sample the source and leave uncovered corners transparent. A refused call must
 * leave the destination as it was, down to the same buffer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/image_ops.h"
#include "ops_fixture_test.h"

namespace tsumugi {
namespace {

using test::consoleOf;
using test::Picture;

// Kind 0 reads a and b as percentages, 1 as pixels and 2 as factors. A zero in one of them means
// that side follows the other's scale.
struct SizeCase {
    const char* name;
    int32_t kind;
    double a, b;
    int32_t width, height;
};

class ResizeTarget : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResizeTarget, GivesTheSize) {
    const SizeCase c = GetParam();
    Picture source = Picture::filled(4, 6, 0xFF808080);
    Picture result;
    ASSERT_EQ(resizeImage(result.out(), source.get(), c.a, c.b, c.kind, 1, 1), 1);
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
}

// For the 4 x 6 source, 60 percent gives 2.4 and 3.6, rounded to 2 and 4, and 1 percent gives
// 0.04, raised to 1. A fixed width of 8 doubles the picture, so the height becomes 12; a fixed
// height of 3 halves it, so the width becomes 2.
INSTANTIATE_TEST_SUITE_P(Kinds, ResizeTarget,
                         ::testing::Values(SizeCase{"PercentHalfBoth", 0, 50, 0, 2, 3},
                                           SizeCase{"PercentHeightForBoth", 0, 0, 200, 8, 12},
                                           SizeCase{"PercentEach", 0, 25, 50, 1, 3},
                                           SizeCase{"PercentNeverBelowOne", 0, 1, 0, 1, 1},
                                           SizeCase{"PercentRoundsToNearest", 0, 60, 60, 2, 4},
                                           SizeCase{"FixedSize", 1, 7, 5, 7, 5},
                                           SizeCase{"FixedWidthKeepsAspect", 1, 8, 0, 8, 12},
                                           SizeCase{"FixedHeightKeepsAspect", 1, 0, 3, 2, 3},
                                           SizeCase{"FactorHalf", 2, 0.5, 0, 2, 3},
                                           SizeCase{"FactorEach", 2, 1.5, 0.5, 6, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeImage, RefusesZeroNegativeAndUnknownSizes) {
    Picture source = Picture::filled(4, 6, 0xFF808080);
    // Filled beforehand, so the checks after the loop can tell an untouched picture from one
    // replaced or overwritten.
    Picture result = Picture::filled(1, 1, 0x12345678);
    ImageBuffer* before = result.get();
    // Both sizes zero, a negative size, NAN and an unknown kind are refused alike, with the same
    // message.
    for (auto [a, b, kind] :
         {std::tuple{0.0, 0.0, 0}, {0.0, 0.0, 1}, {-50.0, 0.0, 0}, {NAN, 1.0, 2}, {1.0, 1.0, 9}}) {
        EXPECT_EQ(consoleOf([&] {
                      EXPECT_EQ(resizeImage(result.out(), source.get(), a, b, kind, 1, 1), 0);
                  }),
                  "-RES: 幅値の設定が無効です\n");
    }
    EXPECT_EQ(result.get(), before);
    EXPECT_EQ(result.at(0, 0), 0x12345678u);
    // A huge but positive width passes the size check and fails only at allocation, hence the
    // different message.
    EXPECT_EQ(
        consoleOf([&] { EXPECT_EQ(resizeImage(result.out(), source.get(), 1e12, 0, 1, 1, 1), 0); }),
        "-RES: メモリを確保出来ませんでした\n");
    // The handle itself is null here, not just the image behind it.
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(resizeImage2(nullptr, 1, 1, 1, 1, 1), 0); }),
              "-RES: 画像データを読み込めませんでした\n");
}

// Values live in the blue byte.
std::vector<uint32_t> blues(const Picture& p) {
    std::vector<uint32_t> out;
    for (uint32_t v : p.pixels()) out.push_back(v & 0xFF);
    return out;
}

// Filter 0 is nearest and 1 bilinear in both directions; 2 averages boxes when shrinking but acts
// as nearest when enlarging. Which of the two numbers applies depends on whether the width shrinks
// or grows.
struct FilterCase {
    const char* name;
    std::vector<uint32_t> source;
    int32_t width, shrink, enlarge;
    std::vector<uint32_t> expected;
};

class ResizeFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ResizeFilter, SamplesAsDesigned) {
    const FilterCase& c = GetParam();
    // One row is enough, because the height stays 1 and only the horizontal sampling matters.
    Picture source = Picture::filled(static_cast<int32_t>(c.source.size()), 1, 0);
    for (size_t i = 0; i < c.source.size(); ++i) source->pixels[i] = 0xFF000000u | c.source[i];
    Picture result;
    ASSERT_EQ(resizeImage(result.out(), source.get(), c.width, 1, 1, c.shrink, c.enlarge), 1);
    EXPECT_EQ(blues(result), c.expected);
}

// Bilinear shrinking from 4 to 2 samples halfway between pairs: (0 + 100) / 2 = 50 and (200 + 250)
// / 2 = 225. Boxes may cover part of a pixel: from 3 to 2 each spans 1.5 pixels, so the first is
// (0 + 30 * 0.5) / 1.5 = 10 and the second (30 * 0.5 + 60) / 1.5 = 50. In the bilinear enlargement
// the offset is (2 - 4) / 2 = -1, so the samples fall at -1, -0.5, 0 and 0.5.
INSTANTIATE_TEST_SUITE_P(
    Filters, ResizeFilter,
    ::testing::Values(FilterCase{"NearestEnlarge", {10, 20}, 4, 0, 0, {10, 10, 20, 20}},
                      FilterCase{"EnlargeFilter2IsNearest", {10, 20}, 4, 0, 2, {10, 10, 20, 20}},
                      FilterCase{"NearestShrink", {10, 20, 30, 40}, 2, 0, 0, {20, 40}},
                      FilterCase{"BilinearShrinkHalfway", {0, 100, 200, 250}, 2, 1, 0, {50, 225}},
                      // The enlarge start offset is (source - target) / source: the first samples
                      // clamp to the first pixel.
                      FilterCase{"BilinearEnlarge", {0, 200}, 4, 0, 1, {0, 0, 0, 100}},
                      FilterCase{"BoxWholeBlocks", {10, 20, 30, 50}, 2, 2, 0, {15, 40}},
                      FilterCase{"BoxFractionalCover", {0, 30, 60}, 2, 2, 0, {10, 50}},
                      FilterCase{"EqualSizeCopies", {1, 2, 3}, 3, 1, 1, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each result pixel averages a 2 x 2 block: the blue bytes give (0 + 4 + 2 + 6) / 4 = 3 and (8 +
// 12 + 10 + 14) / 4 = 11.
TEST(ResizeImage, BoxAveragesBothDirections) {
    Picture source(4, 2, 32,
                   {0xFF000000, 0xFF000004, 0xFF000008, 0xFF00000C, 0x01000002, 0xFF000006,
                    0xFF00000A, 0xFF00000E});
    Picture result;
    ASSERT_EQ(resizeImage(result.out(), source.get(), 2, 1, 1, 2, 0), 1);
    // Alpha is averaged like the colours: (255 * 3 + 1 + 2) / 4 = 192.
    EXPECT_EQ(result.pixels(), (std::vector<uint32_t>{0xC0000003, 0xFF00000B}));
}

TEST(ResizeImage, InPlaceKeepsTags) {
    Picture picture = Picture::filled(4, 4, 0xFF000000);
    picture->left = 5;
    picture->mode = 2;
    ASSERT_EQ(resizeImage2(picture.out(), 50, 0, 0, 1, 1), 1);
    EXPECT_EQ(picture->width, 2);
    // The position tag is carried over as it stands, not scaled with the picture.
    EXPECT_EQ(picture->left, 5);
    EXPECT_EQ(picture->mode, 2);
}

// 2 x 3, every pixel different.
Picture tall() {
    return Picture(2, 3, 24,
                   {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006});
}

struct TurnCase {
    double angle;
    int32_t width, height;
    std::vector<uint32_t> expected;  // low bytes
};

// Follow the 90 degree case: the left column read upwards, 5, 3, 1, becomes the top row, and the
// right column, 6, 4, 2, the bottom row. Angles a full turn apart, such as 90, -270 and 450, must
// agree.
class QuarterTurns : public ::testing::TestWithParam<TurnCase> {};

TEST_P(QuarterTurns, RotateExactly) {
    const TurnCase& c = GetParam();
    Picture source = tall();
    Picture result;
    ASSERT_EQ(rotateImage(result.out(), source.get(), c.angle, 1, 0), 1);
    ASSERT_EQ(result->width, c.width);
    ASSERT_EQ(result->height, c.height);
    EXPECT_EQ(blues(result), c.expected);
    // A quarter turn fills its whole rectangle, so no alpha channel is needed and depth 24
    // survives, unlike at free angles.
    EXPECT_EQ(result->depth, 24);
}

// Positive angles turn clockwise: the bottom-left pixel (5) comes to the top-left at 90.
INSTANTIATE_TEST_SUITE_P(Angles, QuarterTurns,
                         ::testing::Values(TurnCase{0, 2, 3, {1, 2, 3, 4, 5, 6}},
                                           TurnCase{360, 2, 3, {1, 2, 3, 4, 5, 6}},
                                           TurnCase{90, 3, 2, {5, 3, 1, 6, 4, 2}},
                                           TurnCase{-270, 3, 2, {5, 3, 1, 6, 4, 2}},
                                           TurnCase{180, 2, 3, {6, 5, 4, 3, 2, 1}},
                                           TurnCase{-180, 2, 3, {6, 5, 4, 3, 2, 1}},
                                           TurnCase{270, 3, 2, {2, 4, 6, 1, 3, 5}},
                                           TurnCase{-90, 3, 2, {2, 4, 6, 1, 3, 5}},
                                           TurnCase{450, 3, 2, {5, 3, 1, 6, 4, 2}}));

TEST(RotateImage, QuarterTurnWithScaleResizes) {
    Picture source = tall();
    Picture result;
    // The turn swaps 2 x 3 into 3 x 2 before the scale of 2 is applied.
    ASSERT_EQ(rotateImage(result.out(), source.get(), 90, 2, 0), 1);
    EXPECT_EQ(result->width, 6);
    EXPECT_EQ(result->height, 4);
}

TEST(RotateImage, FreeAngleBoundsTheTurnedPicture) {
    Picture source = Picture::filled(20, 10, 0xFF336699, 24);
    Picture result;
    ASSERT_EQ(rotateImage(result.out(), source.get(), 30, 1, 0), 1);
    EXPECT_EQ(result->width, 22);   // 20 cos 30 + 10 sin 30 = 22.3
    EXPECT_EQ(result->height, 19);  // 20 sin 30 + 10 cos 30 = 18.7
    // The turned picture does not fill its bounding rectangle, so even a source of depth 24 gives
    // a result with alpha.
    EXPECT_EQ(result->depth, 32);
    ASSERT_EQ(rotateImage(result.out(), source.get(), 30, 0.5, 0), 1);
    EXPECT_EQ(result->width, 11);
    // A minute positive scale is accepted, and both sides are raised to 1.
    ASSERT_EQ(rotateImage(result.out(), source.get(), 30, 1e-300, 1), 1);
    EXPECT_EQ(result->width, 1);
    EXPECT_EQ(result->height, 1);
}

TEST(RotateImage, FreeAngleKeepsTheCentreAndLeavesCornersTransparent) {
    Picture source = Picture::filled(10, 10, 0xFF336699, 24);
    for (int32_t sampler : {0, 1}) {
        Picture result;
        ASSERT_EQ(rotateImage(result.out(), source.get(), 45, 1, sampler), 1);
        // The diagonal of a 10 x 10 square is 14.14, rounded to 14.
        ASSERT_EQ(result->width, 14);
        ASSERT_EQ(result->height, 14);
        EXPECT_EQ(result.at(7, 7), 0xFF336699u) << sampler;
        EXPECT_EQ(result.at(0, 0), 0u) << sampler;
        EXPECT_EQ(result.at(13, 13), 0u) << sampler;
        // The diamond reaches 7.07 from the centre; this pixel's middle lies 0.5 across and 6.5
        // up, a sum of 7, so it is just inside and must have the full colour with either sampler.
        EXPECT_EQ(result.at(7, 0), 0xFF336699u) << sampler;  // the top corner of the diamond
    }
}

TEST(RotateImage, FreeAngleNearAQuarterTurnAgreesWithTheExactTurn) {
    // These pixels have alpha 0 but still carry values, so the comparison also shows that nearest
    // sampling copies a pixel whole.
    Picture source(3, 3, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Picture exact, free;
    ASSERT_EQ(rotateImage(exact.out(), source.get(), 90, 1, 0), 1);
    // The angle is a hair off 90, so it takes the sampling route, yet the size still rounds to 3 x
    // 3 and each sample lands in the same source pixel.
    ASSERT_EQ(rotateImage(free.out(), source.get(), 90.001, 1, 0), 1);
    EXPECT_EQ(free.pixels(), exact.pixels());
}

TEST(RotateImage, RefusesBadArgumentsAndKeepsTags) {
    Picture picture = tall();
    ImageBuffer* before = picture.get();
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rotateImage2(picture.out(), NAN, 1, 0), 0); }),
              "-ROT: 引数の値が不正です\n");
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rotateImage2(picture.out(), 10, -1, 0), 0); }),
              "-ROT: 引数の値が不正です\n");
    // Both refusals happened before the picture was replaced, so it is still the same buffer.
    EXPECT_EQ(picture.get(), before);
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(rotateImage(picture.out(), nullptr, 90, 1, 0), 0); }),
              "-ROT: 画像データを読み込めませんでした\n");
    // The exact turn swaps the sides, but the position tag set here comes through unturned.
    picture->top = 9;
    ASSERT_EQ(rotateImage2(picture.out(), 90, 1, 0), 1);
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->top, 9);
}

}  // namespace
}  // namespace tsumugi
