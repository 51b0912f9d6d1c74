// blendImage and the mask-to-alpha modes.
#include <algorithm>

#include "image/image_ops.h"
#include "image/luma.h"
#include "image/ops_blend_rows.h"
#include "image/ops_common.h"
#include "image/ops_tables.h"

namespace tsumugi {
namespace {

using namespace imageops;

// The blend table of modes 2..21; kBlendTableCount for other modes.
BlendTableId tableOfMode(int32_t mode) {
    // Both add modes share one table. Replace, normal and the two mask modes reach the default, as
    // unknown numbers do, so kBlendTableCount means "no table" and must not be used as an index.
    switch (mode) {
        case kBlendAdd:
        case kBlendAdd2:
            return kTableAdd;
        case kBlendSubtract:
            return kTableSubtract;
        case kBlendMultiply:
            return kTableMultiply;
        case kBlendDivide:
            return kTableDivide;
        case kBlendScreen:
            return kTableScreen;
        case kBlendLighten:
            return kTableLighten;
        case kBlendDarken:
            return kTableDarken;
        case kBlendDifference:
            return kTableDifference;
        case kBlendExclusion:
            return kTableExclusion;
        case kBlendColourDodge:
            return kTableColourDodge;
        case kBlendLinearBurn:
            return kTableLinearBurn;
        case kBlendColourBurn:
            return kTableColourBurn;
        case kBlendOverlay:
            return kTableOverlay;
        case kBlendHardLight:
            return kTableHardLight;
        case kBlendSoftLight:
            return kTableSoftLight;
        case kBlendVividLight:
            return kTableVividLight;
        case kBlendLinearLight:
            return kTableLinearLight;
        case kBlendPinLight:
            return kTablePinLight;
        case kBlendHardMix:
            return kTableHardMix;
        default:
            return kBlendTableCount;
    }
}

bool knownMode(int32_t mode) {
    // The four modes without a table are named here; the rest count as known if tableOfMode finds
    // a table, so a new table mode needs only its case there.
    return mode == kBlendReplace || mode == kBlendNormal || mode == kBlendMaskToAlpha ||
           mode == kBlendMaskToAlphaWeighted || tableOfMode(mode) != kBlendTableCount;
}

void replaceRow(uint32_t* d, const uint32_t* s, int32_t n, int32_t opacity) {
    // Full opacity is a plain copy. Below it the source's alpha is scaled and still overwrites the
    // destination without mixing: alpha 200 at opacity 128 gives 200 * 128 >> 8 = 100.
    if (opacity >= 256) {
        std::copy(s, s + n, d);
        return;
    }
    for (int32_t i = 0; i < n; ++i) d[i] = withAlpha(s[i], (s[i] >> 24) * opacity >> 8);
}

void blendRows(ImageBuffer& destination, const ImageBuffer& source, const Overlap& o, int32_t mode,
               int32_t opacity) {
    // Tables and the normal-mode kernel are fetched once, outside the row loop. Mask modes must
    // not come here: they have no table, and the last branch would index past the array.
    // blendImage sends them to maskToAlpha instead.
    const ImageTables& t = imageTables();
    const BlendTableId tableId = tableOfMode(mode);
    const NormalRowKernel normal = normalRowKernel();
    for (int32_t y = 0; y < o.height; ++y) {
        // The overlap holds a starting corner for each image, so both pointers address the same
        // place on the canvas and o.width pixels are valid in each.
        uint32_t* d = row(destination, o.destinationY + y) + o.destinationX;
        const uint32_t* s = row(source, o.sourceY + y) + o.sourceX;
        if (mode == kBlendReplace) {
            replaceRow(d, s, o.width, opacity);
        } else if (mode == kBlendNormal) {
            normal(d, s, o.width, opacity, t);
        } else {
            const BlendTable& table = t.blend[tableId];
            for (int32_t i = 0; i < o.width; ++i)
                d[i] = blendTablePixel(d[i], s[i], opacity, table, t);
        }
    }
}

// Gives a value from 0 to 255. Kind 0 uses the default branch; kind 3 turns a blue byte of 64 into
// 191.
uint32_t maskMeasure(uint32_t pixel, int32_t kind) {
    switch (kind) {
        case 1:
            return image::lumaOf(pixel);
        case 2:
            return pixel >> 24;
        case 3:
            return 255 - (pixel & 0xFF);
        default:
            return pixel & 0xFF;
    }
}

}  // namespace

int32_t maskToAlpha(ImageBuffer* destination, const ImageBuffer* mask, int32_t x, int32_t y,
                    int32_t kind, bool weighted) {
    // All checks come before the first write, so a refused call leaves the destination's pixels
    // and depth unchanged.
    if (!usable(destination) || !usable(mask)) return fail(kMask, kNotLoaded);
    if (kind < 0 || kind > 3) return fail(kMask, kCannotRead);
    const auto o = overlapOf(*destination, mask->width, mask->height, x, y);
    if (!o) return fail(kBlend, kBadPosition);
    const ImageTables& t = imageTables();
    for (int32_t row = 0; row < o->height; ++row) {
        // The loop variable hides the row function, hence the qualified calls.
        uint32_t* d = imageops::row(*destination, o->destinationY + row) + o->destinationX;
        const uint32_t* m = imageops::row(*mask, o->sourceY + row) + o->sourceX;
        for (int32_t i = 0; i < o->width; ++i) {
            uint32_t alpha = maskMeasure(m[i], kind);
            // The existing alpha selects the table row and the measure the column; the order
            // matters unless the table is symmetric.
            if (weighted) alpha = t.blend[kTableWeight][d[i] >> 24][alpha];
            d[i] = withAlpha(d[i], alpha);
        }
    }
    // The alpha bytes now carry meaning, so the record has to declare them.
    destination->depth = 32;
    return 1;
}

}  // namespace tsumugi

