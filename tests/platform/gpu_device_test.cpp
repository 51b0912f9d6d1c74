// The gpu device: pixel-exact placement, blend states, texture stages, formats, copies and
// the lost/reset protocol, all read back from real render targets.
#include <cmath>

#include "platform/gpu_fixture.h"
#include "platform/ui_overlay.h"

namespace tsumugi::test {
namespace {

using namespace platform;

// Gives n opaque colours that all differ: the step 0x0F0905 is odd, so multiples of it cannot
// repeat within 24 bits for the counts used here. Texel 0 is 0xFF102030 and texel 1 is 0xFF1F2935.
// With 64 texels the sum runs past 24 bits, and the OR with 0xFF000000 absorbs that carry, so
// alpha stays 0xFF.
std::vector<uint32_t> numbered(int n) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i) p.push_back(0xFF000000u | uint32_t(i * 0x0F0905 + 0x102030));
    return p;
}

// Makes stage 0 pass the texel's colour and alpha through unchanged, so a vertex format without a
// diffuse colour will do. Culling is off, so the winding of a quad does not matter. Blending, the
// texture factor and stage 1 are not touched; a test that needs them sets them itself.
void copyState(Device& d) {
    d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

using GpuDeviceTest = GpuFixture;

// Four by four texels go onto four by four pixels, one each, and since no two texels are equal, a
// shift, a flip or filtering between neighbours changes at least one compared pixel.
TEST_F(GpuDeviceTest, PretransformedQuadLandsPixelExact) {
    const auto src = numbered(16);
    auto tex = texture(4, 4, src);
    copyState(*device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    device->SetTexture(0, tex.get());
    // The left and top edges differ (2 and 3), so swapped axes would show as well.
    drawRect(2, 3, 6, 7);
    const auto out = readBack(backBuffer.get());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            // Pixel (3,4) is inside and takes src[(4 - 3) * 4 + 3 - 2], which is texel 5. Pixels
            // outside must still hold the clear colour, which catches a quad that is one row or
            // column too large.
            const uint32_t want = inside ? src[size_t((y - 3) * 4 + x - 2)] : 0xFF000000u;
            EXPECT_EQ(out[size_t(y * 8 + x)], want) << x << "," << y;
        }
}

// A texture showing someone else's pixels: drawn as they are, kept alive by the texture
// alone, and copied before a lock hands them out for writing.
TEST_F(GpuDeviceTest, SharedLevelIsDrawnKeptAliveAndCopiedBeforeALock) {
    auto pixels = std::make_shared<std::vector<uint32_t>>(numbered(16));
    // A separate copy to compare with, because the shared vector is released further down and is
    // gone after the lock.
    const std::vector<uint32_t> original = *pixels;
    platform::TexturePtr tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    // The level is handed over as an owner plus a pointer to its first byte; the owner is what
    // keeps that pointer valid.
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels->data());
    ASSERT_EQ(tex->ShareLevel0(pixels, bytes), D3D_OK);
    // A weak pointer sees whether the vector still exists without keeping it alive itself.
    std::weak_ptr<std::vector<uint32_t>> watch = pixels;
    pixels.reset();  // the texture alone keeps them now
    ASSERT_FALSE(watch.expired());
    copyState(*device);
    // Clears before it draws, so a second call cannot pass on pixels left over from the first. It
    // then cuts the 4x4 corner out of the 8-wide back buffer, giving a list in the same order as
    // the texture's texels.
    auto drawnPixels = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        device->SetTexture(0, tex.get());
        drawRect(0, 0, 4, 4);
        const auto out = readBack(backBuffer.get());
        std::vector<uint32_t> drawn;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) drawn.push_back(out[size_t(y * 8 + x)]);
        return drawn;
    };
    EXPECT_EQ(drawnPixels(), original);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[5], original[5]);  // a copy of them
    static_cast<uint32_t*>(locked.pBits)[5] = 0xFF123456;
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_TRUE(watch.expired());  // the lock let go of the shared pixels
    // One texel differs and the other fifteen must match, so this shows both that the lock copied
    // the whole level and that the next draw used the written data.
    std::vector<uint32_t> changed = original;
    changed[5] = 0xFF123456;
    EXPECT_EQ(drawnPixels(), changed);
    // Render targets and locked levels do not share.
    platform::TexturePtr target;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target),
              D3D_OK);
    auto other = std::make_shared<std::vector<uint32_t>>(original);
    const auto* otherBytes = reinterpret_cast<const uint8_t*>(other->data());
    // Refused for the target because of its usage alone: size, format and owner are the same kind
    // as in the call that succeeded above.
    EXPECT_EQ(target->ShareLevel0(other, otherBytes), D3DERR_INVALIDCALL);
    // This texture accepted sharing earlier, so the refusal on the next line comes from the open
    // lock.
    ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(tex->ShareLevel0(other, otherBytes), D3DERR_INVALIDCALL);
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
}

