/*
 * Cuts an image into a grid of tiles that respect the texture limits, then creates one texture per
 * tile and fills it with converted pixels. The limits come from the device state and the settings,
 * each axis is split on its own, and the resulting grid is flattened row by row into the arrays of
 * SpriteState. The upload reads its sizes from those arrays, so applyTileGrid has to run before
 * uploadTiles. Copied tiles and the two exported functions go through the same writeTextureRect,
 * which picks the conversion from the texture's own format.
 */
#include "render/tiles.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/report.h"
#include "render/device.h"
#include "render/renderer_state.h"

namespace tsumugi {
namespace {

using namespace platform;

// Smallest power of two not below v, and 1 for zero or negative v. The 1 << 30 bound stops the
// shift before it overflows an int.
int nextPow2(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

// Splits one axis of `size` pixels into tiles; returns the count (arrays filled up to
// kMaxTiles entries).
int splitAxis(int size, int limit, int cell, int maxTexture, bool pow2, int* pixels, int* texture) {
    // Without a limit the device maximum applies; INT_MAX stands for no bound at all.
    if (limit <= 0) limit = maxTexture > 0 ? maxTexture : INT_MAX;
    const bool cells = cell > 0 && cell < size;
    // A cell larger than the limit may use the device maximum to stay whole: cell 600, limit 512,
    // maximum 2048 gives limit 2048 and tiles of 1800, three cells. If it still doesn't fit, the
    // tile size stays at the limit and cells are cut.
    if (cells && cell > limit && maxTexture > 0) limit = maxTexture;
    int tile = limit;
    if (cells && cell <= limit) tile = limit / cell * cell;
    const int p = nextPow2(size);
    // Testing against p first keeps size + tile - 1 from overflowing when tile is INT_MAX.
    const int count = tile < p ? (size + tile - 1) / tile : 1;
    if (count <= 1) {
        pixels[0] = size;
        // A single tile without pow2 is only rounded up to an even size: 101 becomes 102.
        texture[0] = pow2 ? p : (size + 1) & ~1;
        return 1;
    }
    // Several tiles get power-of-two textures even when pow2 is off. Size 1000 with tile 512 gives
    // pixels 512 and 488, both in textures of 512.
    for (int i = 0; i < std::min(count, kMaxTiles); ++i) {
        pixels[i] = std::min(tile, size - i * tile);
        texture[i] = nextPow2(pixels[i]);
    }
    // The count is returned uncapped, so that TileGrid::tooMany can detect a grid that outgrew the
    // arrays.
    return count;
}

// Keeps the top four bits of each channel; green's already sit at the right place and need only
// the mask. 0x80FF4020 becomes 0x8F42.
uint16_t toA4R4G4B4(uint32_t p) {
    const uint32_t a = p >> 24, r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g & 0xF0) | (b >> 4));
}

// Drops alpha and the low bits of each colour: 0x80FF4020 becomes 0xFA04.
uint16_t toR5G6B5(uint32_t p) {
    const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void report(Engine* engine, const std::string& message) {
    if (engine) errorc(*engine, message, true);
}

// The shared body of writeTexture2/3: `who` names the export in the messages.
int32_t writeTextureRect(Engine* engine, const char* who, Texture* texture, uint32_t level,
                         const uint32_t* pixels, int x, int y, int width, int height,
                         int rowLength) {
    const std::string name(who);
    if (!texture || !pixels) return 0;
    D3DSURFACE_DESC desc;
    HRESULT hr = texture->GetLevelDesc(level, &desc);
    if (FAILED(hr)) return report(engine, name + " GetLevelDesc " + d3dErrorName(hr)), 0;
    const int bpp = bytesPerPixel(desc.Format);
    // Checked before locking, so an unsupported format returns with no lock to undo.
    if (bpp == 0) return report(engine, name + " not D3DFMT"), 0;
    D3DLOCKED_RECT locked;
    hr = texture->LockRect(level, &locked, nullptr, D3DLOCK_DONOTWAIT);
    // The first attempt refuses to wait for the GPU; this one may block until the texture is free.
    if (FAILED(hr)) hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr)) return report(engine, name + " LockRect " + d3dErrorName(hr)), 0;
    // Never past the level, whatever sizes the caller passes.
    const int w = std::clamp(width >> level, 0, int(desc.Width));
    const int h = std::clamp(height >> level, 0, int(desc.Height));
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    for (int row = 0; row < int(desc.Height); ++row) {
        uint8_t* line = bits + size_t(row) * size_t(locked.Pitch);
        int done = 0;
        if (row < h) {
            // The result can be ignored because bytesPerPixel has already accepted the format. A
            // format added to one switch must be added to the other.
            convertPixels(desc.Format, pixels + size_t(y + row) * size_t(rowLength) + x, line, w);
            done = w * bpp;
        }
        // Clears the rest of the row, or the whole row below the picture, so that no old contents
        // remain around it.
        std::memset(line + done, 0, size_t(desc.Width) * bpp - done);
    }
    hr = texture->UnlockRect(level);
    if (FAILED(hr)) return report(engine, name + " UnlockRect " + d3dErrorName(hr)), 0;
    return 1;
}

}  // namespace

