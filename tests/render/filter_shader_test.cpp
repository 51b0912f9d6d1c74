// The pixel shaders' arithmetic, run on the device and compared with the filters computed
// here on the CPU from the same tap positions.
#include <cmath>
#include <functional>

#include "platform/gpu_fixture.h"
#include "render/presenter.h"

namespace tsumugi::test {
namespace {

using namespace platform;

// Each filter pixel shader draws a small texture onto a render target, the target is read back,
// and its pixels are compared with values worked out on the CPU. For the five interpolations,
// sourcePixels supplies the texture, and reference samples it through texel and weights; the
// fixture supplies the drawing state and the draw itself. Two special positions, texel centres and
// distance exactly 0, are tested apart, because there the answer is simply a source texel. The
// mask and stand shaders need no reference: they run on single texels against colours worked out
// by hand. State set on the device outlasts a draw, so each drawing starts with prepare and ends
// by unsetting the shader.
constexpr int kSrc = 4;  // source texture 4 x 4
constexpr int kDst = 8;  // drawn at 2x

// The three channels step by different amounts, so a swapped channel or a wrong tap shows up as a
// wrong value. For i = 5 the pixel is 0xFF09E5AF: 265 % 256 = 9, 485 % 256 = 229, 255 - 80 = 175.
// Blue stays in range because the last i is 15, giving 15.
std::vector<uint32_t> sourcePixels() {
    std::vector<uint32_t> p;
    for (int i = 0; i < kSrc * kSrc; ++i)
        p.push_back(0xFF000000u |
                    uint32_t((i * 53 % 256) << 16 | (i * 97 % 256) << 8 | (255 - i * 16)));
    return p;
}

float texel(const std::vector<uint32_t>& src, int x, int y, int shift) {
    // Taps beyond the border repeat the edge texel, matching the CLAMP address mode that prepare
    // sets. Without it the outermost destination pixels would index outside src.
    x = std::clamp(x, 0, kSrc - 1);
    y = std::clamp(y, 0, kSrc - 1);
    return float(src[size_t(y * kSrc + x)] >> shift & 0xFF);
}

double sinc(double d) {
    // The lower bound keeps d = 0 from dividing by zero and gives almost exactly 1 there. It would
    // also flatten a negative d to that same value, so callers pass distances as non-negative
    // numbers, as in 1 - f and 2 - f.
    const double x = std::max(M_PI * d, 0.00392);
    return std::sin(x) / x;
}

// Weights of taps L-1..L+2 (4-tap filters use only L, L+1) for the fraction f.
std::array<double, 4> weights(int interpolation, double f, double sharpness) {
    switch (interpolation) {
        case 3: {
            // A steeper ramp around the midpoint: with sharpness 1.5, f = 0.25 gives g = 0.125 and
            // f = 0.75 gives 0.875. With sharpness 1, g is f itself, which is plain bilinear.
            const double g = std::clamp((f - 0.5) * sharpness + 0.5, 0.0, 1.0);
            return {0, 1 - g, g, 0};
        }
        case 4:
            // These do not add up to 1: at f = 0.5 both are about 0.405, together 0.81. The caller
            // has to divide by the total.
            return {0, sinc(f) * sinc(f), sinc(1 - f) * sinc(1 - f), 0};
        case 5:
            // The three weights add up to 1 for every f, so no division is needed; f = 0.5 gives
            // -0.25, 0.75 and 0.5.
            return {f * f - f, 1 - f * f, f, 0};
        case 6:
            // A cubic whose weights also add up to 1: f = 0.5 gives -0.125, 0.625, 0.625, -0.125.
            // The negative outer taps can push a result below 0 or above 255.
            return {-f * f * f + 2 * f * f - f, f * f * f - 2 * f * f + 1, -f * f * f + f * f + f,
                    f * f * f - f * f};
        default: {
            auto w = [](double d) { return sinc(d) * sinc(d / 2); };
            return {w(f + 1), w(f), w(1 - f), w(2 - f)};
        }
    }
}

// The filtered value of destination pixel (x, y) as the presenter quad samples it.
float reference(int interpolation, const std::vector<uint32_t>& src, int x, int y, int shift) {
    const double bottomInset = interpolation <= 4 ? 0.0001 : 0.000001;
    // Subtracting half a source texel makes the whole part of u * kSrc the tap left of the sample
    // point and the fraction its distance from that tap's centre. At twice the size the fractions
    // come out near 0.25 and 0.75.
    const double u = (x + 0.5) / kDst * (1 - 0.0001) - 0.5 / kSrc;
    const double v = (y + 0.5) / kDst * (1 - bottomInset) - 0.5 / kSrc;
    // This must be floor, not a plain cast: for x = 0, u * kSrc is about -0.25, so lx is -1 and
    // the fraction 0.75. Truncation would give column 0 and a negative fraction.
    const int lx = int(std::floor(u * kSrc)), ly = int(std::floor(v * kSrc));
    // Used by interpolation 3 alone; here it is 1 + (2 - 1) * 0.5 = 1.5.
    const double sharpness = 1 + (double(kDst) / kSrc - 1) * 0.5;
    const auto wx = weights(interpolation, u * kSrc - lx, sharpness);
    const auto wy = weights(interpolation, v * kSrc - ly, sharpness);
    double sum = 0, nx = 0, ny = 0;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            // BiCubic and Lanczos2 fetch only the middle columns of the outer rows.
            int col = lx - 1 + i;
            // The outer weights are kept but applied to the nearer column: in those rows i = 0
            // reads lx and i = 3 reads lx + 1. Interpolation 5 is left out of this, so its outer
            // row reads the true columns.
            if ((j == 0 || j == 3) && interpolation >= 6) col = std::clamp(col, lx, lx + 1);
            sum += wy[size_t(j)] * wx[size_t(i)] * texel(src, col, ly - 1 + j, shift);
        }
    }
    for (int i = 0; i < 4; ++i) nx += wx[size_t(i)], ny += wy[size_t(i)];
    // nx * ny equals the sum of all sixteen weight products, so this restores the brightness of a
    // flat area for the two sinc filters.
    if (interpolation == 4 || interpolation == 7) sum /= nx * ny;
    // The render target cannot hold values outside 0..255, so overshoot from negative weights is
    // cut here as well.
    return float(std::clamp(sum, 0.0, 255.0));
}

