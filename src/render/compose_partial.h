// Redrawing only what changed. A plain frame is first recorded (the device describes its
// clears and draws into the frame target without making them) and compared with the frame
// drawn before it into the same target; it is then drawn only inside the rectangles where
// the two differ, and the target keeps the rest of the previous picture.
//
// Two frames agree outside the boxes of the operations that are not common to both (in
// order): the operations they share read the same inputs and meet the same pixels there.
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine.h"
#include "platform/gpu.h"
#include "render/compose.h"

namespace tsumugi {

// The rectangles of a width x height target where the `after` frame can differ from
// `before`: the boxes of the operations not common to both sequences, merged into a few
// rectangles; the whole target when they would cover most of it.
std::vector<platform::RECT> changedRects(const std::vector<platform::DrawRecord>& before,
                                         const std::vector<platform::DrawRecord>& after,
                                         int width, int height);

// Draws `scene` into `target`, only where it differs from the previous frame drawn here.
// `scene`'s second argument is false in the pass that only draws the frame target's
// parts; side targets (render-texture groups) are drawn in the first pass.
using PartialScene = std::function<void(Engine& engine, platform::Surface* target, bool sides)>;
void drawChangedParts(Engine& engine, platform::Surface* target, const PartialScene& scene);

// Forgets the previous frame: the next one is drawn whole.
void forgetPreviousFrame(Engine& engine);

}  // namespace tsumugi