TileRules tileRules(const Engine& engine) {
    TileRules rules;
    const RendererState& r = *engine.renderer;
    // Without a device the defaults stand, and the pow2 and square settings are not applied
    // either.
    if (!r.device) return rules;
    rules.tileLimit = r.tileLimit;
    rules.maxTextureWidth = r.maxTextureWidth;
    rules.maxTextureHeight = r.maxTextureHeight;
    rules.pow2 = engine.settings.TexturePow2 != 0 || r.pow2Forced;
    rules.square = engine.settings.TextureSquare != 0 || r.squareForced;
    return rules;
}

TileGrid computeTileGrid(const TileRules& rules, int width, int height, int cellWidth,
                         int cellHeight) {
    TileGrid g;
    g.across = splitAxis(width, rules.tileLimit, cellWidth, rules.maxTextureWidth, rules.pow2,
                         g.columnPixels.data(), g.columnTexture.data());
    g.down = splitAxis(height, rules.tileLimit, cellHeight, rules.maxTextureHeight, rules.pow2,
                       g.rowPixels.data(), g.rowTexture.data());
    return g;
}

// Needs a grid for which tooMany() is false: the loops run over the uncapped counts and index the
// arrays directly.
void applyTileGrid(const TileGrid& grid, bool square, SpriteState& s) {
    s.tilesAcross = grid.across;
    s.tilesDown = grid.down;
    s.tileCount = grid.across * grid.down;
    for (int row = 0; row < grid.down; ++row) {
        for (int col = 0; col < grid.across; ++col) {
            const int i = row * grid.across + col;
            int tw = grid.columnTexture[col], th = grid.rowTexture[row];
            // Only the texture grows to the larger side; the pixel sizes stay. A 256 x 64 texture
            // becomes 256 x 256.
            if (square) tw = th = std::max(tw, th);
            s.tileTexWidth[i] = tw;
            s.tileTexHeight[i] = th;
            s.tilePixelWidth[i] = grid.columnPixels[col];
            s.tilePixelHeight[i] = grid.rowPixels[row];
        }
    }
    s.texWidth = s.tileTexWidth[0];
    s.texHeight = s.tileTexHeight[0];
}

int bytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_R5G6B5:
            return 2;
        default:
            return 0;
    }
}

bool convertPixels(D3DFORMAT format, const uint32_t* source, void* target, int count) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // Source pixels already have this byte layout, so a plain copy does; for X8R8G8B8 the
            // alpha byte goes along unused.
            std::memcpy(target, source, size_t(count) * 4);
            return true;
        case D3DFMT_A4R4G4B4: {
            auto* out = static_cast<uint16_t*>(target);
            for (int i = 0; i < count; ++i) out[i] = toA4R4G4B4(source[i]);
            return true;
        }
        case D3DFMT_R5G6B5: {
            auto* out = static_cast<uint16_t*>(target);
            for (int i = 0; i < count; ++i) out[i] = toR5G6B5(source[i]);
            return true;
        }
        default:
            return false;
    }
}

