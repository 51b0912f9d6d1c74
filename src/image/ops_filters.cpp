// Box blur and mosaic.
//
// The blur is separable with running sums: a horizontal pass keeps each pixel's window sums
// unrounded, the vertical pass adds those up, so the result is the exact rounded average of
// the (2rh + 1) x (2rv + 1) window clipped to the picture. Depth-32 pictures average colour
// weighted by alpha (transparent pixels lend no colour); others average colour and keep alpha.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "image/image_ops.h"
#include "image/ops_common.h"

namespace {

using namespace tsumugi::imageops;

// Per-pixel quantities summed by the blur: three colours (alpha-weighted when `weighted`)
// and alpha.
template <typename Acc>
void pixelTerms(uint32_t p, bool weighted, Acc out[4]) {
    const Acc alpha = p >> 24;
    for (int c = 0; c < 3; ++c) {
        const Acc value = channel(p, c * 8);
        out[c] = weighted ? value * alpha : value;
    }
    out[3] = alpha;
}

template <typename Acc>
void horizontalSums(const ImageBuffer& image, int32_t radius, bool weighted,
                    std::vector<Acc>& sums) {
    const int32_t w = image.width;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* in = row(image, y);
        Acc* out = sums.data() + static_cast<size_t>(y) * w * 4;
        Acc window[4] = {}, terms[4];
        for (int32_t x = 0; x < std::min(radius, w); ++x) {
            pixelTerms(in[x], weighted, terms);
            for (int c = 0; c < 4; ++c) window[c] += terms[c];
        }
        for (int32_t x = 0; x < w; ++x) {
            if (x + radius < w) {
                pixelTerms(in[x + radius], weighted, terms);
                for (int c = 0; c < 4; ++c) window[c] += terms[c];
            }
            if (x - radius - 1 >= 0) {
                pixelTerms(in[x - radius - 1], weighted, terms);
                for (int c = 0; c < 4; ++c) window[c] -= terms[c];
            }
            std::copy(window, window + 4, out + static_cast<size_t>(x) * 4);
        }
    }
}

int32_t span(int32_t at, int32_t radius, int32_t size) {
    return std::min(at + radius, size - 1) - std::max(at - radius, 0) + 1;
}

template <typename Acc>
uint32_t averaged(const Acc sums[4], Acc count, bool weighted, uint32_t original) {
    const Acc alphaSum = sums[3];
    const Acc total = weighted ? alphaSum : count;
    if (total == 0) return 0;
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c)
        out |= static_cast<uint32_t>((sums[c] + total / 2) / total) << (c * 8);
    const uint32_t alpha =
        weighted ? static_cast<uint32_t>((alphaSum + count / 2) / count) : original >> 24;
    return out | alpha << 24;
}

template <typename Acc>
void blur(ImageBuffer& image, int32_t rh, int32_t rv, bool weighted) {
    const int32_t w = image.width, h = image.height;
    std::vector<Acc> sums(static_cast<size_t>(image.pixelCount) * 4);
    horizontalSums(image, rh, weighted, sums);
    std::vector<Acc> columnSpans(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x)
        columnSpans[static_cast<size_t>(x)] = static_cast<Acc>(span(x, rh, w));
    std::vector<Acc> column(static_cast<size_t>(w) * 4, 0);
    auto addRow = [&](int32_t y, bool subtract) {
        const Acc* in = sums.data() + static_cast<size_t>(y) * w * 4;
        if (subtract) {
            for (size_t i = 0; i < column.size(); ++i) column[i] -= in[i];
        } else {
            for (size_t i = 0; i < column.size(); ++i) column[i] += in[i];
        }
    };
    for (int32_t y = 0; y < std::min(rv, h); ++y) addRow(y, false);
    for (int32_t y = 0; y < h; ++y) {
        if (y + rv < h) addRow(y + rv, false);
        if (y - rv - 1 >= 0) addRow(y - rv - 1, true);
        uint32_t* out = row(image, y);
        const Acc rows = static_cast<Acc>(span(y, rv, h));
        for (int32_t x = 0; x < w; ++x) {
            out[x] = averaged(column.data() + static_cast<size_t>(x) * 4,
                              static_cast<Acc>(rows * columnSpans[static_cast<size_t>(x)]),
                              weighted, out[x]);
        }
    }
}

// n pixels' channel sum to their average: the reciprocal product for small blocks, where
// it is within one level; an exact division for large ones, where 65536 / n loses too much.
uint32_t blockAverage(uint64_t sum, uint64_t n) {
    if (n <= 256) return static_cast<uint32_t>(((sum + n / 2) * (65536 / n)) >> 16);
    return static_cast<uint32_t>((sum + n / 2) / n);
}

void mosaicBlock(ImageBuffer& image, int32_t x0, int32_t y0, int32_t bw, int32_t bh) {
    uint64_t sums[4] = {};
    for (int32_t y = y0; y < y0 + bh; ++y) {
        const uint32_t* p = row(image, y) + x0;
        for (int32_t x = 0; x < bw; ++x)
            for (int c = 0; c < 4; ++c) sums[c] += channel(p[x], c * 8);
    }
    const uint64_t n = static_cast<uint64_t>(bw) * static_cast<uint64_t>(bh);
    uint32_t value = 0;
    for (int c = 0; c < 4; ++c) value |= blockAverage(sums[c], n) << (c * 8);
    for (int32_t y = y0; y < y0 + bh; ++y)
        std::fill(row(image, y) + x0, row(image, y) + x0 + bw, value);
}

}  // namespace

extern "C" int32_t blurImage(ImageBuffer* image, int32_t horizontalRadius, int32_t verticalRadius) {
    if (!usable(image)) return fail(kBlur, kCannotRead);
    if (horizontalRadius < 0 || verticalRadius < 0) return fail(kBlur, kBadArgument);
    // A window wider than the picture sees the same pixels as one exactly as wide.
    const int32_t rh = std::min(horizontalRadius, image->width - 1);
    const int32_t rv = std::min(verticalRadius, image->height - 1);
    if (rh == 0 && rv == 0) return 1;
    const bool weighted = image->depth == 32;
    const uint64_t window = (2 * uint64_t(rh) + 1) * (2 * uint64_t(rv) + 1);
    const uint64_t largest = window * (weighted ? 255 * 255 : 255);
    try {
        if (largest <= std::numeric_limits<uint32_t>::max())
            blur<uint32_t>(*image, rh, rv, weighted);
        else
            blur<uint64_t>(*image, rh, rv, weighted);
    } catch (const std::bad_alloc&) {
        return fail(kBlur, kNoMemory);
    }
    return 1;
}

extern "C" int32_t mosaicImage(ImageBuffer* image, int32_t blockWidth, int32_t blockHeight) {
    if (!usable(image)) return fail(kMosaic, kCannotRead);
    if (blockWidth < 0 || blockHeight < 0) return fail(kMosaic, kBadArgument);
    if (blockWidth == 0 || blockHeight == 0) return 1;
    for (int32_t y = 0; y < image->height; y += std::min(blockHeight, image->height - y)) {
        const int32_t bh = std::min(blockHeight, image->height - y);
        for (int32_t x = 0; x < image->width; x += std::min(blockWidth, image->width - x))
            mosaicBlock(*image, x, y, std::min(blockWidth, image->width - x), bh);
    }
    return 1;
}
