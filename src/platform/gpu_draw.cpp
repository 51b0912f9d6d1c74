// Device state and drawing: render, stage and sampler states, transforms, the vertex
// formats, and DrawPrimitiveUP through the fixed-function program or a pixel shader.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gpu_internal.h"

namespace tsumugi::platform {
namespace {

// Turns Direct3D 9 style device calls into OpenGL. The setters check their arguments and store
// values in the DeviceCore that core_ points to; GL hears of them at the next DrawPrimitiveUP,
// which reads them back through the small translation tables. A draw works out its vertex layout,
// its combined matrix and the box of pixels it may touch, then either records a hash of its inputs
// or issues GL calls. In the GL path, context, programs and storage come first and bindings after,
// because the earlier steps may disturb GL state.
GLenum blendFactor(DWORD f) {
    switch (f) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_BLENDFACTOR:
            return GL_CONSTANT_COLOR;
        case D3DBLEND_INVBLENDFACTOR:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

// D3DBLENDOP_ADD and values without a case take the default, addition. GL_MIN and GL_MAX ignore
// the blend factors, so those set alongside have no effect.
GLenum blendEquation(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT:
            return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN:
            return GL_MIN;
        case D3DBLENDOP_MAX:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// Direct3D keeps the filter within a level and the filter between levels apart, while GL joins
// them in one enum. With D3DTEXF_NONE for mip only the base level is sampled. Linear min with
// point mip, for example, gives GL_LINEAR_MIPMAP_NEAREST.
GLint minFilter(DWORD min, DWORD mip) {
    const bool linear = min == D3DTEXF_LINEAR;
    if (mip == D3DTEXF_NONE) return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

GLint addressMode(DWORD a) {
    if (a == D3DTADDRESS_CLAMP) return GL_CLAMP_TO_EDGE;
    if (a == D3DTADDRESS_MIRROR) return GL_MIRRORED_REPEAT;
    return GL_REPEAT;
}

// Unpacks 0xAARRGGBB into red, green, blue, alpha order, the order GL expects. 0x80FF0000 becomes
// 1, 0, 0 and about 0.502. The caller supplies room for four floats.
void colourToFloats(D3DCOLOR c, float* out) {
    out[0] = float(c >> 16 & 0xFF) / 255.0f;
    out[1] = float(c >> 8 & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Row-vector product as Direct3D composes world * view * projection.
std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    // Must start zeroed, since the loops accumulate into it. Elements are row-major, and with row
    // vectors a translation sits in elements 12 to 14.
    std::array<float, 16> m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) m[r * 4 + c] += a[r * 4 + k] * b[k * 4 + c];
    return m;
}

// Where the parts of one vertex lie. Offsets and size are in bytes, positionFloats in floats, and
// a diffuseOffset of -1 means the vertex carries no colour.
struct VertexLayout {
    bool pretransformed = false;
    int positionFloats = 3;
    int diffuseOffset = -1;
    int texOffset = 0;
    int texSets = 0;
    UINT size = 0;
};

// Walks the vertex in its fixed order of position, diffuse colour, texture sets. XYZRHW with
// diffuse and one set gives diffuse at 16, texture at 20 and a size of 28. On false the layout may
// be partly filled in, so callers must discard it.
bool layoutOf(DWORD fvf, VertexLayout& l) {
    const DWORD position = fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW);
    // Exactly one of the two position kinds must be present; neither or both is refused.
    if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW) return false;
    l.pretransformed = position == D3DFVF_XYZRHW;
    l.positionFloats = l.pretransformed ? 4 : 3;
    int offset = l.positionFloats * 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuseOffset = offset;
        offset += 4;
    }
    l.texOffset = offset;
    l.texSets = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field can hold up to 15, but the attribute setup serves kTexSets sets.
    if (l.texSets > kTexSets) return false;
    // A texture set is two floats, 8 bytes, matching the two-component attributes set up in
    // DrawPrimitiveUP.
    l.size = UINT(offset + l.texSets * 8);
    return true;
}

// Two primitives need 6 vertices as a list but 4 as a strip or fan, where each triangle after the
// first adds one vertex. An unsupported type yields 0, which DrawPrimitiveUP rejects.
UINT vertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
        case D3DPT_TRIANGLELIST:
            return primitives * 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return primitives + 2;
        default:
            return 0;
    }
}

