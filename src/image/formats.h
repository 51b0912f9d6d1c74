// The per-format halves behind codec.h. Every decoder takes the whole file in memory and
// an image already made at the size its header reader reported; every encoder builds the
// whole file in memory (the caller writes it in one piece).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image_buffer.h"

namespace tsumugi::image {

using Bytes = std::vector<uint8_t>;

struct HeaderInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
};

struct Tags {
    int32_t left = 0;
    int32_t top = 0;
    int32_t mode = 0;
    bool hasLeft = false;
    bool hasTop = false;
    bool hasMode = false;
    bool carried = false;  // the file is of a kind that carries tags
};

enum class FileFormat { Unknown, Tlg, Bmp, Png, Jpeg, Tga };
FileFormat detectFormat(const uint8_t* data, size_t size);
// True when the data can hold the pixels its header claims, checked before allocating.
bool bmpBodyFits(const uint8_t* data, size_t size, const HeaderInfo& header);
bool tgaBodyFits(const uint8_t* data, size_t size, const HeaderInfo& header);

bool bmpHeader(const uint8_t* data, size_t size, HeaderInfo& out);
int32_t bmpDecode(ImageBuffer* image, const uint8_t* data, size_t size);
bool bmpEncode(const ImageBuffer* image, int depth, Bytes& out);

bool pngHeader(const uint8_t* data, size_t size, HeaderInfo& out);
int32_t pngDecode(ImageBuffer* image, const uint8_t* data, size_t size);
// Reads the tEXt chunks that directly follow IHDR; fills `image` tags when given.
Tags pngTextTags(const uint8_t* data, size_t size, ImageBuffer* image);
// Grey 8-bit PNG of a plane (no transforms), as the JPEG alpha plane uses.
bool pngDecodeGreyPlane(const uint8_t* data, size_t size, int32_t width, int32_t height,
                        uint8_t* plane);
bool pngEncodeGreyPlane(const uint8_t* plane, int32_t width, int32_t height, Bytes& out);
// `image->name` may change (extension rewrite). False when libpng fails.
bool pngEncode(ImageBuffer* image, int depth, int level, int option, Bytes& out);

bool jpegHeader(const uint8_t* data, size_t size, HeaderInfo& out);
int32_t jpegDecode(ImageBuffer* image, const uint8_t* data, size_t size);
Tags jpegTags(const uint8_t* data, size_t size);
bool jpegEncode(ImageBuffer* image, int depth, int quality, int option, Bytes& out);

bool tgaHeader(const uint8_t* data, size_t size, HeaderInfo& out);
int32_t tgaDecode(ImageBuffer* image, const uint8_t* data, size_t size, void* scratch,
                  size_t scratchSize);
bool tgaEncode(const ImageBuffer* image, int depth, bool runLength, Bytes& out);

bool tlgHeader(const uint8_t* data, size_t size, HeaderInfo& out);
ImageBuffer* tlgDecode(const uint8_t* data, size_t size);
Tags tlgTags(const uint8_t* data, size_t size);
// level 0 writes TLG5, any other TLG6. `image->name` may change.
bool tlgEncode(ImageBuffer* image, int depth, int level, Bytes& out);

}  // namespace tsumugi::image
