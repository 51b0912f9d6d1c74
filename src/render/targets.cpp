// The render targets: creation in the fixed order, their release before a Reset, the
// render-texture sprites' targets, the presenter choice and the default render state.
#include <algorithm>

#include "core/report.h"
#include "render/device.h"
#include "shell/window_geometry.h"
#include "util/plugins.h"

namespace tsumugi {
namespace {

using namespace platform;

// Always false, so a caller can show the error and leave in one statement. The texts end in a
// space because the error name is appended directly.
bool fail(Engine& engine, std::string_view text, HRESULT hr) {
    errorBox(engine, EString(text) + d3dErrorName(hr));
    return false;
}

// Makes one texture of the render size in the back buffer's format, with its surface. It lives in
// the default pool, so releaseDefaultPool has to drop both before a Reset.
bool makeTarget(Engine& engine, TexturePtr& texture, SurfacePtr& surface, const char* textureText,
                const char* surfaceText) {
    RendererState& r = *engine.renderer;
    HRESULT hr = r.device->CreateTexture(UINT(r.screen.renderWidth), UINT(r.screen.renderHeight), 1,
                                         D3DUSAGE_RENDERTARGET, r.backBufferFormat, D3DPOOL_DEFAULT,
                                         &texture);
    if (FAILED(hr)) return fail(engine, textureText, hr);
    hr = texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr)) return fail(engine, surfaceText, hr);
    return true;
}

// A Reset puts every state back to the Direct3D defaults, so this runs each time the targets are
// made. The states suit flat quads with ready-made screen positions: no depth, lighting, clipping
// or culling.
void setDefaultState(Device& d) {
    // Strips, fans and mirrored quads wind differently, and culling would drop some of them.
    d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d.SetRenderState(D3DRS_ZENABLE, 0);
    d.SetRenderState(D3DRS_LIGHTING, 0);
    d.SetRenderState(D3DRS_COLORVERTEX, 0);
    d.SetRenderState(D3DRS_CLIPPING, 0);
    d.SetRenderState(D3DRS_LASTPIXEL, 0);
    d.SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
    d.SetRenderState(D3DRS_DITHERENABLE, 0);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    // Colour comes from the texture alone, while alpha is texture times diffuse, so a vertex's
    // alpha can fade a picture without tinting it.
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    // The default addressing wraps. Filter taps reach up to 1.5 texels past the edge and would
    // pick up the opposite side of the picture; clamping repeats the edge texel.
    for (DWORD s = 0; s < 2; ++s) {
        d.SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d.SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
}

// Creates (or recreates) the target; the new target is cleared to transparent black.
bool makeRenderTexture(Engine& engine, RenderTextureTarget& t) {
    RendererState& r = *engine.renderer;
    // Uses textureFormat rather than the back buffer's format, which has no alpha by default,
    // because the target starts out transparent.
    HRESULT hr = r.device->CreateTexture(UINT(t.width), UINT(t.height), 1, D3DUSAGE_RENDERTARGET,
                                         r.textureFormat, D3DPOOL_DEFAULT, &t.texture);
    if (FAILED(hr)) {
        errorc(engine, "CreateTexture RenderTarget " + d3dErrorName(hr), true);
        return false;
    }
    hr = t.texture->GetSurfaceLevel(0, &t.surface);
    if (FAILED(hr)) {
        // Without its surface the texture is of no use. Dropping it also marks the target as
        // missing, so the next createRenderTargets tries again.
        t.texture.reset();
        errorc(engine, "GetSurfaceLevel RenderTarget " + d3dErrorName(hr), true);
        return false;
    }
    // Clear acts on the current render target, so the new surface is bound for it and the previous
    // one put back; a target made in the middle of a frame does not divert the drawing that
    // follows.
    SurfacePtr previous;
    r.device->GetRenderTarget(0, &previous);
    r.device->SetRenderTarget(0, t.surface.get());
    r.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    if (previous) r.device->SetRenderTarget(0, previous.get());
    return true;
}

}  // namespace

// A Resolution of 0 or less renders at the script size. For 1280 x 720 with Resolution 1920 and a
// high-resolution width of 2560, the scale is 1.5, the render size 1920 x 1080 and hiresFactor 2.
ScreenGeometry computeScreenGeometry(int width, int height, int hiresWidth, int resolution) {
    ScreenGeometry g;
    g.width = width;
    g.height = height;
    g.hiresWidth = hiresWidth > 0 ? hiresWidth : width;
    const int renderWidth = resolution > 0 ? resolution : width;
    g.renderScale = width > 0 ? double(renderWidth) / double(width) : 1.0;
    // Adding 0.5 rounds to nearest: 1366 x 768 at 1280 gives a height of 719.65, so 720, where
    // plain truncation would lose a line.
    g.renderWidth = int(double(width) * g.renderScale + 0.5);
    g.renderHeight = int(double(height) * g.renderScale + 0.5);
    g.hiresFactor = width > 0 ? double(g.hiresWidth) / double(width) : 1.0;
    return g;
}

