// Text sprites: a sprite whose picture is rendered text (ssp, one line; logsp, a block laid
// out like the backlog), text drawn onto a loaded image (ssp_draw), and the special-sprite
// text layer pair that renders them, with the text settings of ssp_set.
//
// Invariants:
// - a text sprite's record has textSize != 0 (the layer's pixel size) and its font name in
//   textFont; loading an image into it makes it an image sprite again;
// - a text sprite's box (state width and height) counts half the pixel size per byte; its
//   picture is larger by a margin that holds the edge, shadow and bold overhang;
// - fileName holds the text only when it is shorter than 128 bytes; ssp_reset renders
//   whatever fileName holds.
#pragma once

#include <string_view>

#include "core/engine.h"

namespace tsumugi {

class CString;

// The full-size special-sprite text layer, made on demand when the message window has not
// made it yet; null after a reported failure.
CString* spriteTextLayer(Engine& engine);
// Makes the pair again (setMessCreate): at the message font, style and colours, or at the
// text settings once ssp_set has chosen them.
void createSpriteTextLayers(Engine& engine);
// Applies the text settings to the pair (ssp_set, a restored game), making it if needed.
void applySpriteTextSettings(Engine& engine);

// The commands' work; the sprite number is checked by each. False after a report.
bool makeTextSprite(Engine& engine, int n, std::string_view text, int loadFlags);
bool makeLogTextSprite(Engine& engine, int n, std::string_view text, int loadFlags, int lines);
// Renders the stored text again into the displayed state (log: as a log text block).
bool resetTextSprite(Engine& engine, int n, bool log);
bool drawTextOnSprite(Engine& engine, int n, std::string_view text, int x, int y);

void registerTextSpriteCommands(Engine& engine);

}  // namespace tsumugi
