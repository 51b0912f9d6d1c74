// Edge, shadow and glyph painting. Antialiased pixels are laid over what is already there
// (the edge, or nothing) with the straight-alpha "over" rule, computed from product and
// reciprocal tables instead of a division per pixel.
#include "text/glyph.h"

#include <algorithm>

namespace tsumugi {
namespace {

// a x b / 255, rounded, for every pair of 8-bit values; and 255 x 65536 / a.
struct BlendTables {
    std::array<std::array<uint8_t, 256>, 256> product{};
    std::array<uint32_t, 256> reciprocal{};
    BlendTables() {
        for (int a = 0; a < 256; ++a) {
            // Adding 127 rounds to the nearest, and 255 x b gives exactly b, so full coverage or
            // alpha leaves a channel unchanged.
            for (int b = 0; b < 256; ++b) product[a][b] = uint8_t((a * b + 127) / 255);
            // Entry 0 only avoids a division by zero. over() never looks it up, because paintGlyph
            // skips pixels with zero coverage.
            reciprocal[a] = a ? (255u << 16) / uint32_t(a) : 0;
        }
    }
};

const BlendTables& tables() {
    static const BlendTables built;
    return built;
}

int channelOf(uint32_t colour, int shift) {
    return int(colour >> shift & 0xFF);
}

// The block of edge and shadow painted around each covered pixel: offsets lo..hi on both axes.
struct EdgeBlock {
    int lo, hi;
};

EdgeBlock edgeBlock(int style) {
    const int edge = edgeWidthOf(style);
    const bool shadow = (style & kStyleShadow) != 0;
    // A shadow alone covers offsets 0 to 2, a 3 x 3 block down and to the right. Without edge or
    // shadow the range 0 to -1 is empty, and paintEdges returns on it.
    if (edge == 0) return shadow ? EdgeBlock{0, 2} : EdgeBlock{0, -1};
    return {-edge, edge + (shadow ? 1 : 0)};
}

// Straight-alpha "over" of colour `rgb` at coverage `c` onto `dst`.
uint32_t over(uint32_t dst, uint32_t rgb, int c) {
    const int da = int(dst >> 24);
    if (c == 255 || da == 0) return uint32_t(c) << 24 | rgb;
    const BlendTables& t = tables();
    // The product is at most 255 - c, so outA fits in the alpha byte. With da = 128 and c = 128,
    // rest is 64 and outA is 192.
    const int rest = t.product[da][255 - c];  // destination's share of the result
    const int outA = c + rest;
    uint32_t out = uint32_t(outA) << 24;
    for (int shift : {0, 8, 16}) {
        // The sum is weighted by alpha, and the reciprocal turns it back into a straight colour.
        // White at c = 128 over black at alpha 128 gives a sum of 128, and 128 x 255 / 192 is 170.
        const int sum =
            t.product[channelOf(rgb, shift)][c] + t.product[channelOf(dst, shift)][rest];
        out |= uint32_t(std::min(255u, (uint32_t(sum) * t.reciprocal[outA] + 0x8000) >> 16))
               << shift;
    }
    return out;
}

// Rows [rowBegin, rowEnd) of the canvas the glyph may touch.
struct RowRange {
    int begin, end;
};

RowRange paintableRows(const GlyphPlacement& place, const Canvas& canvas, int y) {
    const int shadow = (place.style & kStyleShadow) ? 1 : 0;
    // The limit is exclusive: size 24 with shadow and edge 1 at y = 0 gives 28, so the last row
    // painted is 27.
    const int limit = y + place.pixelSize + shadow + edgeWidthOf(place.style) + 2;
    return {std::max(0, y), std::min(canvas.height, limit)};
}

void paintEdges(const GlyphBitmap& glyph, const GlyphPlacement& place, uint32_t colour3,
                const Canvas& canvas, int row0, int col0, RowRange rows) {
    const EdgeBlock block = edgeBlock(place.style);
    if (block.hi < block.lo) return;
    const uint32_t edge = 0xFF000000u | colour3;
    for (int gy = 0; gy < glyph.rows; ++gy) {
        for (int gx = 0; gx < glyph.width; ++gx) {
            // Any coverage above zero, however faint, gets the full opaque block.
            if (!glyph.coverage[size_t(gy) * glyph.width + gx]) continue;
            const int top = std::max(rows.begin, row0 + gy + block.lo);
            const int bottom = std::min(rows.end, row0 + gy + block.hi + 1);
            const int left = std::max(0, col0 + gx + block.lo);
            // For a block wholly left of the canvas, right falls below left; the max in the fill
            // then makes the range empty instead of reversed.
            const int right = std::min(canvas.width, col0 + gx + block.hi + 1);
            for (int r = top; r < bottom; ++r)
                std::fill(canvas.pixels + size_t(r) * canvas.pitch + left,
                          canvas.pixels + size_t(r) * canvas.pitch + std::max(left, right), edge);
        }
    }
}

void paintGlyph(const GlyphBitmap& glyph, const GlyphPalette& palette, const Canvas& canvas,
                int row0, int col0, int y, RowRange rows) {
    for (int gy = 0; gy < glyph.rows; ++gy) {
        const int r = row0 + gy;
        if (r < rows.begin || r >= rows.end) continue;
        // The gradient counts rows from the pen row, not from the glyph's own top, so short and
        // tall characters on one line share the same shading.
        const int gradientRow = r - y;
        uint32_t rgb = palette.colour1;
        if (palette.gradient)
            rgb = gradientRow < 0     ? palette.colour1
                  : gradientRow < 256 ? palette.rows[size_t(gradientRow)]
                                      : palette.colour2;
        uint32_t* line = canvas.pixels + size_t(r) * canvas.pitch;
        for (int gx = 0; gx < glyph.width; ++gx) {
            const int c = glyph.coverage[size_t(gy) * glyph.width + gx];
            const int col = col0 + gx;
            if (!c || col < 0 || col >= canvas.width) continue;
            line[col] = over(line[col], rgb, c);
        }
    }
}

}  // namespace

void buildPalette(GlyphPalette& palette, uint32_t c1, uint32_t c2, uint32_t c3, int style,
                  int pixelSize) {
    palette.colour1 = c1 & 0xFFFFFF;
    palette.colour2 = c2 & 0xFFFFFF;
    palette.colour3 = c3 & 0xFFFFFF;
    // Equal colours turn the gradient off, so paintGlyph uses colour 1 without looking at the row
    // table.
    palette.gradient = (style & kStyleGradient) && palette.colour1 != palette.colour2;
    const int size = std::max(1, pixelSize);
    for (int r = 0; r < 256; ++r) {
        if (r >= size) {
            palette.rows[size_t(r)] = palette.colour2;
            continue;
        }
        uint32_t rgb = 0;
        for (int shift : {0, 8, 16}) {
            const int a = channelOf(palette.colour1, shift), b = channelOf(palette.colour2, shift);
            // From 255 to 0 at size 24, row 12 is 255 - 127 = 128. Division truncates toward zero,
            // so the value stays between the two colours whichever is larger.
            rgb |= uint32_t(a - r * (a - b) / size) << shift;
        }
        palette.rows[size_t(r)] = rgb;
    }
}

int composeGlyph(const GlyphBitmap& glyph, const GlyphPlacement& place, const GlyphPalette& palette,
                 const Canvas& canvas, int x, int y) {
    const int edge = edgeWidthOf(place.style);
    // Glyph top counts upward from the baseline: baseline 22, edge 1 and top 20 at y = 0 start the
    // bitmap in row 3, which leaves room for the edge above it.
    const int row0 = place.baseline + edge - glyph.top + y;
    const int col0 = glyph.left + edge + x;
    const RowRange rows = paintableRows(place, canvas, y);
    // A blank glyph such as a space paints nothing but still returns its advance.
    if (!glyph.coverage.empty() && rows.begin < rows.end) {
        paintEdges(glyph, place, palette.colour3, canvas, row0, col0, rows);
        paintGlyph(glyph, palette, canvas, row0, col0, y, rows);
    }
    return glyph.advance + 2 * edge;
}

}  // namespace tsumugi
