/*
 * Draws text into 32-bit pictures in memory and writes finished pictures into the textures of a
 * sprite state. For a log block, each character is placed by the layout loop, rendered alone into
 * a scratch square, and blended from there onto the canvas with clipping. The caller owns the
 * scratch memory, which must hold glyphScratchSize pixels for the layer as it is currently set.
 * Writing to textures is a separate last step that cuts the picture along the state's tile grid.
 */
#include "graphics/text_sprite_render.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/estring.h"
#include "core/report.h"
#include "render/device.h"
#include "render/renderer_state.h"
#include "render/tiles.h"

namespace tsumugi {
namespace {

using namespace platform;

constexpr uint16_t kFullWidthSpace = 0x8140;
// Room left of and above the pen in the scratch square, for glyphs that reach back.
constexpr int kScratchPad = 4;

// Puts the lead byte high, so bytes 0x81 0x40 give 0x8140. The unsigned casts keep bytes above
// 0x7F from turning negative.
uint16_t codeAt(std::string_view text, size_t i) {
    const uint8_t lead = uint8_t(text[i]);
    return sjisCharLength(text, i) == 2 ? uint16_t(lead << 8 | uint8_t(text[i + 1])) : lead;
}

// Straight-alpha "over" of one pixel.
uint32_t over(uint32_t src, uint32_t dst) {
    const uint32_t sa = src >> 24;
    if (sa == 255) return src;
    const uint32_t da = dst >> 24;
    // White at alpha 128 over opaque black: keep = 255 * 127 = 32385 and outA255 = 32640 + 32385 =
    // 65025, which gives alpha 255 and channels of 128.
    const uint32_t keep = da * (255 - sa);  // destination weight, scaled by 255
    const uint32_t outA255 = sa * 255 + keep;
    // Both pixels are fully transparent; the division below would be by zero.
    if (outA255 == 0) return 0;
    uint32_t out = (outA255 / 255) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = src >> shift & 0xFF, d = dst >> shift & 0xFF;
        out |= ((s * sa * 255 + d * keep) / outA255) << shift;
    }
    return out;
}

// Clips pixel by pixel, so left and top may be negative and the square may reach past the canvas.
void composite(const Canvas& target, const uint32_t* scratch, GlyphScratchSize size, int left,
               int top) {
    for (int row = 0; row < size.height; ++row) {
        const int ty = top + row;
        if (ty < 0 || ty >= target.height) continue;
        const uint32_t* from = scratch + size_t(row) * size.width;
        uint32_t* to = target.pixels + size_t(ty) * target.pitch;
        for (int col = 0; col < size.width; ++col) {
            const int tx = left + col;
            if (tx >= 0 && tx < target.width && (from[col] >> 24) != 0)
                to[tx] = over(from[col], to[tx]);
        }
    }
}

bool isBlankCharacter(uint16_t code) {
    return code == ' ' || code == kFullWidthSpace;
}

// One tile of the picture into its texture: rows converted to the texture's format, the
// rest of the texture cleared.
bool writeTile(Engine& engine, Texture& texture, const ImageBuffer& image, int left, int top,
               int width, int height, const std::string& who) {
    D3DSURFACE_DESC desc;
    HRESULT hr = texture.GetLevelDesc(0, &desc);
    const int bpp = FAILED(hr) ? 0 : bytesPerPixel(desc.Format);
    D3DLOCKED_RECT locked;
    // Direct3D allows the discard flag only on dynamic textures, so a refused lock is tried again
    // without it.
    hr = texture.LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) hr = texture.LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        errorc(engine, who + " LockRect " + d3dErrorName(hr), true);
        return false;
    }
    // Limits the copy to what tile, picture and texture all have. A 300-pixel-wide picture with a
    // 256-pixel tile at left 256 gives w = 44, and the columns after that are cleared. A tile
    // wholly outside the picture gives 0.
    const int w = std::clamp(std::min(width, image.width - left), 0, int(desc.Width));
    const int h = std::clamp(std::min(height, image.height - top), 0, int(desc.Height));
    for (int row = 0; bpp != 0 && row < int(desc.Height); ++row) {
        auto* line = static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(row) * locked.Pitch;
        const int done = row < h ? w : 0;
        if (done)
            convertPixels(desc.Format, image.pixels + size_t(top + row) * image.width + left, line,
                          done);
        std::memset(line + done * bpp, 0, size_t(int(desc.Width) - done) * bpp);
    }
    hr = texture.UnlockRect(0);
    if (FAILED(hr)) {
        errorc(engine, who + " UnlockRect " + d3dErrorName(hr), true);
        return false;
    }
    return true;
}

}  // namespace

