// Images into textures: the tile grid of a sprite image, the pixel converters and the
// upload of pixels into a tile texture (writeTexture2 / writeTexture3, also exported).
//
// A tile never exceeds the tile limit (TextureMax, or the device's maximum); with a cell
// grid the tile size is a whole number of cells, so a cell never straddles two tiles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/engine.h"
#include "graphics/sprite_state.h"
#include "platform/gpu.h"

namespace tsumugi {

struct TileRules {
    int tileLimit = 0;  // 0: no limit
    int maxTextureWidth = 0, maxTextureHeight = 0;
    bool pow2 = false, square = false;
};

// The effective rules of the running device (no limit without one).
TileRules tileRules(const Engine& engine);

// Pixel and texture sizes per column and row of the grid.
struct TileGrid {
    int across = 0, down = 0;
    std::array<int, kMaxTiles> columnPixels{}, columnTexture{};
    std::array<int, kMaxTiles> rowPixels{}, rowTexture{};
    bool tooMany() const { return across * down > kMaxTiles; }
};

// cellWidth/cellHeight equal to the image size mean no cell grid on that axis.
TileGrid computeTileGrid(const TileRules& rules, int width, int height, int cellWidth,
                         int cellHeight);

// Fills the state's tile fields (counts, per-tile pixel and texture sizes) from the grid.
void applyTileGrid(const TileGrid& grid, bool square, SpriteState& state);

// One row of 32-bit source pixels (B, G, R, A in memory) in the texture's format; false
// for a format without a converter.
bool convertPixels(platform::D3DFORMAT format, const uint32_t* source, void* target, int count);
int bytesPerPixel(platform::D3DFORMAT format);

// Creates the tile textures of a state and uploads `image` into them (mask: the mask
// textures). With `owner` (which keeps `image` alive and unchanged from now on), a single
// tile of the image's own size in a 32-bit format shows the image's pixels instead of a
// copy of them. False after a reported failure.
bool uploadTiles(Engine& engine, SpriteState& state, const ImageBuffer& image, bool mask,
                 std::shared_ptr<const void> owner = nullptr);

}  // namespace tsumugi

extern "C" {
// A width x height picture (row length = width) into mip `level` of the texture; sizes are
// shifted right by the level. Columns and rows beyond them are zeroed. 1 on success.
int32_t writeTexture2(tsumugi::platform::Texture* texture, uint32_t level, const uint32_t* pixels,
                      int32_t width, int32_t height);
// The rectangle (x, y, width, height) of a picture whose rows are rowLength pixels long.
int32_t writeTexture3(tsumugi::platform::Texture* texture, uint32_t level, const uint32_t* pixels,
                      int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowLength);
}
