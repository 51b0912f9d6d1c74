#include "movie/yuv.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The vector path works in 16-bit lanes, sixteen pixels at a time, and converts the two
// luma rows of each chroma row together: the chroma parts are computed once per chroma row
// into per-pixel arrays. Every sum fits in 16 bits (at most 16315 + 14465).
struct ChromaParts {
    std::vector<int16_t> all;
    int16_t *b, *g, *r;
    explicit ChromaParts(int pixels) : all(size_t(pixels) * 3) {
        b = all.data();
        g = b + pixels;
        r = g + pixels;
    }
};

// truncate(sign * x * k + 0.5) toward zero for |x| <= 219, k = whole + frac / 32768: the
// whole part plus the rounded fraction is floor(sign * x * k + 0.5), one more when negative.
// The constants were found by search; the tests prove them against every table entry.
template <int sign>
__attribute__((target("avx2"), always_inline)) inline __m256i scaled(__m256i x, int16_t whole,
                                                                    int16_t frac) {
    // The compiler would turn a multiplication by a known constant into a chain of shifts
    // and adds, several instructions for the one it replaces: the factor is hidden from it.
    __m256i factor = _mm256_set1_epi16(int16_t(sign * whole));
    asm("" : "+x"(factor));
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(x, factor),
                                       _mm256_mulhrs_epi16(x, _mm256_set1_epi16(int16_t(sign * frac))));
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_sub_epi16(v, sign > 0 ? _mm256_cmpgt_epi16(zero, x) : _mm256_cmpgt_epi16(x, zero));
}

__attribute__((target("avx2"), always_inline)) inline __m256i clamped(__m256i v, int lo, int hi) {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_set1_epi16(int16_t(lo))),
                            _mm256_set1_epi16(int16_t(hi)));
}

// Sixteen values, each stored twice in a row (one per pixel of its pair).
__attribute__((target("avx2"), always_inline)) inline void storePairs(int16_t* to, __m256i v) {
    const __m256i lo = _mm256_unpacklo_epi16(v, v), hi = _mm256_unpackhi_epi16(v, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 16),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
}

// The chroma parts of `samples` samples of one chroma row: blue (Cb), green (Cb and Cr
// summed) and red (Cr); the last ones from the tables.
__attribute__((target("avx2"))) void chromaPartsAvx2(const YuvTables& t, const uint8_t* ur,
                                                     const uint8_t* vr, int samples,
                                                     ChromaParts& p) {
    int i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ur + i)));
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vr + i)));
        const __m256i xu = _mm256_sub_epi16(clamped(u, 10, 240), _mm256_set1_epi16(128));
        const __m256i xv = _mm256_sub_epi16(clamped(v, 10, 240), _mm256_set1_epi16(128));
        storePairs(p.b + 2 * i, scaled<1>(xu, 129, 4983));
        storePairs(p.g + 2 * i, _mm256_add_epi16(scaled<-1>(xu, 25, 784), scaled<-1>(xv, 52, 1048)));
        storePairs(p.r + 2 * i, scaled<1>(xv, 102, 4718));
    }
    for (; i < samples; ++i) {
        const YuvEntry& cu = t.u[ur[i]];
        const YuvEntry& cv = t.v[vr[i]];
        p.b[2 * i] = p.b[2 * i + 1] = cu[0];
        p.g[2 * i] = p.g[2 * i + 1] = int16_t(cu[1] + cv[1]);
        p.r[2 * i] = p.r[2 * i + 1] = cv[2];
    }
}

__attribute__((target("avx2"), always_inline)) inline __m256i part(const int16_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

// Sixteen pixels into `to`. A streaming store goes straight to memory: the frame image is
// not read in before it is overwritten, and it does not push the decoder's reference frames
// out of the caches. Streaming needs `to` 16-byte aligned.
template <bool stream>
__attribute__((target("avx2"), always_inline)) inline void storePixels(uint32_t* to, __m256i lo,
                                                                       __m256i hi) {
    if constexpr (stream) {
        auto* at = reinterpret_cast<__m128i*>(to);
        _mm_stream_si128(at, _mm256_castsi256_si128(lo));
        _mm_stream_si128(at + 1, _mm256_castsi256_si128(hi));
        _mm_stream_si128(at + 2, _mm256_extracti128_si256(lo, 1));
        _mm_stream_si128(at + 3, _mm256_extracti128_si256(hi, 1));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
}

// One luma row over its chroma parts: luma entry plus part, >> 6, clamped, per channel.
template <bool stream>
__attribute__((target("avx2"))) void lumaRowAvx2(const YuvTables& t, const uint8_t* yr,
                                                 const ChromaParts& p, uint32_t* out, int w) {
    const __m256i alpha = _mm256_set1_epi16(255);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i y =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + x)));
        const __m256i c =
            scaled<1>(_mm256_sub_epi16(clamped(y, 10, 235), _mm256_set1_epi16(16)), 74, 16253);
        const __m256i b = _mm256_srai_epi16(_mm256_add_epi16(c, part(p.b + x)), 6);
        const __m256i g = _mm256_srai_epi16(_mm256_add_epi16(c, part(p.g + x)), 6);
        const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(c, part(p.r + x)), 6);
        // Saturating packs clamp to 0..255; the byte interleaves keep each 128-bit half's
        // pixels in order (0-3 and 8-11, then 4-7 and 12-15), put right by the last step.
        const __m256i bg = _mm256_packus_epi16(b, g), ra = _mm256_packus_epi16(r, alpha);
        const __m256i br = _mm256_unpacklo_epi8(bg, ra), ga = _mm256_unpackhi_epi8(bg, ra);
        storePixels<stream>(out + x, _mm256_unpacklo_epi8(br, ga), _mm256_unpackhi_epi8(br, ga));
    }
    for (; x < w; ++x) {
        const int c = t.y[yr[x]][0];
        out[x] = 0xFF000000u | channel(c + p.r[x]) << 16 | channel(c + p.g[x]) << 8 |
                 channel(c + p.b[x]);
    }
}