class FilterShaderTest : public GpuFixture {
  protected:
    void SetUp() override { open(kDst, kDst); }

    // Sets what every draw here shares. Blending is off so that the shader's own output reaches
    // the target unmixed, and both stages clamp because the mask shaders read a second texture.
    // The clear acts on the current render target, so a test that changes the target does that
    // first. Filter modes and the pixel shader are not touched.
    void prepare() {
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    }

    // A failed creation is recorded but does not stop the test, since a function that returns a
    // value cannot use the ASSERT macros.
    PixelShaderPtr shader(int id) {
        PixelShaderPtr ps;
        EXPECT_EQ(device->CreatePixelShader(id, &ps), D3D_OK);
        return ps;
    }

    // Draws the filter's presenter quad with its constants at the given destination width.
    void drawFilter(int interpolation, Texture* source, int constantsWidth) {
        prepare();
        PixelShaderPtr ps = shader(interpolation == 3   ? kShaderSharp
                                   : interpolation == 4 ? kShaderLanczos1
                                   : interpolation == 5 ? kShaderQuad
                                   : interpolation == 6 ? kShaderCubic
                                                        : kShaderLanczos2);
        float c[6][4] = {};
        // The count returned is in registers of four floats and must stay within the six rows of
        // c. Only the constants follow constantsWidth; the quad below keeps its size of kDst, so a
        // test can change the sharpness without changing the sample positions.
        const int n = filterConstants(interpolation, kSrc, kSrc, constantsWidth, c);
        device->SetPixelShader(ps.get());
        device->SetPixelShaderConstantF(0, &c[0][0], UINT(n));
        // Point sampling makes each fetch return one unmixed texel, leaving all the weighting to
        // the shader. A linear filter would blend the taps a second time.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        const PresenterQuad q = filterQuad(interpolation, RECT{0, 0, kDst, kDst}, kSrc, kSrc);
        device->SetFVF(q.fvf);
        device->SetTexture(0, source);
        ASSERT_EQ(device->DrawPrimitiveUP(q.type, q.primitives, q.data.data(), q.stride), D3D_OK);
        // Unset so that a later fixed-function draw, such as the bilinear one below, does not run
        // through this shader.
        device->SetPixelShader(nullptr);
    }
};

