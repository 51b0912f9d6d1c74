// ssp, logsp, ssp_reset and logsp_reset: sprites whose picture is rendered text.
//
// The text is rendered into a picture in memory, which becomes the pending state like a
// loaded image; the state's box is then set to the text box, and the vertices laid out
// for it. Rendering the whole picture (not only its first tile) keeps long texts whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/sprite.h"
#include "graphics/sprite_messages.h"
#include "graphics/text_sprite_messages.h"
#include "graphics/text_sprite_render.h"
#include "graphics/text_sprites.h"
#include "image/image_ops.h"
#include "text/font_state.h"
#include "text/layout.h"

namespace tsumugi {
namespace {

constexpr size_t kStoredTextLimit = 128;

int roundUpEven(int v) {
    return v + (v & 1);
}

// Room around the text for bold, shadow and edge pixels.
int styleMargin(const CString& layer) {
    const int bold = (layer.style() & kStyleBold) ? 1 : 0;
    const int shadow = (layer.style() & kStyleShadow) ? 1 : 0;
    return 2 * (bold + shadow + layer.edgeWidth()) + 16;
}

// A transparent 32-bit picture; null when it cannot be made.
ImageBuffer* blankPicture(int width, int height) {
    ImageBuffer* image = createImage(width, height, 32);
    if (image) std::memset(image->pixels, 0, size_t(image->pixelCount) * 4);
    return image;
}

Canvas canvasOf(const ImageBuffer& image) {
    return {image.pixels, image.width, image.width, image.height};
}

// Cuts at a character boundary so that the field never ends in half a character.
void copyText(char* target, size_t capacity, std::string_view text) {
    size_t n = 0;
    while (n < text.size() && n + sjisCharLength(text, n) < capacity) n += sjisCharLength(text, n);
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// The record's text fields, from the layer that drew the text.
void storeTextFields(Engine& engine, int n, std::string_view text, const CString& layer) {
    SpriteRecord& r = spriteTable(engine).records[n];
    if (text.size() < kStoredTextLimit) copyText(r.fileName, sizeof r.fileName, text);
    copyText(r.textFont, sizeof r.textFont, layer.fontName());
    r.textSize = layer.pixelSize();
    r.textStyle = layer.style();
    r.textColour1 = int32_t(layer.palette().colour1);
    r.textColour2 = int32_t(layer.palette().colour2);
    r.textColour3 = int32_t(layer.palette().colour3);
}

// What every text sprite does first: the number check, the layer, the animation rule.
CString* prepareTextSprite(Engine& engine, int n) {
    if (!checkSpriteNumber(engine, n)) return nullptr;
    CString* layer = spriteTextLayer(engine);
    if (!layer) return nullptr;
    leaveSpriteAnimation(engine, n);
    spriteTable(engine).records[n].maskFileName[0] = '\0';
    return layer;
}

// Installs the rendered picture with the text box as the state's size.
bool installText(Engine& engine, int n, ImageBuffer* picture, int loadFlags, int boxWidth,
                 int boxHeight) {
    if (!installSpriteImage(engine, n, picture, loadFlags)) return false;
    SpriteState& p = *pendingState(spriteTable(engine), n);
    p.width = boxWidth;
    p.height = boxHeight;
    buildVertices(p);
    return true;
}

void reportNoPicture(Engine& engine) {
    errorc(engine, "Sprite Create", true);
}

// The log block's layout from the current LogLayout, at the render scale.
LogBlockLayout logLayout(const Engine& engine, const CString& layer) {
    const LogLayout& l = engine.backlog.layout;
    const double scale = messageScale(engine);
    const int pitch = int(std::floor(l.pitch * scale + 0.5));
    const int spacing = int(std::floor(l.lineSpacing * scale + 0.5));
    const int s = layer.pixelSize();
    return {(s + pitch) * l.columns, s + spacing, pitch};
}

void renderLog(CString& layer, const LogBlockLayout& layout, ImageBuffer& picture,
               std::string_view text) {
    std::vector<uint32_t> scratch(glyphScratchSize(layer).pixels());
    drawLogBlock(layer, canvasOf(picture), text, layout, scratch.data());
}

// Jump mode: a 1 x 1 stand-in that keeps the text fields, so the sprite is rebuilt later.
bool textPlaceholder(Engine& engine, int n, std::string_view text, const CString& layer,
                     int loadFlags) {
    installSpritePlaceholder(engine, n, loadFlags, 0, 1, 1);
    storeTextFields(engine, n, text, layer);
    return true;
}

}  // namespace

bool makeTextSprite(Engine& engine, int n, std::string_view text, int loadFlags) {
    CString* layer = prepareTextSprite(engine, n);
    if (!layer) return false;
    if (engine.jumpMode) return textPlaceholder(engine, n, text, *layer, loadFlags);
    // The text box counts half the size per byte; past the picture limits nothing is made
    // (and nothing below can overflow).
    const int64_t box = int64_t(text.size()) * layer->pixelSize() / 2;
    if (!withinPictureLimits(engine, std::max<int64_t>(box, 1), layer->pixelSize())) return false;
    const int s = layer->pixelSize(), length = int(text.size());
    int w = measureText(*layer, text);
    // The fixed-pitch width counts half the size per byte; the renderer's advances include
    // the edge, so the picture is never made narrower than what it draws.
    if (layer->fixedPitch()) w = std::max((length * s) >> 1, w);
    const int margin = styleMargin(*layer);
    ImageBuffer* picture = blankPicture(w + margin + (w & 1), s + margin + (s & 1));
    if (!picture) return reportNoPicture(engine), false;
    layer->renderString(picture->pixels, picture->width * 4, text, size_t(picture->pixelCount) * 4);
    if (!installText(engine, n, picture, loadFlags, roundUpEven((length * s) >> 1), roundUpEven(s)))
        return false;
    storeTextFields(engine, n, text, *layer);
    return true;
}

bool makeLogTextSprite(Engine& engine, int n, std::string_view text, int loadFlags, int lines) {
    CString* layer = prepareTextSprite(engine, n);
    if (!layer) return false;
    if (engine.jumpMode) return textPlaceholder(engine, n, text, *layer, loadFlags);
    // A negative count would make a picture of negative height: count the lines instead.
    if (lines <= 0) lines = countLogLines(text);
    const LogBlockLayout layout = logLayout(engine, *layer);
    if (!withinPictureLimits(engine, int64_t{layout.lineWidth} * 3 / 2,
                             int64_t{lines} * layout.lineHeight))
        return false;
    const int height = lines * layout.lineHeight, width = layout.lineWidth;
    const int textureWidth = layer->fixedPitch() ? width : (width * 3) >> 1;
    const int margin = styleMargin(*layer);
    ImageBuffer* picture =
        blankPicture(textureWidth + margin + (textureWidth & 1), height + margin + (height & 1));
    if (!picture) return reportNoPicture(engine), false;
    renderLog(*layer, layout, *picture, text);
    if (!installText(engine, n, picture, loadFlags, width, height)) return false;
    storeTextFields(engine, n, text, *layer);
    return true;
}

bool resetTextSprite(Engine& engine, int n, bool log) {
    SpriteState* d = spriteWithImage(engine, n);
    if (!d) return false;
    SpriteTable& t = spriteTable(engine);
    const SpriteRecord& r = t.records[n];
    // Only a text sprite has text to render; another sprite's file name is not its text.
    if (engine.jumpMode || r.textSize == 0) return true;
    CString* layer = spriteTextLayer(engine);
    if (!layer) return false;
    ImageBuffer* picture = blankPicture(d->imageWidth, d->imageHeight);
    if (!picture) return errorc(engine, textspritemsg::kNoImageMemory, true), false;
    const std::string_view text(r.fileName, strnlen(r.fileName, sizeof r.fileName));
    if (log)
        renderLog(*layer, logLayout(engine, *layer), *picture, text);
    else
        layer->renderString(picture->pixels, picture->width * 4, text,
                            size_t(picture->pixelCount) * 4);
    std::shared_ptr<ImageBuffer> copy(picture, [](ImageBuffer* p) { freeImage(&p); });
    const bool written =
        writeStateTiles(engine, *d, *picture, log ? "spStrSetString2" : "spStrSetString");
    // The pending state may draw the same tiles; its pixel copy then follows them.
    SpriteState* p = pendingState(t, n);
    if (p && p != d && p->tileTexture[0] == d->tileTexture[0] && p->pixelCopy == d->pixelCopy)
        p->pixelCopy = copy;
    d->pixelCopy = copy;
    return written;
}

}  // namespace tsumugi
