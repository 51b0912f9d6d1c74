// compositeImage (plain copies at full opacity) and differenceImage.
#include <algorithm>

#include "image/image_ops.h"
#include "image/ops_common.h"

namespace {

using namespace tsumugi::imageops;

// Both rows must come from different pictures. The mode is taken as checked: whatever isn't one of
// the two named cases is XORed.
void compositeRow(uint32_t* d, const uint32_t* s, int32_t n, int32_t mode) {
    switch (mode) {
        case kCompositeCopy:
            std::copy(s, s + n, d);
            break;
        case kCompositeOpaqueOnly:
            // Any non-zero alpha copies the whole pixel without mixing, so a source alpha of 1
            // replaces an opaque pixel.
            for (int32_t i = 0; i < n; ++i)
                if (s[i] >> 24) d[i] = s[i];
            break;
        default:
            // Alpha is XORed as well: two fully opaque pixels give alpha 0.
            for (int32_t i = 0; i < n; ++i) d[i] ^= s[i];
            break;
    }
}

}  // namespace

extern "C" int32_t compositeImage(ImageBuffer** destination, const ImageBuffer* source,
                                  int32_t mode, int32_t x, int32_t y, int32_t grow) {
    if (!destination || !usable(*destination) || !usable(source))
        return fail(kComposite, kNotLoaded);
    if (source == *destination) return fail(kSameSprite, kSameImage);
    if (mode < kCompositeCopy || mode > kCompositeXor) return fail(kComposite, kBadArgument);
    ImageBuffer* target = *destination;
    if (grow) {
        // x and y are rewritten here to positions in the grown picture, which the overlap below
        // depends on.
        target = grownDestination(**destination, source->width, source->height, x, y);
        if (!target) return fail(kComposite, kNoMemory);
    }
    const auto o = overlapOf(*target, source->width, source->height, x, y);
    if (!o) {
        // Only a picture made here may be freed; the caller's own has to survive the failure.
        if (target != *destination) freeImage(&target);
        return fail(kComposite, kBadPosition);
    }
    for (int32_t r = 0; r < o->height; ++r) {
        compositeRow(row(*target, o->destinationY + r) + o->destinationX,
                     row(*source, o->sourceY + r) + o->sourceX, o->width, mode);
    }
    install(destination, target);
    return 1;
}

extern "C" int32_t differenceImage(ImageBuffer** result, const ImageBuffer* a,
                                   const ImageBuffer* b) {
    if (!result || !usable(a) || !usable(b)) return fail(kDifference, kNotLoaded);
    if (a->width != b->width || a->height != b->height) return fail(kDifference, kSizesDiffer);
    // Passing no source lets *result be reused even when it is a or b. Such a picture already has
    // the right size, so install never frees an input.
    ImageBuffer* target = resultImage(result, nullptr, b->width, b->height, 32);
    if (!target) return fail(kDifference, kNoMemory);
    // The result may be a or b itself: each pixel is read before it is written.
    for (int32_t i = 0; i < b->pixelCount; ++i) {
        const uint32_t pa = a->pixels[i], pb = b->pixels[i];
        // A difference in alpha alone counts as a change and keeps b's pixel. A 0 in the result
        // can also be a changed pixel that is 0 in b.
        target->pixels[i] = pa == pb ? 0 : pb;
    }
    install(result, target);
    return 1;
}
