// DurtyTransparency: cleans the colour of transparent pixels.
//
// A partly transparent pixel (alpha 1..254) takes the average colour of the opaque pixels
// within the square of the radius around it, so that edges do not carry stray colour; then
// every fully transparent pixel becomes 0. Neighbours are read from a snapshot (a summed-area
// table of the opaque pixels), so the result does not depend on the scan order; a negative
// radius works the same with its magnitude.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "image/image_ops.h"
#include "image/ops_common.h"

namespace {

using namespace tsumugi::imageops;

// Sums over the opaque pixels: count, blue, green, red, with one zero row and column in front.
class OpaqueSums {
  public:
    explicit OpaqueSums(const ImageBuffer& image)
        : stride_(static_cast<size_t>(image.width) + 1),
          sums_(stride_ * (static_cast<size_t>(image.height) + 1) * 4, 0) {
        for (int32_t y = 0; y < image.height; ++y) {
            const uint32_t* p = row(image, y);
            uint64_t line[4] = {};
            for (int32_t x = 0; x < image.width; ++x) {
                if ((p[x] >> 24) == 255) {
                    line[0] += 1;
                    for (int c = 0; c < 3; ++c) line[c + 1] += channel(p[x], c * 8);
                }
                for (int c = 0; c < 4; ++c) at(x + 1, y + 1)[c] = at(x + 1, y)[c] + line[c];
            }
        }
    }

    // Inclusive rectangle [x0, x1] x [y0, y1].
    void total(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint64_t out[4]) const {
        for (int c = 0; c < 4; ++c)
            out[c] = at(x1 + 1, y1 + 1)[c] - at(x0, y1 + 1)[c] - at(x1 + 1, y0)[c] + at(x0, y0)[c];
    }

  private:
    uint64_t* at(int32_t x, int32_t y) { return sums_.data() + (y * stride_ + x) * 4; }
    const uint64_t* at(int32_t x, int32_t y) const { return sums_.data() + (y * stride_ + x) * 4; }

    size_t stride_;
    std::vector<uint64_t> sums_;
};

bool fullyOpaque(const ImageBuffer& image) {
    return std::all_of(image.pixels, image.pixels + image.pixelCount,
                       [](uint32_t p) { return (p >> 24) == 255; });
}

bool hasPartialPixels(const ImageBuffer& image) {
    return std::any_of(image.pixels, image.pixels + image.pixelCount, [](uint32_t p) {
        const uint32_t a = p >> 24;
        return a != 0 && a != 255;
    });
}

void rebuildPartialColours(ImageBuffer& image, int32_t radius) {
    const OpaqueSums sums(image);
    for (int32_t y = 0; y < image.height; ++y) {
        uint32_t* p = row(image, y);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t alpha = p[x] >> 24;
            if (alpha == 0 || alpha == 255) continue;
            uint64_t t[4];
            sums.total(std::max(x - radius, 0), std::max(y - radius, 0),
                       std::min(x + radius, image.width - 1),
                       std::min(y + radius, image.height - 1), t);
            if (t[0] == 0) continue;
            uint32_t colour = 0;
            for (int c = 0; c < 3; ++c)
                colour |= static_cast<uint32_t>((t[c + 1] + t[0] / 2) / t[0]) << (c * 8);
            p[x] = alpha << 24 | colour;
        }
    }
}

}  // namespace

extern "C" int32_t DurtyTransparency(ImageBuffer* image, int32_t radius) {
    if (!usable(image)) return fail(kTransparency, kCannotRead);
    if (image->depth == 32 && fullyOpaque(*image)) {
        image->depth = 24;
        return 1;
    }
    // Beyond the picture's size a larger square holds no more pixels.
    const int32_t reach = static_cast<int32_t>(
        std::min<int64_t>(std::llabs(int64_t{radius}), std::max(image->width, image->height)));
    if (reach > 0 && hasPartialPixels(*image)) {
        try {
            rebuildPartialColours(*image, reach);
        } catch (const std::bad_alloc&) {
            return fail(kTransparency, kNoMemory);
        }
    }
    std::replace_if(
        image->pixels, image->pixels + image->pixelCount, [](uint32_t p) { return (p >> 24) == 0; },
        0u);
    return 1;
}