// Pixel shaders are compiled on their first draw: every built-in one must build and draw
// there, and an unknown id is refused when it is created.
TEST_F(GpuDeviceTest, EveryBuiltInPixelShaderBuildsOnItsFirstDraw) {
    auto tex = texture(4, 4, numbered(16));
    copyState(*device);
    device->SetTexture(0, tex.get());
    // Stage 1 gets a texture too, so that a shader sampling a second one has something bound.
    device->SetTexture(1, tex.get());
    // Walks the ids as one unbroken range, so every value from the first to the last constant has
    // to be a valid shader.
    for (int id = kShaderSharp; id <= kShaderStand7; ++id) {
        SCOPED_TRACE(id);
        PixelShaderPtr ps;
        ASSERT_EQ(device->CreatePixelShader(id, &ps), D3D_OK);
        EXPECT_EQ(device->SetPixelShader(ps.get()), D3D_OK);
        drawRect(0, 0, 8, 8);  // fails the test when the draw does
    }
    // Returns the device to the fixed texture stages before the last shader is let go.
    device->SetPixelShader(nullptr);
    PixelShaderPtr unknown;
    // One past the last id is the nearest unknown one, so this also pins the upper end of the
    // range.
    EXPECT_EQ(device->CreatePixelShader(kShaderStand7 + 1, &unknown), D3DERR_INVALIDCALL);
}