void prefetchRow(const uint8_t* row, int bytes) {
    for (int i = 0; i < bytes; i += 64)
        _mm_prefetch(reinterpret_cast<const char*>(row + i), _MM_HINT_T0);
}

// The two luma rows of each chroma row (those inside the image) over one set of parts.
void convertAvx2(const YuvTables& t, const YuvPlane& y, const YuvPlane& u, const YuvPlane& v,
                 int w, int h, int planeRows, bool bottomFirst, bool stream, ImageBuffer& image) {
    const int samples = (w + 1) / 2;
    ChromaParts parts(2 * samples);
    for (int chromaRow = 0; 2 * chromaRow < planeRows; ++chromaRow) {
        int rows[2], count = 0;
        for (int src = 2 * chromaRow; src < std::min(2 * chromaRow + 2, planeRows); ++src) {
            const int row = bottomFirst ? planeRows - 1 - src : src;
            if (row < h) rows[count++] = src;
        }
        if (count == 0) continue;
        // The planes come from the decoder's frame, mostly out of the caches by now: the
        // rows of the next chroma row are fetched while this one is converted.
        if (2 * chromaRow + 2 < planeRows) {
            const int next = 2 * chromaRow + 2, last = std::min(next + 1, planeRows - 1);
            prefetchRow(y.data + ptrdiff_t(next) * y.stride, w);
            prefetchRow(y.data + ptrdiff_t(last) * y.stride, w);
            prefetchRow(u.data + ptrdiff_t(chromaRow + 1) * u.stride, samples);
            prefetchRow(v.data + ptrdiff_t(chromaRow + 1) * v.stride, samples);
        }
        chromaPartsAvx2(t, u.data + ptrdiff_t(chromaRow) * u.stride,
                        v.data + ptrdiff_t(chromaRow) * v.stride, samples, parts);
        for (int i = 0; i < count; ++i) {
            const int src = rows[i], row = bottomFirst ? planeRows - 1 - src : src;
            uint32_t* out = image.pixels + size_t(row) * image.width;
            const uint8_t* yr = y.data + ptrdiff_t(src) * y.stride;
            if (stream && reinterpret_cast<uintptr_t>(out) % 16 == 0)
                lumaRowAvx2<true>(t, yr, parts, out, w);
            else
                lumaRowAvx2<false>(t, yr, parts, out, w);
        }
    }
    // Streaming stores are weakly ordered: they are made visible before the frame is handed on.
    if (stream) _mm_sfence();
}

}  // namespace

bool yuvVectorPathAvailable() {
    return __builtin_cpu_supports("avx2") != 0;
}

void convertYuv420(const YuvPlane& y, const YuvPlane& u, const YuvPlane& v, int width,
                   int height, bool bottomFirst, ImageBuffer& image, YuvPath path) {
    if (!y.data || !u.data || !v.data || !image.pixels) return;
    const YuvTables& t = yuvTables();
    const bool avx2 = path != YuvPath::plain && yuvVectorPathAvailable();
    const int w = std::min({width, image.width, y.width, u.width * 2, v.width * 2});
    // Rows are counted in the planes, whose row 0 may be the bottom one.
    const int planeRows = std::min({height, y.height, u.height * 2, v.height * 2});
    const int h = std::min(planeRows, image.height);
    if (w <= 0 || h <= 0) return;
    if (avx2)
        return convertAvx2(t, y, u, v, w, h, planeRows, bottomFirst,
                           path == YuvPath::streaming, image);
    for (int row = 0; row < h; ++row) {
        const int src = bottomFirst ? planeRows - 1 - row : row;
        convertRowPlain(t, y.data + ptrdiff_t(src) * y.stride,
                        u.data + ptrdiff_t(src >> 1) * u.stride,
                        v.data + ptrdiff_t(src >> 1) * v.stride,
                        image.pixels + size_t(row) * image.width, 0, w);
    }
}

}  // namespace tsumugi