// The fallback to GL_TRIANGLES is reached only for lists when drawing, because vertexCount has
// already turned other types away.
GLenum glPrimitive(D3DPRIMITIVETYPE type) {
    if (type == D3DPT_TRIANGLESTRIP) return GL_TRIANGLE_STRIP;
    if (type == D3DPT_TRIANGLEFAN) return GL_TRIANGLE_FAN;
    return GL_TRIANGLES;
}


// Window pixels of a vertex as the vertex stage places it (GL rows top-down here);
// false when it lies behind the eye.
bool windowPoint(const VertexLayout& l, const uint8_t* v, const std::array<float, 16>& m,
                 float width, float height, double& x, double& y) {
    float p[4];
    std::memcpy(p, v, sizeof(float) * size_t(l.positionFloats));
    if (l.pretransformed) {
        // Direct3D 9 puts pixel centres at whole coordinates and GL at halves, so the position
        // moves by 0.5 to land on the same pixel.
        x = double(p[0]) + 0.5;
        y = double(p[1]) + 0.5;
        return true;
    }
    // Row vector times matrix with an implied w of 1, in double precision.
    double c[4];
    for (int col = 0; col < 4; ++col)
        c[col] = double(p[0]) * m[col] + double(p[1]) * m[4 + col] + double(p[2]) * m[8 + col] +
                 m[12 + col];
    // Dividing by a w that is zero or negative would give a meaningless position, so the caller
    // has to manage without one.
    if (c[3] < 1e-6) return false;
    // Maps -1..1 to 0..width, and the 1 / width term adds the same half pixel as above: at width
    // 640 a centred vertex lands at 320.5. The y line negates first, so that clip-space up becomes
    // a small row number.
    x = (c[0] / c[3] + 1.0 / width + 1.0) * width / 2.0;
    y = (-c[1] / c[3] + 1.0 / height + 1.0) * height / 2.0;
    return true;
}

// Every pixel the primitive may touch, widened by a pixel for filtering and rounding, and
// clipped to the target.
RECT drawBox(const VertexLayout& l, const void* data, UINT stride, UINT count,
             const std::array<float, 16>& wvp, UINT width, UINT height) {
    // Returned as soon as one vertex has no window position, since the primitive's extent can then
    // not be bounded by its vertices.
    const RECT whole{0, 0, int32_t(width), int32_t(height)};
    double left = 1e30, top = 1e30, right = -1e30, bottom = -1e30;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (UINT i = 0; i < count; ++i) {
        double x, y;
        if (!windowPoint(l, bytes + size_t(i) * stride, wvp, float(width), float(height), x, y))
            return whole;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    // Limits the value before the cast, because converting a double outside the int32_t range is
    // undefined. The margin of one on either side keeps an off-target box distinguishable until
    // the final clipping.
    auto clampTo = [](double v, int32_t hi) {
        return int32_t(std::clamp(v, -1.0, double(hi) + 1.0));
    };
    // Pretransformed x from 10 to 20 arrives as 10.5 to 20.5 and gives left 9 and right 22. A
    // primitive wholly off the target comes out empty, possibly with right less than left.
    RECT r{clampTo(std::floor(left) - 1, whole.right), clampTo(std::floor(top) - 1, whole.bottom),
           clampTo(std::ceil(right) + 1, whole.right), clampTo(std::ceil(bottom) + 1, whole.bottom)};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, whole.right);
    r.bottom = std::min(r.bottom, whole.bottom);
    return r;
}

