// Arrow-key navigation between buttons.
#pragma once

#include "core/engine.h"

namespace tsumugi {

// An arrow key (VK_LEFT..VK_DOWN) with navigation on. Fills `out` and returns true when the
// focused button captures the arrow, or when the focus moves (the cursor follows it);
// false when there is no button to go to.
bool navigateButtons(Engine& engine, int vk, InputEvent& out);

}  // namespace tsumugi
