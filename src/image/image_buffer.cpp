/*
 * Allocates, frees and copies picture records whose pixels live in a separate block owned by the
 * record. When sizes differ, copyImage goes through freeImage and createImage, so the two
 * allocations are always made and released as a pair. A new image's pixels hold indeterminate
 * values until the caller fills them.
 */
#include "image/image_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kAlignment = 16;

// aligned_alloc takes a size that is a multiple of the alignment, hence the rounding: 3 by 2 gives
// 9 words, 38 bytes with the spare ones, and 48 after rounding.
size_t blockBytes(int32_t width, int32_t height) {
    const size_t words = static_cast<size_t>(width) * static_cast<size_t>(height) +
                         static_cast<size_t>(width);
    const size_t bytes = words * 4 + static_cast<size_t>(height);
    return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

extern "C" ImageBuffer* createImage(int32_t width, int32_t height, int32_t depth) {
    if (width < 1 || height < 1) return nullptr;
    // pixelCount is an int32 in the record; refuse sizes it cannot hold.
    if (static_cast<int64_t>(width) * height + width > INT32_MAX) return nullptr;
    auto* image = static_cast<ImageBuffer*>(std::calloc(1, sizeof(ImageBuffer)));
    if (!image) return nullptr;
    image->pixels = static_cast<uint32_t*>(std::aligned_alloc(kAlignment, blockBytes(width, height)));
    if (!image->pixels) {
        std::free(image);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->pixelCount = width * height;
    std::memset(image->pixels + image->pixelCount, 0,
                static_cast<size_t>(width) * 4 + static_cast<size_t>(height));
    return image;
}

extern "C" int32_t freeImage(ImageBuffer** image) {
    if (!image || !*image) return 0;
    std::free((*image)->pixels);
    std::free(*image);
    *image = nullptr;
    return 1;
}

extern "C" int32_t copyImage(ImageBuffer** destination, const ImageBuffer* source) {
    if (!destination || !source) return 0;
    ImageBuffer* target = *destination;
    if (!target || target->width != source->width || target->height != source->height) {
        // This also nulls *destination, so a failed allocation below leaves the caller with null,
        // not a dangling pointer.
        freeImage(destination);
        target = createImage(source->width, source->height, source->depth);
        if (!target) return 0;
        *destination = target;
    }
    std::memcpy(target->pixels, source->pixels, static_cast<size_t>(source->pixelCount) * 4);
    return 1;
}
