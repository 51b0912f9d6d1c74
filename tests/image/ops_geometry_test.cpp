/*
 * Checks the operations that cut, clear or mirror a picture without computing new colours. The
 * small pictures give pixels distinct values, so an expected list shows where each result pixel
 * came from. Most operations are tried both as a copy into another picture and in place, including
 * calls where source and destination are the same buffer. Rectangles partly or wholly outside the
 * picture are covered, as are the tags for position and mode that a result carries.
 */
#include <gtest/gtest.h>

#include "image/image_ops.h"
#include "ops_fixture_test.h"

namespace tsumugi {
namespace {

using test::consoleOf;
using test::Picture;

// 3 x 2, every pixel different.
Picture numbered() {
    // The low byte counts the pixels in reading order, so the pixel at (x, y) holds y * 3 + x + 1.
    return Picture(3, 2, 32,
                   {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006});
}

TEST(ClippingImage, ZeroesWhatLiesOutsideTheSource) {
    Picture source = numbered();
    Picture result;
    // The first result row reads source columns -1, 0 and 1 of row 1, giving 0, 4, 5; the second
    // would read row 2, which does not exist. The requested origin is recorded unclipped.
    ASSERT_EQ(clippingImage(result.out(), source.get(), -1, 1, 3, 2), 1);
    EXPECT_EQ(result.pixels(), (std::vector<uint32_t>{0, 0xFF000004, 0xFF000005, 0, 0, 0}));
    EXPECT_EQ(result->left, -1);
    EXPECT_EQ(result->top, 1);
}

TEST(ClippingImage, NonPositiveSizesMeanTheSourcesAndFarRectanglesAreEmpty) {
    Picture source = numbered();
    Picture result;
    // Sizes 0 and -5 both fall back to the source's 3 x 2. Starting at x = 1, the third column
    // lies outside and is zero.
    ASSERT_EQ(clippingImage(result.out(), source.get(), 1, 0, 0, -5), 1);
    EXPECT_EQ(result->width, 3);
    EXPECT_EQ(result->height, 2);
    EXPECT_EQ(result.at(0, 1), 0xFF000005u);
    EXPECT_EQ(result.at(2, 0), 0u);
    // INT32_MAX + 2 would overflow, so the far edge cannot be computed in 32 bits. The call also
    // replaces the earlier result held by the same Picture.
    ASSERT_EQ(clippingImage(result.out(), source.get(), INT32_MIN, INT32_MAX, 2, 2), 1);
    EXPECT_EQ(result.pixels(), std::vector<uint32_t>(4, 0));
}

TEST(ClippingImage, InPlaceKeepsTheModeAndMayReadItsOwnPixels) {
    Picture picture = numbered();
    picture->mode = 7;
    ASSERT_EQ(clippingImage2(picture.out(), 1, 0, 2, 1), 1);
    EXPECT_EQ(picture.pixels(), (std::vector<uint32_t>{0xFF000002, 0xFF000003}));
    EXPECT_EQ(picture->mode, 7);
    EXPECT_EQ(picture->left, 1);
    // Passes a valid handle that points to no image, as opposed to a null handle.
    Picture none;
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(clippingImage2(none.out(), 0, 0, 1, 1), 0); }),
              "-CUT: 画像データを読み込めませんでした\n");
}

TEST(ClippingImage, SourceMayBeTheDestination) {
    Picture picture = numbered();
    // The old buffer has to live until the crop has been read from it, although the result takes
    // its place.
    ASSERT_EQ(clippingImage(picture.out(), picture.get(), 0, 1, 3, 1), 1);
    EXPECT_EQ(picture.pixels(), (std::vector<uint32_t>{0xFF000004, 0xFF000005, 0xFF000006}));
}

// In flags, bit 1 trims the top, 4 the left, and 2 and 8 together the bottom and right. In mirror,
// 1 evens out top and bottom, 2 left and right. Width and height are rounded up to a multiple of
// alignment, and 0 turns that off.
struct TrimCase {
    const char* name;
    int32_t flags, mirror, alignment;
    int32_t x, y, width, height;
};

class Trimming : public ::testing::TestWithParam<TrimCase> {};

// 8 x 6, transparent except columns 2..4 of rows 1..2.
Picture islandPicture() {
    // The background is white but has alpha 0, so it counts as empty; the island's alpha of 1 is
    // the least that counts as content.
    Picture p = Picture::filled(8, 6, 0x00FFFFFF);
    for (int y = 1; y <= 2; ++y)
        for (int x = 2; x <= 4; ++x) p.at(x, y) = 0x01000000u | (y * 8 + x);
    return p;
}

TEST_P(Trimming, CropsToTheExpectedRectangle) {
    const TrimCase c = GetParam();
    Picture source = islandPicture();
    Picture result;
    ASSERT_EQ(trimmingImage(result.out(), source.get(), c.flags, c.mirror, c.alignment), 1);
    EXPECT_EQ(result->left, c.x);
    EXPECT_EQ(result->top, c.y);
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    // The crop is a plain copy of the source rectangle.
    for (int32_t y = 0; y < result->height; ++y)
        for (int32_t x = 0; x < result->width; ++x) {
            // Alignment can push the crop past the source, where zero is expected. Only the upper
            // limits are tested, since no case starts at a negative position.
            const int32_t sx = x + c.x, sy = y + c.y;
            const uint32_t expected = sx < 8 && sy < 6 ? source.at(sx, sy) : 0;
            ASSERT_EQ(result.at(x, y), expected) << x << "," << y;
        }
}

