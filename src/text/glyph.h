// The glyph rasteriser: a glyph's coverage bitmap painted into 32-bit pixels (0xAARRGGBB,
// straight alpha) with the style's edge, shadow, colour and gradient.
//
// Invariants: nothing is written outside the canvas; the edge and shadow (colour 3, opaque)
// are painted for every covered pixel before any glyph pixel, so the glyph always lies on
// top; rows further than pixel size + shadow + edge + 2 below the start row are not painted.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tsumugi {

// FontStyle bits.
enum : int {
    kStyleBold = 1,
    kStyleShadow = 2,
    kStyleEdge = 4,
    kStyleGradient = 8,
    kStyleAntialias = 16,
    kStyleEdge2 = 32,
};

inline int edgeWidthOf(int style) {
    return (style & kStyleEdge2) ? 2 : (style & kStyleEdge) ? 1 : 0;
}

// One rendered glyph: coverage 0..255 per pixel (mono glyphs hold only 0 and 255), its
// placement relative to the pen and baseline, and its advance in whole pixels.
struct GlyphBitmap {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

// The colours of one text object: glyph colour 1, gradient bottom colour 2, edge and
// shadow colour 3 (all 0xRRGGBB), and the per-row gradient colours.
struct GlyphPalette {
    uint32_t colour1 = 0xFFFFFF, colour2 = 0xFFFFFF, colour3 = 0xFFFFFF;
    bool gradient = false;  // the gradient bit is set and colour 1 differs from colour 2
    std::array<uint32_t, 256> rows{};
};

// Row r = colour 1 - r x (colour 1 - colour 2) / pixel size per channel; rows at or beyond
// the pixel size are colour 2.
void buildPalette(GlyphPalette& palette, uint32_t c1, uint32_t c2, uint32_t c3, int style,
                  int pixelSize);

struct GlyphPlacement {
    int pixelSize = 0;
    int baseline = 0;
    int style = 0;
};

struct Canvas {
    uint32_t* pixels = nullptr;
    int pitch = 0;  // in pixels
    int width = 0, height = 0;
};

// Paints the glyph with its pen at (x, y) and returns its advance plus twice the edge width.
int composeGlyph(const GlyphBitmap& glyph, const GlyphPlacement& place, const GlyphPalette& palette,
                 const Canvas& canvas, int x, int y);

}  // namespace tsumugi