TEST_F(FilterShaderTest, FiltersMatchTheirArithmeticAtTwiceTheSize) {
    const auto src = sourcePixels();
    auto tex = texture(kSrc, kSrc, src);
    for (int interpolation = 3; interpolation <= 7; ++interpolation) {
        SCOPED_TRACE(interpolation);
        drawFilter(interpolation, tex.get(), kDst);
        const auto out = readBack(backBuffer.get());
        for (int y = 0; y < kDst; ++y)
            for (int x = 0; x < kDst; ++x)
                for (int shift : {0, 8, 16}) {
                    // Alpha is not compared: the shifts cover blue, green and red. The tolerance
                    // of 2 leaves room for the device's precision and rounding.
                    const float want = reference(interpolation, src, x, y, shift);
                    EXPECT_NEAR(channel(out[size_t(y * kDst + x)], shift), want, 2.0)
                        << x << "," << y << " shift " << shift;
                }
    }
}

TEST_F(FilterShaderTest, BiLinearSharpAtOneToOneIsBilinear) {
    const auto src = sourcePixels();
    auto tex = texture(kSrc, kSrc, src);
    drawFilter(3, tex.get(), kSrc);  // sharpness 1 + (1 - 1) * 0.5 = 1
    // Has to be read before the next prepare, which clears the same back buffer.
    const auto sharp = readBack(backBuffer.get());
    prepare();
    // Takes the texture colour alone, so no diffuse colour can alter the bilinear picture used as
    // the yardstick.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTexture(0, tex.get());
    drawRect(0, 0, kDst, kDst);
    const auto bilinear = readBack(backBuffer.get());
    for (size_t i = 0; i < sharp.size(); ++i)
        EXPECT_TRUE(nearColour(sharp[i], bilinear[i], 2)) << i;
}

TEST_F(FilterShaderTest, QuadAndCubicReproduceTheSourceOnTexelCentres) {
    // Opens a target of the source's own size, so each pixel falls on one texel. This comes before
    // the texture and shader are created, as both belong to the device. By the formula in
    // reference, the inset puts the fraction just below 1 rather than at 0: for x = 0, 0.5 *
    // 0.9999 - 0.5 = -0.00005, so L is -1. At f = 1 both filters give L+1 the full weight, which
    // is texel 0 again.
    open(kSrc, kSrc);
    const auto src = sourcePixels();
    auto tex = texture(kSrc, kSrc, src);
    for (int interpolation : {5, 6}) {
        SCOPED_TRACE(interpolation);
        prepare();
        PixelShaderPtr ps = shader(interpolation == 5 ? kShaderQuad : kShaderCubic);
        float c[6][4] = {};
        const int n = filterConstants(interpolation, kSrc, kSrc, kSrc, c);
        device->SetPixelShader(ps.get());
        device->SetPixelShaderConstantF(0, &c[0][0], UINT(n));
        const PresenterQuad q = filterQuad(interpolation, RECT{0, 0, kSrc, kSrc}, kSrc, kSrc);
        device->SetFVF(q.fvf);
        device->SetTexture(0, tex.get());
        ASSERT_EQ(device->DrawPrimitiveUP(q.type, q.primitives, q.data.data(), q.stride), D3D_OK);
        device->SetPixelShader(nullptr);
        const auto out = readBack(backBuffer.get());
        for (size_t i = 0; i < src.size(); ++i) EXPECT_TRUE(nearColour(out[i], src[i])) << i;
    }
}

