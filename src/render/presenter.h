// The presenters' full-screen quads and the scaling filters' constants: how the composed
// frame in g_pBackTexture is drawn onto the back buffer by a point/linear sampler or by one
// of the filter pixel shaders.
#pragma once

#include <vector>

#include "core/engine.h"
#include "platform/gpu.h"

namespace tsumugi {

struct PresenterQuad {
    std::vector<float> data;
    platform::UINT stride = 0;  // bytes per vertex
    platform::DWORD fvf = 0;
    platform::D3DPRIMITIVETYPE type = platform::D3DPT_TRIANGLESTRIP;
    platform::UINT primitives = 2;
};

// Corners at the destination's edges minus half a pixel; one texture set covering 0..1.
PresenterQuad samplerQuad(const platform::RECT& dest);
// The 4-, 9- or 16-tap quad of a filter (Interpolation 3..7) for a source of W x H texels.
PresenterQuad filterQuad(int interpolation, const platform::RECT& dest, int sourceWidth,
                         int sourceHeight);
// Constants c0.. of the filter; returns how many four-float registers were written.
int filterConstants(int interpolation, int sourceWidth, int sourceHeight, int destWidth,
                    float (*out)[4]);
platform::PixelShader* filterShader(Engine& engine, int interpolation);

// Draws `source` scaled into the current render target's `dest` with blend mode 0: through
// the filter's shader for Interpolation 3..7, else with the given sampler filter.
platform::HRESULT drawScaled(Engine& engine, platform::Texture* source, int sourceWidth,
                             int sourceHeight, const platform::RECT& dest, int interpolation,
                             platform::D3DTEXTUREFILTERTYPE samplerFilter);

}  // namespace tsumugi
