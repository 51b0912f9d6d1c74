// Cropping (clipping and trimming), erasing and flips.
#include <algorithm>
#include <cstring>

#include "image/image_ops.h"
#include "image/ops_common.h"

namespace {

using namespace tsumugi::imageops;

// The width x height rectangle of `source` at (x, y) into a result picture; parts outside the
// source are 0. Null when memory runs out.
ImageBuffer* clipInto(ImageBuffer** destination, const ImageBuffer& source, int32_t x, int32_t y,
                      int32_t width, int32_t height) {
    // A size of 0 or less means the full source size, not what remains to the right of x or below
    // y.
    if (width <= 0) width = source.width;
    if (height <= 0) height = source.height;
    ImageBuffer* target = resultImage(destination, &source, width, height, source.depth);
    if (!target) return nullptr;
    // The crop is treated as placing the source at (-x, -y) on the target: x = 10 with width 50
    // puts source column 10 at target column 0. Widening before the negation keeps INT32_MIN from
    // overflowing.
    const auto o = overlapOf(*target, source.width, source.height, -int64_t{x}, -int64_t{y});
    // A reused target holds old pixels, so it is cleared unless the source covers it completely. A
    // rectangle wholly outside the source leaves a transparent picture, not a failure.
    if (!o || o->width != width || o->height != height)
        std::memset(target->pixels, 0, static_cast<size_t>(target->pixelCount) * 4);
    if (o) {
        for (int32_t r = 0; r < o->height; ++r) {
            std::memcpy(row(*target, o->destinationY + r) + o->destinationX,
                        row(source, o->sourceY + r) + o->sourceX,
                        static_cast<size_t>(o->width) * 4);
        }
    }
    // The tags record where the rectangle began in the source, and may be negative.
    target->left = x;
    target->top = y;
    return target;
}

// One axis of the trimmed rectangle: [start, end) from the first and one-past-last
// non-transparent index, the two trim flags and the mirror flag.
void trimAxis(int32_t size, int32_t first, int32_t pastLast, bool trimStart, bool trimEnd,
              bool mirror, int32_t& start, int32_t& length) {
    int32_t begin = trimStart ? first : 0;
    int32_t end = trimEnd ? pastLast : size;
    // Mirroring needs both trim flags and cuts the smaller margin from both ends, which keeps the
    // centre in place. Size 100 with content in 10..70 has margins 10 and 30, so 10..90 remains.
    if (mirror && trimStart && trimEnd) {
        const int32_t amount = std::min(first, size - pastLast);
        begin = amount;
        end = size - amount;
    }
    // With no content first equals size, so the start falls back to 0. If the end is trimmed too,
    // the length below becomes 0 and is raised to 1, because a picture can't be empty.
    if (begin >= size) begin = 0;
    start = begin;
    length = std::max(end - begin, 1);
}

struct Bounds {
    int32_t top, bottom, left, right;  // bottom and right one past the last; empty: top = h
};

Bounds opaqueBounds(const ImageBuffer& image) {
    // The start values are the opposite extremes, so the first pixel found sets all four edges. An
    // empty picture keeps top = height, left = width and zeros for the rest, which trimAxis relies
    // on.
    Bounds b{image.height, 0, image.width, 0};
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* p = row(image, y);
        for (int32_t x = 0; x < image.width; ++x) {
            // Any alpha above 0 counts as content, however faint.
            if ((p[x] >> 24) == 0) continue;
            b.top = std::min(b.top, y);
            b.bottom = y + 1;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x + 1);
        }
    }
    return b;
}

// Rounds up to a multiple: 13 aligned to 8 gives 16. An alignment of 1 or less changes nothing,
// and -1 reports a result too large for 32 bits.
int32_t alignUp(int32_t value, int32_t alignment) {
    if (alignment <= 1) return value;
    const int64_t aligned = (int64_t{value} + alignment - 1) / alignment * alignment;
    return aligned > INT32_MAX ? -1 : static_cast<int32_t>(aligned);
}

ImageBuffer* trimInto(ImageBuffer** destination, const ImageBuffer& source, int32_t flags,
                      int32_t mirror, int32_t alignment) {
    const Bounds b = opaqueBounds(source);
    int32_t x, y, width, height;
    // Flag bits 1, 2, 4 and 8 trim top, bottom, left and right; mirror bit 1 acts on the vertical
    // axis and bit 2 on the horizontal one.
    trimAxis(source.height, b.top, b.bottom, flags & 1, flags & 2, mirror & 1, y, height);
    trimAxis(source.width, b.left, b.right, flags & 4, flags & 8, mirror & 2, x, width);
    // The start stays put, so the added columns and rows lie at the right and bottom. They show
    // source pixels where the source reaches that far, including trimmed ones, and transparency
    // beyond it.
    width = alignUp(width, alignment);
    height = alignUp(height, alignment);
    if (width < 0 || height < 0) return nullptr;
    return clipInto(destination, source, x, y, width, height);
}

