// The effect loop and the frames of the cross-fade, mask and mosaic kinds, and the motion
// blur. Each frame draws the scene twice (after picture into the render surface, before
// picture into the frame target) and combines them in one full-screen pass.
#include "render/effect.h"

#include <algorithm>
#include <cmath>

#include "core/hash.h"
#include "core/interpreter.h"
#include "core/report.h"
#include "graphics/easing.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "image/image_ops.h"
#include "input/event_wait.h"
#include "render/compose.h"
#include "render/device.h"
#include "render/draw_sprites.h"
#include "render/transitions.h"
#include "script/file_layer.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

using namespace platform;

// Appended directly after the effect's name in prepareEffect, hence the leading space.
constexpr const char* kNoSuchEffect =
    "\x20\x91\xb6\x8d\xdd\x82\xb5\x82\xc8\x82\xa2\x83\x47\x83\x74\x83\x46\x83\x4e\x83\x67"
    "\x82\xc5\x82\xb7";  // " 存在しないエフェクトです"

// Returns true once the surface is the device's target. On failure it reports failureText followed
// by the error name and returns false, so callers abandon the frame. The texts end in a space to
// keep the two apart.
bool setTarget(Engine& engine, Surface* surface, std::string_view failureText) {
    const HRESULT hr = engine.renderer->device->SetRenderTarget(0, surface);
    if (!FAILED(hr)) return true;
    errorc(engine, EString(failureText) + d3dErrorName(hr), true);
    return false;
}

// After picture into the render surface, before picture into the frame target.
bool drawBoth(Engine& engine, Surface* target, const char* name) {
    // The order matters: the before picture is drawn second, so the frame target is the one
    // selected last, and the callers' blending quad then lands in it rather than in the render
    // surface. If the first picture fails, the second is not tried.
    RendererState& r = *engine.renderer;
    const EString base = EString("SetRenderTarget ") + name;
    return drawPicture(engine, r.g_pRenderSurface.get(), true, base + " 1 ") &&
           drawPicture(engine, target, false, base + " 2 ");
}

void drawFade(Engine& engine, Surface* target, int e, int d, int k) {
    // The eased weight of the after picture, from 0 at the start towards 255. At 64, the kept path
    // lays the before picture on at 191, so both paths mix 64/255 of the after picture with
    // 191/255 of the before picture.
    const int alpha = E(k, 255, e, d);
    // With the before picture kept, the after picture goes straight into the frame and the
    // kept one is laid over it at the opposite alpha: no copy of the before picture, and no
    // wait for a texture drawn earlier in the same frame.
    if (RenderTextureTarget* kept = keptBefore(engine, "SetRenderTarget Fade 2 ")) {
        // Must follow keptBefore, which may have left the kept surface selected; this call selects
        // the frame target again for the quad.
        if (!drawPicture(engine, target, true, "SetRenderTarget Fade 1 ")) return;
        drawTextureQuad(engine, kept->texture.get(), 0, 0, 255 - alpha);
        return;
    }
    if (!drawBoth(engine, target, "Fade")) return;
    drawRenderTexture(engine, 0, 0, alpha);
}

// Point-sampled blocks: the picture shrunk by b with the StretchRect filter, then grown
// back with point sampling, so every block shows one sample of its area.
void drawMosaic(Engine& engine, Surface* target, int e, int d, int k) {
    RendererState& r = *engine.renderer;
    Device& dev = *r.device;
    const int s = r.effect.extra;
    // The first half shows only the before picture and the second half only the after picture;
    // they are swapped where the blocks are largest.
    const bool first = 2 * e <= d;
    const double half = double(d) / 2;
    // The block size climbs from 1 to s + 1 and back to 1, the second half running the curve with
    // its sign flipped and its time reversed. With s = 8, d = 1000 and a linear curve, b is 1 at e
    // = 0, 9 at e = 500 and 5 at e = 750.
    const double b = first ? E_float(k, s, e, half) + 1 : E_float(-k, s, d - e, half) + 1;
    Surface* render = r.g_pRenderSurface.get();
    if (!drawPicture(engine, render, !first, "SetRenderTarget MosaicTransition 1 ")) return;
    if (!setTarget(engine, target, "SetRenderTarget MosaicTransition 2 ")) return;
    const int W = r.screen.renderWidth, H = r.screen.renderHeight;
    // W = 800 and b = 9 give 89 columns of samples. The lower bound of 1 keeps the small rectangle
    // from becoming empty when b is larger than twice the picture's side.
    const int32_t sw = std::clamp(int32_t(std::lround(W / b)), 1, W);
    const int32_t sh = std::clamp(int32_t(std::lround(H / b)), 1, H);
    const RECT full{0, 0, W, H}, small{0, 0, sw, sh};
    const D3DTEXTUREFILTERTYPE down =
        r.stretchFilter == D3DTEXF_NONE ? D3DTEXF_POINT : r.stretchFilter;
    // The frame target's top left corner serves as scratch space for the shrunk picture. Growing
    // it back goes through the render surface, because the small copy lies inside the area to be
    // filled; the last full copy then covers it. The render surface holds blocks afterwards, not a
    // clean picture.
    dev.StretchRect(render, &full, target, &small, down);
    dev.StretchRect(target, &small, render, &full, D3DTEXF_POINT);
    dev.StretchRect(render, &full, target, &full, D3DTEXF_POINT);
}