TEST_F(GpuDeviceTest, TransformedQuadWithPixelProjectionLandsPixelExact) {
    const auto src = numbered(16);
    auto tex = texture(4, 4, src);
    copyState(*device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    // Row-vector projection from target pixels to clip space, as Direct3D's viewport undoes.
    const float projection[16] = {2.0f / 8, 0, 0, 0, 0, -2.0f / 8, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    // Traced for the corner (1.5, 2.5): x becomes 1.5 * 2/8 - 1 = -0.625 and y becomes 1 - 2.5 *
    // 2/8 = 0.375. The 8x8 viewport maps these back to (-0.625 + 1) * 4 = 1.5 and (1 - 0.375) * 4
    // = 2.5.
    device->SetTransform(D3DTS_PROJECTION, projection);
    // The field order has to follow the vertex format set below: position, diffuse colour, then
    // one coordinate pair, 24 bytes in all. There is no rhw, so these vertices go through the
    // transforms.
    struct V {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    // The rectangle [2,6) x [3,7) moved by half a pixel, because Direct3D 9 puts pixel centres on
    // whole coordinates. Pixel 2 then samples at u = (2 - 1.5) / 4 = 0.125, the middle of the
    // first texel.
    const V quad[4] = {{1.5f, 2.5f, 0.5f, 0xFFFFFFFF, 0, 0},
                       {5.5f, 2.5f, 0.5f, 0xFFFFFFFF, 1, 0},
                       {1.5f, 6.5f, 0.5f, 0xFFFFFFFF, 0, 1},
                       {5.5f, 6.5f, 0.5f, 0xFFFFFFFF, 1, 1}};
    device->SetTexture(0, tex.get());
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    const auto out = readBack(backBuffer.get());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The same region and the same expected texels as for the pre-transformed quad, so
            // both vertex paths are held to one placement.
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            const uint32_t want = inside ? src[size_t((y - 3) * 4 + x - 2)] : 0xFF000000u;
            EXPECT_EQ(out[size_t(y * 8 + x)], want) << x << "," << y;
        }
}

// One row of the blend-mode table: stage 1 colour operation and frame-buffer blend.
struct BlendCase {
    // Shown in the trace when a row fails, since all rows run inside one test.
    const char* name;
    // With D3DTOP_DISABLE the stage is skipped and the two arguments have no effect, so such rows
    // leave them 0.
    DWORD stage1Op, stage1Arg1, stage1Arg2;
    // Becomes the texture factor, the colour that stage 1 mixes in where the source is
    // transparent: black to fade a colour out, white to make it neutral for multiply and darken.
    D3DCOLOR factor;
    DWORD op, src, dest;
    // The result for one channel, with source s, source alpha a and destination d all in 0..1. It
    // is a plain function pointer, so the lambdas in the table cannot capture anything.
    float (*expected)(float s, float a, float d);
};

// Where the frame-buffer blend has no room for alpha, stage 1 works it into the colour first.
// BLENDCURRENTALPHA gives s * a + factor * (1 - a), and MODULATE with the replicated alpha gives s
// * a. For "multiply" with s = 192, a = 128 and d = 48, stage 1 yields 96.4 + 127 = 223.4, and 48
// * 223.4 / 255 rounds to 42. MIN and MAX ignore the blend factors, so ONE and ZERO there are just
// fillers.
const BlendCase kBlendCases[] = {
    {"copy", D3DTOP_DISABLE, 0, 0, 0, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO,
     [](float s, float, float) { return s; }},
    {"alpha", D3DTOP_DISABLE, 0, 0, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
     [](float s, float a, float d) { return s * a + d * (1 - a); }},
    {"add", D3DTOP_DISABLE, 0, 0, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
     [](float s, float a, float d) { return std::min(1.0f, s * a + d); }},
    {"subtract", D3DTOP_DISABLE, 0, 0, 0, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE,
     [](float s, float a, float d) { return std::max(0.0f, d - s * a); }},
    {"subtract without blend op", D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR,
     0xFF000000, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR,
     [](float s, float a, float d) { return d * (1 - s * a); }},
    {"multiply", D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, 0xFFFFFFFF, D3DBLENDOP_ADD,
     D3DBLEND_ZERO, D3DBLEND_SRCCOLOR,
     [](float s, float a, float d) { return d * (s * a + 1 - a); }},
    {"screen", D3DTOP_MODULATE, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT, 0,
     D3DBLENDOP_ADD, D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE,
     [](float s, float a, float d) { return std::min(1.0f, s * a * (1 - d) + d); }},
    {"lighten", D3DTOP_MODULATE, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT, 0,
     D3DBLENDOP_MAX, D3DBLEND_ONE, D3DBLEND_ZERO,
     [](float s, float a, float d) { return std::max(s * a, d); }},
    {"darken", D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, 0xFFFFFFFF, D3DBLENDOP_MIN,
     D3DBLEND_ONE, D3DBLEND_ZERO,
     [](float s, float a, float d) { return std::min(s * a + 1 - a, d); }},
    {"difference-like", D3DTOP_MODULATE, D3DTA_CURRENT | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT, 0,
     D3DBLENDOP_ADD, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR,
     [](float s, float a, float d) { return std::min(1.0f, s * a * (1 - d) + d * (1 - s * a)); }},
};

TEST_F(GpuDeviceTest, BlendStatesOfTheModeTable) {
    // The three colour channels differ, and so do those of the destination, so mixed-up channels
    // show in the result.
    const uint32_t source = 0x80C04020;  // alpha 128
    const uint32_t dest = 0xFF3070B0;
    auto tex = texture(1, 1, {source});
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(c.name);
        copyState(*device);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        // Set for every row, including the disabled ones, because the stage would otherwise keep
        // the operation of the row before.
        device->SetTextureStageState(1, D3DTSS_COLOROP, c.stage1Op);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, c.stage1Arg1);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, c.stage1Arg2);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, c.factor);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dest);
        // Each row needs a fresh destination, since blending reads what the previous row left in
        // the buffer.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, dest, 1, 0);
        device->SetTexture(0, tex.get());
        drawRect(0, 0, 8, 8);
        // Index 9 is pixel (1,1) of the 8-wide buffer. The texture is a single texel and the quad
        // covers everything, so one pixel stands for all.
        const uint32_t got = readBack(backBuffer.get())[9];
        const float a = 128.0f / 255;
        uint32_t want = 0;
        for (int shift : {16, 8, 0}) {
            const float s = float(channel(source, shift)) / 255;
            const float d = float(channel(dest, shift)) / 255;
            // For "alpha" the red channel is 192 * 128/255 + 48 * 127/255 = 120.3, so 0x78 goes
            // into bits 16 to 23. The alpha byte stays 0, which nearColour does not compare.
            want |= uint32_t(std::lround(c.expected(s, a, d) * 255)) << shift;
        }
        // A tolerance of 2 leaves room for rounding in the 8-bit texture, stage and buffer values.
        EXPECT_TRUE(nearColour(got, want, 2));
    }
}

