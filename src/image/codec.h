// Image files in memory <-> ImageBuffer: the decoders (PNG, JPEG, BMP, TGA, TLG), header
// and tag readers, and the writer. Exported to plug-ins under these names, so the
// signatures are a binary interface.
//
// Decoders never read outside [data, data + size) and fail on truncated or corrupt input;
// a failed loadImage releases its half-built image and returns null.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"

extern "C" {

// Result codes of loadImageData; 0 is success.
enum ImageLoadResult : int32_t {
    kLoadOk = 0,
    kLoadUnrecognised = 1,  // no known signature, or null arguments
    kLoadSizeMismatch = 2,  // the image's size differs from the file's
    kLoadTooLarge = 3,      // the header claims more pixels than the data can hold
    kPngNoReader = 10,
    kPngNoInfo = 11,
    kPngDecodeError = 12,
    kJpegNoRowBuffer = 20,
    kJpegDecodeError = 21,
    kBmpNoSignature = 30,
    kBmpCompressed = 31,
    kBmpTruncated = 32,
    kBmpBitCount = 33,
    kTgaNoPosition = 50,
    kTgaSeekFailed = 51,
    kTgaNoHeader = 52,
    kTgaColourMapDepth = 53,
    kTgaDepth = 54,
    kTgaScratchTooSmall = 55,
    kTgaNoPixelBuffer = 56,
    kTgaShortScanlines = 57,
};

ImageBuffer* loadImage(const void* data, uint32_t size);
int32_t loadImageData(ImageBuffer* image, const void* data, uint32_t size, void* scratch,
                      uint32_t scratchSize);
// 1 when the data was recognised and the outputs filled, else 0 (outputs untouched).
int32_t loadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height,
                   int32_t* depth);
int32_t loadTags(const void* data, uint32_t size, int32_t* left, int32_t* top, int32_t* mode);
// path is an engine (Shift-JIS) path. format: ImageSaveFormat. 1 on success, 0 on failure.
int32_t saveImage(const char* path, ImageBuffer* image, int32_t format, int32_t depth,
                  int32_t level, int32_t option);

}  // extern "C"
