// The engine's font state: the FreeType library, the current and default font, style and
// colours, the last font list with its pitch map, the glyph re-code map and the text
// layers (created by the message window and the special-sprite text commands).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/engine.h"
#include "core/estring.h"
#include "persist/settings.h"
#include "text/cstring.h"
#include "text/font_face.h"

namespace tsumugi {

// "ＭＳ ゴシック"
inline constexpr char kDefaultFontName[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
constexpr int kDefaultFontStyle = 30;

struct FontState {
    FreeTypeLibrary freetype;

    EString fontName = kDefaultFontName;
    EString defaultFontName = kDefaultFontName;
    int style = kDefaultFontStyle;
    int defaultStyle = kDefaultFontStyle;
    uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

    // The last getFontListNum: names in order and each name's pitch-and-family value.
    std::vector<EString> fontList;
    std::unordered_map<EString, int> pitchMap;
    bool localeShiftJis = true;  // setLocal: Shift-JIS families join the list

    // setReCode: a Shift-JIS character code mapped to the code point to draw instead.
    std::unordered_map<uint16_t, uint32_t> reCode;

    // The message layer (main text and ruby) and the special-sprite text pair.
    std::unique_ptr<CString> mainLayer, rubyLayer;
    std::unique_ptr<CString> spriteTextLayer, spriteRubyLayer;
};

// The current font, style and colours from the settings just read.
inline void takeFontSettings(FontState& fonts, const Settings& settings) {
    fonts.fontName = settings.FontFile;
    fonts.style = settings.FontStyle;
    fonts.colours[0] = settings.FontColor1;
    fonts.colours[1] = settings.FontColor2;
    fonts.colours[2] = settings.FontColor3;
}

}  // namespace tsumugi

namespace tsumugi {

// A message layer's style: the main layer gains the thick edge at scale 2; the ruby layer
// keeps every bit at scale 2 and only the low four elsewhere.
inline int messageLayerStyle(int style, double scale, bool ruby) {
    if (scale == 2.0) return ruby ? style : style | 0x20;
    return ruby ? style & 0xF : style;
}


// getFontListNum: enumerates the installed families into the list and the pitch map;
// flags bit 0 leaves out "@" names, bit 1 keeps only fixed-pitch families.
int fillFontList(FontState& fonts, int flags);

void registerFontCommands(Engine& engine);

}  // namespace tsumugi