// One stage-0 colour operation on texel T, diffuse V and factor F.
struct StageCase {
    // Names the failing case in the trace.
    const char* name;
    DWORD op, arg1, arg2;
    // Red, green and blue without alpha, as nearColour leaves the top byte out.
    uint32_t expected;
};

// Worked values: modulate red is 64 * 128 / 255 = 32 (0x20), add green is 0x80 + 0x80, held at
// 0xFF, and subtract red is 0x40 - 0x80, held at 0. At stage 0 the current colour is the diffuse
// one, so the blend by current alpha uses V's 0xFF, not the texel's 0x80, and shows the pure
// texel.
TEST_F(GpuDeviceTest, StageOperations) {
    // T = (0x40, 0x80, 0xC0) alpha 0x80; V = (0x80, 0x80, 0x20) alpha 0xFF; F = (0x10, 0x20, 0x30).
    const StageCase cases[] = {
        {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x4080C0},
        {"select diffuse", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0x808020},
        {"select factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_TEXTURE, 0x102030},
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x204018},
        {"add saturates", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FFE0},
        {"subtract clamps", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x0000A0},
        {"blend by current alpha", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
         0x4080C0},
        {"alpha replicated", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
         0x808080},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
         0xBF7F3F},
        {"disabled shows diffuse", D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x808020},
    };
    auto tex = texture(1, 1, {0x804080C0});
    // Position with rhw, diffuse colour and one coordinate pair, 28 bytes. The fixture's drawRect
    // carries no diffuse colour, so this test builds its own quad.
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    // Covers the whole 8x8 target with the half-pixel offset already applied, so each case
    // overwrites the last one and no clear is needed.
    const V quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF808020, 0, 0},
                       {7.5f, -0.5f, 0, 1, 0xFF808020, 1, 0},
                       {-0.5f, 7.5f, 0, 1, 0xFF808020, 0, 1},
                       {7.5f, 7.5f, 0, 1, 0xFF808020, 1, 1}};
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        copyState(*device);
        // Set for all cases, though only those with D3DTA_TFACTOR as an argument read it.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        device->SetTexture(0, tex.get());
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
        EXPECT_TRUE(nearColour(readBack(backBuffer.get())[0], c.expected));
    }
}

TEST_F(GpuDeviceTest, SecondStageModulatesWithItsOwnTextureSet) {
    // Stage 1 reads the second coordinate set: a mask texture of two texels, left and right.
    auto image = texture(1, 1, {0xFFFFFFFF});
    // The image is plain white, so after the multiplication the output is the mask's own colour
    // and any other value points at stage 1.
    auto mask = texture(2, 1, {0xFF404040, 0xFFC0C0C0});
    copyState(*device);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTexture(0, image.get());
    device->SetTexture(1, mask.get());
    // Eight floats per vertex: x, y, z, rhw, then one coordinate pair for each set. That is the
    // stride of 32 bytes passed to the draw.
    const float v[] = {-0.5f, -0.5f, 0, 1, 0, 0, 0, 0, 7.5f, -0.5f, 0, 1, 1, 0, 1, 0,
                       -0.5f, 7.5f,  0, 1, 0, 1, 0, 1, 7.5f, 7.5f,  0, 1, 1, 1, 1, 1};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, 32), D3D_OK);
    const auto out = readBack(backBuffer.get());
    // Pixel 0 samples at u = 0.5 / 8 = 0.0625, in the left mask texel, and pixel 7 at 7.5 / 8 =
    // 0.9375, in the right one.
    EXPECT_TRUE(nearColour(out[0], 0x404040));
    EXPECT_TRUE(nearColour(out[7], 0xC0C0C0));
}

