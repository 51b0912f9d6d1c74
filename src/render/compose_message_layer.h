// The message layer's place in a frame: drawn between the sprites of order key >= 0 and
// those below 0 while bit 1 of the window-visible value is set.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// Moves the two text layers by the screen shake, updates and draws them into the current
// render target. The samplers may be left in any state: the caller resets them.
void drawMessageLayer(Engine& engine);

}  // namespace tsumugi
