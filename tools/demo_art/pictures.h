// The demo game's pictures, each drawn from scratch on its own canvas.
#pragma once

#include "canvas.h"

namespace tsumugi::demo_art {

// Scenes, 1280x720, opaque.
Canvas titleScreen();
Canvas dawnSky();
Canvas nightSky();
Canvas room();
Canvas field();
Canvas ending();
// The title's transition rule: grey, 1280x720, dark pixels turn first.
Canvas transitionMask();

// Interface parts, with alpha. Plates hold two cells side by side: normal, highlighted.
Canvas buttonPlate();    // 2 x 360x64
Canvas choicePlate();    // 2 x 720x64
Canvas messageWindow();  // 1200x220
Canvas nameBox();        // 260x48
Canvas clickMark();      // 24x24
Canvas slotPlate();      // 2 x 580x156: a save slot, the thumbnail's frame at 13,14
Canvas saveBackdrop();   // 1280x720: behind the save and load screens
Canvas wallpaper();      // 64x64, opaque, tiles seamlessly

// Characters, 360x600, with alpha.
Canvas weaver();
Canvas kaito();

}  // namespace tsumugi::demo_art
