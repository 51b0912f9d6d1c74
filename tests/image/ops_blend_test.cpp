/*
 * Checks picture blending from the bottom up: single entries of the lookup tables, one-pixel
 * blends with results worked out by hand, then whole pictures with clipping, growth and refusals.
 * The picture functions return 1 on success and 0 on refusal, and a refusal also prints a message
 * that consoleOf captures for comparison. Since a growing call replaces the destination's buffer,
 * tests pass the address of the pointer through out() and read the picture again afterwards. The
 * SSE2 row kernel is held to the plain one, so both must give identical pixels. The last test
 * changes the shared choice of path and ends on the automatic one.
 */
#include <gtest/gtest.h>

#include <random>

#include "image/image_ops.h"
#include "image/ops_blend_rows.h"
#include "image/ops_tables.h"
#include "ops_fixture_test.h"

namespace tsumugi {
namespace {

using test::consoleOf;
using test::Picture;

// The entry read is blend[table][j][k]. j is the destination value and k the source value, as the
// subtract (j - k, not below 0) and source (k) tables show.
struct TableCase {
    BlendTableId table;
    int j, k, expected;
};

class BlendTableValues : public ::testing::TestWithParam<TableCase> {};

TEST_P(BlendTableValues, MatchHandComputedValues) {
    const TableCase c = GetParam();
    EXPECT_EQ(imageTables().blend[c.table][c.j][c.k], c.expected);
}

// Fractions are cut, not rounded: weight 100 * 200 / 255 = 78.4 gives 78, and dodge 20 * 255 /
// (255 - 200) = 92.7 gives 92. Dodge 100 by 200 would be 463 and stops at 255. Zero divisors have
// fixed results: divide by 0 keeps j, and dodge by 255 gives 255 even for j = 0. Overlay and hard
// light mirror each other, so overlay of 200 and 100 equals hard light of 100 and 200, both 189.
INSTANTIATE_TEST_SUITE_P(
    HandComputed, BlendTableValues,
    ::testing::Values(
        TableCase{kTableInverseWeight, 55, 255, 200}, TableCase{kTableWeight, 100, 200, 78},
        TableCase{kTableUnion, 128, 128, 191}, TableCase{kTableAdd, 200, 100, 255},
        TableCase{kTableLinearBurn, 100, 200, 45}, TableCase{kTableLinearBurn, 10, 20, 0},
        TableCase{kTableColourDodge, 20, 200, 92}, TableCase{kTableColourDodge, 100, 200, 255},
        TableCase{kTableColourDodge, 0, 255, 255}, TableCase{kTableColourBurn, 100, 200, 58},
        TableCase{kTableColourBurn, 255, 0, 0}, TableCase{kTableSource, 7, 99, 99},
        TableCase{kTableSubtract, 10, 20, 0}, TableCase{kTableMultiply, 128, 128, 64},
        TableCase{kTableDivide, 100, 200, 127}, TableCase{kTableDivide, 100, 0, 100},
        TableCase{kTableScreen, 128, 64, 160}, TableCase{kTableDarken, 3, 9, 3},
        TableCase{kTableLighten, 3, 9, 9}, TableCase{kTableDifference, 10, 200, 190},
        TableCase{kTableExclusion, 200, 100, 144}, TableCase{kTableOverlay, 200, 100, 189},
        TableCase{kTableOverlay, 100, 200, 156}, TableCase{kTableHardLight, 200, 100, 156},
        TableCase{kTableHardLight, 100, 200, 189}, TableCase{kTableSoftLight, 128, 255, 180},
        TableCase{kTableSoftLight, 128, 0, 64}, TableCase{kTableVividLight, 100, 200, 231},
        TableCase{kTableVividLight, 100, 50, 0}, TableCase{kTableVividLight, 100, 255, 255},
        TableCase{kTableLinearLight, 100, 200, 245}, TableCase{kTablePinLight, 100, 200, 145},
        TableCase{kTablePinLight, 100, 30, 60}, TableCase{kTableHardMix, 100, 200, 255},
        TableCase{kTableHardMix, 100, 50, 0}));

// Unlike the blend tables these round to nearest. The first index is the divisor, and divisor 0
// yields 0 instead of dividing.
TEST(ImageTables, DivisionTablesRoundToNearest) {
    const ImageTables& t = imageTables();
    EXPECT_EQ(t.divide256[191][128], 172);  // 32768 / 191 = 171.56
    EXPECT_EQ(t.divide255[2][1], 128);      // 127.5 rounds up
    EXPECT_EQ(t.divide255[0][77], 0);
    EXPECT_EQ(t.reciprocal[0], 0);
    // Entries are 65536 / n: 65536 / 2 = 32768, and 65536 / 255 = 257.004 rounds to 257.
    EXPECT_EQ(t.reciprocal[2], 32768);
    EXPECT_EQ(t.reciprocal[255], 257);
}

// Pixels are alpha, red, green, blue from the top byte down. Opacity runs to 256, which leaves the
// source alpha unchanged.
struct PixelCase {
    const char* name;
    int32_t mode;
    uint32_t destination, source;
    int32_t opacity;
    uint32_t expected;
};

class BlendPixel : public ::testing::TestWithParam<PixelCase> {};

// One pixel at offset 0, 0 with growing off leaves the mode's arithmetic as the only thing under
// test.
TEST_P(BlendPixel, GivesHandComputedResult) {
    const PixelCase c = GetParam();
    Picture destination(1, 1, 32, {c.destination});
    Picture source(1, 1, 32, {c.source});
    ASSERT_EQ(blendImage(destination.out(), source.get(), c.mode, 0, 0, c.opacity, 0), 1);
    EXPECT_EQ(destination.at(0, 0), c.expected) << std::hex << destination.at(0, 0);
}

// Opacity scales the source alpha as alpha * opacity >> 8. At opacity 1, 255 >> 8 is 0 and the
// pixel is skipped; at 2, 510 >> 8 is 1 and black becomes 0x01. In BothPartial two alphas of 128
// unite to 191 (0xBF); the source's share is 172 of 256, the divide256 entry checked above, and
// 255 * 172 / 256 = 171 (0xAB). Over a fully transparent destination the source is taken as it is,
// even in multiply mode.
INSTANTIATE_TEST_SUITE_P(
    HandComputed, BlendPixel,
    ::testing::Values(
        PixelCase{"HalfWhiteOverBlack", 1, 0xFF000000, 0x80FFFFFF, 256, 0xFF808080},
        PixelCase{"TransparentSourceKeepsDestination", 1, 0xFF123456, 0x00FFFFFF, 256, 0xFF123456},
        PixelCase{"TransparentDestinationTakesSource", 1, 0x00ABCDEF, 0x40123456, 256, 0x40123456},
        PixelCase{"OpaqueSourceIsCopied", 1, 0x80ABCDEF, 0xFF123456, 256, 0xFF123456},
        PixelCase{"BothPartial", 1, 0x80000000, 0x80FFFFFF, 256, 0xBFABABAB},
        PixelCase{"HalfOpacity", 1, 0xFF000000, 0xFFFFFFFF, 128, 0xFF7F7F7F},
        PixelCase{"OpacityProductAt255IsSkipped", 1, 0xFF000000, 0xFFFFFFFF, 1, 0xFF000000},
        PixelCase{"OpacityProductAbove255Counts", 1, 0xFF000000, 0xFFFFFFFF, 2, 0xFF010101},
        PixelCase{"MultiplyOpaque", 4, 0xFF804020, 0xFF80FF40, 256, 0xFF404008},
        PixelCase{"ScreenOpaque", 6, 0xFF804020, 0xFF80FF40, 256, 0xFFC0FF58},
        PixelCase{"AddOpaque", 2, 0xFF804020, 0xFF80FF40, 256, 0xFFFFFF60},
        PixelCase{"AddAlternateNumber", 11, 0xFF804020, 0xFF80FF40, 256, 0xFFFFFF60},
        PixelCase{"SubtractOpaque", 3, 0xFF804020, 0xFF102030, 256, 0xFF702000},
        PixelCase{"DifferenceOpaque", 9, 0xFF804020, 0xFF102030, 256, 0xFF702010},
        PixelCase{"DarkenOpaque", 8, 0xFF804020, 0xFF102030, 256, 0xFF102020},
        PixelCase{"LightenOpaque", 7, 0xFF804020, 0xFF102030, 256, 0xFF804030},
        PixelCase{"MultiplyOntoOpaque", 4, 0xFF808080, 0x80000000, 256, 0xFF3F3F3F},
        PixelCase{"ScreenOpaqueOntoPartial", 6, 0x80808080, 0xFF404040, 256, 0xFF707070},
        PixelCase{"MultiplyBothPartial", 4, 0x80FFFFFF, 0x80000000, 256, 0xBF545454},
        PixelCase{"TableModeOntoTransparent", 4, 0x00FFFFFF, 0x80123456, 256, 0x80123456},
        PixelCase{"ReplaceScalesAlpha", 0, 0xFFFFFFFF, 0xFF123456, 128, 0x7F123456},
        PixelCase{"ReplaceCopiesTransparent", 0, 0xFFFFFFFF, 0x00123456, 256, 0x00123456},
        PixelCase{"MaskBlueBecomesAlpha", 22, 0xFF123456, 0xFF000040, 256, 0x40123456},
        PixelCase{"WeightedMask", 23, 0x80123456, 0xFF000080, 256, 0x40123456}),
    [](const auto& info) { return std::string(info.param.name); });

// At 2, -1 only one source pixel lands inside: its left column falls on column 2 and its lower row
// on row 0.
TEST(BlendImage, ClipsTheSourceAtTheEdges) {
    Picture destination = Picture::filled(3, 2, 0xFF000000);
    Picture source = Picture::filled(2, 2, 0xFFFFFFFF);
    ASSERT_EQ(blendImage(destination.out(), source.get(), 1, 2, -1, 256, 0), 1);
    EXPECT_EQ(destination.pixels(), (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFFFFFF,
                                                           0xFF000000, 0xFF000000, 0xFF000000}));
}

TEST(BlendImage, RefusesPlacementWithoutOverlap) {
    Picture destination = Picture::filled(3, 2, 0xFF000000);
    Picture source = Picture::filled(2, 2, 0xFFFFFFFF);
    // The first four offsets put the source flush against an edge, where an off-by-one test would
    // see an overlap. In the last one x + width exceeds 32 bits, so a wrapped sum could look like
    // a valid position.
    for (auto [x, y] : {std::pair{3, 0}, {-2, 0}, {0, 2}, {0, -2}, {INT32_MAX, INT32_MAX}}) {
        const std::string printed = consoleOf(
            [&] { EXPECT_EQ(blendImage(destination.out(), source.get(), 1, x, y, 256, 0), 0); });
        EXPECT_EQ(printed, "-BLD: 座標の指定が不正です\n") << x << "," << y;
    }
    // Checked once after all five calls: a refusal must not change a single pixel.
    EXPECT_EQ(destination.pixels(), std::vector<uint32_t>(6, 0xFF000000));
}

// The new picture spans x from -10 to 4, so it is 14 wide and the old one starts at column 10.
// Columns 2 to 9 belong to neither and must be fully transparent, which is why a 24-bit picture
// becomes 32-bit.
TEST(BlendImage, GrowsToTheLeft) {
    Picture destination = Picture::filled(4, 3, 0xFF112233, 24);
    Picture source = Picture::filled(2, 2, 0xFFFFFFFF);
    // Kept only to compare addresses. Growing replaces the buffer, so a pointer taken before the
    // call must not be read after it.
    ImageBuffer* before = destination.get();
    ASSERT_EQ(blendImage(destination.out(), source.get(), 1, -10, 0, 256, 1), 1);
    ASSERT_NE(destination.get(), before);
    EXPECT_EQ(destination->width, 14);
    EXPECT_EQ(destination->height, 3);
    EXPECT_EQ(destination->depth, 32);
    EXPECT_EQ(destination.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(destination.at(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(destination.at(0, 2), 0u);
    EXPECT_EQ(destination.at(9, 0), 0u);
    EXPECT_EQ(destination.at(10, 0), 0xFF112233u);
    EXPECT_EQ(destination.at(13, 2), 0xFF112233u);
}

// A source at 3, 1 needs 3 + 2 = 5 columns and 1 + 2 = 3 rows. With no negative offset the old
// pixels keep their coordinates, and the pixel at 2, 2 lies in the gap.
TEST(BlendImage, GrowsRightAndDownWithoutMovingTheOldPicture) {
    Picture destination = Picture::filled(2, 2, 0xFF112233);
    Picture source = Picture::filled(2, 2, 0xFFFFFFFF);
    ASSERT_EQ(blendImage(destination.out(), source.get(), 1, 3, 1, 256, 1), 1);
    EXPECT_EQ(destination->width, 5);
    EXPECT_EQ(destination->height, 3);
    EXPECT_EQ(destination.at(0, 0), 0xFF112233u);
    EXPECT_EQ(destination.at(2, 2), 0u);
    EXPECT_EQ(destination.at(4, 2), 0xFFFFFFFFu);
}

// The source covers columns and rows 1 to 2 of a 4 x 4 picture, so nothing sticks out and the same
// buffer must stay in use despite the grow flag.
TEST(BlendImage, GrowFlagWithoutOverhangKeepsThePicture) {
    Picture destination = Picture::filled(4, 4, 0xFF000000);
    Picture source = Picture::filled(2, 2, 0xFFFFFFFF);
    ImageBuffer* before = destination.get();
    ASSERT_EQ(blendImage(destination.out(), source.get(), 1, 1, 1, 256, 1), 1);
    EXPECT_EQ(destination.get(), before);
}

// A picture can be missing in three ways: an empty destination, a null source or a null
// destination address. The inner check covers the return value and the outer one the printed text.
TEST(BlendImage, RefusesMissingAndIdenticalPictures) {
    Picture picture = Picture::filled(2, 2, 0xFF000000);
    Picture none;
    EXPECT_EQ(
        consoleOf([&] { EXPECT_EQ(blendImage(none.out(), picture.get(), 1, 0, 0, 256, 0), 0); }),
        "-BLD: 画像データが読み込まれてません\n");
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(blendImage(picture.out(), nullptr, 1, 0, 0, 256, 0), 0); }),
              "-BLD: 画像データが読み込まれてません\n");
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(blendImage(nullptr, picture.get(), 1, 0, 0, 256, 0), 0); }),
              "-BLD: 画像データが読み込まれてません\n");
    // Mode 22 is a mask mode and reports under its own prefix, so the prefix depends on the mode
    // and not just on the function called.
    EXPECT_EQ(
        consoleOf([&] { EXPECT_EQ(blendImage(none.out(), picture.get(), 22, 0, 0, 256, 0), 0); }),
        "-M2A: 画像データが読み込まれてません\n");
    // Source and destination must be different buffers; passing the same one is refused before any
    // blending.
    EXPECT_EQ(
        consoleOf([&] { EXPECT_EQ(blendImage(picture.out(), picture.get(), 1, 0, 0, 256, 0), 0); }),
        "-SP3: 同一の画像です\n");
    EXPECT_EQ(consoleOf([&] {
                  // The temporary Picture lives until the whole call expression ends, so the
                  // pointer from get() stays valid during the call. Mode 24 is one past the
                  // highest mode used above.
                  EXPECT_EQ(
                      blendImage(picture.out(), Picture::filled(1, 1, 0).get(), 24, 0, 0, 256, 0),
                      0);
              }),
              "-BLD: 引数の値が不正です\n");
}