// The field order must match the vertex format set in drawMaskQuad: transformed position, colour,
// then two texture coordinate pairs. Its size is also the stride handed to DrawPrimitiveUP, so an
// extra field here needs a change of format there.
struct MaskVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};

// Covers the current render target with the textures and stages or shader that drawMask has
// already set. Both coordinate pairs are the same, so picture and mask are read at the same place.
void drawMaskQuad(Engine& engine) {
    RendererState& r = *engine.renderer;
    // Direct3D 9 puts pixel centres on whole coordinates, so the quad is shifted by half a pixel
    // to map each texel onto exactly one pixel.
    const float W = float(r.screen.renderWidth) - 0.5f, H = float(r.screen.renderHeight) - 0.5f;
    const MaskVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0},
                                {W, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0, 1, 0},
                                {-0.5f, H, 0, 1, 0xFFFFFFFF, 0, 1, 0, 1},
                                {W, H, 0, 1, 0xFFFFFFFF, 1, 1, 1, 1}};
    Device& d = *r.device;
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    for (DWORD stage = 0; stage < 2; ++stage) {
        d.SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d.SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d.SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    // The alpha coming out of the shader or the stages decides the mix: 1 replaces what is in the
    // target, 0 leaves it.
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MaskVertex));
}

// Returns the shader and texture stages to what other drawing expects: colour from the texture,
// alpha from texture times diffuse, stage 1 off. Unbinding the textures also matters because the
// render texture and the kept picture are drawn into as targets. Blend and sampler states are not
// put back.
void restoreStages(Device& d) {
    d.SetTexture(0, nullptr);
    d.SetTexture(1, nullptr);
    d.SetPixelShader(nullptr);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Rewrites the mask texture's alpha from its mask values (blue) at progress P: pixels with
// low values turn first, over a soft edge s mask units wide. `complement` writes the alpha
// of the before picture (full minus that of the after picture) instead.
bool rewriteMaskAlpha(Engine& engine, int e, int d, int k, bool complement) {
    RendererState& r = *engine.renderer;
    Texture& mask = *r.g_pMaskTexture;
    D3DLOCKED_RECT locked;
    // The first try does not wait for the device; only if that fails is the lock taken again with
    // waiting, and only the second failure is reported.
    if (FAILED(mask.LockRect(0, &locked, nullptr, D3DLOCK_DONOTWAIT))) {
        const HRESULT hr = mask.LockRect(0, &locked, nullptr, 0);
        if (FAILED(hr)) {
            errorc(engine, "StageTransition LockRect " + d3dErrorName(hr), true);
            return false;
        }
    }
    const int s = std::max(r.effect.extra, 1);
    const int W = r.screen.renderWidth, H = r.screen.renderHeight;
    if (r.textureFormat == D3DFMT_A4R4G4B4) {
        // The same ramp in 4-bit units. With s = 64, s4 is 4 and P runs from 0 to 19; at P = 10 a
        // mask value of 8 gives 15 * 2 / 4 = 7.
        const int s4 = s >> 4, P = E(k, s4 + 15, e, d);
        for (int y = 0; y < H; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                        size_t(y) * locked.Pitch);
            for (int x = 0; x < W; ++x) {
                const int m4 = row[x] & 15;
                const int a = s4 == 0 ? 15 : std::clamp(15 * (P - m4) / s4, 0, 15);
                // The low 12 bits are kept because the mask value in the lowest 4 is read again
                // for the next frame.
                row[x] = uint16_t((row[x] & 0x0FFF) | (complement ? 15 - a : a) << 12);
            }
        }
    } else {
        // P runs to s + 255 rather than 255 so that even mask value 255 reaches full alpha at the
        // end. With s = 65 and P = 160, value 160 gives 0, value 128 gives 255 * 32 / 65 = 125,
        // and value 95 or less gives 255.
        const int P = E(k, s + 255, e, d);
        // The ramp depends only on the mask value, so it is worked out once for the 256 values and
        // the pixel loop merely looks it up.
        uint8_t ramp[256];
        for (int m = 0; m < 256; ++m) {
            const int a = std::clamp(255 * (P - m) / s, 0, 255);
            ramp[m] = uint8_t(complement ? 255 - a : a);
        }
        for (int y = 0; y < H; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) +
                                                        size_t(y) * locked.Pitch);
            for (int x = 0; x < W; ++x)
                row[x] = (row[x] & 0x00FFFFFFu) | uint32_t(ramp[row[x] & 0xFF]) << 24;
        }
    }
    const HRESULT hr = mask.UnlockRect(0);
    if (FAILED(hr)) {
        errorc(engine, "StageTransition UnlockRect " + d3dErrorName(hr), true);
        return false;
    }
    return true;
}

