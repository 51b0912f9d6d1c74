// The renderer's device: creation with its fall-backs and capability log, the render
// targets, Present with pacing and the lost/reset protocol, screen changes, multisampling.
//
// Creation failures go to the error box (and Information.txt); Present-time failures are
// script errors and raise the quit flag.
#pragma once

#include <memory>
#include <string_view>

#include "core/engine.h"
#include "image/image_buffer.h"
#include "platform/gpu.h"
#include "render/renderer_state.h"

namespace tsumugi {

// The name of a result code: "D3DERR_DEVICELOST", ..., or "D3DERR_NOTFAUND " + hex.
EString d3dErrorName(platform::HRESULT hr);

// Script screen W x H with high-resolution width D: render size from the Resolution setting.
ScreenGeometry computeScreenGeometry(int width, int height, int hiresWidth, int resolution);

bool createDevice(Engine& engine);
bool createRenderTargets(Engine& engine, bool reset);
// Releases the targets of render-texture sprites and the fixed default-pool targets.
void releaseDefaultPool(Engine& engine);
// EndScene, pacing, Present and recovery: 1 to continue, 0 when the device is gone.
int presentFrame(Engine& engine);
void screenChange(Engine& engine);
void setMultiSample(Engine& engine, int count);
int getMultiSample(const Engine& engine);

// The presenter and Present's rectangles for the current window mode.
void selectPresenter(Engine& engine);

// A render target for a render-texture sprite, registered so that a Reset recreates it.
// Null after a script error ("CreateTexture RenderTarget " / "GetSurfaceLevel RenderTarget ").
std::shared_ptr<RenderTextureTarget> createRenderTextureTarget(Engine& engine, int width,
                                                               int height);

// A frame with nothing but a clear colour, drawn through the current presenter.
int presentClearFrame(Engine& engine, platform::D3DCOLOR colour);

// `screen`, `setMultiSample`, `getMultiSample`.
void registerRenderCommands(Engine& engine);

// Shuts the device down (targets, shaders, device, own window).
void releaseRenderer(Engine& engine);
// The current frame target (the composed picture at the render size) as a 24-bit picture;
// null when there is none. The caller frees it.
ImageBuffer* captureFrameTarget(Engine& engine);

}  // namespace tsumugi