namespace {

// Whether the one tile of `s` can show the image's own pixels: same size, same bytes.
bool tileCanShareImage(const SpriteState& s, const ImageBuffer& image, D3DFORMAT format) {
    return s.tilesAcross == 1 && s.tilesDown == 1 && s.tileTexWidth[0] == image.width &&
           s.tileTexHeight[0] == image.height && s.tilePixelWidth[0] >= image.width &&
           s.tilePixelHeight[0] >= image.height &&
           (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8);
}

}  // namespace

bool uploadTiles(Engine& engine, SpriteState& s, const ImageBuffer& image, bool mask,
                 std::shared_ptr<const void> owner) {
    RendererState& r = *engine.renderer;
    if (!r.device) return true;  // no device yet: sizes only, nothing to draw
    auto& textures = mask ? s.maskTexture : s.tileTexture;
    const bool share = owner && image.pixels && tileCanShareImage(s, image, r.textureFormat);
    // The step reads the height of the finished row before row is incremented; swapping the two
    // would add the next row's height.
    for (int row = 0, top = 0; row < s.tilesDown;
         top += s.tilePixelHeight[row * s.tilesAcross], ++row) {
        for (int col = 0, left = 0; col < s.tilesAcross; ++col) {
            const int i = row * s.tilesAcross + col;
            TexturePtr texture;
            const HRESULT hr =
                r.device->CreateTexture(UINT(s.tileTexWidth[i]), UINT(s.tileTexHeight[i]), 1, 0,
                                        r.textureFormat, D3DPOOL_MANAGED, &texture);
            if (FAILED(hr)) {
                errorc(engine, "CreateTexture " + d3dErrorName(hr), true);
                return false;
            }
            // Tile sizes can reach past the image, so these can be smaller than the tile, or
            // negative, which the call below clamps to 0.
            const int w = std::min(s.tilePixelWidth[i], image.width - left);
            const int h = std::min(s.tilePixelHeight[i], image.height - top);
            // A refused share is not an error: the pixels are copied instead.
            const bool shared =
                share && !FAILED(texture->ShareLevel0(
                             owner, reinterpret_cast<const uint8_t*>(image.pixels)));
            if (!shared &&
                !writeTextureRect(&engine, "writeTexture3", texture.get(), 0, image.pixels, left,
                                  top, std::max(w, 0), std::max(h, 0), image.width))
                return false;
            // Stored only once filled, so a failure leaves this slot as it was, while tiles
            // finished earlier keep their new textures.
            textures[i] = std::move(texture);
            left += s.tilePixelWidth[i];
        }
    }
    return true;
}

}  // namespace tsumugi

// Takes the whole picture from its origin, with rows packed at width pixels. Errors are reported
// to the active engine, if there is one.
extern "C" int32_t writeTexture2(tsumugi::platform::Texture* texture, uint32_t level,
                                 const uint32_t* pixels, int32_t width, int32_t height) {
    return tsumugi::writeTextureRect(tsumugi::activeEngine(), "writeTexture2", texture, level,
                                     pixels, 0, 0, width, height, width);
}

// x and y are offsets into the source picture, not the texture: the rectangle lands at the level's
// top-left corner.
extern "C" int32_t writeTexture3(tsumugi::platform::Texture* texture, uint32_t level,
                                 const uint32_t* pixels, int32_t x, int32_t y, int32_t width,
                                 int32_t height, int32_t rowLength) {
    return tsumugi::writeTextureRect(tsumugi::activeEngine(), "writeTexture3", texture, level,
                                     pixels, x, y, width, height, rowLength);
}
