// One frame's sprites. Every sprite sets the whole stage and blend state it needs, so the
// order of sprites never leaks state from one to the next.
#include "render/draw_sprites.h"

#include <algorithm>
#include <cmath>

#include "core/report.h"
#include "graphics/sprite.h"
#include "render/compose_message_layer.h"
#include "render/device.h"
#include "render/transform.h"

namespace tsumugi {
namespace {

using namespace platform;

// Both formats are drawn from the same SpriteVertex array with the same stride. The masked one
// adds a second coordinate set, which places the mask or the second image on the tile.
constexpr DWORD kSpriteFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kMaskedFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
// Stage 0 carries the tile, stage 1 the colour operation or the mask, stage 2 the extra operation
// of a blend row when stage 1 is taken. disableFrom clears up to this stage, so it must grow if a
// further stage is used.
constexpr DWORD kLastStage = 2;

// One row of the blend-state table. Stage ops use the diffuse colour, whose colour part is
// always white, where the table asks for a white texture factor: the factor belongs to the
// sprite's colour operation.
struct BlendRow {
    // D3DTOP_DISABLE in stageOp means that the row needs no texture stage of its own and
    // applyBlendMode uses none up.
    DWORD stageOp, stageArg1, stageArg2;
    DWORD op, source, dest;
};
// Zero is not a valid D3DBLEND value, so it can mark a factor that is left unset. The MIN and MAX
// rows use it, as those operations ignore the blend factors.
constexpr DWORD kKeep = 0;
// The current alpha copied into the colour channels. Modulated with the current colour it gives
// colour times alpha, so a transparent texel becomes black.
constexpr DWORD kAlphaTimesColour = D3DTA_CURRENT | D3DTA_ALPHAREPLICATE;
// Indexed by blend mode. In row 4 the stage mixes the colour towards white by its alpha and the
// blender multiplies the target with it: alpha 0 gives white and leaves the target unchanged. Row
// 7 uses the same mix for MIN. Rows 5, 6 and 8 mix towards black, which is the neutral colour for
// their operations.
constexpr BlendRow kBlendTable[9] = {
    {D3DTOP_DISABLE, 0, 0, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
    {D3DTOP_DISABLE, 0, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DTOP_DISABLE, 0, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DTOP_DISABLE, 0, 0, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DBLENDOP_ADD, D3DBLEND_ZERO,
     D3DBLEND_SRCCOLOR},
    {D3DTOP_MODULATE, kAlphaTimesColour, D3DTA_CURRENT, D3DBLENDOP_ADD, D3DBLEND_INVDESTCOLOR,
     D3DBLEND_ONE},
    {D3DTOP_MODULATE, kAlphaTimesColour, D3DTA_CURRENT, D3DBLENDOP_MAX, kKeep, kKeep},
    {D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DBLENDOP_MIN, kKeep, kKeep},
    {D3DTOP_MODULATE, kAlphaTimesColour, D3DTA_CURRENT, D3DBLENDOP_ADD, D3DBLEND_INVDESTCOLOR,
     D3DBLEND_INVSRCCOLOR},
};
// Subtract without blend operations: darken the destination by the sprite's alpha-weighted
// colour (colour times alpha, then dest * (1 - src)).
constexpr BlendRow kSubtractWithoutBlendOp = {D3DTOP_MODULATE, kAlphaTimesColour,
                                              D3DTA_CURRENT,   D3DBLENDOP_ADD,
                                              D3DBLEND_ZERO,   D3DBLEND_INVSRCCOLOR};

// Writes the complete set of stage states on each call, so nothing from an earlier sprite survives
// in that stage. With the default alpha arguments, an alphaOp of D3DTOP_MODULATE multiplies the
// stage texture's alpha with the alpha so far.
void setStage(Device& d, DWORD stage, DWORD colourOp, DWORD arg1, DWORD arg2,
              DWORD alphaOp = D3DTOP_DISABLE, DWORD alphaArg1 = D3DTA_TEXTURE,
              DWORD alphaArg2 = D3DTA_CURRENT) {
    d.SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    d.SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
    d.SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
    d.SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    d.SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    d.SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
    // Stage 1 reads the second coordinate set, the one for the mask; the other stages read the
    // first.
    d.SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage == 1 ? 1 : 0);
}

// Turns off the given stage and those after it and drops their textures. Stage 0 is excluded even
// when asked for, because disabling it would switch off the tile texture itself.
void disableFrom(Device& d, DWORD stage) {
    for (DWORD s = std::max<DWORD>(stage, 1); s <= kLastStage; ++s) {
        setStage(d, s, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
        d.SetTexture(s, nullptr);
    }
}

// Tile textures have a single level, so a linear mip filter would select the same texels
// and only cost time in the rasteriser.
void setLinearSamplers(Device& d) {
    // Samplers 0 and 1 are enough: the operation that may land in stage 2 works without a texture.
    for (DWORD s = 0; s < 2; ++s) {
        d.SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d.SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d.SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
}

// Reorders a packed ARGB colour into red, green, blue, alpha for a shader constant: 0xFF804020
// becomes about 0.502, 0.251, 0.125, 1.0.
void colourFloats(uint32_t argb, float out[4]) {
    out[0] = float(argb >> 16 & 0xFF) / 255.0f;
    out[1] = float(argb >> 8 & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// The state of one tree walk.
struct Pass {
    // The references must outlive the walk, so a Pass is built on the stack for a single render
    // target. Its size feeds the projection and has to match the target that is currently set.
    Engine& engine;
    Device& device;
    // True when the walk draws the picture as it will be after the pending changes are committed;
    // stateToDraw then prefers pending states.
    bool afterPicture;
    int targetWidth, targetHeight;
    GroupContext group;
};

// Asked by both applyColourStage and drawsOpaque, so a sprite that gets a colour stage is not
// treated as a plain opaque copy.
bool colourStageAvailable(const Engine& engine, const SpriteState& s) {
    return s.colourOp != 0 && engine.renderer->blendFactorSupported &&
           engine.settings.ColorBlend != 0;
}

// Stage 1 = colourOp(current, texture factor); returns the next free stage.
DWORD applyColourStage(Pass& p, const SpriteState& s, DWORD alphaOp = D3DTOP_DISABLE) {
    // Without a colour operation stage 1 stays free, unless the caller needs it for alpha. In that
    // case SELECTARG1 passes the colour through unchanged while alphaOp brings in the mask.
    if (!colourStageAvailable(p.engine, s)) {
        if (alphaOp == D3DTOP_DISABLE) return 1;
        setStage(p.device, 1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR, alphaOp);
        return 2;
    }
    p.device.SetRenderState(D3DRS_TEXTUREFACTOR, s.colourFactor);
    setStage(p.device, 1, DWORD(s.colourOp), D3DTA_CURRENT, D3DTA_TFACTOR, alphaOp);
    return 2;
}

// Matrices are cached in the state and rebuilt when it is dirty or when element 11 of the
// projection is zero, which is taken as "not computed yet". They contain the size of this pass's
// target, so a state that moves to a target of another size must be marked dirty first.
void ensureTransform(Pass& p, int n, SpriteState& s) {
    if (s.dirty || s.projection[11] == 0) {
        // A changed sprite's new state in a transition's new picture shows the camera as it
        // will be after the commit.
        SpriteTable& t = p.engine.sprites;
        // Works on a copy, so the pending camera of one sprite does not carry over to the next one
        // in the same pass.
        GroupContext group = p.group;
        group.pendingCamera =
            p.afterPicture && t.records[n].flags != 0 && &s == pendingState(t, n);
        const SpritePlacement place = placeSprite(p.engine, n, s, group);
        computeTransform(place, s, p.targetWidth, p.targetHeight, s.world, s.view, s.projection);
        s.dirty = 0;
    }
}

// The matrices go to the device even when the cached ones are still valid, because the device
// holds those of the sprite drawn before.
void prepareTransform(Pass& p, int n, SpriteState& s) {
    ensureTransform(p, n, s);
    p.device.SetTransform(D3DTS_WORLD, s.world);
    p.device.SetTransform(D3DTS_VIEW, s.view);
    p.device.SetTransform(D3DTS_PROJECTION, s.projection);
}

// Each tile owns four consecutive vertices, drawn as a strip of two triangles: tile 3 starts at
// vertex 12.
void drawTile(Pass& p, const SpriteState& s, int tile) {
    p.device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, &s.vertices[size_t(tile) * 4],
                             sizeof(SpriteVertex));
}

// Every texel of every tile opaque, drawn at full alpha with normal blending: the sprite
// replaces what is under it, and blending would only cost time.
bool drawsOpaque(const Engine& engine, const SpriteState& s) {
    // Mode 1 weights by source alpha, so full alpha makes it a plain copy. A tile count of zero
    // has to be refused here, since the loop below would otherwise accept a sprite that draws
    // nothing.
    if (s.blendMode != 1 || s.alpha != 255 || colourStageAvailable(engine, s) ||
        s.tileCount == 0 || s.maskTexture[0])
        return false;
    for (int i = 0; i < s.tileCount; ++i) {
        // A missing tile would leave a hole, so it counts as not opaque.
        const Texture* t = tileTextureOf(s, i);
        if (!t || t->alphaCoverage() != AlphaCoverage::Opaque) return false;
    }
    return true;
}

// Modes whose draw of a fully transparent texel leaves the target as it was.
bool transparentLeavesTarget(int blendMode) {
    // These modes weight the source by its alpha, so alpha 0 adds nothing and the target is kept
    // in full. The replacement for mode 3 multiplies by 1 minus a black colour, with the same
    // result. Mode 0 overwrites the target whatever the alpha is.
    return blendMode == 1 || blendMode == 2 || blendMode == 3;
}

void drawPlain(Pass& p, const SpriteState& s) {
    Device& d = p.device;
    d.SetPixelShader(nullptr);
    d.SetFVF(kSpriteFvf);
    // The stages are chained by number: a colour operation takes stage 1 and pushes the blend
    // row's operation to stage 2; without one the blend row gets stage 1. Whatever is left over is
    // disabled.
    const DWORD next = applyColourStage(p, s);
    disableFrom(d, applyBlendMode(p.engine, s.blendMode, next));
    // Must follow applyBlendMode, which switches blending on. The next sprite switches it on again
    // in the same way.
    if (drawsOpaque(p.engine, s)) d.SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    const bool skipTransparent = transparentLeavesTarget(s.blendMode);
    // disableFrom starts after the stages in use, so when the colour operation occupies stage 1 a
    // texture bound there earlier would remain.
    d.SetTexture(1, nullptr);
    for (int i = 0; i < s.tileCount; ++i) {
        Texture* t = tileTextureOf(s, i);
        if (!t || (skipTransparent && t->alphaCoverage() == AlphaCoverage::Transparent))
            continue;
        d.SetTexture(0, t);
        drawTile(p, s, i);
    }
}

// There is one shader for each supported colour operation. The null for any other operation makes
// drawOne draw the sprite plain.
PixelShader* maskShader(RendererState& r, int colourOp) {
    switch (colourOp) {
        case 0:
            return r.g_pAlphaMask1Shader.get();
        case D3DTOP_MODULATE:
            return r.g_pAlphaMask1Shader4.get();
        case D3DTOP_ADD:
            return r.g_pAlphaMask1Shader7.get();
        default:
            return nullptr;
    }
}

void drawMaskedByShader(Pass& p, const SpriteState& s, PixelShader* shader) {
    Device& d = p.device;
    // The minimum of 1 prevents a division by zero; softness 0 then gives a nearly hard edge.
    const float softness = float(std::max(s.maskSoftness, 1));
    const float slope = 255.0f / softness;
    // h is the edge position of maskRampAlpha scaled to 0..1, since 130560 is 512 * 255. With mask
    // value m in 0..1, c1 - c0 * m is that function's ramp before clamping. Softness 255 and
    // progress 256 give slope 1 and h 1, so c0 is -1, c1 is 0 and the alpha equals m; inverted it
    // is 1 - m. Change both places together.
    const float h = (softness + 255.0f) * float(s.maskProgress) / 130560.0f;
    float c[3][4] = {};
    c[0][0] = s.maskInvert ? slope : -slope;
    c[1][0] = s.maskInvert ? h * c[0][0] : 1.0f - h * slope;
    colourFloats(s.colourFactor, c[2]);
    // While a pixel shader is set, the device bypasses the texture stages, so the render states
    // are what counts from this call. The stage it may have set up is cleared again below.
    applyBlendMode(p.engine, s.blendMode, 1);
    disableFrom(d, 1);
    d.SetPixelShader(shader);
    d.SetPixelShaderConstantF(0, &c[0][0], 3);
    d.SetFVF(kMaskedFvf);
    for (int i = 0; i < s.tileCount; ++i) {
        Texture* t = tileTextureOf(s, i);
        if (!t) continue;
        d.SetTexture(0, t);
        d.SetTexture(1, s.maskTexture[i].get());
        drawTile(p, s, i);
    }
    // Neither the mask nor the shader may stay bound, or a later fixed-function draw would pick
    // them up.
    d.SetTexture(1, nullptr);
    d.SetPixelShader(nullptr);
}

// Rewrites the alpha of one mask tile from its mask value (the first byte of each pixel).
bool rampMaskTile(Pass& p, const SpriteState& s, Texture& mask) {
    D3DLOCKED_RECT locked;
    // Locks the whole top level. From here on each path has to reach UnlockRect before the tile is
    // drawn.
    HRESULT hr = mask.LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        errorc(p.engine, "blitAlphaImageToScreen LockRect " + d3dErrorName(hr), true);
        return false;
    }
    D3DSURFACE_DESC desc;
    mask.GetLevelDesc(0, &desc);
    const bool invert = s.maskInvert != 0;
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are addressed through Pitch, which can be larger than the width times the pixel
        // size.
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        if (desc.Format == D3DFMT_A4R4G4B4) {
            auto* px = reinterpret_cast<uint16_t*>(row);
            for (UINT x = 0; x < desc.Width; ++x) {
                // The mask value is the lowest 4 bits. Times 17 spreads it over the full range, so
                // 15 becomes 255; the shift brings the resulting alpha back to 4 bits.
                const int m = (px[x] & 0xF) * 17;
                const int a = maskRampAlpha(s.maskSoftness, s.maskProgress, m, invert) >> 4;
                // The top 4 bits are replaced and the mask value below is kept, so the same tile
                // can be ramped again for the next progress value. The 32-bit branch likewise
                // reads byte 0 and writes byte 3.
                px[x] = uint16_t((px[x] & 0x0FFF) | a << 12);
            }
        } else {
            for (UINT x = 0; x < desc.Width; ++x)
                row[x * 4 + 3] =
                    uint8_t(maskRampAlpha(s.maskSoftness, s.maskProgress, row[x * 4], invert));
        }
    }
    hr = mask.UnlockRect(0);
    if (FAILED(hr)) {
        errorc(p.engine, "blitAlphaImageToScreen UnlockRect " + d3dErrorName(hr), true);
        return false;
    }
    return true;
}

void drawMaskedOnCpu(Pass& p, const SpriteState& s) {
    Device& d = p.device;
    d.SetPixelShader(nullptr);
    d.SetFVF(kMaskedFvf);
    // D3DTOP_MODULATE multiplies the tile's alpha by the mask's alpha in stage 1, which it shares
    // with the colour operation. Stage 2 thus remains free for the blend row.
    const DWORD next = applyColourStage(p, s, D3DTOP_MODULATE);
    disableFrom(d, applyBlendMode(p.engine, s.blendMode, next));
    for (int i = 0; i < s.tileCount; ++i) {
        Texture* t = tileTextureOf(s, i);
        Texture* mask = s.maskTexture[i].get();
        if (!t || !mask) continue;
        // A lock failure ends the sprite instead of skipping one tile; the stages are still
        // cleaned up after the loop.
        if (!rampMaskTile(p, s, *mask)) break;
        d.SetTexture(1, mask);
        d.SetTexture(0, t);
        drawTile(p, s, i);
    }
    // Unbinds the last mask, which disableFrom above did not reach because stage 1 was in use.
    disableFrom(d, 1);
}

// Unlike maskShader, an unsupported colour operation gets the basic shader, so the cross-fade
// still runs.
PixelShader* standShader(RendererState& r, int colourOp) {
    if (colourOp == D3DTOP_MODULATE) return r.g_pStandShader4.get();
    if (colourOp == D3DTOP_ADD) return r.g_pStandShader7.get();
    return r.g_pStandShader.get();
}

// The old image (displayed state) fades into the new one (pending state).
void drawCrossFade(Pass& p, int n, SpriteState& old, SpriteState& now) {
    RendererState& r = *p.engine.renderer;
    PixelShader* shader = standShader(r, now.colourOp);
    if (!shader || !tileTextureOf(old, 0) || !tileTextureOf(now, 0)) return;
    Device& d = p.device;
    // Position, blend mode and colour all come from the new state; the old one contributes just
    // its textures.
    prepareTransform(p, n, now);
    applyBlendMode(p.engine, now.blendMode, 1);
    disableFrom(d, 1);
    const auto found = r.switchProgress.find(n);
    float c[2][4] = {};
    // Progress counts to 256, so 128 is an even mix. A sprite without an entry is treated as 0,
    // the start of the fade.
    c[0][0] = float(found == r.switchProgress.end() ? 0 : found->second) / 256.0f;
    colourFloats(now.colourFactor, c[1]);
    d.SetPixelShader(shader);
    d.SetPixelShaderConstantF(0, &c[0][0], 2);
    d.SetFVF(kMaskedFvf);
    // Both images need a tile at the same index, so tiles beyond the shorter list are not drawn.
    for (int i = 0; i < std::min(old.tileCount, now.tileCount); ++i) {
        d.SetTexture(0, tileTextureOf(old, i));
        d.SetTexture(1, tileTextureOf(now, i));
        drawTile(p, now, i);
    }
    d.SetTexture(1, nullptr);
    d.SetPixelShader(nullptr);
}

void drawOne(Pass& p, int n, SpriteState& s) {
    // A sprite without a first tile is taken as having no picture and is dropped before its
    // matrices are computed.
    if (!tileTextureOf(s, 0)) return;
    prepareTransform(p, n, s);
    if (!s.maskTexture[0]) return drawPlain(p, s);
    RendererState& r = *p.engine.renderer;
    // Below version 2 there is no mask shader, so the ramp is written into the mask texture on the
    // CPU on each draw.
    if (r.pixelShaderVersion < 2) return drawMaskedOnCpu(p, s);
    PixelShader* shader = maskShader(r, s.colourOp);
    if (!shader) return drawPlain(p, s);
    drawMaskedByShader(p, s, shader);
}

// The state drawn for sprite n (null: nothing), and whether it cross-fades into `fadeTo`.
SpriteState* stateToDraw(Pass& p, int n, SpriteState*& fadeTo) {
    SpriteTable& t = p.engine.sprites;
    const SpriteRecord& r = t.records[n];
    // A switch counts as waiting when both states are live and the change is still pending. The
    // displayed state is then the one returned, even for the after picture, and the pending one
    // serves as the target of the fade.
    const bool switchWaits = (r.flags & kSpriteBothLive) && r.switchPending;
    fadeTo = nullptr;
    // Flag values above 0xFF remove the sprite from the after picture, while the current picture
    // still shows it.
    if (p.afterPicture && r.flags > 0xFF) return nullptr;
    SpriteState* s =
        p.afterPicture && r.flags != 0 && !switchWaits ? pendingState(t, n) : displayedState(t, n);
    if (!s || s->alpha == 0) return nullptr;
    // States with bit 0 of loadFlags follow bit 0 of windowVisible and disappear together with it.
    if ((s->loadFlags & 1) && !(p.engine.renderer->windowVisible & 1)) return nullptr;
    // The fade needs a shader. Without one, fadeTo stays null and the sprite shows its displayed
    // state alone while the switch waits.
    if (switchWaits && p.engine.renderer->pixelShaderVersion >= 2) fadeTo = pendingState(t, n);
    return s;
}

void drawSprite(Pass& p, int n) {
    SpriteState* fadeTo = nullptr;
    SpriteState* s = stateToDraw(p, n, fadeTo);
    if (!s) return;
    // Dereferencing the displayed state is valid here: fadeTo is set only during a waiting switch,
    // and then the non-null s is that same state.
    if (fadeTo) return drawCrossFade(p, n, *displayedState(p.engine.sprites, n), *fadeTo);
    drawOne(p, n, *s);
}

// Window x, y of a sprite vertex under the state's transform, as the device places it.
bool vertexOnTarget(const SpriteState& s, const SpriteVertex& v, int width, int height,
                    double& x, double& y) {
    // Row vector times each matrix in turn: world, view, projection.
    double c[4] = {v.x, v.y, v.z, 1.0};
    for (const float* m : {s.world, s.view, s.projection}) {
        double out[4] = {};
        for (int col = 0; col < 4; ++col)
            for (int k = 0; k < 4; ++k) out[col] += c[k] * double(m[k * 4 + col]);
        std::copy(out, out + 4, c);
    }
    // A point at or behind the eye has no usable position on the target, and dividing by a value
    // near zero would give a meaningless one.
    if (c[3] < 1e-6) return false;
    // Adds half a pixel, because Direct3D 9 puts pixel centres on whole coordinates: -1 maps to
    // 0.5 and +1 to width + 0.5. In this scale pixel k has its centre at k + 0.5. The y axis is
    // flipped, as it points up before this step.
    x = (c[0] / c[3] + 1.0 / width + 1.0) * width / 2.0;
    y = (-c[1] / c[3] + 1.0 / height + 1.0) * height / 2.0;
    return true;
}

// Draws in the tree's key order, so a later entry covers an earlier one.
template <class It>
void drawRange(Pass& p, It first, It last) {
    for (; first != last; ++first) drawSprite(p, first->second);
}

void drawRenderTextureGroups(Engine& engine, Device& d, bool afterPicture) {
    SpriteTable& t = engine.sprites;
    for (auto& [number, group] : t.groups) {
        // Group 0 is the main picture and is drawn by drawSprites. An empty group is skipped
        // before the clear, so its texture keeps the contents it had.
        if (number == 0 || group.tree.empty()) continue;
        // A group's number is also the number of the sprite that owns its texture. The displayed
        // state is used for the after picture as well.
        SpriteState* owner = validSprite(number) ? displayedState(t, number) : nullptr;
        if (!owner) {
            errorBox(engine, "RenderTextureA " + std::to_string(number) + " Not Found");
            continue;
        }
        Surface* surface = renderSurfaceOf(*owner);
        if (!surface || FAILED(d.SetRenderTarget(0, surface))) continue;
        // Starts from transparent black, so that areas without a sprite stay see-through when the
        // texture is drawn later.
        d.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
        const RenderTextureTarget& target = *owner->renderTarget;
        Pass p{engine,        d,
               afterPicture,  target.width,
               target.height, GroupContext{false, (owner->loadFlags & 4) != 0}};
        drawRange(p, group.tree.begin(), group.tree.end());
    }
}

}  // namespace

// Draws one state straight onto a target, without consulting the sprite's record for visibility or
// pending changes. The target stays set on the device afterwards.
void drawDetachedState(Engine& engine, Surface* target, int width, int height, int n,
                       SpriteState& state) {
    RendererState& r = *engine.renderer;
    if (!r.device || !target || FAILED(r.device->SetRenderTarget(0, target))) return;
    setLinearSamplers(*r.device);
    Pass p{engine, *r.device, false, width, height, GroupContext{false, false}};
    // The cached matrices may have been made for another target size, so they are rebuilt.
    state.dirty = 1;
    drawOne(p, n, state);
}

// True when the lowest sprite of the main group hides the whole target, so that earlier contents
// cannot show through. Doubtful cases return false. It draws nothing but may refresh the sprite's
// cached matrices.
bool coveredByOpaqueSprite(Engine& engine, Surface* target) {
    RendererState& r = *engine.renderer;
    auto found = engine.sprites.groups.find(0);
    if (!r.device || !target || found == engine.sprites.groups.end() || found->second.tree.empty())
        return false;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    const int w = int(desc.Width), h = int(desc.Height);
    Pass p{engine, *r.device, false, w, h, GroupContext{}};
    // Only the first entry is examined, the one drawn beneath all others in the group.
    const int n = found->second.tree.begin()->second;
    SpriteState* fadeTo = nullptr;
    SpriteState* s = stateToDraw(p, n, fadeTo);
    // One tile, so that no seam between tiles can leave a pixel undrawn.
    if (!s || fadeTo || s->tileCount != 1 || !drawsOpaque(engine, *s)) return false;
    ensureTransform(p, n, *s);
    double x[4], y[4];
    for (int k = 0; k < 4; ++k)
        if (!vertexOnTarget(*s, s->vertices[size_t(k)], w, h, x[k], y[k])) return false;
    // An axis-aligned rectangle (corners top-left, top-right, bottom-left, bottom-right)
    // whose edges lie outside every pixel centre, with room to spare for rounding.
    const double e = 1e-3, margin = 0.25;
    const bool axisAligned = std::abs(x[0] - x[2]) < e && std::abs(x[1] - x[3]) < e &&
                             std::abs(y[0] - y[1]) < e && std::abs(y[2] - y[3]) < e;
    // On a target 800 wide the left edge must be at or below 0.25 and the right edge at or above
    // 799.75, while the outermost pixel centres lie at 0.5 and 799.5. A mirrored sprite fails the
    // test and counts as not covering.
    return axisAligned && std::max(x[0], x[2]) <= margin && std::min(x[1], x[3]) >= w - margin &&
           std::max(y[0], y[1]) <= margin && std::min(y[2], y[3]) >= h - margin;
}

// Turns a mask value m of 0..255 into alpha for a progress of 0..512. Progress 0 gives 255 for
// each m and 512 gives 0, or the reverse when inverted.
int maskRampAlpha(int softness, int progress, int m, bool invert) {
    const int s = std::max(softness, 1);
    // The edge position in mask units, then a linear ramp of width s clamped to 0..255.
    const int edge = (s + 255) * progress / 512;
    // With softness 255 and progress 256 the edge is 510 * 256 / 512 = 255. For m = 100 the ramp
    // is 255 * 155 / 255 = 155, so the alpha is 100, or 155 when inverted.
    const int ramp = std::clamp(255 * (edge - m) / s, 0, 255);
    return invert ? ramp : 255 - ramp;
}

// Sets the blend states for a mode and, where its row needs one, an operation in the given stage.
// It returns the next free stage, from which the caller must disable the rest.
int applyBlendMode(Engine& engine, int mode, DWORD stage) {
    Device& d = *engine.renderer->device;
    // Modes outside the table are pulled to its ends: -1 acts as 0 and 20 as 8.
    const int index = std::clamp(mode, 0, 8);
    const BlendRow& row = index == 3 && !engine.renderer->blendOpSupported ? kSubtractWithoutBlendOp
                                                                           : kBlendTable[index];
    // Set each time, because drawPlain switches blending off for opaque sprites.
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_BLENDOP, row.op);
    if (row.source != kKeep) d.SetRenderState(D3DRS_SRCBLEND, row.source);
    if (row.dest != kKeep) d.SetRenderState(D3DRS_DESTBLEND, row.dest);
    if (row.stageOp == D3DTOP_DISABLE || stage > kLastStage) return stage;
    setStage(d, stage, row.stageOp, row.stageArg1, row.stageArg2);
    // The operation mixes the current colour with its own alpha or the diffuse colour, so no
    // texture belongs in this stage.
    d.SetTexture(stage, nullptr);
    return stage + 1;
}

// Draws the render-texture groups if asked to, then the main group with the message layer in
// between. The target remains set on the device when it returns.
void drawSprites(Engine& engine, Surface* target, bool afterPicture, bool groups) {
    RendererState& r = *engine.renderer;
    if (!r.device || !target) return;
    Device& d = *r.device;
    setLinearSamplers(d);
    // Comes before the main target is set, both because it changes the render target and because
    // main sprites may show these textures.
    if (groups) drawRenderTextureGroups(engine, d, afterPicture);
    if (FAILED(d.SetRenderTarget(0, target))) return;
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    auto found = engine.sprites.groups.find(0);
    Pass p{engine, d, afterPicture, int(desc.Width), int(desc.Height), GroupContext{}};
    if (found != engine.sprites.groups.end()) {
        auto& tree = found->second.tree;
        // Key -1 marks the place of the message layer: entries ordered before it are drawn beneath
        // the layer, those from there on above it.
        const auto firstNegative = tree.lower_bound(-1);
        drawRange(p, tree.begin(), firstNegative);
        if (r.windowVisible & 2) {
            drawMessageLayer(engine);
            // The message layer makes its own device settings, so the samplers are restored for
            // the sprites that follow.
            setLinearSamplers(d);
        }
        drawRange(p, firstNegative, tree.end());
    } else if (r.windowVisible & 2) {
        drawMessageLayer(engine);
    }
    // Leaves no shader or texture bound, so drawing that follows does not inherit the last
    // sprite's.
    d.SetPixelShader(nullptr);
    d.SetTexture(0, nullptr);
    disableFrom(d, 1);
}

}  // namespace tsumugi