void flipRowsHorizontally(ImageBuffer& target, const ImageBuffer& source) {
    for (int32_t y = 0; y < source.height; ++y) {
        const uint32_t* s = row(source, y);
        uint32_t* d = row(target, y);
        // Equal row pointers mean an in-place flip, and std::reverse_copy doesn't allow its ranges
        // to overlap.
        if (d == s)
            std::reverse(d, d + source.width);
        else
            std::reverse_copy(s, s + source.width, d);
    }
}

void flipRowsVertically(ImageBuffer& target, const ImageBuffer& source) {
    const size_t bytes = static_cast<size_t>(source.width) * 4;
    if (&target == &source) {
        // Rows are swapped from both ends inwards, and the middle row of an odd height stays.
        // Plain copying within one picture would overwrite rows not yet read.
        for (int32_t y = 0, z = source.height - 1; y < z; ++y, --z)
            std::swap_ranges(row(target, y), row(target, y) + source.width, row(target, z));
        return;
    }
    for (int32_t y = 0; y < source.height; ++y)
        std::memcpy(row(target, source.height - 1 - y), row(source, y), bytes);
}

using FlipRows = void (*)(ImageBuffer&, const ImageBuffer&);

int32_t flipCopy(ImageBuffer** destination, const ImageBuffer* source, FlipRows flip) {
    if (!destination || !usable(source)) return fail(kReverse, kCannotRead);
    ImageBuffer* target =
        resultImage(destination, source, source->width, source->height, source->depth);
    if (!target) return fail(kReverse, kNoMemory);
    flip(*target, *source);
    install(destination, target);
    return 1;
}

int32_t flipInPlace(ImageBuffer* image, FlipRows flip) {
    if (!usable(image)) return fail(kReverse, kCannotRead);
    flip(*image, *image);
    return 1;
}

}  // namespace

extern "C" int32_t clippingImage(ImageBuffer** destination, const ImageBuffer* source, int32_t x,
                                 int32_t y, int32_t width, int32_t height) {
    if (!destination || !usable(source)) return fail(kClip, kCannotRead);
    ImageBuffer* target = clipInto(destination, *source, x, y, width, height);
    if (!target) return fail(kClip, kNoMemory);
    install(destination, target);
    return 1;
}

extern "C" int32_t clippingImage2(ImageBuffer** image, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
    if (!image || !usable(*image)) return fail(kClip, kCannotRead);
    // The null destination forces a new picture, as the old one is still being read.
    ImageBuffer* target = clipInto(nullptr, **image, x, y, width, height);
    if (!target) return fail(kClip, kNoMemory);
    // The mode has to be copied before install frees the old picture.
    target->mode = (*image)->mode;
    install(image, target);
    return 1;
}

extern "C" int32_t trimmingImage(ImageBuffer** destination, const ImageBuffer* source,
                                 int32_t flags, int32_t mirror, int32_t alignment) {
    if (!destination || !usable(source)) return fail(kTrim, kCannotRead);
    ImageBuffer* target = trimInto(destination, *source, flags, mirror, alignment);
    if (!target) return fail(kTrim, kNoMemory);
    install(destination, target);
    return 1;
}

extern "C" int32_t trimmingImage2(ImageBuffer** image, int32_t flags, int32_t mirror,
                                  int32_t alignment) {
    if (!image || !usable(*image)) return fail(kTrim, kCannotRead);
    // As in clippingImage2, the result is always a new picture, and the old one must live until
    // its mode has been copied.
    ImageBuffer* target = trimInto(nullptr, **image, flags, mirror, alignment);
    if (!target) return fail(kTrim, kNoMemory);
    target->mode = (*image)->mode;
    install(image, target);
    return 1;
}

extern "C" int32_t eraseImage(ImageBuffer* image, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
    if (!usable(image)) return fail(kErase, kCannotRead);
    // A width or height of 0 or less erases the whole picture, and x and y are then ignored.
    if (width <= 0 || height <= 0) {
        x = y = 0;
        width = image->width;
        height = image->height;
    }
    // The rectangle is clipped to the picture; one that lies wholly outside erases nothing and
    // still succeeds.
    if (const auto o = overlapOf(*image, width, height, x, y)) {
        for (int32_t r = 0; r < o->height; ++r) {
            uint32_t* d = row(*image, o->destinationY + r) + o->destinationX;
            std::fill(d, d + o->width, 0u);
        }
    }
    return 1;
}

extern "C" int32_t flipHorizontalImage(ImageBuffer** destination, const ImageBuffer* source) {
    return flipCopy(destination, source, flipRowsHorizontally);
}

// Works inside the picture's own buffer, so nothing is allocated and the caller's pointer stays
// valid.
extern "C" int32_t flipHorizontalImage2(ImageBuffer* image) {
    return flipInPlace(image, flipRowsHorizontally);
}

extern "C" int32_t flipVerticalImage(ImageBuffer** destination, const ImageBuffer* source) {
    return flipCopy(destination, source, flipRowsVertically);
}

extern "C" int32_t flipVerticalImage2(ImageBuffer* image) {
    return flipInPlace(image, flipRowsVertically);
}
