// The TLG5 and TLG6 codings behind tlg_container.cpp. Decoders take the raw image (starting
// at its 11-byte mark) and return a new image or null; encoders append the raw image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/formats.h"

namespace tsumugi::image::tlg {

constexpr size_t kMarkBytes = 11;
inline constexpr char kTlg0Mark[] = "TLG0.0\0sds\x1A";
inline constexpr char kTlg5Mark[] = "TLG5.0\0raw\x1A";
inline constexpr char kTlg6Mark[] = "TLG6.0\0raw\x1A";

ImageBuffer* decode5(const uint8_t* d, size_t size);
ImageBuffer* decode6(const uint8_t* d, size_t size);
// `colours` is 1 (grey: the luma of each pixel), 3 or 4.
bool encode5(const ImageBuffer* image, int colours, Bytes& out);
bool encode6(const ImageBuffer* image, int colours, Bytes& out);

// The value a 1-colour file stores for a pixel, and the pixel a decoded grey value makes.
inline uint32_t greyPixel(uint8_t grey) {
    return 0xFF000000u | grey * 0x010101u;
}

}  // namespace tsumugi::image::tlg
