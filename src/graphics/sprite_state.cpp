/*
 * Looks up and releases the textures of a sprite state and computes the vertices that draw its
 * current cell. A state draws either from one render target, which then stands in for tile 0, or
 * from an array of tile textures. buildVertices must run again after a change of cell, size,
 * anchor or tiles; for a change of alpha alone recolourVertices is enough.
 */
#include "graphics/sprite_state.h"

#include <algorithm>

#include "render/renderer_state.h"

namespace tsumugi {

platform::Texture* tileTextureOf(const SpriteState& state, int tile) {
    if (state.renderTarget) return tile == 0 ? state.renderTarget->texture.get() : nullptr;
    return state.tileTexture[tile].get();
}

platform::Surface* renderSurfaceOf(const SpriteState& state) {
    return state.renderTarget ? state.renderTarget->surface.get() : nullptr;
}

void releaseTextures(SpriteState& state) {
    for (auto& t : state.tileTexture) t.reset();
    for (auto& t : state.maskTexture) t.reset();
    state.renderTarget.reset();
    state.pixelCopy.reset();
}

void recolourVertices(SpriteState& state) {
    const uint32_t diffuse = uint32_t(state.alpha & 0xFF) << 24 | 0xFFFFFF;
    for (auto& v : state.vertices) v.diffuse = diffuse;
}

void buildVertices(SpriteState& s) {
    const int columns = cellColumns(s);
    // An out-of-range cell is clamped to the nearest valid one. In a 4 by 2 grid of 100 by 50
    // cells, cell 5 starts at (100, 50).
    const int cell = std::clamp(s.cell, 0, columns * cellRows(s) - 1);
    const int cellX = cell % columns * s.width, cellY = cell / columns * s.height;
    // Without cells the whole picture is drawn: a text sprite's box (width, height) is
    // smaller than its picture, whose margin holds the edge and shadow.
    const bool oneCell = columns * cellRows(s) == 1;
    const int cellW = oneCell ? std::max(s.width, s.imageWidth) : s.width;
    const int cellH = oneCell ? std::max(s.height, s.imageHeight) : s.height;
    // Anchors count in half sizes: 0 is the left or top edge, 1 the middle, 2 the far edge.
    const float ax = float(s.anchorX) * float(s.width) / 2;
    const float ay = float(s.anchorY) * float(s.height) / 2;
    const uint32_t diffuse = uint32_t(s.alpha & 0xFF) << 24 | 0xFFFFFF;
    const int count = std::min(s.tileCount, kMaxTiles);
    for (int row = 0, top = 0; row < s.tilesDown;
         top += s.tilePixelHeight[row * s.tilesAcross], ++row) {
        for (int col = 0, left = 0; col < s.tilesAcross;
             left += s.tilePixelWidth[row * s.tilesAcross + col], ++col) {
            const int i = row * s.tilesAcross + col;
            if (i >= count) return;
            SpriteVertex* v = &s.vertices[size_t(i) * 4];
            // Intersects tile and cell in picture pixels. A cell from 200 to 300 over 256-pixel
            // tiles takes 200 to 256 from the first tile and 256 to 300 from the second.
            const int x0 = std::max(left, cellX),
                      x1 = std::min(left + s.tilePixelWidth[i], cellX + cellW);
            const int y0 = std::max(top, cellY),
                      y1 = std::min(top + s.tilePixelHeight[i], cellY + cellH);
            if (x0 >= x1 || y0 >= y1) {
                // A tile outside the cell collapses to a point but keeps its slot, so tile i stays
                // at vertices 4i to 4i + 3.
                for (int k = 0; k < 4; ++k) v[k] = SpriteVertex{0, 0, 0, diffuse, 0, 0, 0, 0};
                continue;
            }
            const float tw = float(std::max(s.tileTexWidth[i], 1));
            const float th = float(std::max(s.tileTexHeight[i], 1));
            // Divided by the texture's size, not the tile's, since the texture may be larger.
            const float u0 = float(x0 - left) / tw, u1 = float(x1 - left) / tw;
            const float v0 = float(y0 - top) / th, v1 = float(y1 - top) / th;
            const float px0 = float(x0 - cellX) - ax, px1 = float(x1 - cellX) - ax;
            const float py0 = float(y0 - cellY) - ay, py1 = float(y1 - cellY) - ay;
            v[0] = SpriteVertex{px0, py0, 0, diffuse, u0, v0, u0, v0};
            v[1] = SpriteVertex{px1, py0, 0, diffuse, u1, v0, u1, v0};
            v[2] = SpriteVertex{px0, py1, 0, diffuse, u0, v1, u0, v1};
            v[3] = SpriteVertex{px1, py1, 0, diffuse, u1, v1, u1, v1};
        }
    }
}

}  // namespace tsumugi