TEST(BlendImage, MaskKindsMeasureTheMask) {
    const uint32_t mask = 0x20FF8040;  // alpha 0x20, red 0xFF, green 0x80, blue 0x40
    const struct {
        int32_t kind;
        uint32_t alpha;
    } cases[] = {{0, 0x40}, {1, 0x9F}, {2, 0x20}, {3, 0xBF}};
    // Kind 0 takes blue, 1 a weighted brightness (about 0.299 * 255 + 0.587 * 128 + 0.114 * 64 =
    // 159, or 0x9F), 2 alpha, and 3 inverted blue (255 - 64 = 191, or 0xBF). The destination keeps
    // its colour and turns from 24-bit to 32-bit, as its alpha now carries data.
    for (const auto& c : cases) {
        Picture destination = Picture::filled(1, 1, 0xFF010203, 24);
        Picture source(1, 1, 32, {mask});
        ASSERT_EQ(maskToAlpha(destination.get(), source.get(), 0, 0, c.kind, false), 1);
        EXPECT_EQ(destination.at(0, 0), c.alpha << 24 | 0x010203) << c.kind;
        EXPECT_EQ(destination->depth, 32);
    }
}

// Mode 0 copies every pixel, transparent ones too. Mode 1 skips only alpha 0: a source alpha of 1
// is already copied whole, without blending. Mode 2 flips bits in all four channels, alpha
// included: 0xF0F0F0F0 ^ 0xFF0F0F0F = 0x0FFFFFFF.
TEST(CompositeImage, ModesCopyCopyOpaqueAndExclusiveOr) {
    const uint32_t d = 0xFF0F0F0F;
    const struct {
        int32_t mode;
        uint32_t source, expected;
    } cases[] = {{0, 0x00123456, 0x00123456},
                 {0, 0x80123456, 0x80123456},
                 {1, 0x00123456, d},
                 {1, 0x01123456, 0x01123456},
                 {2, 0xF0F0F0F0, 0x0FFFFFFF}};
    for (const auto& c : cases) {
        Picture destination(1, 1, 32, {d});
        Picture source(1, 1, 32, {c.source});
        ASSERT_EQ(compositeImage(destination.out(), source.get(), c.mode, 0, 0, 0), 1);
        EXPECT_EQ(destination.at(0, 0), c.expected) << c.mode;
    }
}

