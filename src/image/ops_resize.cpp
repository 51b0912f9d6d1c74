// Resizing: nearest neighbour, bilinear in 18-bit fixed point, and box averaging.
#include "image/ops_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "image/image_ops.h"
#include "image/ops_common.h"

namespace tsumugi::imageops {
namespace {

constexpr int kFixedBits = 18;
// Bounds each result side. It lies well inside int32_t, so a size that passes the check can be
// cast and used in the 64-bit fixed-point sums further down.
constexpr double kLargestSide = 1 << 30;

// Rounds half up and raises 0 to 1, so 0.3 gives 1 and 2.5 gives 3. `out` is written only on Ok.
SizeStatus roundedSize(double value, int32_t& out) {
    if (!(value >= 0)) return SizeStatus::Refused;  // negative or NaN
    const double rounded = std::floor(value + 0.5);
    // Has to come before the cast, because converting a double outside the int32_t range is
    // undefined. Infinity also ends here, as TooLarge.
    if (rounded > kLargestSide) return SizeStatus::TooLarge;
    out = std::max(static_cast<int32_t>(rounded), 1);
    return SizeStatus::Ok;
}

// Reports the first failing side. `width` may already be set when the height fails, so callers may
// use the two values only on Ok.
SizeStatus bothSizes(double w, double h, int32_t& width, int32_t& height) {
    const SizeStatus first = roundedSize(w, width);
    if (first != SizeStatus::Ok) return first;
    return roundedSize(h, height);
}

// One bilinear tap per target index along an axis: the first source index and the weight
// (0..256) of the one after it.
struct Tap {
    int32_t index;
    int32_t weight;
};

// Builds the taps of one axis, so the pixel loop needs no position arithmetic. Positions are
// source indices with 18 fraction bits, where a whole number means exactly on that pixel.
std::vector<Tap> bilinearTaps(int32_t source, int32_t target) {
    const int64_t step = (int64_t{source} << kFixedBits) / target;
    // Shrinking 8 to 4 gives a step of 2.0 and an offset of 0.5, so target 0 lies halfway between
    // source pixels 0 and 1. When enlarging, the offset is negative and the first positions fall
    // below zero, which the clamp in the loop catches.
    const int64_t offset = target > source
                               ? ((int64_t{source} - target) << kFixedBits) / source
                               : ((int64_t{source} - target) << kFixedBits) / target / 2;
    const int64_t last = int64_t{source - 1} << kFixedBits;
    std::vector<Tap> taps(static_cast<size_t>(target));
    for (int32_t i = 0; i < target; ++i) {
        const int64_t position = std::clamp(i * step + offset, int64_t{0}, last);
        int32_t index = static_cast<int32_t>(position >> kFixedBits);
        // Keeps the top 8 of the 18 fraction bits, giving 0..255. A fraction of 0.5 is 131072,
        // which becomes 128.
        int32_t weight = static_cast<int32_t>((position & ((1 << kFixedBits) - 1)) >> 10);
        // The second sample used must be the last one, not one past it.
        if (index >= source - 1) {
            // With 5 source pixels, position 4.0 becomes index 3 with weight 256, which is pixel 4
            // alone. A one-pixel source has no second sample, so it stays at index 0 with weight
            // 0.
            index = std::max(source - 2, 0);
            weight = source > 1 ? 256 : 0;
        }
        taps[static_cast<size_t>(i)] = {index, weight};
    }
    return taps;
}

// Blends a and b (upper row) by wx, c and d (lower row) by wx, then both results by wy. Each of
// the four bytes is treated alike, alpha included. The two weightings scale by 65536, so the sum
// peaks at 255 * 65536 + 32768 and fits in 32 bits; 32768 rounds to nearest. Halfway between 0 and
// 255 in one row gives 128.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int32_t wx, int32_t wy) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t top = channel(a, shift) * (256 - wx) + channel(b, shift) * wx;
        const uint32_t bottom = channel(c, shift) * (256 - wx) + channel(d, shift) * wx;
        out |= ((top * (256 - wy) + bottom * wy + 32768) >> 16) << shift;
    }
    return out;
}

// Runs both axes in one pass: the row tap picks two source rows, then each column tap picks two
// pixels in both. `target` and `source` must be different pictures, since source rows are read
// again after target rows are written.
void bilinear(ImageBuffer& target, const ImageBuffer& source) {
    const std::vector<Tap> xs = bilinearTaps(source.width, target.width);
    const std::vector<Tap> ys = bilinearTaps(source.height, target.height);
    const int32_t lastColumn = source.width - 1, lastRow = source.height - 1;
    for (int32_t y = 0; y < target.height; ++y) {
        const Tap ty = ys[static_cast<size_t>(y)];
        const uint32_t* upper = row(source, ty.index);
        const uint32_t* lower = row(source, std::min(ty.index + 1, lastRow));
        uint32_t* out = row(target, y);
        for (int32_t x = 0; x < target.width; ++x) {
            const Tap tx = xs[static_cast<size_t>(x)];
            // Matters only for a one-pixel-wide source, where index + 1 would leave the row. Wider
            // sources have taps that end at width - 2. The row lookup above does the same for
            // height.
            const int32_t next = std::min(tx.index + 1, lastColumn);
            out[x] = mix(upper[tx.index], upper[next], lower[tx.index], lower[next], tx.weight,
                         ty.weight);
        }
    }
}

