#include "movie/yuv.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

namespace tsumugi {
namespace {

int16_t roundTable(double value) {
    return int16_t(int(value + 0.5));  // truncation toward zero, as the tables are defined
}

YuvTables buildTables() {
    YuvTables t{};
    for (int i = 0; i < 256; ++i) {
        const int16_t c = roundTable((std::clamp(i, 10, 235) - 16) * 74.496);
        t.y[i] = {c, c, c, 0};
        const int x = std::clamp(i, 10, 240) - 128;
        t.u[i] = {roundTable(x * 129.152), roundTable(-x * 25.024), 0, 0};
        t.v[i] = {0, roundTable(-x * 52.032), roundTable(x * 102.144), 0};
    }
    return t;
}

inline uint32_t channel(int sum) {
    return uint32_t(std::clamp(sum >> 6, 0, 255));
}

inline uint32_t pixelOf(const YuvTables& t, uint8_t y, uint8_t u, uint8_t v) {
    const YuvEntry& a = t.y[y];
    const YuvEntry& b = t.u[u];
    const YuvEntry& c = t.v[v];
    return 0xFF000000u | channel(a[2] + b[2] + c[2]) << 16 | channel(a[1] + b[1] + c[1]) << 8 |
           channel(a[0] + b[0] + c[0]);
}

}  // namespace

const YuvTables& yuvTables() {
    static const YuvTables tables = buildTables();
    return tables;
}

uint32_t yuvPixel(uint8_t y, uint8_t u, uint8_t v) {
    return pixelOf(yuvTables(), y, u, v);
}

namespace {

// One row, two pixels per chroma sample: its blue, green and red parts are summed once.
// The luma entry is (c, c, c, 0) and the alpha parts are 0, so this is the same sum.
void convertRowPlain(const YuvTables& t, const uint8_t* yr, const uint8_t* ur, const uint8_t* vr,
                     uint32_t* out, int from, int w) {
    for (int x = from; x < w; x += 2) {
        const YuvEntry& cu = t.u[ur[x >> 1]];
        const YuvEntry& cv = t.v[vr[x >> 1]];
        const int b = cu[0], g = cu[1] + cv[1], r = cv[2];
        const int c0 = t.y[yr[x]][0];
        out[x] = 0xFF000000u | channel(c0 + r) << 16 | channel(c0 + g) << 8 | channel(c0 + b);
        if (x + 1 < w) {
            const int c1 = t.y[yr[x + 1]][0];
            out[x + 1] =
                0xFF000000u | channel(c1 + r) << 16 | channel(c1 + g) << 8 | channel(c1 + b);
        }
    }
}

// (sum >> 6) clamped to 0..255 in each lane.
__attribute__((target("avx2"), always_inline)) inline __m256i clampShift(__m256i sum) {
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 6), _mm256_setzero_si256()),
                            _mm256_set1_epi32(255));
}

// One table's entries computed instead of looked up: truncate((x * A + B) / 65536) toward
// zero gives exactly truncate(x * k + 0.5) for every clamped x of that table (the tests
// compare both paths over every value).
__attribute__((target("avx2"), always_inline)) inline __m256i tableValue(__m256i x, int32_t a,
                                                                        int32_t b) {
    const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(a)),
                                       _mm256_set1_epi32(b));
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(v, 31), _mm256_set1_epi32(0xFFFF));
    return _mm256_srai_epi32(_mm256_add_epi32(v, bias), 16);
}

// Eight pixels at a time with the same entries and the same sums, shifts and clamps; the
// rest of the row goes the plain way.
__attribute__((target("avx2"))) void convertRowAvx2(const YuvTables& t, const uint8_t* yr,
                                                    const uint8_t* ur, const uint8_t* vr,
                                                    uint32_t* out, int w) {
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i y10 = _mm256_set1_epi32(10), y235 = _mm256_set1_epi32(235);
    const __m256i c240 = _mm256_set1_epi32(240);
    const __m256i y16 = _mm256_set1_epi32(16), c128 = _mm256_set1_epi32(128);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        int64_t ybytes;
        int32_t ubytes, vbytes;
        std::memcpy(&ybytes, yr + x, 8);
        std::memcpy(&ubytes, ur + (x >> 1), 4);
        std::memcpy(&vbytes, vr + (x >> 1), 4);
        const __m256i yi = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(ybytes));
        const __m256i ui =
            _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(ubytes)), pairs);
        const __m256i vi =
            _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi32_si128(vbytes)), pairs);
        const __m256i yx = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(yi, y10), y235), y16);
        const __m256i ux = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(ui, y10), c240), c128);
        const __m256i vx = _mm256_sub_epi32(_mm256_min_epi32(_mm256_max_epi32(vi, y10), c240), c128);
        const __m256i c = tableValue(yx, 4882167, 33024);
        const __m256i ub = tableValue(ux, 8464103, 32768);
        const __m256i ug = tableValue(ux, -1639975, 32768);
        const __m256i vg = tableValue(vx, -3409972, 32768);
        const __m256i vr16 = tableValue(vx, 6694106, 32768);
        const __m256i b = clampShift(_mm256_add_epi32(c, ub));
        const __m256i g = clampShift(_mm256_add_epi32(c, _mm256_add_epi32(ug, vg)));
        const __m256i r = clampShift(_mm256_add_epi32(c, vr16));
        const __m256i px = _mm256_or_si256(
            _mm256_or_si256(alpha, _mm256_slli_epi32(r, 16)),
            _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), px);
    }
    convertRowPlain(t, yr, ur, vr, out, x, w);
}

}  // namespace

bool yuvVectorPathAvailable() {
    return __builtin_cpu_supports("avx2") != 0;
}

void convertYuv420(const YuvPlane& y, const YuvPlane& u, const YuvPlane& v, int width,
                   int height, bool bottomFirst, ImageBuffer& image, bool vector) {
    if (!y.data || !u.data || !v.data || !image.pixels) return;
    const YuvTables& t = yuvTables();
    const bool avx2 = vector && yuvVectorPathAvailable();
    const int w = std::min({width, image.width, y.width, u.width * 2, v.width * 2});
    // Rows are counted in the planes, whose row 0 may be the bottom one.
    const int planeRows = std::min({height, y.height, u.height * 2, v.height * 2});
    const int h = std::min(planeRows, image.height);
    for (int row = 0; row < h; ++row) {
        const int src = bottomFirst ? planeRows - 1 - row : row;
        const uint8_t* yr = y.data + ptrdiff_t(src) * y.stride;
        const uint8_t* ur = u.data + ptrdiff_t(src >> 1) * u.stride;
        const uint8_t* vr = v.data + ptrdiff_t(src >> 1) * v.stride;
        uint32_t* out = image.pixels + size_t(row) * image.width;
        if (avx2)
            convertRowAvx2(t, yr, ur, vr, out, w);
        else
            convertRowPlain(t, yr, ur, vr, out, 0, w);
    }
}

}  // namespace tsumugi
