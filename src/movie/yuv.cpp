#include "movie/yuv.h"

#include <algorithm>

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

void convertYuv420(const YuvPlane& y, const YuvPlane& u, const YuvPlane& v, int width,
                   int height, bool bottomFirst, ImageBuffer& image) {
    if (!y.data || !u.data || !v.data || !image.pixels) return;
    const YuvTables& t = yuvTables();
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
        // Two pixels share their chroma: its blue, green and red parts are summed once.
        // The luma entry is (c, c, c, 0) and the alpha parts are 0, so this is the same sum.
        for (int x = 0; x < w; x += 2) {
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
}

}  // namespace tsumugi