// Every vertex carries the same coordinates, so each tap sits exactly on a texel edge and
// f is exactly 0: the tap at distance 0 must use the minimum pi*d, not divide by zero.
TEST_F(FilterShaderTest, LanczosAtDistanceZeroTakesTheTexel) {
    const auto src = sourcePixels();
    auto tex = texture(kSrc, kSrc, src);
    for (int interpolation : {4, 7}) {
        SCOPED_TRACE(interpolation);
        prepare();
        PixelShaderPtr ps = shader(interpolation == 4 ? kShaderLanczos1 : kShaderLanczos2);
        float c[6][4] = {};
        const int n = filterConstants(interpolation, kSrc, kSrc, kSrc, c);
        device->SetPixelShader(ps.get());
        device->SetPixelShaderConstantF(0, &c[0][0], UINT(n));
        // A vertex can carry at most eight coordinate sets, so for the 16-tap filter only the two
        // upper rows of taps are passed.
        const int sets = interpolation == 4 ? 4 : 8;
        std::vector<float> v;
        // The half-pixel shift lines the corners up with Direct3D 9 pixel edges, so the strip
        // covers the whole 8 x 8 target.
        const float corners[4][2] = {{-0.5f, -0.5f}, {7.5f, -0.5f}, {-0.5f, 7.5f}, {7.5f, 7.5f}};
        for (const auto& k : corners) {
            v.insert(v.end(), {k[0], k[1], 0, 1});
            for (int s = 0; s < sets; ++s) {
                // 4 taps: L, L+1 by column and row; 16 taps: L-1..L+2 across, rows L-1, L.
                const int col = interpolation == 4 ? s % 2 : s % 4 - 1;
                const int row = interpolation == 4 ? s / 2 : s / 4 - 1;
                // Column 0 lies at 0.25, the edge where texel 1 begins, so L is texel 1 in both
                // directions. The other taps are whole texels away, where sinc is practically 0,
                // which leaves src[5] as the expected colour.
                v.push_back(0.25f + 0.25f * float(col));
                v.push_back(0.25f + 0.25f * float(row));
            }
        }
        device->SetFVF(D3DFVF_XYZRHW | DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT);
        device->SetTexture(0, tex.get());
        // The stride is four position floats plus two floats for each set: 48 bytes for 4 sets, 80
        // for 8. It has to agree with the FVF above.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v.data(), UINT(16 + sets * 8)),
                  D3D_OK);
        device->SetPixelShader(nullptr);
        EXPECT_TRUE(nearColour(readBack(backBuffer.get())[0], src[1 * kSrc + 1]));
    }
}

// Mask, alpha-mask and stand shaders on one texel each: texture (stage 0), second texture
// (stage 1), diffuse colour and constants in, colour and alpha out (read from an A8R8G8B8
// render target).
struct PixelCase {
    const char* name;
    int shader;
    // Packed as 0xAARRGGBB, like the expected colour. For the masks t1 holds the mask value in
    // red; for the stand shaders t0 is the old picture and t1 the new one.
    uint32_t t0, t1, diffuse;
    // Each goes into the first component of its register, the other three being 0.
    float c0, c1;
    float c2[4];
    uint32_t expected;  // 0xAARRGGBB
};