// Stage 0 takes the texture, selected or modulated by the diffuse colour, with its alpha
// modulated by the diffuse alpha, and stage 1 is off: what most sprites and glyphs use.
bool onlyStageZero(const DeviceCore& c) {
    const StageState& s0 = c.state.stages[0];
    // Modulation is a product, so the two arguments may come in either order.
    auto pair = [](DWORD a, DWORD b) {
        return (a == D3DTA_TEXTURE && b == D3DTA_DIFFUSE) ||
               (a == D3DTA_DIFFUSE && b == D3DTA_TEXTURE);
    };
    const bool colour = (s0.colorOp == D3DTOP_SELECTARG1 && s0.colorArg1 == D3DTA_TEXTURE) ||
                        (s0.colorOp == D3DTOP_MODULATE && pair(s0.colorArg1, s0.colorArg2));
    const bool alpha = s0.alphaOp == D3DTOP_MODULATE && pair(s0.alphaArg1, s0.alphaArg2);
    // A disabled colour operation ends the stage cascade, so stage 2 needs no check. Without a
    // texture in stage 0 the general program is used.
    return colour && alpha && c.textures[0] && c.state.stages[1].colorOp == D3DTOP_DISABLE;
}

// Everything a draw reads: the state, the vertices, the textures' contents and the shader.
uint64_t drawHash(const DeviceCore& c, D3DPRIMITIVETYPE type, UINT count, const void* data,
                  UINT stride) {
    // A state field that affects drawing must be added to this hash as well, or two different
    // draws would record as equal. The target is not hashed; DrawPrimitiveUP stores it beside the
    // hash.
    const StateBlock& s = c.state;
    RecordHash h;
    h.add(type);
    h.add(count);
    h.add(stride);
    // Covers whole strides, so padding bytes between vertices count as input too.
    h.addBytes(data, size_t(stride) * count);
    h.add(s.blendEnable);
    h.add(s.srcBlend);
    h.add(s.destBlend);
    h.add(s.blendOp);
    h.add(s.textureFactor);
    h.add(s.blendFactor);
    h.add(s.cullMode);
    h.add(s.fvf);
    for (const StageState& st : s.stages)
        for (DWORD v : {st.colorOp, st.colorArg1, st.colorArg2, st.alphaOp, st.alphaArg1,
                        st.alphaArg2, st.texCoordIndex})
            h.add(v);
    for (const SamplerState& ss : s.samplers)
        for (DWORD v : {ss.addressU, ss.addressV, ss.magFilter, ss.minFilter, ss.mipFilter})
            h.add(v);
    for (const auto* m : {&s.world, &s.view, &s.projection})
        for (float f : *m) h.addFloat(f);
    for (float f : s.constants) h.addFloat(f);
    // A texture enters by address and content version, so rewriting its pixels changes the hash
    // even though the binding stays the same.
    for (const TexturePtr& t : c.textures) h.addTexture(t.get());
    h.add(c.pixelShader ? uint64_t(c.pixelShader->id()) : 0);
    return h.value;
}

}  // namespace