// When any of the three conditions fails, drawMask rewrites the mask texture on the CPU for each
// frame and blends with fixed texture stages instead.
bool useMaskShader(const RendererState& r) {
    return r.shaderTransitions && r.pixelShaderVersion >= 2 && r.g_pMaskFadeShader;
}

void drawMask(Engine& engine, Surface* target, int e, int d, int k) {
    RendererState& r = *engine.renderer;
    Device& dev = *r.device;
    const bool shader = useMaskShader(r);
    const char* name = shader ? "Shader" : "Stage";
    // With the before picture kept, the after picture goes straight into the frame and the
    // kept one is laid over it where the mask has not turned yet (as for the cross-fade).
    RenderTextureTarget* kept = keptBefore(engine, EString("SetRenderTarget ") + name + " 2 ");
    if (kept) {
        if (!drawPicture(engine, target, true, EString("SetRenderTarget ") + name + " 1 ")) return;
    } else if (!drawBoth(engine, target, name)) {
        return;
    }
    if (shader) {
        const float s = float(std::max(r.effect.extra, 1));
        // The same progress scale as in rewriteMaskAlpha, but as a float, so the edge moves
        // without whole-number steps.
        const float P = float(E_float(k, s + 255, e, d));
        // The shader's alpha is clamp((c1 - m) * c0); its complement 1 - that is the same
        // form with c0 negated and c1 moved back by 1 / c0.
        const float c0 = kept ? -255.0f / s : 255.0f / s;
        // The shader sees mask values as 0..1, hence the division by 255. With s = 51, P = 153 and
        // m = 0.44, the plain form gives (0.6 - 0.44) * 5 = 0.8 and the kept form (0.4 - 0.44) *
        // -5 = 0.2, which add up to 1.
        const float c1 = kept ? (P - s) / 255.0f : P / 255.0f;
        const float c[2][4] = {{c0, 0, 0, 0}, {c1, 0, 0, 0}};
        dev.SetPixelShader(r.g_pMaskFadeShader.get());
        dev.SetPixelShaderConstantF(0, &c[0][0], 2);
        dev.SetTexture(0, kept ? kept->texture.get() : r.g_pRenderTexture.get());
        dev.SetTexture(1, r.g_pMaskTexture.get());
    } else {
        // Leaving here is possible without restoreStages, since no stage state or texture has been
        // changed yet.
        if (!rewriteMaskAlpha(engine, e, d, k, kept != nullptr)) return;
        // Here the mask sits in stage 0 and the picture in stage 1, the reverse of the shader
        // path. Stage 0 supplies the mask's alpha; stage 1 replaces the colour with the picture's
        // and passes that alpha on through D3DTA_CURRENT.
        dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        dev.SetTexture(0, r.g_pMaskTexture.get());
        dev.SetTexture(1, kept ? kept->texture.get() : r.g_pRenderTexture.get());
    }
    drawMaskQuad(engine);
    restoreStages(dev);
}