TEST_F(GpuDeviceTest, SixteenBitTexturesAndBackBuffer) {
    // Replaces the 8x8 device from SetUp, so it has to come before the test creates anything on
    // the device.
    open(4, 4, D3DFMT_R5G6B5);
    TexturePtr t;
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<uint16_t*>(locked.pBits) = 0xF84C;  // A=F R=8 G=4 B=C
    t->UnlockRect(0);
    copyState(*device);
    device->SetTexture(0, t.get());
    // Four bits widen by repeating, so 8 becomes 0x88. That lies between the five-bit steps 16
    // (0x84) and 17 (0x8C), so the check below allows a difference of 8 for either rounding.
    drawRect(0, 0, 4, 4);
    // 0x88, 0x44, 0xCC through a 5-6-5 buffer.
    EXPECT_TRUE(nearColour(readBack(backBuffer.get())[5], 0x8844CC, 8));
}

TEST_F(GpuDeviceTest, StretchRectCopiesAndScales) {
    TexturePtr a, b;
    SurfacePtr sa, sb;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &a),
        D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &b),
        D3D_OK);
    a->GetSurfaceLevel(0, &sa);
    b->GetSurfaceLevel(0, &sb);
    // Clear works on the bound render target, so the source has to be bound before it can be
    // filled.
    device->SetRenderTarget(0, sa.get());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1, 0);
    const RECT corner{0, 0, 1, 1};
    // One rectangle limits this clear to the top-left pixel; the rest keeps the colour of the full
    // clear before it.
    device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
    // Null rectangles mean the whole surface, so 4x4 goes to 8x8 and each source pixel becomes a
    // 2x2 block. Point filtering keeps the block edges sharp, which is why exact colours can be
    // expected.
    ASSERT_EQ(device->StretchRect(sa.get(), nullptr, sb.get(), nullptr, D3DTEXF_POINT), D3D_OK);
    const auto out = readBack(sb.get());
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[9], 0xFFFF0000u);  // (1,1): still the scaled top-left texel
    // Column 2 is the first one outside the red block and comes from source column 1.
    EXPECT_EQ(out[2], 0xFF112233u);
    // A surface cannot be both source and destination of a copy here.
    EXPECT_EQ(device->StretchRect(sa.get(), nullptr, sa.get(), nullptr, D3DTEXF_POINT),
              D3DERR_INVALIDCALL);
    // Reaches past the 4x4 source; the call has to fail rather than cut the rectangle down.
    const RECT outside{0, 0, 9, 9};
    EXPECT_EQ(device->StretchRect(sa.get(), &outside, sb.get(), nullptr, D3DTEXF_POINT),
              D3DERR_INVALIDCALL);
}