// Values are stored unchecked; those the translation helpers do not know fall to their defaults at
// draw time. A state without a case is refused.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    StateBlock& s = core_->state;
    switch (state) {
        case D3DRS_ALPHABLENDENABLE:
            s.blendEnable = value != 0;
            break;
        case D3DRS_SRCBLEND:
            s.srcBlend = value;
            break;
        case D3DRS_DESTBLEND:
            s.destBlend = value;
            break;
        case D3DRS_BLENDOP:
            s.blendOp = value;
            break;
        case D3DRS_TEXTUREFACTOR:
            s.textureFactor = value;
            break;
        case D3DRS_BLENDFACTOR:
            s.blendFactor = value;
            break;
        case D3DRS_CULLMODE:
            s.cullMode = value;
            break;
        // Accepted and without effect here: no depth buffer, lighting, dithering or
        // clipping planes are emulated.
        case D3DRS_ZENABLE:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_LASTPIXEL:
        case D3DRS_DITHERENABLE:
        case D3DRS_CLIPPING:
        case D3DRS_LIGHTING:
        case D3DRS_COLORVERTEX:
        case D3DRS_MULTISAMPLEANTIALIAS:
            break;
        default:
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kStages) return D3DERR_INVALIDCALL;
    StageState& st = core_->state.stages[stage];
    switch (type) {
        case D3DTSS_COLOROP:
            st.colorOp = value;
            break;
        case D3DTSS_COLORARG1:
            st.colorArg1 = value;
            break;
        case D3DTSS_COLORARG2:
            st.colorArg2 = value;
            break;
        case D3DTSS_ALPHAOP:
            st.alphaOp = value;
            break;
        case D3DTSS_ALPHAARG1:
            st.alphaArg1 = value;
            break;
        case D3DTSS_ALPHAARG2:
            st.alphaArg2 = value;
            break;
        case D3DTSS_TEXCOORDINDEX:
            // Keeps the set index in the low half and drops the flags Direct3D packs above it:
            // 0x00010001 is stored as 1.
            st.texCoordIndex = value & 0xFFFF;
            break;
        default:
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Touches no GL: the sampler objects are rewritten from these values on each draw that reaches GL.
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= kStages) return D3DERR_INVALIDCALL;
    SamplerState& s = core_->state.samplers[sampler];
    switch (type) {
        case D3DSAMP_ADDRESSU:
            s.addressU = value;
            break;
        case D3DSAMP_ADDRESSV:
            s.addressV = value;
            break;
        case D3DSAMP_MAGFILTER:
            s.magFilter = value;
            break;
        case D3DSAMP_MINFILTER:
            s.minFilter = value;
            break;
        case D3DSAMP_MIPFILTER:
            s.mipFilter = value;
            break;
        default:
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, Texture* texture) {
    if (stage >= kStages) return D3DERR_INVALIDCALL;
    // Takes shared ownership, so a bound texture outlives the caller's own reference. The texture
    // must already be owned by a shared pointer; null unbinds the stage.
    core_->textures[stage] = texture ? texture->shared_from_this() : nullptr;
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    std::array<float, 16>* target = state == D3DTS_WORLD        ? &core_->state.world
                                    : state == D3DTS_VIEW       ? &core_->state.view
                                    : state == D3DTS_PROJECTION ? &core_->state.projection
                                                                : nullptr;
    if (!target) return D3DERR_INVALIDCALL;
    // Reads 16 floats in row-major order. The product is formed afresh in each draw, so the three
    // transforms may be set in any order.
    std::copy(matrix, matrix + 16, target->begin());
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    // Parsed only to validate; the draw parses the stored value again. The initial fvf of 0 fails
    // this test, so a draw before a successful SetFVF is refused.
    VertexLayout l;
    if (!layoutOf(fvf, l)) return D3DERR_INVALIDCALL;
    core_->state.fvf = fvf;
    return D3D_OK;
}

