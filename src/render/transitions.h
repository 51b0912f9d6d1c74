// The 74 named transitions: each draws the before and after pictures into the render
// surface and the frame target and copies rectangles between them, or draws the render
// texture offset and faded.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "platform/gpu.h"

namespace tsumugi {

struct RenderTextureTarget;

struct TransitionFrame {
    Engine& engine;
    platform::Surface* target;  // the frame target
    int e, d, k;
    int W, H;
};
using TransitionFunction = void (*)(TransitionFrame& frame);

// The function of CRC-32(name), or null.
TransitionFunction findTransition(uint32_t nameHash);
inline constexpr int kTransitionCount = 74;
// The names in their documented order (for tests and the README).
const char* transitionName(int index);

// Draws the before (after = false) or after picture into `surface` over opaque black;
// false when the render target could not be set (reported with `failureText`).
bool drawPicture(Engine& engine, platform::Surface* surface, bool after,
                 std::string_view failureText);
// Draws g_pRenderTexture over the current target through the full-screen quad moved by
// (dx, dy), with normal alpha blending at vertex alpha 0..255 and point sampling.
void drawRenderTexture(Engine& engine, float dx, float dy, int alpha);
// The same with any screen-sized texture.
void drawTextureQuad(Engine& engine, platform::Texture* texture, float dx, float dy, int alpha);
// The before picture kept for the running effect, drawn into its target on first use (which
// changes the render target); null when there is none (per-frame updates may move the old
// picture, so then it is drawn every frame).
RenderTextureTarget* keptBefore(Engine& engine, std::string_view failureText);

}  // namespace tsumugi