TEST(CompositeImage, GrowsWithDepth32AndReportsItsOwnPrefix) {
    Picture destination = Picture::filled(2, 2, 0xFF000000, 24);
    Picture source = Picture::filled(1, 1, 0xFFFFFFFF);
    // Offset -1 adds a row on top: the source takes its first pixel, and the one beside it stays
    // empty.
    ASSERT_EQ(compositeImage(destination.out(), source.get(), 0, 0, -1, 1), 1);
    EXPECT_EQ(destination->height, 3);
    EXPECT_EQ(destination->depth, 32);
    EXPECT_EQ(destination.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(destination.at(1, 0), 0u);
    EXPECT_EQ(consoleOf([&] { compositeImage(destination.out(), source.get(), 0, 9, 9, 0); }),
              "-CMP: 座標の指定が不正です\n");
    Picture none;
    EXPECT_EQ(consoleOf([&] { compositeImage(none.out(), source.get(), 0, 0, 0, 0); }),
              "-CMP: 画像データが読み込まれてません\n");
}

// Where both pictures agree the result is 0, fully transparent; elsewhere it is the second
// picture's pixel. The result starts out empty and the function creates it. Pictures of different
// sizes are refused.
TEST(DifferenceImage, KeepsOnlyChangedPixelsOfTheSecond) {
    Picture a(2, 1, 32, {0xFF000000, 0xFF111111});
    Picture b(2, 1, 32, {0xFF000000, 0xFF222222});
    Picture result;
    ASSERT_EQ(differenceImage(result.out(), a.get(), b.get()), 1);
    EXPECT_EQ(result.pixels(), (std::vector<uint32_t>{0, 0xFF222222}));
    Picture other = Picture::filled(1, 1, 0);
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(differenceImage(result.out(), a.get(), other.get()), 0); }),
              "-DIF: 二つの画像のサイズが違います\n");
    EXPECT_EQ(consoleOf([&] { EXPECT_EQ(differenceImage(result.out(), nullptr, b.get()), 0); }),
              "-DIF: 画像データが読み込まれてません\n");
}