// Render targets get their storage on first use; whichever use comes first, an untouched
// target reads as transparent black.
TEST_F(GpuDeviceTest, UntouchedRenderTargetsReadAsTransparentBlack) {
    // Creates a target and fetches its surface without drawing, clearing or reading, so the next
    // call made on it is its first use. It returns nothing because ASSERT_EQ can stand only in a
    // void function.
    auto fresh = [&](TexturePtr& t, SurfacePtr& s) {
        ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &t),
                  D3D_OK);
        t->GetSurfaceLevel(0, &s);
    };
    TexturePtr a, b, c;
    SurfacePtr sa, sb, sc;
    fresh(a, sa);
    fresh(b, sb);
    fresh(c, sc);
    // Read back first.
    EXPECT_EQ(readBack(sa.get()), std::vector<uint32_t>(16, 0u));
    // Copied from first (into a target that already holds a colour).
    device->SetRenderTarget(0, sc.get());
    // Gives the destination a colour first; otherwise zeros after the copy would not prove that
    // anything was written.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1, 0);
    ASSERT_EQ(device->StretchRect(sb.get(), nullptr, sc.get(), nullptr, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(readBack(sc.get()), std::vector<uint32_t>(16, 0u));
    // Sampled first: the draw copies its texels over a red back buffer.
    TexturePtr d;
    SurfacePtr sd;
    // Needs a new target, as a and b have already had their first use and c has been cleared.
    fresh(d, sd);
    device->SetRenderTarget(0, backBuffer.get());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0);
    copyState(*device);
    device->SetTexture(0, d.get());
    // Covers just the 2x2 corner, so pixel 2 outside it must stay red. That tells black texels
    // that were drawn apart from a red clear that never happened.
    drawRect(0, 0, 2, 2);
    device->SetTexture(0, nullptr);
    const auto out = readBack(backBuffer.get());
    // Alpha is masked off because the back buffer's format stores none.
    EXPECT_EQ(out[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(out[2], 0xFFFF0000u);
}

// The first device takes over the adapter's probe context; a later one makes its own.
TEST_F(GpuDeviceTest, EveryDeviceOfOneAdapterDraws) {
    // Round 0 uses the device from SetUp. Round 1 destroys it and creates another from the same
    // d3d object and window, which is why it does not call open(): that would make a new d3d
    // object as well.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            // The surface is released before the device it belongs to.
            backBuffer.reset();
            device.reset();
            D3DPRESENT_PARAMETERS params;
            params.BackBufferWidth = params.BackBufferHeight = 8;
            params.BackBufferFormat = D3DFMT_X8R8G8B8;
            ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window->nativeHandle(),
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                      D3D_OK);
            ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &backBuffer), D3D_OK);
        }
        auto tex = texture(2, 1, {0xFF0000FF, 0xFF00FF00});
        copyState(*device);
        device->SetTexture(0, tex.get());
        drawRect(0, 0, 2, 1);
        const auto out = readBack(backBuffer.get());
        EXPECT_EQ(out[0], 0xFF0000FFu) << "device " << round + 1;
        EXPECT_EQ(out[1], 0xFF00FF00u) << "device " << round + 1;
        // Takes the texture off the stage before it goes out of scope at the end of the round.
        device->SetTexture(0, nullptr);
    }
}

// Headless, the window's picture is what Present put there: in the window's own surface at
// the size it was made, in a stand-in at any other size, and in its own surface again
// once it is back at that size. Top and bottom differ, so a lost flip shows.
TEST_F(GpuDeviceTest, PresentShowsTheFrameInTheHeadlessWindowAtEverySize) {
    const auto src = numbered(64);
    auto tex = texture(8, 8, src);
    copyState(*device);
    device->SetTexture(0, tex.get());
    // Drawn a single time: the three presents below all show this picture, so it has to survive
    // each of them and both size changes.
    drawRect(0, 0, 8, 8);
    std::vector<uint32_t> shown;
    int shownWidth = 0;
    // Present calls the painter, and the painter reads the window back at that moment. This is how
    // the test gets to see the window rather than the back buffer.
    device->setWindowPainter(
        [&](int w, int h) {
            shown = UiOverlay::readWindow(w, h);
            shownWidth = w;
            return RECT{0, 0, 0, 0};  // drew nothing over the picture
        },
        [] {});
    const RECT corner{0, 0, 8, 8};
    for (const int size : {8, 12, 8}) {
        SCOPED_TRACE(size);
        window->setClientSize(size, size);
        // At 12 the 8x8 destination rectangle keeps the picture from being stretched over the
        // larger window; at 8 the whole client area is the same thing, so null will do.
        ASSERT_EQ(device->Present(nullptr, size == 8 ? nullptr : &corner, nullptr, nullptr),
                  D3D_OK);
        // Shows that the painter ran at this size, and has to hold before the loop, which indexes
        // shown with rows of that width.
        ASSERT_EQ(shownWidth, size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // At size 12, pixel (9,2) lies outside the picture and must be 0, while (1,2) must
                // be texel 17 without its alpha.
                const uint32_t want = x < 8 && y < 8 ? src[size_t(y * 8 + x)] & 0xFFFFFF : 0;
                EXPECT_EQ(shown[size_t(y * size + x)], want) << x << "," << y;
            }
    }
    // The painter holds references to shown and shownWidth, so it is removed before they go out of
    // scope.
    device->setWindowPainter(nullptr, nullptr);
}

