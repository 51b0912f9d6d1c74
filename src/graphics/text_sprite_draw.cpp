// ssp_draw: text drawn onto the image of a sprite's pending state.
//
// The glyphs go into a picture in the shared file buffer (grown only, so repeated drawing
// allocates nothing), which is blended onto a copy of the state's pixels and uploaded. The
// state's pixel copy stays as loaded, so each ssp_draw starts again from the plain image.
#include <cstring>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/sprite.h"
#include "graphics/sprite_messages.h"
#include "graphics/text_sprite_messages.h"
#include "graphics/text_sprite_render.h"
#include "graphics/text_sprites.h"
#include "image/image_ops.h"
#include "render/tiles.h"
#include "text/font_state.h"

namespace tsumugi {
namespace {

constexpr uint16_t kFullWidthSpace = 0x8140;

// Jump mode: the pending state keeps its properties but holds a 1 x 1 image and nothing
// to draw.
void emptyPendingImage(SpriteState& p) {
    releaseTextures(p);
    p.imageWidth = p.imageHeight = 1;
    p.width = p.height = 1;
}

// The glyphs at fixed pitch: the character at byte i is drawn at x = i x size / 2.
void drawGlyphs(CString& layer, const Canvas& picture, std::string_view text, uint32_t* scratch) {
    const int s = layer.pixelSize();
    for (size_t i = 0; i < text.size(); i += sjisCharLength(text, i)) {
        const size_t length = sjisCharLength(text, i);
        const uint16_t code =
            length == 2 ? uint16_t(uint8_t(text[i]) << 8 | uint8_t(text[i + 1])) : uint8_t(text[i]);
        if (code == ' ' || code == kFullWidthSpace) continue;
        drawCharacter(layer, picture, text.substr(i, length), int(i * size_t(s) / 2), 0, scratch);
    }
}

// The glyph picture blended onto a copy of the state's pixels; null after a report.
ImageBuffer* blendOntoCopy(Engine& engine, const ImageBuffer& base, const Canvas& glyphs, int x,
                           int y) {
    ImageBuffer* work = createImage(base.width, base.height, 32);
    if (!work) return errorc(engine, textspritemsg::kNoImageMemory, true), nullptr;
    std::memcpy(work->pixels, base.pixels, size_t(base.pixelCount) * 4);
    ImageBuffer view{};
    view.width = glyphs.width;
    view.height = glyphs.height;
    view.depth = 32;
    view.pixelCount = glyphs.width * glyphs.height;
    view.pixels = glyphs.pixels;
    blendImage(&work, &view, kBlendNormal, x, y, 256, 0);
    return work;
}

}  // namespace

bool drawTextOnSprite(Engine& engine, int n, std::string_view text, int x, int y) {
    if (!checkSpriteNumber(engine, n)) return false;
    SpriteTable& t = spriteTable(engine);
    SpriteState* p = displayedState(t, n) ? pendingState(t, n) : nullptr;
    if (p && engine.jumpMode) return emptyPendingImage(*p), true;
    if (!p || !p->pixelCopy) return reportSprite(engine, n, spritemsg::kNoImage), false;
    CString* layer = spriteTextLayer(engine);
    if (!layer) return false;
    const int s = layer->pixelSize();
    if (!withinPictureLimits(engine, int64_t(text.size()) * s / 2 + 4, s + 4)) return false;
    const int width = int(size_t(s) * text.size() / 2) + 4, height = s + 4;
    const GlyphScratchSize scratchSize = glyphScratchSize(*layer);
    // The picture, one spare row (image operations may read a row past the end), the scratch.
    const size_t picturePixels = size_t(width) * height + size_t(width);
    if (!growSharedFileBuffer(engine.files, (picturePixels + scratchSize.pixels()) * 4))
        return errorc(engine, textspritemsg::kNoMemory, true), false;
    auto* pixels = reinterpret_cast<uint32_t*>(engine.files.shared.data);
    std::memset(pixels, 0, picturePixels * 4);
    const Canvas picture{pixels, width, width, height};
    drawGlyphs(*layer, picture, text, pixels + picturePixels);
    ImageBuffer* work = blendOntoCopy(engine, *p->pixelCopy, picture, x, y);
    if (!work) return false;
    const bool uploaded = uploadTiles(engine, *p, *work, false);
    freeImage(&work);
    return uploaded;
}

}  // namespace tsumugi