using namespace tsumugi;
using namespace tsumugi::imageops;

extern "C" int32_t blendImage(ImageBuffer** destination, const ImageBuffer* source, int32_t mode,
                              int32_t x, int32_t y, int32_t opacity, int32_t grow) {
    const bool masking = mode == kBlendMaskToAlpha || mode == kBlendMaskToAlphaWeighted;
    const std::string_view prefix = masking ? kMask : kBlend;
    if (!destination || !usable(*destination) || !usable(source)) return fail(prefix, kNotLoaded);
    if (source == *destination) return fail(kSameSprite, kSameImage);
    if (!knownMode(mode)) return fail(kBlend, kBadArgument);
    // Row code divides by 256 with a shift, so 256 leaves alpha intact: 255 * 256 >> 8 = 255.
    // Clamping also keeps negative values out of the unsigned arithmetic.
    opacity = std::clamp(opacity, 0, 256);
    ImageBuffer* target = *destination;
    if (grow) {
        // Growth yields a working image that may differ from the caller's; *destination is left
        // alone until the blend has succeeded.
        target = grownDestination(**destination, source->width, source->height, x, y);
        if (!target) return fail(prefix, kNoMemory);
    }
    int32_t result = 1;
    if (masking) {
        // Kind 0 makes the source's blue byte the mask. maskToAlpha finds the overlap and reports
        // its own failures.
        result = maskToAlpha(target, source, x, y, 0, mode == kBlendMaskToAlphaWeighted);
    } else if (const auto o = overlapOf(*target, source->width, source->height, x, y)) {
        blendRows(*target, *source, *o, mode, opacity);
    } else {
        result = fail(kBlend, kBadPosition);
    }
    // Only success hands the target to the caller. On failure a separate grown image is freed, and
    // the comparison protects the caller's own image when no new one was made.
    if (result)
        install(destination, target);
    else if (target != *destination)
        freeImage(&target);
    return result;
}
