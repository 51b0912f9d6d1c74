// Frames: begin the frame, compose the scene into the frame target, bring it to the back
// buffer through the presenter chosen for the window mode (direct, sampler or a filter
// shader), and Present.
//
// A scene function draws the picture into the target it is given; the plain frame draws
// the sprites, transitions pass their own.
#pragma once

#include <functional>

#include "core/engine.h"
#include "platform/gpu.h"

namespace tsumugi {

using SceneFunction = std::function<void(Engine& engine, platform::Surface* target)>;

// Begin frame, scene, presenter, Present: 1 to continue, 0 when the device is gone. A frame
// whose BeginScene or render-target switch fails is skipped and counts as success.
int composeFrame(Engine& engine, const SceneFunction& scene);

// The plain frame: the sprites over opaque black.
int presentSpriteFrame(Engine& engine);

// `SetRenderTarget2` (Lua and Squirrel).
void registerComposeCommands(Engine& engine);

}  // namespace tsumugi
