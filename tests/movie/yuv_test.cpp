// The BT.601 conversion of movie frames: table values at the clamps and the row order.
#include <gtest/gtest.h>

#include <vector>

#include "image/image_buffer.h"
#include "movie/yuv.h"

namespace tsumugi::test {
namespace {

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

TEST(YuvConversion, ChromaSharingAndRowOrder) {
    // 4 x 4 picture: luma rises by row, chroma differs per 2 x 2 block.
    std::vector<uint8_t> y(16), u(4), v(4, 128);
    for (int i = 0; i < 16; ++i) y[i] = uint8_t(40 + 40 * (i / 4));
    u = {128, 200, 60, 128};
    ImageBuffer* image = createImage(8, 8, 32);
    for (bool bottomFirst : {false, true}) {
        SCOPED_TRACE(bottomFirst ? "bottom row first" : "top row first");
        convertYuv420({y.data(), 4, 4, 4}, {u.data(), 2, 2, 2}, {v.data(), 2, 2, 2}, 4, 4,
                      bottomFirst, *image);
        for (int row = 0; row < 4; ++row)
            for (int x = 0; x < 4; ++x) {
                const int src = bottomFirst ? 3 - row : row;
                EXPECT_EQ(image->pixels[row * 8 + x],
                          yuvPixel(y[src * 4 + x], u[(src / 2) * 2 + x / 2], 128))
                    << row << "," << x;
            }
    }
    freeImage(&image);
}

TEST(YuvConversion, FramePathsAgreeWithThePixelFormulaEverywhere) {
    // Every luma value beside every Cb and every Cr value (odd width: the last column has
    // no partner, and the vector path leaves a tail), in both row orders, on both paths.
    const int w = 513, h = 512;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(257) * 256), v(u.size());
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) y[size_t(row) * w + x] = uint8_t(x + row);
    for (int row = 0; row < 256; ++row)
        for (int x = 0; x < 257; ++x) {
            u[size_t(row) * 257 + x] = uint8_t(row);
            v[size_t(row) * 257 + x] = uint8_t(x * 7 + row);
        }
    ImageBuffer* image = createImage(w, h, 32);
    for (int run = 0; run < 4; ++run) {
        const bool bottomFirst = run & 1, vector = run & 2;
        if (vector && !yuvVectorPathAvailable()) continue;
        SCOPED_TRACE(vector ? "vector path" : "plain path");
        convertYuv420({y.data(), w, h, w}, {u.data(), 257, 256, 257}, {v.data(), 257, 256, 257},
                      w, h, bottomFirst, *image, vector);
        int wrong = 0;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const int src = bottomFirst ? h - 1 - row : row;
                const size_t c = size_t(src / 2) * 257 + x / 2;
                wrong += image->pixels[size_t(row) * w + x] !=
                         yuvPixel(y[size_t(src) * w + x], u[c], v[c]);
            }
        EXPECT_EQ(wrong, 0) << (bottomFirst ? "bottom row first" : "top row first");
    }
    freeImage(&image);
}

}  // namespace
}  // namespace tsumugi::test
