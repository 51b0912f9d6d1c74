// The special-sprite text layer pair and the text settings of ssp_set.
#include <cmath>
#include <memory>

#include "graphics/text_sprites.h"
#include "text/font_state.h"
#include "text/layout.h"
#include "text/message_window.h"

namespace tsumugi {
namespace {

// Owns nothing: name and colours point into the settings or font state, so a value must be used
// before those change. colours must have three entries.
struct LayerFont {
    std::string_view name;
    int pixelSize, style;
    const uint32_t* colours;
};

std::unique_ptr<CString> makeLayer(Engine& engine, const LayerFont& f) {
    auto layer = std::make_unique<CString>(engine, *engine.fonts);
    // Capacity 0: the layer only renders strings into pictures.
    if (!layer->Create(f.name, f.pixelSize, f.style, 0, engine.settings.ColorMode)) return nullptr;
    layer->setColours(f.colours[0], f.colours[1], f.colours[2]);
    return layer;
}

// The full-size and half-size fonts of the text settings.
LayerFont fullFont(const Engine& engine) {
    // Rounds to the nearest pixel: size 25 at scale 1.5 is 37.5 and becomes 38. The extra edge
    // style applies only at a scale of exactly 2.
    const SpriteTextSettings& t = engine.specialSprites.text;
    const double scale = messageScale(engine);
    const int p = int(std::floor(t.size * scale + 0.5));
    return {t.fontName, p, t.style | (scale == 2.0 ? kStyleEdge2 : 0), t.colours};
}

// Halves the size after scaling and rounding, dropping an odd pixel: 37 becomes 18.
LayerFont halfFont(const Engine& engine) {
    const SpriteTextSettings& t = engine.specialSprites.text;
    return {t.fontName, fullFont(engine).pixelSize >> 1, t.style, t.colours};
}

}  // namespace

// Builds the pair on first use. The result is null if creation failed, and the next call then
// tries again.
CString* spriteTextLayer(Engine& engine) {
    if (!engine.fonts->spriteTextLayer) createSpriteTextLayers(engine);
    return engine.fonts->spriteTextLayer.get();
}

void createSpriteTextLayers(Engine& engine) {
    FontState& fonts = *engine.fonts;
    if (engine.specialSprites.text.chosen) {
        fonts.spriteTextLayer = makeLayer(engine, fullFont(engine));
        fonts.spriteRubyLayer = makeLayer(engine, halfFont(engine));
        return;
    }
    const double scale = messageScale(engine);
    const int size = engine.messages.window.fontSize;
    fonts.spriteTextLayer =
        makeLayer(engine, {fonts.fontName, messagePixelSize(engine, size),
                           messageLayerStyle(fonts.style, scale, false), fonts.colours});
    // Here the size is halved before scaling, unlike in halfFont.
    fonts.spriteRubyLayer =
        makeLayer(engine, {fonts.fontName, messagePixelSize(engine, size / 2),
                           messageLayerStyle(fonts.style, scale, true), fonts.colours});
}

// The flag is set before anything else because createSpriteTextLayers reads it to pick the font
// source. If either layer is missing, both are built anew; otherwise they are changed in place, so
// pointers already handed out by spriteTextLayer stay valid.
void applySpriteTextSettings(Engine& engine) {
    FontState& fonts = *engine.fonts;
    engine.specialSprites.text.chosen = true;
    if (!fonts.spriteTextLayer || !fonts.spriteRubyLayer) return createSpriteTextLayers(engine);
    for (const auto& [layer, font] : {std::pair{fonts.spriteTextLayer.get(), fullFont(engine)},
                                      std::pair{fonts.spriteRubyLayer.get(), halfFont(engine)}}) {
        layer->setFont(font.name, font.pixelSize, font.style);
        layer->setColours(font.colours[0], font.colours[1], font.colours[2]);
    }
}

}  // namespace tsumugi