int measureText(CString& layer, std::string_view text) {
    uint32_t dummy = 0;
    int total = 0;
    // With nothing to clear the canvas has no rows: the renderer only measures.
    for (size_t i = 0; i < text.size(); i += sjisCharLength(text, i))
        total += layer.renderString(&dummy, 4, text.substr(i, sjisCharLength(text, i)), 0);
    return total;
}

// At size 24 the square is 72 x 48: two character widths by one height, plus padding.
GlyphScratchSize glyphScratchSize(const CString& layer) {
    const int s = std::max(layer.pixelSize(), 1);
    return {2 * s + 4 * kScratchPad + 8, s + 4 * kScratchPad + 8};
}

void drawCharacter(CString& layer, const Canvas& target, std::string_view character, int x, int y,
                   uint32_t* scratch) {
    const GlyphScratchSize size = glyphScratchSize(layer);
    std::memset(scratch, 0, size.pixels() * 4);
    // The pen starts kScratchPad pixels in and down; the byte limit below shrinks by the same
    // offset, so it ends where the scratch ends. Compositing at x and y less the pad puts the pen
    // back on the requested point.
    const size_t origin = size_t(kScratchPad) * size.width + kScratchPad;
    layer.renderString(scratch + origin, size.width * 4, character, (size.pixels() - origin) * 4);
    composite(target, scratch, size, x - kScratchPad, y - kScratchPad);
}

void drawLogBlock(CString& layer, const Canvas& target, std::string_view text,
                  const LogBlockLayout& layout, uint32_t* scratch) {
    const int s = layer.pixelSize();
    int x = 0, y = 0;
    for (size_t i = 0; i < text.size(); i += sjisCharLength(text, i)) {
        const size_t length = sjisCharLength(text, i);
        const uint16_t code = codeAt(text, i);
        if (code == '\n' || code == '\f') {
            x = 0;
            y += layout.lineHeight;
            continue;
        }
        if (code == '\r') continue;
        const std::string_view character = text.substr(i, length);
        int width = layer.fixedPitch() ? (length == 2 ? s : s / 2) : measureText(layer, character);
        // The pitch after a character does not count towards the fit. With size 24, pitch 2 and a
        // 260-pixel line, the tenth full-width character ends at 234 + 24 = 258 and stays, while
        // the eleventh starts at 260 and wraps. A character wider than the line is still drawn at
        // x = 0 without leaving an empty line before it.
        if (x > 0 && x + width > layout.lineWidth) {
            x = 0;
            y += layout.lineHeight;
        }
        if (!isBlankCharacter(code)) drawCharacter(layer, target, character, x, y, scratch);
        x += width + (length == 2 ? layout.characterPitch : layout.characterPitch / 2);
    }
}

// Counts explicit breaks only, not the lines drawLogBlock adds by wrapping. Empty text is one
// line, and a trailing break adds one.
int countLogLines(std::string_view text) {
    int lines = 1;
    for (size_t i = 0; i < text.size(); i += sjisCharLength(text, i))
        if (text[i] == '\n' || text[i] == '\f') ++lines;
    return lines;
}

bool writeStateTiles(Engine& engine, SpriteState& state, const ImageBuffer& image,
                     std::string_view who) {
    // Without a device there is nothing to write, which counts as success.
    if (!engine.renderer || !engine.renderer->device) return true;
    const std::string name(who);
    // The first tile of a row gives the height of the whole row. top must advance before row does,
    // since the step reads the height of the row just finished.
    for (int row = 0, top = 0; row < state.tilesDown;
         top += state.tilePixelHeight[row * state.tilesAcross], ++row) {
        for (int col = 0, left = 0; col < state.tilesAcross; ++col) {
            const int i = row * state.tilesAcross + col;
            // A tile without a texture is skipped but still moves left along. The first failure
            // ends the loop, with earlier tiles already rewritten.
            if (Texture* texture = state.tileTexture[i].get();
                texture && !writeTile(engine, *texture, image, left, top, state.tilePixelWidth[i],
                                      state.tilePixelHeight[i], name))
                return false;
            left += state.tilePixelWidth[i];
        }
    }
    return true;
}

}  // namespace tsumugi
