// Installed fonts through fontconfig: the family list, face-name lookup with the Windows
// Japanese face names mapped to installed Japanese fonts, and fonts added by the game.
//
// Names are engine text (Shift-JIS) on both sides; fontconfig sees UTF-8. A family name
// without a Shift-JIS spelling is left out of the list, since a script could not name it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/estring.h"

namespace tsumugi::platform {

// Pitch-and-family bits as the engine records them (the low two bits of the Windows value).
constexpr int kFixedPitch = 1;
constexpr int kVariablePitch = 2;

struct FontFamily {
    EString name;
    int pitchAndFamily = kVariablePitch;
    bool outline = false;   // TrueType or OpenType
    bool ansi = false;      // covers Latin text
    bool japanese = false;  // covers Japanese text (the Shift-JIS character set)
};

// Every name of every installed family, each name once, sorted by name.
std::vector<FontFamily> listFontFamilies();

struct FontMatch {
    std::string file;  // OS path
    int index = 0;     // face index inside a collection
    EString family;    // the family fontconfig chose
};

// The installed face a name stands for. The Windows face names ("ＭＳ ゴシック", "Meiryo", ...)
// are looked up as their IPA stand-ins; an unknown family falls back to fontconfig's best
// Japanese-capable substitute, as GDI substitutes too. False only when no font is installed.
bool matchFontFace(std::string_view face, FontMatch& match);

// The installed family a Windows Japanese face name maps to, or the name itself.
EString fontAlias(std::string_view face);

// Makes a font file usable by its family names for the rest of the process.
bool addApplicationFont(std::string_view enginePath);

// The system temporary folder as an engine path with a trailing separator.
EString temporaryFolder();

}  // namespace tsumugi::platform
