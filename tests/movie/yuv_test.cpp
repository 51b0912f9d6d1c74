// The BT.601 conversion of movie frames: table values at the clamps and the row order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "image/image_buffer.h"
#include "movie/yuv.h"

namespace tsumugi::test {
namespace {

// Every way of converting; the image rows of the odd widths below are not all 16-byte
// aligned, so the streaming path's fallback to ordinary stores is covered as well.
const struct {
    YuvPath path;
    const char* name;
} kPathCases[] = {
    {YuvPath::plain, "plain"}, {YuvPath::vector, "vector"}, {YuvPath::streaming, "streaming"}};
constexpr int kPaths = int(std::size(kPathCases));

TEST(YuvConversion, EdgeValues) {
    struct Case {
        uint8_t y, u, v;
        uint32_t pixel;
    } cases[] = {
        {16, 128, 128, 0xFF000000},  // black
        {235, 128, 128, 0xFFFEFEFE}, // truncate(219 * 74.496 + 0.5) >> 6 = 254
        {0, 128, 128, 0xFF000000},   // below 10 counts as 10 and clamps at 0
        {255, 128, 128, 0xFFFEFEFE}, // above 235 counts as 235
        {128, 128, 128, 0xFF828282}, // (112 * 74.496 + 0.5) = 8344 >> 6 = 130
        {128, 240, 128, 0xFF8256FF}, // Cb 240: blue clamps, green drops
        {128, 128, 240, 0xFFFF2782}, // Cr 240: red clamps, green drops
        {128, 0, 0, 0xFF00FF00},     // both at their lowest (10)
    };
    for (const Case& c : cases)
        EXPECT_EQ(yuvPixel(c.y, c.u, c.v), c.pixel)
            << "y " << int(c.y) << " u " << int(c.u) << " v " << int(c.v);
    const YuvTables& t = yuvTables();
    EXPECT_EQ(t.y[10][0], -446);  // (10 - 16) * 74.496 + 0.5 truncated toward zero
    EXPECT_EQ(t.u[10][0], -15239);
    EXPECT_EQ(t.v[240][2], 11440);
}

TEST(YuvConversion, ChromaSharingRowOrderAndClipping) {
    // Luma rises by row, chroma differs per 2 x 2 block. The frame image is larger than the
    // picture (the rest is left alone) or smaller (the picture is cut at its right and at
    // its bottom, whichever row comes first in the planes).
    struct Case {
        int pictureW, pictureH, imageW, imageH;
    } cases[] = {{4, 4, 8, 8}, {40, 10, 37, 7}, {48, 9, 64, 12}};
    for (const Case& c : cases) {
        const int cw = (c.pictureW + 1) / 2, ch = (c.pictureH + 1) / 2;
        std::vector<uint8_t> y(size_t(c.pictureW) * c.pictureH), u(size_t(cw) * ch), v(u.size());
        for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(40 + 40 * (i / c.pictureW) + i % 7);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(60 + 37 * i);
            v[i] = uint8_t(200 - 23 * i);
        }
        ImageBuffer* image = createImage(c.imageW, c.imageH, 32);
        for (int variant = 0; variant < 2 * kPaths; ++variant) {
            const bool bottomFirst = variant & 1;
            const YuvPath path = kPathCases[variant / 2].path;
            SCOPED_TRACE(::testing::Message()
                         << c.pictureW << "x" << c.pictureH << " into " << c.imageW << "x"
                         << c.imageH << " " << kPathCases[variant / 2].name
                         << (bottomFirst ? " bottom row first" : " top row first"));
            std::fill_n(image->pixels, size_t(c.imageW) * c.imageH, 0x12345678u);
            convertYuv420({y.data(), c.pictureW, c.pictureH, c.pictureW}, {u.data(), cw, ch, cw},
                          {v.data(), cw, ch, cw}, c.pictureW, c.pictureH, bottomFirst, *image,
                          path);
            for (int row = 0; row < c.imageH; ++row)
                for (int x = 0; x < c.imageW; ++x) {
                    const int src = bottomFirst ? c.pictureH - 1 - row : row;
                    const size_t at = size_t(src / 2) * cw + x / 2;
                    const uint32_t want = row < c.pictureH && x < c.pictureW
                                              ? yuvPixel(y[size_t(src) * c.pictureW + x], u[at], v[at])
                                              : 0x12345678u;
                    EXPECT_EQ(image->pixels[size_t(row) * c.imageW + x], want) << row << "," << x;
                }
        }
        freeImage(&image);
    }
}

TEST(YuvConversion, FramePathsAgreeWithThePixelFormulaForEveryTriple) {
    // Chroma sample (row, column) holds Cb = row, Cr = column, so the top-left 256 x 256
    // samples hold every pair; each of 64 runs gives their 2 x 2 luma blocks four more luma
    // values, so every (Y, Cb, Cr) triple is converted. Odd sizes leave a tail of columns
    // and an unpaired last row for both row orders.
    const int w = 515, h = 513, cw = 258, ch = 257;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(u.size());
    for (int row = 0; row < ch; ++row)
        for (int x = 0; x < cw; ++x) {
            u[size_t(row) * cw + x] = uint8_t(row);
            v[size_t(row) * cw + x] = uint8_t(x);
        }
    ImageBuffer* image = createImage(w, h, 32);
    std::vector<uint32_t> expected(size_t(w) * h);
    for (int run = 0; run < 64; ++run) {
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const uint8_t luma = uint8_t(4 * run + 2 * (row & 1) + (x & 1));
                const size_t c = size_t(row / 2) * cw + x / 2;
                y[size_t(row) * w + x] = luma;
                expected[size_t(row) * w + x] = yuvPixel(luma, u[c], v[c]);
            }
        for (int variant = 0; variant < 2 * kPaths; ++variant) {
            const bool bottomFirst = variant & 1;
            const YuvPath path = kPathCases[variant / 2].path;
            if (path != YuvPath::plain && !yuvVectorPathAvailable()) continue;
            convertYuv420({y.data(), w, h, w}, {u.data(), cw, ch, cw}, {v.data(), cw, ch, cw}, w,
                          h, bottomFirst, *image, path);
            int wrongRows = 0;
            for (int row = 0; row < h; ++row) {
                const int src = bottomFirst ? h - 1 - row : row;
                wrongRows += std::memcmp(image->pixels + size_t(row) * w, &expected[size_t(src) * w],
                                     size_t(w) * 4) != 0;
            }
            ASSERT_EQ(wrongRows, 0) << kPathCases[variant / 2].name << " path, "
                                << (bottomFirst ? "bottom row first" : "top row first")
                                << ", luma from " << 4 * run;
        }
    }
    freeImage(&image);
}

}  // namespace
}  // namespace tsumugi::test