// The source index whose centre is nearest to each target centre.
std::vector<int32_t> nearestIndices(int32_t source, int32_t target) {
    // Computes floor((i + 0.5) * source / target) in integers by doubling both sides. Going from 5
    // to 2 gives 5 / 4 = 1 and 15 / 4 = 3. The largest result stays below `source`, so no clamp is
    // needed, and 64 bits keep the product from overflowing.
    std::vector<int32_t> indices(static_cast<size_t>(target));
    for (int32_t i = 0; i < target; ++i)
        indices[static_cast<size_t>(i)] =
            static_cast<int32_t>((2 * int64_t{i} + 1) * source / (2 * int64_t{target}));
    return indices;
}

// Copies whole pixels without mixing them, so no colour appears that the source lacks.
void nearest(ImageBuffer& target, const ImageBuffer& source) {
    const std::vector<int32_t> xs = nearestIndices(source.width, target.width);
    const std::vector<int32_t> ys = nearestIndices(source.height, target.height);
    for (int32_t y = 0; y < target.height; ++y) {
        const uint32_t* in = row(source, ys[static_cast<size_t>(y)]);
        uint32_t* out = row(target, y);
        for (int32_t x = 0; x < target.width; ++x) out[x] = in[xs[static_cast<size_t>(x)]];
    }
}

// Box averaging: target pixel i covers source span [i * p, (i + 1) * p) in units where a
// source pixel is q long (p, q = the sizes reduced by their greatest common divisor).
struct Cover {
    int32_t first;
    std::vector<int32_t> weights;  // overlap of source pixels first, first + 1, ...
};

// Measures overlaps exactly in integers. From 5 to 2, p = 5 and q = 2: target 0 spans [0, 5) and
// gets weights 2, 2, 1 from source 0; target 1 spans [5, 10) and gets 1, 2, 2 from source 2. The
// weights of one target pixel add up to p, which box() relies on for its divisor.
std::vector<Cover> boxCovers(int32_t source, int32_t target) {
    const int64_t g = std::gcd(source, target);
    const int64_t p = source / g, q = target / g;
    std::vector<Cover> covers(static_cast<size_t>(target));
    for (int32_t i = 0; i < target; ++i) {
        const int64_t begin = i * p, end = begin + p;
        Cover& cover = covers[static_cast<size_t>(i)];
        cover.first = static_cast<int32_t>(begin / q);
        // Stops at the first source pixel that starts at or after `end`. The last span ends at
        // target * p = source * q, so the index never reaches `source`.
        for (int64_t s = cover.first; s * q < end; ++s)
            cover.weights.push_back(
                static_cast<int32_t>(std::min(end, (s + 1) * q) - std::max(begin, s * q)));
    }
    return covers;
}

// Averages every source pixel under a target pixel, weighted by the overlap area. Cost follows the
// source area when shrinking.
void box(ImageBuffer& target, const ImageBuffer& source) {
    const std::vector<Cover> xs = boxCovers(source.width, target.width);
    const std::vector<Cover> ys = boxCovers(source.height, target.height);
    // The product of both p values, which equals the sum of all weight products of any target
    // pixel. One divisor therefore serves the whole picture, and an even colour comes out
    // unchanged.
    const uint64_t total =
        static_cast<uint64_t>(source.width / std::gcd(source.width, target.width)) *
        static_cast<uint64_t>(source.height / std::gcd(source.height, target.height));
    for (int32_t y = 0; y < target.height; ++y) {
        const Cover& cy = ys[static_cast<size_t>(y)];
        uint32_t* out = row(target, y);
        for (int32_t x = 0; x < target.width; ++x) {
            const Cover& cx = xs[static_cast<size_t>(x)];
            // Needs 64 bits: shrinking 5000 x 4000 to one pixel has a total of 20,000,000, and
            // white then sums to 5,100,000,000, beyond 32 bits.
            uint64_t sums[4] = {};
            for (size_t j = 0; j < cy.weights.size(); ++j) {
                const uint32_t* in = row(source, cy.first + static_cast<int32_t>(j)) + cx.first;
                for (size_t i = 0; i < cx.weights.size(); ++i) {
                    const uint64_t w = static_cast<uint64_t>(cy.weights[j]) * cx.weights[i];
                    for (int c = 0; c < 4; ++c) sums[c] += w * channel(in[i], c * 8);
                }
            }
            // Adding half of `total` rounds to nearest, and the quotient cannot exceed 255, so no
            // channel spills into the next.
            uint32_t pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= static_cast<uint32_t>((sums[c] + total / 2) / total) << (c * 8);
            out[x] = pixel;
        }
    }
}

}  // namespace