// Mirroring cuts the smaller margin from both sides: with 1 empty row above and 3 below, the
// height is 6 - 2 * 1 = 4, and with 2 empty columns left and 3 right, the width is 8 - 2 * 2 = 4.
// It has no effect unless both opposite sides are trimmed. Alignment 4 turns 3 x 2 into 4 x 4.
INSTANTIATE_TEST_SUITE_P(Flags, Trimming,
                         ::testing::Values(TrimCase{"AllSides", 15, 0, 0, 2, 1, 3, 2},
                                           TrimCase{"TopOnly", 1, 0, 0, 0, 1, 8, 5},
                                           TrimCase{"BottomAndRight", 10, 0, 0, 0, 0, 5, 3},
                                           TrimCase{"MirrorTopBottom", 15, 1, 0, 2, 1, 3, 4},
                                           TrimCase{"MirrorLeftRight", 15, 2, 0, 2, 1, 4, 2},
                                           TrimCase{"MirrorNeedsBothFlags", 1, 1, 0, 0, 1, 8, 5},
                                           TrimCase{"AlignTo4", 15, 0, 4, 2, 1, 4, 4},
                                           TrimCase{"AlignTo2", 15, 0, 2, 2, 1, 4, 2},
                                           TrimCase{"AlignmentPastTheEdge", 0, 0, 3, 0, 0, 9, 6},
                                           TrimCase{"NoFlags", 0, 0, 0, 0, 0, 8, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no visible pixel there is no rectangle to keep, yet a picture must have at least one pixel,
// so a full trim ends at 1 x 1 in the origin.
TEST(Trimming, EmptyPictureKeepsOnePixel) {
    Picture source = Picture::filled(5, 4, 0x00FFFFFF);
    Picture result;
    ASSERT_EQ(trimmingImage(result.out(), source.get(), 15, 3, 0), 1);
    EXPECT_EQ(result->width, 1);
    EXPECT_EQ(result->height, 1);
    EXPECT_EQ(result->left, 0);
    EXPECT_EQ(result->top, 0);
    // Trimming only the top of an empty picture: the start beyond the picture becomes 0.
    ASSERT_EQ(trimmingImage(result.out(), source.get(), 1, 0, 0), 1);
    EXPECT_EQ(result->height, 4);
}

TEST(Trimming, InPlaceKeepsTheMode) {
    Picture picture = islandPicture();
    picture->mode = 3;
    ASSERT_EQ(trimmingImage2(picture.out(), 15, 0, 0), 1);
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->mode, 3);
    // The first pixel kept is the source's (2, 1), which islandPicture marked with its own index,
    // 10.
    EXPECT_EQ(picture.at(0, 0), 0x01000000u | (1 * 8 + 2));
}

TEST(EraseImage, ClearsTheClippedRectangleOrEverything) {
    Picture picture = Picture::filled(3, 2, 0xFFFFFFFF);
    // Columns 2 to 6 and rows -1 to 0 overlap the picture only at (2, 0).
    ASSERT_EQ(eraseImage(picture.get(), 2, -1, 5, 2), 1);
    EXPECT_EQ(picture.pixels(), (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF,
                                                       0xFFFFFFFF, 0xFFFFFFFF}));
    ASSERT_EQ(eraseImage(picture.get(), 9, 9, 5, 5), 1);
    EXPECT_EQ(picture.at(0, 0), 0xFFFFFFFFu);
    // A zero width selects the whole picture, whatever the position; a rectangle lying outside, as
    // above, clears nothing.
    ASSERT_EQ(eraseImage(picture.get(), 1, 1, 0, 3), 1);
    EXPECT_EQ(picture.pixels(), std::vector<uint32_t>(6, 0));
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(eraseImage(nullptr, 0, 0, 1, 1), 0); }),
              "-ERS: 画像データを読み込めませんでした\n");
}

TEST(Flips, MirrorCopiesAndInPlace) {
    const std::vector<uint32_t> horizontal{0xFF000003, 0xFF000002, 0xFF000001,
                                           0xFF000006, 0xFF000005, 0xFF000004};
    const std::vector<uint32_t> vertical{0xFF000004, 0xFF000005, 0xFF000006,
                                         0xFF000001, 0xFF000002, 0xFF000003};
    Picture source = numbered();
    Picture copy;
    ASSERT_EQ(flipHorizontalImage(copy.out(), source.get()), 1);
    EXPECT_EQ(copy.pixels(), horizontal);
    ASSERT_EQ(flipVerticalImage(copy.out(), source.get()), 1);
    EXPECT_EQ(copy.pixels(), vertical);

    Picture picture = numbered();
    ASSERT_EQ(flipHorizontalImage2(picture.get()), 1);
    EXPECT_EQ(picture.pixels(), horizontal);
    // Each in-place flip needs a fresh picture, or it would start from the mirrored one.
    picture = numbered();
    ASSERT_EQ(flipVerticalImage2(picture.get()), 1);
    EXPECT_EQ(picture.pixels(), vertical);
    picture = numbered();
    // Here the copying version gets its own source as destination, so the source must be read
    // before its buffer is given up.
    ASSERT_EQ(flipVerticalImage(picture.out(), picture.get()), 1);
    EXPECT_EQ(picture.pixels(), vertical);
    // Flips share the prefix -REV with negaposiImage, so the text alone does not tell which one
    // failed.
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(flipHorizontalImage2(nullptr), 0); }),
              "-REV: 画像データを読み込めませんでした\n");
}

}  // namespace
}  // namespace tsumugi
