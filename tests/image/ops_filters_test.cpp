/*
 * Checks the blur and the mosaic on tiny pictures whose averages can be worked out by hand. Most
 * values sit in the blue byte, which a helper extracts for comparison, and alpha is checked
 * separately. The cases concentrate on windows and blocks cut off by the picture's edge, on
 * rounding, and on sizes that are zero, negative or far larger than the picture.
 */
#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "ops_fixture_test.h"

namespace tsumugi {
namespace {

using test::consoleOf;
using test::Picture;

std::vector<uint32_t> blues(const Picture& p) {
    std::vector<uint32_t> out;
    for (uint32_t v : p.pixels()) out.push_back(v & 0xFF);
    return out;
}

// The window shrinks at the border instead of repeating pixels: the left pixel is (0 + 90) / 2 =
// 45, where repetition would give 30.
TEST(BlurImage, EdgesAverageTheAvailablePixels) {
    Picture picture(3, 1, 24, {0x7F000000, 0x7F00005A, 0x7F0000B4});
    ASSERT_EQ(blurImage(picture.get(), 1, 0), 1);
    EXPECT_EQ(blues(picture), (std::vector<uint32_t>{45, 90, 135}));
    EXPECT_EQ(picture.at(0, 0) >> 24, 0x7Fu);  // opaque pictures keep their alpha bytes
}

TEST(BlurImage, TwoDimensionalWindowRoundsOnce) {
    Picture picture = Picture::filled(3, 3, 0xFF000000, 24);
    // The single bright pixel falls in every window: 255 / 4 = 63.75, 255 / 6 = 42.5 and 255 / 9 =
    // 28.3 round to 64, 43 and 28.
    picture.at(1, 1) = 0xFF0000FF;
    ASSERT_EQ(blurImage(picture.get(), 1, 1), 1);
    // Corner windows hold 4 pixels, edges 6, the centre 9.
    EXPECT_EQ(blues(picture), (std::vector<uint32_t>{64, 43, 64, 43, 28, 43, 64, 43, 64}));
}

// Alpha averages to 127.5, rounded to 0x80, but the white of the invisible pixel must not bleed
// into the black.
TEST(BlurImage, AlphaPicturesTakeColourOnlyFromVisiblePixels) {
    Picture picture(2, 1, 32, {0x00FFFFFF, 0xFF000000});
    ASSERT_EQ(blurImage(picture.get(), 1, 0), 1);
    EXPECT_EQ(picture.pixels(), (std::vector<uint32_t>{0x80000000, 0x80000000}));
}

TEST(BlurImage, HugeWindowsUseWideSumsAndKeepUniformPictures) {
    Picture picture = Picture::filled(300, 300, 0xFF336699, 32);
    // Both radii reach past every edge, so each window averages the same 90000 pixels and must
    // return the colour exactly.
    ASSERT_EQ(blurImage(picture.get(), 100000, 299), 1);
    EXPECT_EQ(picture.pixels(), std::vector<uint32_t>(300 * 300, 0xFF336699));
}

TEST(BlurImage, ZeroRadiiChangeNothingAndNegativeOnesAreRefused) {
    Picture picture(2, 1, 24, {0xFF000000, 0xFFFFFFFF});
    ASSERT_EQ(blurImage(picture.get(), 0, 0), 1);
    EXPECT_EQ(picture.at(0, 0), 0xFF000000u);
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(blurImage(picture.get(), -1, 0), 0); }),
              "-BLR: 引数の値が不正です\n");
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(blurImage(nullptr, 1, 1), 0); }),
              "-BLR: 画像データを読み込めませんでした\n");
}

TEST(MosaicImage, AveragesClippedBlocks) {
    // The left block sums 10 + 20 + 40 + 50 = 120 over 4 pixels; the right one is cut to a single
    // column, 30 + 60 = 90 over 2.
    Picture picture(3, 2, 32,
                    {0xFF00000A, 0xFF000014, 0xFF00001E, 0xFF000028, 0xFF000032, 0xFF00003C});
    ASSERT_EQ(mosaicImage(picture.get(), 2, 2), 1);
    // (120 + 2) * 16384 >> 16 = 30 and (90 + 1) * 32768 >> 16 = 45.
    EXPECT_EQ(blues(picture), (std::vector<uint32_t>{30, 30, 45, 30, 30, 45}));
    EXPECT_EQ(picture.at(2, 1) >> 24, 0xFFu);
}

TEST(MosaicImage, ReciprocalRuleForSmallBlocksExactForLarge) {
    Picture small(3, 1, 32, {0xFF000000, 0xFF000000, 0xFF000001});
    ASSERT_EQ(mosaicImage(small.get(), 3, 1), 1);
    EXPECT_EQ(blues(small), (std::vector<uint32_t>(3, 0)));  // (1 + 1) * 21845 >> 16
    // For 90000 pixels the 16-bit reciprocal 65536 / 90000 would truncate to 0 and turn the block
    // black, hence the exact division.
    Picture large = Picture::filled(300, 300, 0xFFFFFFFF);
    ASSERT_EQ(mosaicImage(large.get(), 300, 300), 1);
    EXPECT_EQ(large.at(150, 150), 0xFFFFFFFFu);
}

TEST(MosaicImage, ZeroBlockDoesNothing) {
    Picture picture(2, 1, 32, {0xFF000000, 0xFFFFFFFF});
    EXPECT_EQ(mosaicImage(picture.get(), 0, 4), 1);
    EXPECT_EQ(mosaicImage(picture.get(), 4, 0), 1);
    EXPECT_EQ(picture.pixels(), (std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF}));
    // The oversized block is clipped to both pixels: (255 + 1) * 32768 >> 16 = 128, or 0x80.
    EXPECT_EQ(mosaicImage(picture.get(), INT32_MAX, INT32_MAX), 1);
    EXPECT_EQ(picture.at(0, 0), 0xFF808080u);
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(mosaicImage(nullptr, 2, 2), 0); }),
              "-MOS: 画像データを読み込めませんでした\n");
}

}  // namespace
}  // namespace tsumugi