HRESULT Device::SetPixelShader(PixelShader* shader) {
    core_->pixelShader = shader ? shader->shared_from_this() : nullptr;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    if (!data || start + count > kShaderConstants) return D3DERR_INVALIDCALL;
    // Start and count are in registers of four floats: start 2 with count 3 writes floats 8 to 19.
    std::copy(data, data + count * 4, core_->state.constants.begin() + start * 4);
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                UINT stride) {
    VertexLayout layout;
    const UINT count = vertexCount(type, primitiveCount);
    // The stride may exceed the layout's size, in which case the extra bytes are skipped, but it
    // may not be smaller.
    if (!data || count == 0 || !layoutOf(core_->state.fvf, layout) || stride < layout.size ||
        !core_->renderTarget)
        return D3DERR_INVALIDCALL;
    if (core_->lost) return D3D_OK;  // a lost device draws nothing and says nothing
    DeviceCore& c = *core_;
    Texture& target = *c.renderTarget->parent_;
    const std::array<float, 16> wvp =
        multiply(multiply(c.state.world, c.state.view), c.state.projection);
    const RECT box = drawBox(layout, data, stride, count, wvp, target.width_, target.height_);
    // Recording returns before any GL call, so it needs neither a current context nor built
    // programs.
    if (auto* recorder = c.recorderFor(target)) {
        recorder->push_back({drawHash(c, type, count, data, stride), &target, box.left, box.top,
                               box.right, box.bottom});
        return D3D_OK;
    }
    std::vector<RECT> clips;
    if (!c.clipFor(target, box, clips)) return D3D_OK;  // nothing of it is wanted
    // When the clip rectangles belong to another target, this draw is unrestricted and the clips
    // list goes unused.
    const bool clipped = c.clipTexture == &target;
    // Has to precede the GL work below, including the deletion of dead names in collectGarbage.
    c.ensureCurrent();
    c.collectGarbage();
    if (c.pixelShader && !DeviceCore::buildPixelShader(*c.pixelShader)) return D3DERR_INVALIDCALL;
    // A pixel shader replaces the stages altogether; otherwise the cheaper program is chosen
    // whenever stage 0 does all the work.
    const bool single = !c.pixelShader && onlyStageZero(c);
    GlProgram& stages = single ? c.singleStage : c.fixedFunction;
    if (!c.pixelShader &&
        !c.buildFixedFunction(stages, single ? singleStageSource() : fixedFunctionSource()))
        return D3DERR_DRIVERINTERNALERROR;
    // Storage first: making it changes the texture and framebuffer bindings.
    const GLuint targetFramebuffer = DeviceCore::drawFramebufferOf(target);
    if (!targetFramebuffer) return D3DERR_OUTOFVIDEOMEMORY;
    for (const TexturePtr& t : c.textures)
        if (t && !DeviceCore::ensureStorage(*t)) return D3DERR_OUTOFVIDEOMEMORY;
    // Comes after the last failure return, so a refused draw does not mark the target as changed.
    DeviceCore::touch(target);
    const StateBlock& s = c.state;

    glBindVertexArray(c.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, c.vertexBuffer);
    // GL copies the vertices during this call, so the caller may reuse its memory once the draw
    // returns.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(stride) * count), data, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, layout.positionFloats, GL_FLOAT, GL_FALSE, GLsizei(stride), nullptr);
    if (layout.diffuseOffset >= 0) {
        glEnableVertexAttribArray(1);
        // A D3DCOLOR lies in little-endian memory as blue, green, red, alpha. GL_BGRA swaps it
        // into RGBA, and GL_TRUE scales the bytes to 0..1.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride),
                              reinterpret_cast<void*>(intptr_t(layout.diffuseOffset)));
    } else {
        glDisableVertexAttribArray(1);
        glVertexAttrib4f(1, 1, 1, 1, 1);  // no diffuse colour reads as opaque white
    }
    const bool shader = c.pixelShader != nullptr;
    for (int i = 0; i < kTexSets; ++i) {
        // The fixed-function stage i reads the set its TEXCOORDINDEX names; a set the
        // vertex lacks falls back to set 0.
        int set = (!shader && i < kStages) ? int(s.stages[i].texCoordIndex) : i;
        if (set >= layout.texSets) set = 0;
        // Attribute 0 is the position and 1 the diffuse colour, so texture sets take 2 to 9. The
        // shared vertex stage depends on this numbering.
        const GLuint location = GLuint(2 + i);
        if (layout.texSets == 0) {
            glDisableVertexAttribArray(location);
            // With no sets at all there is nothing to fall back to, so the attribute reads as a
            // constant 0, 0.
            glVertexAttrib2f(location, 0, 0);
            continue;
        }
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, GLsizei(stride),
                              reinterpret_cast<void*>(intptr_t(layout.texOffset + set * 8)));
    }

    const float targetSize[2] = {float(target.width_), float(target.height_)};
    // Both branches fill these in, so the uniforms common to either kind of program are set once,
    // after glUseProgram has made that program current.
    GLint pretransformedAt, wvpAt, targetSizeAt;
    if (shader) {
        PixelShader& ps = *c.pixelShader;
        glUseProgram(ps.program_);
        pretransformedAt = ps.pretransformed_;
        wvpAt = ps.wvp_;
        targetSizeAt = ps.targetSize_;
        glUniform4fv(ps.constants_, kShaderConstants, s.constants.data());
    } else {
        const GlProgram& p = stages;
        glUseProgram(p.program);
        pretransformedAt = p.pretransformed;
        wvpAt = p.wvp;
        targetSizeAt = p.targetSize;
        // Packed to match the uniform calls below: two operations per stage as an ivec2 and four
        // arguments as an ivec4. GL ignores a location of -1, so a program lacking one of these
        // uniforms does no harm.
        GLint ops[kStages * 2], args[kStages * 4], hasTexture[kStages], opaque[kStages];
        for (int i = 0; i < kStages; ++i) {
            const StageState& st = s.stages[i];
            ops[i * 2] = GLint(st.colorOp);
            ops[i * 2 + 1] = GLint(st.alphaOp);
            args[i * 4] = GLint(st.colorArg1);
            args[i * 4 + 1] = GLint(st.colorArg2);
            args[i * 4 + 2] = GLint(st.alphaArg1);
            args[i * 4 + 3] = GLint(st.alphaArg2);
            hasTexture[i] = c.textures[i] != nullptr;
            opaque[i] = c.textures[i] && isOpaqueFormat(c.textures[i]->format_);
        }
        glUniform2iv(p.stageOps, kStages, ops);
        glUniform4iv(p.stageArgs, kStages, args);
        glUniform1iv(p.hasTexture, kStages, hasTexture);
        glUniform1iv(p.opaque, kStages, opaque);
        float factor[4];
        colourToFloats(s.textureFactor, factor);
        glUniform4fv(p.textureFactor, 1, factor);
    }
    glUniform1i(pretransformedAt, layout.pretransformed ? 1 : 0);
    // Untransposed, GL takes the row-major rows as columns. A column-vector product in the shader
    // then equals the row-vector product used in windowPoint.
    glUniformMatrix4fv(wvpAt, 1, GL_FALSE, wvp.data());
    glUniform2fv(targetSizeAt, 1, targetSize);

    // Visits the empty stages too, so that a texture left bound by an earlier draw is replaced by
    // 0.
    for (int i = 0; i < kStages; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        const SamplerState& ss = s.samplers[i];
        const GLuint sampler = c.samplerObjects[i];
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            ss.magFilter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter(ss.minFilter, ss.mipFilter));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, addressMode(ss.addressU));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, addressMode(ss.addressV));
        // A bound sampler object overrides the texture's own parameters, so one texture can be
        // sampled differently in two stages.
        glBindSampler(GLuint(i), sampler);
        Texture* t = c.textures[i].get();
        // Uploading before the bind means that a binding changed by the upload cannot reach the
        // draw.
        if (t) DeviceCore::upload(*t);
        glBindTexture(GL_TEXTURE_2D, t ? t->glTexture_ : 0);
    }

    if (s.blendEnable) {
        glEnable(GL_BLEND);
        glBlendEquation(blendEquation(s.blendOp));
        glBlendFunc(blendFactor(s.srcBlend), blendFactor(s.destBlend));
        float bf[4];
        colourToFloats(s.blendFactor, bf);
        // Read by GL only when a factor is one of the constant-colour kinds.
        glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Direct3D's clockwise (y down) is GL's counter-clockwise in these coordinates.
    if (s.cullMode == D3DCULL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // Front faces here are Direct3D's clockwise triangles. D3DCULL_CCW keeps them and drops
        // the back faces, while D3DCULL_CW drops the front ones.
        glCullFace(s.cullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    // Bound this late because creating storage, above, changes the framebuffer binding.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
    glViewport(0, 0, GLsizei(target.width_), GLsizei(target.height_));
    if (!clipped) {
        glDrawArrays(glPrimitive(type), 0, GLsizei(count));
        return D3D_OK;
    }
    glEnable(GL_SCISSOR_TEST);
    // Repeats the whole draw per rectangle and lets the scissor keep its part. A pixel lying in
    // two rectangles would be blended twice.
    for (const RECT& r : clips) {
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);  // rows top-down
        glDrawArrays(glPrimitive(type), 0, GLsizei(count));
    }
    // The unclipped path does not touch the scissor test and relies on finding it off.
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

}  // namespace tsumugi::platform

namespace tsumugi::platform {

// A nonzero program marks the work as done, and the source is then ignored, so a given GlProgram
// must be passed the same source each time. A failed build leaves it 0, and the next draw tries
// again.
bool DeviceCore::buildFixedFunction(GlProgram& p, const char* source) {
    if (p.program) return true;
    std::string log;
    p.program = buildProgram(source, &log);
    if (!p.program) {
        SDL_Log("gpu: fixed-function program: %s", log.c_str());
        return false;
    }
    locateUniforms(p, true);
    return true;
}

}  // namespace tsumugi::platform