// Loads the mask picture (not through the cache), fitted to the render size, into the
// mask texture. False (reported) when it is missing or unreadable.
bool prepareMask(Engine& engine, std::string_view name) {
    RendererState& r = *engine.renderer;
    // Without a mask texture the effect is refused without a message, and runEffect goes straight
    // to the final picture.
    if (!r.g_pMaskTexture) return false;
    uint8_t* bytes = nullptr;
    size_t size = 0, capacity = 0;
    if (name.empty() || !loadFile(engine, name, bytes, size, capacity)) {
        if (name.empty()) errorc(engine, "effect: no mask image", true);
        alignedFree(bytes);
        return false;
    }
    ImageBuffer* image = loadImage(bytes, uint32_t(size));
    // The file's bytes are no longer needed once decoding has been tried, so they are released
    // before its result is checked.
    alignedFree(bytes);
    if (!image) {
        errorc(engine, EString(name) + " : mask image unreadable", true);
        return false;
    }
    const int W = r.screen.renderWidth, H = r.screen.renderHeight;
    // Sizes must match exactly because the copy below reads W pixels from each of H rows.
    if ((image->width != W || image->height != H) && resizeImage2(&image, W, H, 1, 1, 1) != 1) {
        freeImage(&image);
        errorc(engine, EString(name) + " : mask image unreadable", true);
        return false;
    }
    Texture& mask = *r.g_pMaskTexture;
    D3DLOCKED_RECT locked;
    HRESULT hr = mask.LockRect(0, &locked, nullptr, D3DLOCK_DONOTWAIT);
    if (FAILED(hr)) hr = mask.LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        freeImage(&image);
        errorc(engine, "StageStart LockRect " + d3dErrorName(hr), true);
        return false;
    }
    const bool sixteen = r.textureFormat == D3DFMT_A4R4G4B4;
    for (int y = 0; y < H; ++y) {
        // Rows in the texture are Pitch bytes apart, which may be more than the pixels take up;
        // rows in the image follow each other without a gap.
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        const uint32_t* from = image->pixels + size_t(y) * image->width;
        for (int x = 0; x < W; ++x) {
            // Alpha starts out full. For the 16-bit format the top four bits of each channel are
            // kept: 0xFF80C0F0 becomes 0xF8CF. The blue value lands in the lowest bits, where
            // rewriteMaskAlpha looks for it.
            const uint32_t p = from[x] | 0xFF000000u;
            if (sixteen)
                reinterpret_cast<uint16_t*>(row)[x] =
                    uint16_t(0xF000 | (p >> 12 & 0xF00) | (p >> 8 & 0xF0) | (p >> 4 & 0xF));
            else
                reinterpret_cast<uint32_t*>(row)[x] = p;
        }
    }
    freeImage(&image);
    hr = mask.UnlockRect(0);
    if (FAILED(hr)) {
        errorc(engine, "StageStart UnlockRect " + d3dErrorName(hr), true);
        return false;
    }
    return true;
}

// Input that ends an effect early while EffectCancel is on: Enter or Ctrl down, a left
// click (down then up), or the wheel turned toward the player by one step.
struct CancelWatch {
    // Set only by a press seen during this effect, so releasing a button that was already held
    // when the effect began does not end it.
    bool leftDown = false;
    int wheel = 0;

    bool cancels(const Message& m) {
        switch (m.message) {
            case WM_KEYDOWN:
                return m.wParam == VK_RETURN || m.wParam == VK_CONTROL;
            case WM_LBUTTONDOWN:
                leftDown = true;
                return false;
            case WM_LBUTTONUP:
                return leftDown;
            case WM_MOUSEWHEEL:
                // Small turns add up until they make a full step toward the player, which counts
                // as negative. A full step the other way clears the sum, so it cannot build up
                // credit against a later turn.
                wheel += wheelDelta(m.wParam);
                if (wheel >= kWheelStep) wheel = 0;
                return wheel <= -kWheelStep;
            default:
                return false;
        }
    }
};

// Runs until time is up, quitting or a run limit stops it, the window is minimised or restored,
// the player cancels, or a frame cannot be presented. The frame at full progress is never drawn
// here; runEffect presents the final picture after the commit.
void effectLoop(Engine& engine, int kind, uint32_t duration, int k) {
    const bool wasMinimised = engine.shell && engine.shell->minimised;
    const uint32_t start = engine.clock.timeGetTime();
    CancelWatch watch;
    for (;;) {
        const uint32_t now = engine.clock.timeGetTime();
        // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x10 is 32.
        if (now - start >= duration) break;
        Message m;
        const bool got = engine.shell && pumpMessage(engine, m);
        if (engine.quitRequested || checkRunLimits(engine)) break;
        if (engine.shell && engine.shell->minimised != wasMinimised) break;
        // The message is looked at only when one was fetched, since m is not filled in otherwise.
        if (got && engine.settings.EffectCancel != 0 && watch.cancels(m)) break;
        if (!presentEffectFrame(engine, kind, int(now - start), int(duration), k)) break;
    }
}

}  // namespace

