// Y'CbCr 4:2:0 planes (BT.601, limited range) into 32-bit pixels, in 6-bit fixed point with
// lookup tables, as movie frames are converted.
#pragma once

#include <array>
#include <cstdint>

#include "image/image_buffer.h"

namespace tsumugi {

// Blue, green, red and alpha contributions of one plane value, times 64.
using YuvEntry = std::array<int16_t, 4>;
struct YuvTables {
    std::array<YuvEntry, 256> y, u, v;
};
// Built once per process on first use (constant data, no state).
const YuvTables& yuvTables();

// One plane as a decoder delivers it: `stride` bytes from one row to the next (negative
// when the rows run upwards in memory).
struct YuvPlane {
    const uint8_t* data = nullptr;
    int32_t width = 0, height = 0;
    int32_t stride = 0;
};

// 0xFFRRGGBB of one sample triple.
uint32_t yuvPixel(uint8_t y, uint8_t u, uint8_t v);

// Writes the picture from the top-left of `image`: width x height pixels, each clipped to
// the image and to the planes. Chroma planes hold one sample per two rows and columns.
// bottomFirst: row 0 of the planes is the picture's bottom row.
// The ways of converting, all with the same results: the plain one; AVX2 when the processor
// has it (else plain), with ordinary stores or with streaming stores that write the pixels
// to memory without reading them first (the default: a movie frame is far larger than the
// caches). The choice is there for the tests and benchmarks.
enum class YuvPath { plain, vector, streaming };
void convertYuv420(const YuvPlane& y, const YuvPlane& u, const YuvPlane& v, int width,
                   int height, bool bottomFirst, ImageBuffer& image,
                   YuvPath path = YuvPath::streaming);
bool yuvVectorPathAvailable();

}  // namespace tsumugi
