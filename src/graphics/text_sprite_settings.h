// The state of the special-sprite text commands: the text settings that ssp_set gives the
// special-sprite text layer, and the value setPosition stores.
//
// Invariant: fontName is NUL-terminated (names of 32 bytes or more are refused).
#pragma once

#include <cstdint>

namespace tsumugi {

struct SpriteTextSettings {
    // ＭＳ ゴシック
    char fontName[32] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
    int32_t size = 26;   // design pixels
    int32_t style = 14;  // shadow, edge, gradient
    uint32_t colours[3] = {0xFFFFFF, 0xFFFFFF, 0};
    // ssp_set has run: layers made later (setMessCreate, on demand) take these settings
    // instead of the message font.
    bool chosen = false;
};

struct SpecialSprites {
    SpriteTextSettings text;
    int32_t position = 0;  // setPosition: stored, no effect
};

}  // namespace tsumugi
