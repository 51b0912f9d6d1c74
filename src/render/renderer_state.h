// The renderer's state: the device, its render targets and shaders, and frame pacing.
#pragma once

namespace tsumugi {

struct RendererState {};

}  // namespace tsumugi