// Any one of these makes runEffect commit the sprites at once, without checking its arguments or
// presenting a frame.
bool effectCuts(const Engine& engine) {
    return engine.input.modes.skipMode || engine.messages.skipHold || engine.jumpMode ||
           engine.settings.EffectSkip != 0;
}

// Gives the before picture, drawing it on first use, or null when per-frame updates are on, no
// target exists or it cannot be selected. Callers then draw the picture afresh. The target still
// belongs to r.effect. A first use changes the render target, so callers must select their own
// afterwards.
RenderTextureTarget* keptBefore(Engine& engine, std::string_view failureText) {
    RendererState& r = *engine.renderer;
    RenderTextureTarget* kept = !r.frameUpdate ? r.effect.before.get() : nullptr;
    if (!kept || !kept->surface || !kept->texture) return nullptr;
    if (r.effect.beforeDrawn != kept->texture.get()) {
        if (!setTarget(engine, kept->surface.get(), failureText)) return nullptr;
        r.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        drawSprites(engine, kept->surface.get(), false);
        // Recorded only after drawing, so a failed attempt is tried again on the next call.
        r.effect.beforeDrawn = kept->texture.get();
    }
    return kept;
}

bool drawPicture(Engine& engine, Surface* surface, bool after, std::string_view failureText) {
    RendererState& r = *engine.renderer;
    // The before picture is drawn once per effect and copied afterwards, unless per-frame
    // updates may move what it shows.
    RenderTextureTarget* kept = nullptr;
    // The surface check keeps the kept picture from being copied onto itself.
    if (!after && r.effect.before && surface != r.effect.before->surface.get())
        kept = keptBefore(engine, failureText);
    if (kept) {
        if (!setTarget(engine, surface, failureText)) return false;
        if (!FAILED(r.device->StretchRect(kept->surface.get(), nullptr, surface, nullptr,
                                          D3DTEXF_POINT)))
            return true;
    }
    // Reached for the after picture, without a kept picture, or when the copy failed; the last
    // case simply draws what would have been copied.
    if (!setTarget(engine, surface, failureText)) return false;
    r.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    drawSprites(engine, surface, after);
    return true;
}

void keepBeforePicture(Engine& engine, bool on) {
    RendererState& r = *engine.renderer;
    // Cleared together with the target, because a later texture could be created at the same
    // address and would then be taken for one already drawn.
    r.effect.beforeDrawn = nullptr;
    r.effect.before.reset();
    // Its entry in the Reset list expires with it; drop it so effects leave nothing behind.
    auto& list = r.renderTextures;
    // Must come after the reset above, since an entry only expires once its owner has let go.
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
               list.end());
    // If no target results, the effect still runs: keptBefore returns null and the before picture
    // is drawn anew whenever it is needed.
    if (on && r.device)
        r.effect.before =
            createRenderTextureTarget(engine, r.screen.renderWidth, r.screen.renderHeight);
}

void drawRenderTexture(Engine& engine, float dx, float dy, int alpha) {
    drawTextureQuad(engine, engine.renderer->g_pRenderTexture.get(), dx, dy, alpha);
}

// Draws the texture stretched to the render size, moved by dx and dy, into whatever target is
// current. Callers must have selected the target first.
void drawTextureQuad(Engine& engine, Texture* texture, float dx, float dy, int alpha) {
    RendererState& r = *engine.renderer;
    Device& d = *r.device;
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
        float u, v;
    };
    // Alpha outside 0..255 would spill into or wrap the packed colour, so it is clamped. The white
    // part has no effect, as the colour is taken from the texture alone.
    const D3DCOLOR colour = uint32_t(std::clamp(alpha, 0, 255)) << 24 | 0xFFFFFFu;
    const float l = dx - 0.5f, t = dy - 0.5f;
    const float rr = l + float(r.screen.renderWidth), b = t + float(r.screen.renderHeight);
    const Vertex quad[4] = {{l, t, 0, 1, colour, 0, 0},
                            {rr, t, 0, 1, colour, 1, 0},
                            {l, b, 0, 1, colour, 0, 1},
                            {rr, b, 0, 1, colour, 1, 1}};
    d.SetPixelShader(nullptr);
    d.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Alpha comes from the diffuse colour only, so any alpha stored in the picture is ignored and
    // the whole picture fades evenly.
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d.SetTexture(0, texture);
    d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    restoreStages(d);
}