TEST_F(FilterShaderTest, MaskAndCrossFadeShaders) {
    // The second case uses 0.752 because 0x40 / 255 is 0.251, not 0.25: the difference is 0.501,
    // which rounds to 0x80. Expected colours are not multiplied by alpha, so "mask fade half"
    // keeps 336699 in full.
    const PixelCase cases[] = {
        // alpha = (c1 - m) * c0 with m the mask's red: (0.75 - 0.25) * 2 = 1 -> clamped.
        {"mask fade opaque",
         kShaderMaskFade,
         0xFF336699,
         0xFF400000,
         0xFFFFFFFF,
         2,
         0.75f,
         {},
         0xFF336699},
        {"mask fade half",
         kShaderMaskFade,
         0xFF336699,
         0xFF400000,
         0xFFFFFFFF,
         1,
         0.752f,
         {},
         0x80336699},
        // a = min(c1 - m * c0, 1) = 1 - 0.25 * 2 = 0.5; colour = texture * diffuse.
        {"alpha mask", kShaderAlphaMask1, 0xFFFF8040, 0xFF400000, 0xFF808080, 2, 1, {}, 0x80804020},
        {"alpha mask times factor",
         kShaderAlphaMask1x4,
         0xFFFF8040,
         0xFF400000,
         0xFFFFFFFF,
         0,
         1,
         {0.5f, 1, 0, 1},
         0xFF808000},
        {"alpha mask plus factor",
         kShaderAlphaMask1x7,
         0xFF000000,
         0xFF000000,
         0xFFFFFFFF,
         0,
         1,
         {0.25f, 0.5f, 1, 0},
         0xFF4080FF},
        // Opaque texels: a plain lerp at p = 0.5.
        {"stand opaque lerp",
         kShaderStand,
         0xFF000000,
         0xFFFFFFFF,
         0xFFFFFFFF,
         0.5f,
         0,
         {},
         0xFF808080},
        // A transparent old texel: the new texel's colour at half alpha.
        {"stand from transparent",
         kShaderStand,
         0x00FF0000,
         0xFF00FF00,
         0xFFFFFFFF,
         0.5f,
         0,
         {},
         0x8000FF00},
        // Weighted by alpha: (0.5*1*1 + 0.5*0.5*0) / 0.75 = 0.667 red.
        {"stand weighted",
         kShaderStand,
         0xFFFF0000,
         0x80000000,
         0xFFFFFFFF,
         0.5f,
         0,
         {},
         0xC0AA0000},
        {"stand times factor",
         kShaderStand4,
         0xFFFFFFFF,
         0xFFFFFFFF,
         0xFFFFFFFF,
         0.5f,
         0,
         {0.5f, 1, 0, 1},
         0xFF80FF00},
        {"stand plus factor",
         kShaderStand7,
         0xFF000000,
         0xFF000000,
         0xFFFFFFFF,
         0.3f,
         0,
         {0.25f, 0.5f, 1, 0},
         0xFF4080FF},
    };
    TexturePtr target;
    SurfacePtr surface;
    // A target of its own with an alpha channel, because the alpha these shaders write is part of
    // the result.
    ASSERT_EQ(device->CreateTexture(2, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &target),
              D3D_OK);
    target->GetSurfaceLevel(0, &surface);
    for (const PixelCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Must come before prepare, so that the clear hits this target and not the back buffer.
        device->SetRenderTarget(0, surface.get());
        prepare();
        // With a single texel, every coordinate reads the same value, and the interpolated u and v
        // cannot affect the result.
        auto t0 = texture(1, 1, {k.t0});
        auto t1 = texture(1, 1, {k.t1});
        PixelShaderPtr ps = shader(k.shader);
        // The stand shaders take the colour factor in c1, the masks in c2.
        const bool stand = k.shader >= kShaderStand;
        float c[3][4] = {{k.c0, 0, 0, 0}, {k.c1, 0, 0, 0}, {k.c2[0], k.c2[1], k.c2[2], k.c2[3]}};
        // Replaces the whole c1 row, which the stand cases leave at 0. The test for stand compares
        // shader ids, so it depends on the stand ids lying at or above kShaderStand and the mask
        // ids below it.
        if (stand)
            for (int i = 0; i < 4; ++i) c[1][i] = k.c2[i];
        device->SetPixelShader(ps.get());
        device->SetPixelShaderConstantF(0, &c[0][0], 3);
        device->SetTexture(0, t0.get());
        device->SetTexture(1, t1.get());
        // The field order is the one the FVF prescribes: position, diffuse colour, then one
        // coordinate pair.
        struct V {
            float x, y, z, rhw;
            uint32_t colour;
            float u, v;
        };
        const V quad[4] = {{-0.5f, -0.5f, 0, 1, k.diffuse, 0, 0},
                           {1.5f, -0.5f, 0, 1, k.diffuse, 1, 0},
                           {-0.5f, 1.5f, 0, 1, k.diffuse, 0, 1},
                           {1.5f, 1.5f, 0, 1, k.diffuse, 1, 1}};
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
        device->SetPixelShader(nullptr);
        const uint32_t got = readBack(surface.get())[0];
        EXPECT_TRUE(nearColour(got, k.expected, 2));
        EXPECT_NEAR(channel(got, 24), channel(k.expected, 24), 2) << std::hex << got;
    }
    // Puts the back buffer back before the local target and surface are released.
    device->SetRenderTarget(0, backBuffer.get());
}

}  // namespace
}  // namespace tsumugi::test
