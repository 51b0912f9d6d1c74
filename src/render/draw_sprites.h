// Drawing the sprite table into a render target: the render-texture groups first (each into
// its sprite's texture, cleared to transparent black), then the screen group from the
// highest order key down to 0, the message layer, and the negative keys.
//
// Per sprite: transform, blend state of its blend mode, colour operation with the texture
// factor, and a mask through the mask shaders or, below pixel shader 2, on the CPU; a sprite
// with a timed cross-fade pending is drawn from both its images by the stand shaders.
// The texture stages are back at their defaults (stages 1 and 2 disabled) afterwards.
#pragma once

#include <cstdint>

#include "core/engine.h"
#include "graphics/sprite_state.h"
#include "platform/gpu.h"

namespace tsumugi {

// `afterPicture`: a transition draws the pending states of changed sprites and skips those
// being deleted.
// `groups` false leaves the render-texture groups as they are (already drawn this frame).
void drawSprites(Engine& engine, platform::Surface* target, bool afterPicture,
                 bool groups = true);

// The first sprite of the frame is opaque, drawn without blending and covers every pixel
// of the target: nothing needs to be cleared under it.
bool coveredByOpaqueSprite(Engine& engine, platform::Surface* target);

// One state outside the table (a recorded page's sprite) into a width x height target,
// placed like a member of a render-texture group; `n` is the sprite the target belongs to.
void drawDetachedState(Engine& engine, platform::Surface* target, int width, int height, int n,
                       SpriteState& state);
// The mask alpha (0..255) of a mask value m (0..255) at progress p with softness s: the CPU
// form of the mask shader's ramp.
int maskRampAlpha(int softness, int progress, int m, bool invert);

// The blend state of blend mode 0..8 on the device; the mode's colour operation, if any,
// goes to `stage`. Returns the first stage left free.
int applyBlendMode(Engine& engine, int mode, platform::DWORD stage);

}  // namespace tsumugi
