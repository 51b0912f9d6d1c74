// The glyph compositor on hand-made coverage bitmaps: the edge and shadow blocks, the
// gradient, antialiased pixels over the edge, and clipping to the canvas and row limit.
#include "text/glyph.h"

#include <gtest/gtest.h>

#include <vector>

namespace tsumugi::test {
namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

// A canvas of w x h inside a buffer with a guard border, so stray writes show.
struct GuardedCanvas {
    static constexpr int kGuard = 8;
    static constexpr uint32_t kGuardValue = 0x12345678;
    int w, h;
    std::vector<uint32_t> buffer;
    GuardedCanvas(int width, int height)
        : w(width),
          h(height),
          buffer(size_t(width + 2 * kGuard) * (height + 2 * kGuard), kGuardValue) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = 0;
    }
    int pitch() const { return w + 2 * kGuard; }
    uint32_t& at(int x, int y) { return buffer[size_t(y + kGuard) * pitch() + x + kGuard]; }
    Canvas canvas() { return Canvas{&at(0, 0), pitch(), w, h}; }
    bool guardIntact() {
        for (int y = -kGuard; y < h + kGuard; ++y)
            for (int x = -kGuard; x < w + kGuard; ++x)
                if ((x < 0 || y < 0 || x >= w || y >= h) && at(x, y) != kGuardValue) return false;
        return true;
    }
};

GlyphBitmap block(int width, int rows, uint8_t coverage, int top) {
    GlyphBitmap g;
    g.width = width;
    g.rows = rows;
    g.top = top;
    g.advance = width;
    g.coverage.assign(size_t(width) * rows, coverage);
    return g;
}

GlyphPalette palette(int style, uint32_t c1, uint32_t c2, uint32_t c3, int pixelSize) {
    GlyphPalette p;
    buildPalette(p, c1, c2, c3, style, pixelSize);
    return p;
}

struct EdgeCase {
    int style;
    int lo, hi;  // the block painted around one glyph pixel, on both axes
};

class EdgeBlockTest : public ::testing::TestWithParam<EdgeCase> {};

// One glyph pixel at the canvas centre: exactly the block of the table is in colour 3.
TEST_P(EdgeBlockTest, PaintsTheTableBlockInColour3) {
    const EdgeCase c = GetParam();
    GuardedCanvas canvas(20, 20);
    const GlyphBitmap dot = block(1, 1, 255, 0);
    const GlyphPlacement place{12, 8, c.style};
    const int edge = edgeWidthOf(c.style);
    const int advance =
        composeGlyph(dot, place, palette(c.style, kRed, kRed, kBlue, 12), canvas.canvas(), 6, 2);
    EXPECT_EQ(advance, 1 + 2 * edge);
    const int gx = 6 + edge, gy = 2 + 8 + edge;  // where the dot lands
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint32_t p = canvas.at(x, y);
            if (x == gx && y == gy) {
                EXPECT_EQ(p, 0xFF000000u | kRed);
                continue;
            }
            const bool inBlock =
                x - gx >= c.lo && x - gx <= c.hi && y - gy >= c.lo && y - gy <= c.hi;
            EXPECT_EQ(p, inBlock ? 0xFF000000u | kBlue : 0u) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Styles, EdgeBlockTest,
                         ::testing::Values(EdgeCase{0, 0, -1},            // none
                                           EdgeCase{kStyleShadow, 0, 2},  // shadow only
                                           EdgeCase{kStyleEdge, -1, 1},
                                           EdgeCase{kStyleEdge | kStyleShadow, -1, 2},
                                           EdgeCase{kStyleEdge2, -2, 2},
                                           EdgeCase{kStyleEdge2 | kStyleShadow, -2, 3},
                                           EdgeCase{kStyleEdge2 | kStyleEdge, -2, 2}));

