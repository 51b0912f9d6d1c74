// Text pictures for the text sprites, painted with a special-sprite text layer: measuring a
// string, single characters composited at a free position, the log text block, and writing
// a picture into the tiles a state already has.
//
// Pictures are 32-bit straight-alpha pixels (0xAARRGGBB). A character is painted into a
// scratch square first and composited over the target, so neighbours keep their pixels
// (painting straight into the target would clear them).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "graphics/sprite_state.h"
#include "text/cstring.h"

namespace tsumugi {

// The advance of every character summed, as the layer's string renderer places them.
int measureText(CString& layer, std::string_view text);

// Width and height of the scratch square drawCharacter needs for the layer.
struct GlyphScratchSize {
    int width, height;
    size_t pixels() const { return size_t(width) * size_t(height); }
};
GlyphScratchSize glyphScratchSize(const CString& layer);

// Paints one character (one or two bytes) with its pen at (x, y), over what the canvas
// holds. `scratch` holds glyphScratchSize(layer).pixels() pixels.
void drawCharacter(CString& layer, const Canvas& target, std::string_view character, int x, int y,
                   uint32_t* scratch);

// The log text block: characters side by side at the layer's advance plus the character
// pitch, a new line (lineHeight further down) at LF, FF and before a character that would
// pass lineWidth.
struct LogBlockLayout {
    int lineWidth = 0, lineHeight = 0, characterPitch = 0;
};
void drawLogBlock(CString& layer, const Canvas& target, std::string_view text,
                  const LogBlockLayout& layout, uint32_t* scratch);

// Lines of a log text: one more than its LF and FF characters.
int countLogLines(std::string_view text);

// Writes `image` into the state's existing tile textures (whatever their format), zeroing
// beyond it. Lock and unlock failures report `who` + " LockRect " / " UnlockRect " and the
// error name. True without a device.
bool writeStateTiles(Engine& engine, SpriteState& state, const ImageBuffer& image,
                     std::string_view who);

}  // namespace tsumugi
