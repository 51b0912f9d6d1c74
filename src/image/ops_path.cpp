// Processor paths of the blend loops and the process-wide choice between them.
//
// The choice is one atomic value: exports are process-wide and plug-ins call them from any
// thread, so it is not engine state. It is written once at start-up.
#include <atomic>

#include "image/image_ops.h"
#include "image/ops_blend_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tsumugi {
namespace {

std::atomic<int> chosenPath{static_cast<int>(ImageOpsPath::Plain)};

bool processorHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

}  // namespace

ImageOpsPath chooseImageOpsPath(bool /*allowMmx*/, bool /*allowSse*/, bool allowSse2) {
    // Only an SSE2 kernel exists; MMX and SSE alone fall back to the plain path.
    ImageOpsPath path = ImageOpsPath::Plain;
    if (allowSse2 && processorHasSse2() && imageops::blendNormalRowSse2Kernel())
        path = ImageOpsPath::Sse2;
    chosenPath.store(static_cast<int>(path), std::memory_order_release);
    return path;
}

ImageOpsPath imageOpsPath() {
    return static_cast<ImageOpsPath>(chosenPath.load(std::memory_order_acquire));
}

namespace imageops {

void blendNormalRowPlain(uint32_t* d, const uint32_t* s, int32_t n, int32_t opacity,
                         const ImageTables& t) {
    for (int32_t i = 0; i < n; ++i) d[i] = blendNormalPixel(d[i], s[i], opacity, t);
}

#if defined(__SSE2__)
namespace {

// Four pixels over four opaque destination pixels:
// (d * (255 - sa) + s * sa + 1) * 257 >> 16 per channel, alpha 255. The products fit in 16
// bits, and the formula gives d for sa = 0 and s for sa = 255, as the plain kernel does.
__m128i overOpaque4(__m128i d, __m128i s, __m128i opacity16, bool fullOpacity) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sa = _mm_srli_epi32(s, 24);
    sa = _mm_or_si128(sa, _mm_slli_epi32(sa, 16));
    if (!fullOpacity) sa = _mm_srli_epi16(_mm_mullo_epi16(sa, opacity16), 8);
    const __m128i saLow = _mm_unpacklo_epi32(sa, sa);
    const __m128i saHigh = _mm_unpackhi_epi32(sa, sa);
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i c257 = _mm_set1_epi16(257);
    auto half = [&](__m128i d16, __m128i s16, __m128i a16) {
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(c255, a16)),
                                    _mm_mullo_epi16(s16, a16));
        return _mm_mulhi_epu16(_mm_add_epi16(sum, one), c257);
    };
    const __m128i low = half(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), saLow);
    const __m128i high = half(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), saHigh);
    return _mm_or_si128(_mm_packus_epi16(low, high), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

void blendNormalRowSse2(uint32_t* d, const uint32_t* s, int32_t n, int32_t opacity,
                        const ImageTables& t) {
    const bool fullOpacity = opacity >= 256;
    const __m128i opacity16 = _mm_set1_epi16(static_cast<int16_t>(fullOpacity ? 256 : opacity));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(dv, alphaMask), alphaMask);
        if (_mm_movemask_epi8(opaque) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             overOpaque4(dv, sv, opacity16, fullOpacity));
        } else {
            for (int32_t k = i; k < i + 4; ++k) d[k] = blendNormalPixel(d[k], s[k], opacity, t);
        }
    }
    for (; i < n; ++i) d[i] = blendNormalPixel(d[i], s[i], opacity, t);
}

}  // namespace

NormalRowKernel blendNormalRowSse2Kernel() {
    return &blendNormalRowSse2;
}
#else
NormalRowKernel blendNormalRowSse2Kernel() {
    return nullptr;
}
#endif

NormalRowKernel normalRowKernel() {
    if (imageOpsPath() == ImageOpsPath::Sse2) {
        if (NormalRowKernel kernel = blendNormalRowSse2Kernel()) return kernel;
    }
    return &blendNormalRowPlain;
}

}  // namespace imageops
}  // namespace tsumugi