TEST(GlyphTest, GradientRunsFromColour1AtTheStartRowToColour2) {
    const int size = 16;
    GuardedCanvas canvas(8, 24);
    const GlyphPlacement place{size, size, kStyleGradient};
    composeGlyph(block(4, size, 255, size), place, palette(kStyleGradient, kRed, kBlue, 0, size),
                 canvas.canvas(), 0, 0);
    EXPECT_EQ(canvas.at(0, 0), 0xFF000000u | kRed);
    const uint32_t last = canvas.at(0, size - 1);
    EXPECT_LT(last >> 16 & 0xFF, 0x20u);  // nearly no red left
    EXPECT_GT(last & 0xFF, 0xE0u);        // nearly all blue
    // Without the gradient bit every row is colour 1.
    GuardedCanvas plain(8, 24);
    composeGlyph(block(4, size, 255, size), GlyphPlacement{size, size, 0},
                 palette(0, kRed, kBlue, 0, size), plain.canvas(), 0, 0);
    EXPECT_EQ(plain.at(0, size - 1), 0xFF000000u | kRed);
}

TEST(GlyphTest, GradientRowsBeyondThePixelSizeAreColour2) {
    GlyphPalette p = palette(kStyleGradient, kRed, kBlue, 0, 10);
    EXPECT_TRUE(p.gradient);
    EXPECT_EQ(p.rows[0], kRed);
    EXPECT_EQ(p.rows[10], kBlue);
    EXPECT_EQ(p.rows[255], kBlue);
    EXPECT_FALSE(palette(kStyleGradient, kRed, kRed, 0, 10).gradient);
}

TEST(GlyphTest, AntialiasedPixelsUseCoverageAsAlphaAndMixWithTheEdge) {
    GuardedCanvas canvas(10, 10);
    const GlyphPlacement place{4, 2, kStyleAntialias | kStyleEdge};
    // Two pixels side by side: the half-covered one lies on the full one's edge.
    GlyphBitmap g = block(2, 1, 255, 0);
    g.coverage[1] = 128;
    composeGlyph(g, place, palette(place.style, kRed, kRed, kGreen, 4), canvas.canvas(), 0, 0);
    const uint32_t mixed = canvas.at(2, 3);
    EXPECT_EQ(mixed >> 24, 255u);
    EXPECT_NEAR(int(mixed >> 16 & 0xFF), 128, 2);
    EXPECT_NEAR(int(mixed >> 8 & 0xFF), 127, 2);
    // On a transparent canvas the coverage is the alpha.
    GuardedCanvas bare(10, 10);
    composeGlyph(g, GlyphPlacement{4, 2, kStyleAntialias},
                 palette(kStyleAntialias, kRed, kRed, 0, 4), bare.canvas(), 0, 0);
    EXPECT_EQ(bare.at(1, 2), 128u << 24 | kRed);
}

TEST(GlyphTest, RowsBelowTheLimitAndOutsideTheCanvasAreNotPainted) {
    // A glyph far taller than its pixel size: rows past size + shadow + edge + 2 stay empty.
    GuardedCanvas canvas(6, 40);
    const int size = 8;
    composeGlyph(block(2, 30, 255, 0), GlyphPlacement{size, 0, kStyleShadow | kStyleEdge},
                 palette(kStyleShadow | kStyleEdge, kRed, kRed, kBlue, size), canvas.canvas(), 0,
                 3);
    const int limit = 3 + size + 1 + 1 + 2;
    EXPECT_NE(canvas.at(1, limit - 1), 0u);
    for (int y = limit; y < 40; ++y) EXPECT_EQ(canvas.at(1, y), 0u) << y;
    // Pens beyond every side of a small canvas never write past it.
    for (auto [x, y] : {std::pair{-5, -5}, {4, 4}, {-3, 2}, {5, -9}}) {
        GuardedCanvas small(6, 6);
        composeGlyph(block(5, 5, 200, 2), GlyphPlacement{5, 2, kStyleEdge2 | kStyleShadow},
                     palette(kStyleEdge2 | kStyleShadow, kRed, kBlue, kGreen, 5), small.canvas(), x,
                     y);
        EXPECT_TRUE(small.guardIntact()) << x << "," << y;
    }
}

}  // namespace
}  // namespace tsumugi::test
