// The renderer's state: the device, its render targets and shaders, the screen geometry,
// the presenter and frame pacing. Everything is null or zero until `screen` runs; after a
// Reset the default-pool targets are null until createRenderTargets makes them again.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "graphics/camera.h"
#include "graphics/motion.h"
#include "platform/gpu.h"
#include "platform/window.h"

namespace tsumugi {

struct Engine;
struct TransitionFrame;
struct RenderTextureTarget;
struct MovieState;

// The running effect and the screen motion blur.
struct EffectState {
    int extra = 0;  // s while an effect runs, else 0 (the window procedure may read it)
    // The before picture kept for the length of an effect (the displayed states do not change
    // meanwhile), and the texture it was drawn into: a Reset makes a new, empty one.
    std::shared_ptr<RenderTextureTarget> before;
    const void* beforeDrawn = nullptr;
    void (*transition)(TransitionFrame&) = nullptr;  // the named transition being run
    bool motionBlur = false;                          // sc_mb on
    int motionBlurLevel = 255;                        // stored by every sc_mb
};

// Script screen W x H, high-resolution width D, and the render size derived from them.
struct ScreenGeometry {
    int width = 0, height = 0, hiresWidth = 0, flags = 0;
    int renderWidth = 0, renderHeight = 0;
    double renderScale = 1.0;  // R
    double hiresFactor = 1.0;  // F = D / W
};

// How the composed frame reaches the back buffer.
enum class Presenter { Direct, Sampler, Shader };

// A render target owned by a render-texture sprite; released before every Reset and made
// again (cleared to transparent black) by createRenderTargets.
struct RenderTextureTarget {
    int width = 0, height = 0;
    platform::TexturePtr texture;
    platform::SurfacePtr surface;
};

// The frame last drawn by drawChangedParts (compose_partial.h) and what its target held
// afterwards.
struct PartialFrame {
    bool enabled = true;  // off: every frame is drawn whole (TSUMUGI_FULL_REDRAW=1)
    std::vector<platform::DrawRecord> previous;
    const void* target = nullptr;
    uint64_t targetVersion = 0;
    // Set when this frame was drawn into the back buffer by parts: the rectangles that
    // changed, which Present may show alone. Taken by the next Present.
    std::optional<platform::RGNDATA> backBufferChanges;
};

struct RendererState {
    std::unique_ptr<platform::Direct3D9> d3d;
    std::unique_ptr<platform::Device> device;
    platform::Window* window = nullptr;

    platform::SurfacePtr g_pBackBuffer;
    platform::TexturePtr g_pBackTexture;
    platform::SurfacePtr g_pBackSurface;
    platform::TexturePtr g_pRenderTexture;
    platform::SurfacePtr g_pRenderSurface;
    platform::TexturePtr g_pMaskTexture;
    platform::SurfacePtr frameTarget;  // where the scene is composed

    platform::PixelShaderPtr g_pSharpShader, g_pLanczos1Shader, g_pQuadShader, g_pCubicShader,
        g_pLanczos2Shader, g_pMaskFadeShader, g_pAlphaMask1Shader, g_pAlphaMask1Shader4,
        g_pAlphaMask1Shader7, g_pStandShader, g_pStandShader4, g_pStandShader7;
    std::array<float, 256> channelSelector{};  // i / 255, passed to the mask shaders

    platform::D3DPRESENT_PARAMETERS params;
    platform::D3DCAPS9 caps;
    platform::D3DDEVTYPE deviceType = platform::D3DDEVTYPE_HAL;
    platform::D3DFORMAT displayFormat = platform::D3DFMT_X8R8G8B8;
    platform::D3DFORMAT backBufferFormat = platform::D3DFMT_X8R8G8B8;
    platform::D3DFORMAT textureFormat = platform::D3DFMT_A8R8G8B8;

    // Capability-derived values (the effective ones replace the settings).
    bool rasterReadable = false;
    bool blendFactorSupported = false;
    bool blendOpSupported = false;
    bool pow2Forced = false, squareForced = false;
    int tileLimit = 0;
    int maxTextureWidth = 0, maxTextureHeight = 0;
    int vertexShaderVersion = 0, pixelShaderVersion = 0;
    bool stretchPoint = false, stretchLinear = false;
    platform::D3DTEXTUREFILTERTYPE stretchFilter = platform::D3DTEXF_NONE;
    bool shaderTransitions = false;  // every shader loaded: the stage effect uses them

    int multiSampleType = 0;
    uint32_t multiSampleQuality = 0;

    ScreenGeometry screen;
    Presenter presenter = Presenter::Direct;
    bool composeInBackBuffer = true;  // the frame target is the back buffer itself
    bool hasPresentRects = false;
    platform::RECT presentSource, presentDest;

    // Frame pacing.
    uint32_t lastPresentTime = 0;
    uint32_t paceLast = 0;
    int64_t paceCarry = 0;

    uint32_t frameNumber = 0;  // presented frames, from 1
    PartialFrame partial;

    std::vector<std::weak_ptr<RenderTextureTarget>> renderTextures;

    // Composition inputs owned by later subsystems: the window-visible value (bit 0 window
    // sprites, bit 1 the message layer; setWindowVisible writes it), each sprite's timed
    // cross-fade progress (0..256, written by the motion update) and the per-frame update
    // run by every begin frame.
    int windowVisible = 1;
    std::unordered_map<int, int> switchProgress;
    std::function<void(Engine&)> frameUpdate;
    // Sprite motions and the screen camera, advanced by every frame start. (Kept here
    // rather than in Engine only so that adding them did not rebuild every file.)
    MotionTables motions;
    CameraState camera;
    // Movie animations of sprites (sp_ani) and the Theora plug-in, made on first use.
    std::shared_ptr<MovieState> movies;

    // Faults the adapter should show and frames before which the device is lost: test hooks
    // and the --lose-device-at option.
    EffectState effect;

    platform::AdapterFaults faults;
    std::vector<uint32_t> loseDeviceAt;
    int windowsMajorVersion = 10;  // the filter fall-back of old systems keys on this
};

// Releases every pixel shader of the table.
inline void releasePixelShaders(RendererState& r) {
    for (platform::PixelShaderPtr* p :
         {&r.g_pSharpShader, &r.g_pLanczos1Shader, &r.g_pQuadShader, &r.g_pCubicShader,
          &r.g_pLanczos2Shader, &r.g_pMaskFadeShader, &r.g_pAlphaMask1Shader,
          &r.g_pAlphaMask1Shader4, &r.g_pAlphaMask1Shader7, &r.g_pStandShader,
          &r.g_pStandShader4, &r.g_pStandShader7})
        p->reset();
}

}  // namespace tsumugi