TEST_F(GpuDeviceTest, InvalidCallsAreRefused) {
    TexturePtr t;
    // A texture needs a width of at least 1.
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3DERR_INVALIDCALL);
    // A render target must be in the default pool; the same call with D3DPOOL_DEFAULT succeeds
    // just below.
    EXPECT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
        D3DERR_INVALIDCALL);
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t),
        D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // not lockable
    TexturePtr m;
    // Zero levels asks for the full chain, here 4x4, 2x2 and 1x1, hence the count of 3.
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m), D3D_OK);
    EXPECT_EQ(m->GetLevelCount(), 3u);
    ASSERT_EQ(m->LockRect(2, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(m->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    EXPECT_EQ(m->UnlockRect(2), D3D_OK);
    // The first unlock ended the lock, so a second one has nothing to end.
    EXPECT_EQ(m->UnlockRect(2), D3DERR_INVALIDCALL);
    // One texel wider than the level; a partial lock has to lie fully inside it.
    const RECT beyond{0, 0, 5, 1};
    EXPECT_EQ(m->LockRect(0, &locked, &beyond, 0), D3DERR_INVALIDCALL);
    SurfacePtr small;
    // GetRenderTargetData does not scale, so this 2x2 surface cannot receive the 8x8 back buffer.
    device->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small);
    EXPECT_EQ(device->GetRenderTargetData(backBuffer.get(), small.get()), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetRenderTarget(1, backBuffer.get()), D3DERR_INVALIDCALL);
    // No BeginScene came before, so there is no scene to end.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(GpuDeviceTest, LostDeviceResetsOnlyAfterDefaultPoolIsReleased) {
    // Created before the loss and held throughout, since managed textures do not block a reset.
    auto managed = texture(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
    TexturePtr target;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                    D3DPOOL_DEFAULT, &target),
              D3D_OK);
    // After this, Present and the first TestCooperativeLevel report the device as lost, and the
    // second one says that it can be reset. The order of the three checks below matters, because
    // the state moves on with the calls.
    device->simulateDeviceLoss(1);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Taken from the device itself, so the reset keeps the size and format and can fail only
    // because of what is still held.
    D3DPRESENT_PARAMETERS params = device->presentParameters();
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);  // the target is still held
    target.reset();
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);  // so is the back buffer
    // With the last default-pool reference gone, the same Reset call now succeeds.
    backBuffer.reset();
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The managed texture is uploaded again from its CPU copy.
    ASSERT_EQ(device->GetBackBuffer(0, 0, 0, &backBuffer), D3D_OK);
    // A reset puts render and stage states back to their defaults, so they have to be set again
    // before drawing.
    copyState(*device);
    device->SetTexture(0, managed.get());
    drawRect(0, 0, 2, 2);
    const auto out = readBack(backBuffer.get());
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFF00FF00u);
    // Index 8 is the start of the second row in the 8-wide buffer, so this is texel 2 and shows
    // that the rows came back in order.
    EXPECT_EQ(out[8], 0xFFFF0000u);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GpuDeviceTest, AdapterDescribesItself) {
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_FALSE(id.Description.empty());
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.Caps & D3DCAPS_READ_SCANLINE, 0u);
    EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), 3);
    // Asks for a 16-bit back buffer in a window on a 32-bit display, the pairing that the fault
    // switch below turns off.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, true),
              D3D_OK);
    // Makes the same question fail from here on. The switch sits in this test's own d3d object, so
    // other tests do not see it.
    d3d->faults.noR5G6B5 = true;
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, true),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true,
                                              D3DMULTISAMPLE_TYPE(0), nullptr),
              D3D_OK);
}

}  // namespace
}  // namespace tsumugi::test