// Every alpha pairing the kernels distinguish, at opacities around the skip threshold.
std::vector<uint32_t> awkwardPixels(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    const uint32_t alphas[] = {0, 1, 2, 127, 128, 254, 255};
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels) {
        // Opaque pixels come up in 1/3 + 2/3 * 1/7 = 3/7 of cases, often enough for neighbouring
        // opaque ones, while the other alphas sit at the ends and around the middle of the range.
        const uint32_t alpha = random() % 3 == 0 ? 255 : alphas[random() % 7];
        p = alpha << 24 | (random() & 0xFFFFFF);
    }
    return pixels;
}

TEST(BlendPaths, Sse2KernelMatchesThePlainKernel) {
    const imageops::NormalRowKernel sse2 = imageops::blendNormalRowSse2Kernel();
    if (!sse2) GTEST_SKIP() << "no SSE2 kernel in this build";
    // 4099 is 4 * 1024 + 3. An SSE2 register holds four pixels, so three are left over and the end
    // of the row is tested too.
    const std::vector<uint32_t> sources = awkwardPixels(4099, 1);
    std::vector<uint32_t> destinations = awkwardPixels(4099, 2);
    for (size_t i = 0; i < 2048; ++i) destinations[i] |= 0xFF000000;  // long opaque run
    for (int32_t opacity : {0, 1, 2, 100, 128, 255, 256}) {
        // The kernels write into the destination row, so each needs its own copy of the same start
        // values.
        std::vector<uint32_t> plain = destinations, fast = destinations;
        imageops::blendNormalRowPlain(plain.data(), sources.data(), 4099, opacity, imageTables());
        sse2(fast.data(), sources.data(), 4099, opacity, imageTables());
        EXPECT_EQ(plain, fast) << "opacity " << opacity;
    }
}

TEST(BlendPaths, ChoiceFollowsTheSettings) {
    EXPECT_EQ(chooseImageOpsPath(true, true, false), ImageOpsPath::Plain);
    EXPECT_EQ(imageOpsPath(), ImageOpsPath::Plain);
    // Called without arguments it picks the path automatically, which also undoes the forced Plain
    // choice for tests that run later in this process.
    const ImageOpsPath chosen = chooseImageOpsPath();
    EXPECT_EQ(imageOpsPath(), chosen);
    // A build that has the SSE2 kernel must choose it by default; one without it has nothing more
    // to check.
    if (imageops::blendNormalRowSse2Kernel()) {
        EXPECT_EQ(chosen, ImageOpsPath::Sse2);
    }
}

}  // namespace
}  // namespace tsumugi