// Needs the current r.params and finished targets, as it ends by choosing one of them. With a 1280
// render width in a window, Interpolation 5 gives Sampler at a client width of 1280 and Shader at
// 1920, while 1 and 2 give Sampler at both.
void selectPresenter(Engine& engine) {
    RendererState& r = *engine.renderer;
    const Settings& s = engine.settings;
    const int interpolation = s.Interpolation;
    const int clientWidth = r.window ? r.window->clientWidth() : 0;
    if (interpolation == 0 || (s.FullScreen && s.FullMode == 0))
        r.presenter = Presenter::Direct;
    else if ((s.FullScreen && s.FullMode == 2) ||
             (!s.FullScreen && clientWidth == r.screen.renderWidth) || interpolation <= 2)
        r.presenter = Presenter::Sampler;
    else
        r.presenter = Presenter::Shader;
    // Windowed, the back buffer fills the client area: Present needs no rectangles. In
    // full screen the picture goes where the mode places it; the window paints the rest.
    r.hasPresentRects = false;
    if (s.FullScreen && r.window && r.window->clientWidth() > 0) {
        const PictureRect p =
            fullScreenPicture(s.FullMode, r.window->clientWidth(), r.window->clientHeight(),
                              r.screen.renderWidth, r.screen.renderHeight);
        r.hasPresentRects = true;
        // The whole back buffer is the source; only the destination carries the placement on the
        // display.
        r.presentSource = {0, 0, int32_t(r.params.BackBufferWidth),
                           int32_t(r.params.BackBufferHeight)};
        r.presentDest = {p.x, p.y, p.x + p.width, p.y + p.height};
    }
    // A sampler presenter at exactly the render size would copy the picture unchanged:
    // the frame is composed in the back buffer instead, saving a full-screen pass. (Not
    // with multisampling: copies into a multisampled back buffer are refused.)
    const bool oneToOne = r.presenter == Presenter::Sampler &&
                          int(r.params.BackBufferWidth) == r.screen.renderWidth &&
                          int(r.params.BackBufferHeight) == r.screen.renderHeight &&
                          r.params.MultiSampleType < 2;
    r.composeInBackBuffer = r.presenter == Presenter::Direct || oneToOne;
    // A second reference to one of the two surfaces, which is why releaseDefaultPool must drop it
    // as well.
    r.frameTarget = r.composeInBackBuffer ? r.g_pBackBuffer : r.g_pBackSurface;
}

// Builds everything that releaseDefaultPool drops, at the current render size, and leaves the back
// buffer bound and black. It stops at the first failure with false, after the error has been
// shown.
bool createRenderTargets(Engine& engine, bool) {
    RendererState& r = *engine.renderer;
    Device& d = *r.device;
    HRESULT hr = d.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &r.g_pBackBuffer);
    if (FAILED(hr)) return fail(engine, "GetBackBuffer g_pBackBuffer ", hr);
    if (!makeTarget(engine, r.g_pBackTexture, r.g_pBackSurface, "CreateTexture g_pBackTexture ",
                    "GetSurfaceLevel g_pBackSurface "))
        return false;
    if (!makeTarget(engine, r.g_pRenderTexture, r.g_pRenderSurface,
                    "CreateTexture g_pRenderTexture ", "GetSurfaceLevel g_pRenderSurface "))
        return false;
    // The managed pool would survive a Reset, but this texture has the render size and is remade
    // with the rest in case that size changed.
    hr = d.CreateTexture(UINT(r.screen.renderWidth), UINT(r.screen.renderHeight), 1, 0,
                         r.textureFormat, D3DPOOL_MANAGED, &r.g_pMaskTexture);
    if (FAILED(hr)) return fail(engine, "CreateTexture g_pMaskTexture ", hr);
    selectPresenter(engine);
    auto& list = r.renderTextures;
    // The list holds weak references, so targets whose sprites are gone are removed here before
    // the others are remade.
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
               list.end());
    // Only targets without a texture are remade. They come back empty, so their owners have to
    // draw them again.
    for (auto& weak : list)
        if (auto t = weak.lock(); t && !t->texture) makeRenderTexture(engine, *t);
    setDefaultState(d);
    d.SetRenderTarget(0, r.g_pBackBuffer.get());
    d.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Plug-ins are told last, when the device is ready for use; the matching call with false comes
    // from releaseDefaultPool.
    callPluginDeviceHooks(engine, true);
    return true;
}

// Reset fails while a single default-pool reference remains, so each one held in the state is
// dropped here. Sprite targets lose their texture and surface but keep their size, from which
// createRenderTargets makes them again.
void releaseDefaultPool(Engine& engine) {
    RendererState& r = *engine.renderer;
    for (auto& weak : r.renderTextures) {
        if (auto t = weak.lock()) {
            t->surface.reset();
            t->texture.reset();
        }
    }
    r.frameTarget.reset();
    r.g_pMaskTexture.reset();
    r.g_pRenderSurface.reset();
    r.g_pRenderTexture.reset();
    r.g_pBackSurface.reset();
    r.g_pBackTexture.reset();
    r.g_pBackBuffer.reset();
    callPluginDeviceHooks(engine, false);
}

// The caller's shared pointer keeps the target alive; the renderer's list only watches it, to
// release and remake it around a Reset. Null without a device or when creation fails, and a failed
// target never enters the list.
std::shared_ptr<RenderTextureTarget> createRenderTextureTarget(Engine& engine, int width,
                                                               int height) {
    RendererState& r = *engine.renderer;
    if (!r.device) return nullptr;
    auto t = std::make_shared<RenderTextureTarget>();
    t->width = width;
    t->height = height;
    if (!makeRenderTexture(engine, *t)) return nullptr;
    r.renderTextures.push_back(t);
    return t;
}

}  // namespace tsumugi
