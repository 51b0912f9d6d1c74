// Presenter quads and filter constants. Every set's coordinate is the corner's (0 or 1)
// plus an offset in source texels; the right and bottom corners are pulled in slightly so
// that point sampling never leaves the texture.
#include "render/presenter.h"

#include "render/renderer_state.h"

namespace tsumugi {
namespace {

using namespace platform;

// One quad corner: position in target pixels, texture coordinate from 0 to 1.
struct Corner {
    float x, y, u, v;
};

// Corner order: strip TL, TR, BL, BR; fan TL, TR, BR, BL.
void corners(const RECT& d, bool fan, float bottomInset, Corner out[4]) {
    // Direct3D 9 puts pixel centres on whole coordinates, so the edges move back half a pixel to
    // line texels up with pixels: a destination from 0 to 800 spans -0.5 to 799.5.
    const float l = float(d.left) - 0.5f, t = float(d.top) - 0.5f;
    const float r = float(d.right) - 0.5f, b = float(d.bottom) - 0.5f;
    const float ur = 1.0f - 0.0001f, vb = 1.0f - bottomInset;
    const Corner tl{l, t, 0, 0}, tr{r, t, ur, 0}, bl{l, b, 0, vb}, br{r, b, ur, vb};
    out[0] = tl;
    out[1] = tr;
    // A strip zigzags while a fan goes round the edge, so the last two corners swap; in the wrong
    // order the two triangles would not fill the rectangle.
    out[2] = fan ? br : bl;
    out[3] = fan ? bl : br;
}

PresenterQuad tapQuad(const RECT& dest, bool fan, float bottomInset, int sets,
                      int (*offset)(int set, int axis), int w, int h) {
    PresenterQuad q;
    // A vertex is four position floats (16 bytes) and two floats per set: 48 bytes for four sets,
    // 88 for nine. The stride counts every set written, even though the vertex format can declare
    // no more than eight.
    q.stride = UINT(16 + sets * 8);
    q.fvf = D3DFVF_XYZRHW | DWORD(std::min(sets, 8)) << D3DFVF_TEXCOUNT_SHIFT;
    q.type = fan ? D3DPT_TRIANGLEFAN : D3DPT_TRIANGLESTRIP;
    Corner c[4];
    corners(dest, fan, bottomInset, c);
    // Each corner repeats its coordinate once per tap, shifted by that tap's offset. An offset of
    // -3 on a source 800 wide moves u by -1.5 / 800 = -0.001875.
    for (const Corner& k : c) {
        q.data.insert(q.data.end(), {k.x, k.y, 0.0f, 1.0f});
        for (int s = 0; s < sets; ++s) {
            // Offsets are kept in half texels to stay integers.
            q.data.push_back(k.u + float(offset(s, 0)) * 0.5f / float(w));
            q.data.push_back(k.v + float(offset(s, 1)) * 0.5f / float(h));
        }
    }
    return q;
}

// Half-texel offsets of the taps.
int fourTap(int s, int axis) {
    // The four taps lie half a texel to either side on both axes, in the order top left, top
    // right, bottom left, bottom right.
    return axis == 0 ? (s % 2 ? 1 : -1) : (s / 2 ? 1 : -1);
}
int nineTap(int s, int axis) {
    // Columns and rows at -1.5, -0.5 and +0.5 texels. Set 5 has column 2 and row 1, so it gives
    // (+0.5, -0.5).
    return axis == 0 ? -3 + 2 * (s % 3) : -3 + 2 * (s / 3);
}
int sixteenTap(int s, int axis) {
    // Columns at -1.5, -0.5, +0.5 and +1.5 texels. The quad carries only sets 0 to 7, the rows at
    // -1.5 and -0.5; adding the 2 / h stored in c1 leads from these to the rows at +0.5 and +1.5.
    return axis == 0 ? -3 + 2 * (s % 4) : -3 + 2 * (s / 4);
}

}  // namespace

PresenterQuad samplerQuad(const RECT& dest) {
    PresenterQuad q;
    q.stride = 24;
    q.fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
    Corner c[4];
    const float l = float(dest.left) - 0.5f, t = float(dest.top) - 0.5f;
    const float r = float(dest.right) - 0.5f, b = float(dest.bottom) - 0.5f;
    c[0] = {l, t, 0, 0};
    c[1] = {r, t, 1, 0};
    c[2] = {l, b, 0, 1};
    c[3] = {r, b, 1, 1};
    for (const Corner& k : c) q.data.insert(q.data.end(), {k.x, k.y, 0.0f, 1.0f, k.u, k.v});
    return q;
}

PresenterQuad filterQuad(int interpolation, const RECT& dest, int w, int h) {
    switch (interpolation) {
        case 3:
        case 4:
            return tapQuad(dest, false, 0.0001f, 4, fourTap, w, h);
        case 5: {
            // Nine sets are written; the vertex format declares eight and the shader
            // reaches the ninth tap through c1.
            return tapQuad(dest, true, 0.000001f, 9, nineTap, w, h);
        }
        default:
            // Shared by 6 and 7, which both use the 4 x 4 grid.
            return tapQuad(dest, true, 0.000001f, 8, sixteenTap, w, h);
    }
}

// Writes registers from c0 up without gaps, so the returned count is also the length to upload.
// The array needs room for six registers, the number used by case 6.
int filterConstants(int interpolation, int w, int h, int destWidth, float (*c)[4]) {
    auto set = [&](int i, float x, float y, float z, float v) {
        c[i][0] = x;
        c[i][1] = y;
        c[i][2] = z;
        c[i][3] = v;
    };
    set(0, float(w), float(h), 0, 0);
    switch (interpolation) {
        // Half of the enlargement beyond 1 is added to 1: a source 800 wide drawn 1600 wide gives
        // 1.5, and equal widths give 1.
        case 3:
            set(1, 1.0f + (float(destWidth) / float(w) - 1.0f) * 0.5f, 0, 0, 0);
            return 2;
        case 4:
            return 1;
        case 5:
            set(1, 0, 2.0f / float(h), 0, 0);
            set(2, 1, -1, 0, 0);
            set(3, -1, 0, 1, 0);
            set(4, 0, 1, 0, 0);
            return 5;
        case 6:
            set(1, 0, 2.0f / float(h), 0, 0);
            set(2, -1, 1, -1, 1);
            set(3, 2, -2, 1, -1);
            set(4, -1, 0, 1, 0);
            set(5, 0, 1, 0, 0);
            return 6;
        default:
            set(1, 0, 2.0f / float(h), 0, 0);
            return 2;
    }
}

// The pointer is borrowed from the renderer state. Null, for other values or for a shader that is
// not loaded, makes drawScaled use the plain sampler.
PixelShader* filterShader(Engine& engine, int interpolation) {
    RendererState& r = *engine.renderer;
    switch (interpolation) {
        case 3:
            return r.g_pSharpShader.get();
        case 4:
            return r.g_pLanczos1Shader.get();
        case 5:
            return r.g_pQuadShader.get();
        case 6:
            return r.g_pCubicShader.get();
        case 7:
            return r.g_pLanczos2Shader.get();
        default:
            return nullptr;
    }
}

HRESULT drawScaled(Engine& engine, Texture* source, int w, int h, const RECT& dest,
                   int interpolation, D3DTEXTUREFILTERTYPE samplerFilter) {
    Device& d = *engine.renderer->device;
    PixelShader* shader = filterShader(engine, interpolation);
    // ONE and ZERO with ADD replace the destination, whatever alpha the source holds.
    d.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d.SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    d.SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    PresenterQuad quad;
    if (shader) {
        // Taps are point-sampled and weighted in the shader.
        float constants[6][4] = {};
        const int n = filterConstants(interpolation, w, h, dest.right - dest.left, constants);
        d.SetPixelShader(shader);
        d.SetPixelShaderConstantF(0, &constants[0][0], UINT(n));
        d.SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d.SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        quad = filterQuad(interpolation, dest, w, h);
    } else {
        d.SetPixelShader(nullptr);
        d.SetSamplerState(0, D3DSAMP_MINFILTER, samplerFilter);
        d.SetSamplerState(0, D3DSAMP_MAGFILTER, samplerFilter);
        quad = samplerQuad(dest);
    }
    d.SetFVF(quad.fvf);
    d.SetTexture(0, source);
    // DrawPrimitiveUP takes the vertices from memory during the call, so the local quad need not
    // outlive it.
    const HRESULT hr = d.DrawPrimitiveUP(quad.type, quad.primitives, quad.data.data(), quad.stride);
    // Unbinding lets the source become a render target again, since Direct3D 9 does not allow a
    // texture to be read and drawn into at once. Clearing the shader returns later draws to the
    // fixed texture stages.
    d.SetTexture(0, nullptr);
    d.SetPixelShader(nullptr);
    return hr;
}

}  // namespace tsumugi
