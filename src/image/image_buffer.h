// The picture record shared by every subsystem and by plug-ins. Its layout is a binary
// interface: fields in this order, no padding.
//
// Pixels are 32-bit words 0xAARRGGBB (bytes B, G, R, A in memory), straight alpha, top row
// first, `width` words per row. The block is 16-byte aligned and holds pixelCount + width
// words (the extra row is zeroed: filters may read one row past the end) and `height`
// spare bytes after them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Packed to 4 bytes so that the pixel pointer follows pixelCount directly, as plug-ins
// expect, on 64-bit systems too.
#pragma pack(push, 4)
struct ImageBuffer {
    char name[256];  // layer name tag, NUL-terminated Shift-JIS
    int32_t left;
    int32_t top;
    int32_t mode;
    int32_t width;
    int32_t height;
    int32_t depth;   // 24 opaque, 32 with alpha, 8 grey; does not change the storage
    int32_t pixelCount;
    uint32_t* pixels;
};
#pragma pack(pop)

// Save format numbers.
enum ImageSaveFormat { kSaveBmp = 0, kSavePng = 1, kSaveJpeg = 2, kSaveTlg = 3, kSaveTga = 4 };

ImageBuffer* createImage(int32_t width, int32_t height, int32_t depth);
int32_t freeImage(ImageBuffer** image);
int32_t copyImage(ImageBuffer** destination, const ImageBuffer* source);

}  // extern "C"

static_assert(offsetof(ImageBuffer, left) == 256);
static_assert(offsetof(ImageBuffer, pixelCount) == 280);
static_assert(offsetof(ImageBuffer, pixels) == 284, "no padding before the pixel pointer");