void drawMotionBlurFrame(Engine& engine, Surface* target) {
    RendererState& r = *engine.renderer;
    if (!drawPicture(engine, r.g_pRenderSurface.get(), false, "SetRenderTarget MotionBlur 1 "))
        return;
    if (!setTarget(engine, target, "SetRenderTarget MotionBlur 2 ")) return;
    // The target is not cleared in this function, so what it already holds shows through. At level
    // 64 the new picture contributes 64/255 and the old contents 191/255.
    drawRenderTexture(engine, 0, 0, r.effect.motionBlurLevel);
}

void drawEffectFrame(Engine& engine, Surface* target, int kind, int e, int d, int k) {
    RendererState& r = *engine.renderer;
    switch (kind) {
        case kEffectFade:
            return drawFade(engine, target, e, d, k);
        case kEffectStretch:
            if (r.effect.transition) {
                TransitionFrame frame{
                    engine, target, e, d, k, r.screen.renderWidth, r.screen.renderHeight};
                r.effect.transition(frame);
            }
            return;
        case kEffectMask:
            return drawMask(engine, target, e, d, k);
        case kEffectMosaic:
            return drawMosaic(engine, target, e, d, k);
        default:
            // A cut changes nothing until the commit, so its frames show the before picture,
            // blurred over earlier contents if motion blur is on.
            if (r.effect.motionBlur) return drawMotionBlurFrame(engine, target);
            drawPicture(engine, target, false, "SetRenderTarget g_pBackBuffer ");
    }
}

// The arguments are captured by value, so the drawing callback does not depend on this call's
// variables. A result of 0 ends effectLoop.
int presentEffectFrame(Engine& engine, int kind, int e, int d, int k) {
    return composeFrame(
        engine, [=](Engine& en, Surface* target) { drawEffectFrame(en, target, kind, e, d, k); });
}

// Does the work needed once before the first frame: finding the transition by the CRC of its name,
// or loading the mask. False means no animation; the other kinds need nothing.
bool prepareEffect(Engine& engine, int kind, std::string_view name) {
    RendererState& r = *engine.renderer;
    switch (kind) {
        case kEffectStretch:
            r.effect.transition = findTransition(crc32(name));
            if (!r.effect.transition) errorc(engine, EString(name) + kNoSuchEffect, true);
            return r.effect.transition != nullptr;
        case kEffectMask:
            return prepareMask(engine, name);
        default:
            return true;
    }
}

void runEffect(Engine& engine, int kind, int duration, int k, std::string_view name,
               int fifthArgument) {
    if (effectCuts(engine)) {
        commitSprites(engine);
        return;
    }
    RendererState& r = *engine.renderer;
    // Without a device, or with a bad argument, only the animation is dropped; the sprites are
    // still committed below.
    bool animate = r.device != nullptr;
    if (kind < kEffectCut || kind > kEffectMosaic) {
        errorc(engine, "Effect Kind Error " + itos10(kind), true);
        animate = false;
    } else if (duration < 0) {
        errorc(engine, "Effect Time Error " + itos10(duration), true);
        animate = false;
    } else if (!validEasing(k)) {
        errorc(engine, "Effect Easing Error " + itos10(k), true);
        animate = false;
    }
    if (animate && prepareEffect(engine, kind, name)) {
        // The argument is one more than the value used: 9 gives 8, and anything up to 2 gives 1.
        // It serves as the mosaic's block growth and the mask's edge width.
        r.effect.extra = std::max(fifthArgument - 1, 1);
        if (kind != kEffectCut) keepBeforePicture(engine, true);
        // Setting bit 1 makes the duration at least 2, so the easing never gets a length of zero:
        // 0 becomes 2, 1 becomes 3, 1000 becomes 1002.
        effectLoop(engine, kind, uint32_t(duration) | 2, k);
        keepBeforePicture(engine, false);
    }
    // Finish: the quad's colour and size are set afresh by every draw, so only the commit
    // and the plain frame remain.
    commitSprites(engine);
    r.effect.extra = 0;
    r.effect.transition = nullptr;
    if (r.device && !engine.quitRequested) presentSpriteFrame(engine);
}

}  // namespace tsumugi