// A zero in `a` or `b` means "derive this side from the other", so both zero leaves nothing to
// work from. Negative and NaN values pass through here and are refused in roundedSize.
SizeStatus resizeTarget(const ImageBuffer& source, double a, double b, int32_t kind, int32_t& width,
                        int32_t& height) {
    if (a == 0 && b == 0) return SizeStatus::Refused;
    switch (kind) {
        case 0:
        case 2: {
            const double unit = kind == 0 ? 100.0 : 1.0;
            // The missing factor copies the given one, which keeps the proportions: 200 x 100 with
            // a = 50, b = 0 and kind 0 gives 100 x 50.
            if (a == 0) a = b;
            if (b == 0) b = a;
            return bothSizes(source.width * a / unit, source.height * b / unit, width, height);
        }
        // The missing side follows the source's proportions: 200 x 100 with a = 0 and b = 50 gives
        // a width of 50 * 200 / 100 = 100.
        case 1:
            if (a == 0) return bothSizes(b * source.width / source.height, b, width, height);
            if (b == 0) return bothSizes(a, a * source.height / source.width, width, height);
            return bothSizes(a, b, width, height);
        default:
            return SizeStatus::Refused;
    }
}

void resampleInto(ImageBuffer& target, const ImageBuffer& source, int32_t shrinkFilter,
                  int32_t enlargeFilter) {
    if (target.width == source.width && target.height == source.height) {
        // Equal sizes skip the filters, so the pixels arrive unchanged whichever filter was asked
        // for.
        std::memcpy(target.pixels, source.pixels, static_cast<size_t>(source.pixelCount) * 4);
        return;
    }
    // One growing side is enough: 100 x 100 to 200 x 50 uses the enlarge filter.
    const bool enlarging = target.width > source.width || target.height > source.height;
    const int32_t filter = enlarging ? enlargeFilter : shrinkFilter;
    // Filter 2 averages only when neither side grows. As an enlarge filter, like any value other
    // than 1, it falls through to nearest.
    if (filter == 1)
        bilinear(target, source);
    else if (filter == 2 && !enlarging)
        box(target, source);
    else
        nearest(target, source);
}

}  // namespace tsumugi::imageops

using namespace tsumugi::imageops;

namespace {

// Common part of both exports: works out the size, gets a buffer and fills it. Null means the
// failure has been reported already, so callers just return 0. The result is not installed here,
// because `source` must stay readable until resampling ends.
ImageBuffer* resizeInto(ImageBuffer** destination, const ImageBuffer& source, double a, double b,
                        int32_t kind, int32_t shrinkFilter, int32_t enlargeFilter) {
    int32_t width = 0, height = 0;
    const SizeStatus status = resizeTarget(source, a, b, kind, width, height);
    if (status == SizeStatus::Refused) {
        fail(kResize, kBadWidth);
        return nullptr;
    }
    // TooLarge skips the allocation and is reported as kNoMemory, while Refused was reported as
    // kBadWidth.
    ImageBuffer* target = status == SizeStatus::Ok
                              ? resultImage(destination, &source, width, height, source.depth)
                              : nullptr;
    if (!target) {
        fail(kResize, kNoMemory);
        return nullptr;
    }
    resampleInto(*target, source, shrinkFilter, enlargeFilter);
    return target;
}

}  // namespace

extern "C" int32_t resizeImage(ImageBuffer** destination, const ImageBuffer* source, double a,
                               double b, int32_t kind, int32_t shrinkFilter,
                               int32_t enlargeFilter) {
    if (!destination || !usable(source)) return fail(kResize, kCannotRead);
    ImageBuffer* target = resizeInto(destination, *source, a, b, kind, shrinkFilter, enlargeFilter);
    // A failed resize returns before install is called.
    if (!target) return 0;
    install(destination, target);
    return 1;
}

extern "C" int32_t resizeImage2(ImageBuffer** image, double a, double b, int32_t kind,
                                int32_t shrinkFilter, int32_t enlargeFilter) {
    if (!image || !usable(*image)) return fail(kResize, kCannotRead);
    // Passes no destination, since the picture in `*image` is the source being read.
    ImageBuffer* target = resizeInto(nullptr, **image, a, b, kind, shrinkFilter, enlargeFilter);
    if (!target) return 0;
    // Reads the old picture through `*image`, so it has to run before install is handed that slot.
    copyTags(*target, **image);
    install(image, target);
    return 1;
}
