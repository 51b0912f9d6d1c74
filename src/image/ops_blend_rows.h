// Per-row blend kernels. Pixels are straight-alpha 0xAARRGGBB; `opacity` is 0..256 and
// scales the source alpha (sa = opacity * alpha >> 8, a pixel whose product is at most 255
// is skipped). The plain kernels are the reference; other paths must match them bit for bit.
#pragma once

#include <cstdint>

#include "image/ops_tables.h"

namespace tsumugi::imageops {

// The source alpha after opacity; 0 means the pixel leaves the destination alone.
inline uint32_t scaledAlpha(uint32_t source, int32_t opacity) {
    const uint32_t alpha = source >> 24;
    if (opacity >= 256) return alpha;
    const uint32_t product = alpha * static_cast<uint32_t>(opacity);
    return product > 255 ? product >> 8 : 0;
}

inline uint32_t withAlpha(uint32_t pixel, uint32_t alpha) {
    return (pixel & 0xFFFFFF) | alpha << 24;
}

// Source over destination.
inline uint32_t blendNormalPixel(uint32_t d, uint32_t s, int32_t opacity, const ImageTables& t) {
    const uint32_t sa = scaledAlpha(s, opacity);
    if (sa == 0) return d;
    const uint32_t da = d >> 24;
    if (da == 0 || sa == 255) return withAlpha(s, sa);
    uint32_t out = 0;
    if (da == 255) {
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
            out |= ((dc * (255 - sa) + sc * sa + 1) * 257 >> 16) << shift;
        }
        return out | 0xFF000000u;
    }
    const uint32_t ra = t.blend[kTableUnion][sa][da];
    const int32_t f = t.divide256[ra][sa];
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= static_cast<uint32_t>(dc + (sc - dc) * f / 256) << shift;
    }
    return out | ra << 24;
}

// A table mode: M(d, s) from `table`, weighted by the two alphas.
inline uint32_t blendTablePixel(uint32_t d, uint32_t s, int32_t opacity, const BlendTable& table,
                                const ImageTables& t) {
    const uint32_t sa = scaledAlpha(s, opacity);
    if (sa == 0) return d;
    const uint32_t da = d >> 24;
    if (da == 0) return withAlpha(s, sa);
    uint32_t out = 0;
    if (da == 255 || sa == 255) {
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
            const uint32_t m = table[dc][sc];
            uint32_t c = m;
            if (sa != 255)
                c = (m * sa + dc * (255 - sa) + 1) * 257 >> 16;
            else if (da != 255)
                c = (m * da + sc * (255 - da) + 1) * 257 >> 16;
            out |= c << shift;
        }
        return out | 0xFF000000u;
    }
    const uint32_t wd = (255 - sa) * da / 255, wb = sa * da / 255, ws = sa - wb, ra = sa + wd;
    const uint32_t reciprocal = t.reciprocal[ra];
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        const uint32_t c = ((ws * sc + wb * table[dc][sc] + wd * dc + 1) * reciprocal) >> 16;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out | ra << 24;
}

using NormalRowKernel = void (*)(uint32_t* d, const uint32_t* s, int32_t n, int32_t opacity,
                                 const ImageTables& t);

void blendNormalRowPlain(uint32_t* d, const uint32_t* s, int32_t n, int32_t opacity,
                         const ImageTables& t);
// Null when the build has no SSE2 kernel.
NormalRowKernel blendNormalRowSse2Kernel();

// The kernel of the process's chosen path.
NormalRowKernel normalRowKernel();

}  // namespace tsumugi::imageops
