// Sprite transforms: where a sprite lands in its target and the world, view and projection
// matrices that put it there.
//
// The view looks from (0, 0, -2) at the origin; the projection is a perspective whose plane
// z = 0 spans the target exactly (2 units = the target height), so a sprite that is not
// rotated about X or Y is drawn pixel-exact, and X/Y rotations show a slight perspective.
#pragma once

#include "core/engine.h"
#include "graphics/sprite_state.h"

namespace tsumugi {

// A sprite's placement in target pixels: the anchor point and the pixel scale per axis.
struct SpritePlacement {
    double x = 0, y = 0;
    double scaleX = 1, scaleY = 1;
};

// How the sprite's group relates to the screen.
struct GroupContext {
    bool screen = true;         // drawn into the frame, not into a render texture
    bool groupAtScale = false;  // render-texture group whose sprite has loadFlags 0x04
    bool pendingCamera = false;  // a transition's new picture: the camera's pending values
};

// The position and scale rules of the resolution modes (screen geometry of the engine).
SpritePlacement placeSprite(const Engine& engine, int n, const SpriteState& state,
                            const GroupContext& group);

// Fills the state's world, view and projection for a target of width x height pixels.
void computeTransform(const SpritePlacement& place, const SpriteState& state, int targetWidth,
                      int targetHeight, float world[16], float view[16], float projection[16]);

}  // namespace tsumugi
