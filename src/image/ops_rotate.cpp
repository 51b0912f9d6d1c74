// Rotation: exact quarter turns, otherwise inverse mapping in 18-bit fixed point around the
// centres. Positive angles turn clockwise on screen (rows run downwards).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/image_ops.h"
#include "image/ops_common.h"
#include "image/ops_resize.h"

namespace {

using namespace tsumugi::imageops;

constexpr int kFixedBits = 18;
// One source pixel in fixed point, as a double for scaling before rounding.
constexpr double kFixedOne = 1 << kFixedBits;
constexpr double kPi = 3.14159274f;  // single precision, as the angle conversion expects

// Quarter turns (0..3) when the angle is a whole multiple of 90 degrees, else -1.
int quarterTurns(double angle) {
    // fmod keeps the sign, so -90 stays -90 and the next step turns it into 270, or three turns.
    // 450 reduces to 90, one turn.
    double reduced = std::fmod(angle, 360.0);
    if (reduced < 0) reduced += 360.0;
    if (std::fmod(reduced, 90.0) != 0) return -1;
    // The modulo matters for tiny negative angles: adding 360 can round to exactly 360.0, which
    // would otherwise give 4.
    return static_cast<int>(reduced / 90.0) % 4;
}

// Walks the target and looks up where each pixel came from. For odd turns the caller must have
// swapped the target's sides. With a 3 x 2 source and one turn, target (0, 0) reads source (0, 1),
// so the bottom left corner moves to the top left, which is clockwise.
void turnQuarters(ImageBuffer& target, const ImageBuffer& source, int turns) {
    const int32_t w = source.width, h = source.height;
    for (int32_t y = 0; y < target.height; ++y) {
        uint32_t* out = row(target, y);
        for (int32_t x = 0; x < target.width; ++x) {
            int32_t sx = x, sy = y;
            if (turns == 1)
                sx = y, sy = h - 1 - x;
            else if (turns == 2)
                sx = w - 1 - x, sy = h - 1 - y;
            else if (turns == 3)
                sx = w - 1 - y, sy = x;
            out[x] = row(source, sy)[sx];
        }
    }
}

// Expects fx and fy inside the picture, as rotateFree checks. Both count from the picture's edge,
// so a pixel's centre lies at index + 0.5.
uint32_t sampleBilinear(const ImageBuffer& source, int64_t fx, int64_t fy) {
    // Centre-based: shift by half a pixel, clamp the neighbours to the picture.
    const int64_t px = fx - (1 << (kFixedBits - 1)), py = fy - (1 << (kFixedBits - 1));
    // The shift rounds down for negative values too: fx = 0 gives px = -0.5 and x0 = -1.
    const int32_t x0 = static_cast<int32_t>(px >> kFixedBits);
    const int32_t y0 = static_cast<int32_t>(py >> kFixedBits);
    const int32_t wx = static_cast<int32_t>((px & ((1 << kFixedBits) - 1)) >> 10);
    const int32_t wy = static_cast<int32_t>((py & ((1 << kFixedBits) - 1)) >> 10);
    // One clamp per side is enough, because x0 runs from -1 to width - 1. At x0 = -1 both
    // neighbours become column 0, so the edge pixel is used whatever the weight.
    const int32_t left = std::max(x0, 0), right = std::min(x0 + 1, source.width - 1);
    const int32_t top = std::max(y0, 0), bottom = std::min(y0 + 1, source.height - 1);
    const uint32_t a = row(source, top)[left], b = row(source, top)[right];
    const uint32_t c = row(source, bottom)[left], d = row(source, bottom)[right];
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t upper = channel(a, shift) * (256 - wx) + channel(b, shift) * wx;
        const uint32_t lower = channel(c, shift) * (256 - wx) + channel(d, shift) * wx;
        out |= ((upper * (256 - wy) + lower * wy + 32768) >> 16) << shift;
    }
    return out;
}

// Goes from target to source, so every target pixel is written exactly once and no holes appear.
// `sampler` 1 blends four pixels; other values take the pixel under the position.
void rotateFree(ImageBuffer& target, const ImageBuffer& source, double theta, double scale,
                int32_t sampler) {
    // Dividing by the scale inverts it: at scale 2, one target pixel moves half a source pixel.
    const double c = std::cos(theta) / scale, s = std::sin(theta) / scale;
    const int64_t stepX = std::llround(c * kFixedOne), stepY = std::llround(-s * kFixedOne);
    const int64_t width = int64_t{source.width} << kFixedBits;
    const int64_t height = int64_t{source.height} << kFixedBits;
    for (int32_t y = 0; y < target.height; ++y) {
        // Offsets from the target's centre to the centre of the row's first pixel. Each row starts
        // from a fresh floating-point position, so rounding errors of the steps build up along one
        // row only.
        const double dx = 0.5 - target.width / 2.0, dy = y + 0.5 - target.height / 2.0;
        int64_t fx = std::llround((source.width / 2.0 + dx * c + dy * s) * kFixedOne);
        int64_t fy = std::llround((source.height / 2.0 - dx * s + dy * c) * kFixedOne);
        uint32_t* out = row(target, y);
        for (int32_t x = 0; x < target.width; ++x, fx += stepX, fy += stepY) {
            // Positions outside the source become 0 in all channels, alpha included. The test also
            // keeps the samplers from reading outside the picture.
            if (fx < 0 || fy < 0 || fx >= width || fy >= height) {
                out[x] = 0;
            } else if (sampler == 1) {
                out[x] = sampleBilinear(source, fx, fy);
            } else {
                out[x] = row(source, static_cast<int32_t>(
                                         fy >> kFixedBits))[static_cast<int32_t>(fx >> kFixedBits)];
            }
        }
    }
}

int32_t sideOf(double length) {
    const double rounded = std::floor(length + 0.5);
    // Written as a negated comparison so that NaN fails too. It precedes the cast, which would be
    // undefined for large values.
    if (!(rounded < (1 << 30))) return -1;
    return std::max(static_cast<int32_t>(rounded), 1);
}

// A new picture holding the rotated source; null after reporting the failure.
ImageBuffer* rotated(const ImageBuffer& source, double angle, double scale, int32_t sampler) {
    if (!std::isfinite(angle) || !std::isfinite(scale) || scale < 0) {
        fail(kRotate, kBadArgument);
        return nullptr;
    }
    // A scale of zero stands for "no scaling".
    if (scale == 0) scale = 1;
    const int turns = quarterTurns(angle);
    // Quarter turns take an exact path that moves pixels without mixing them and keeps the
    // source's depth.
    if (turns >= 0) {
        const bool sideways = turns % 2 == 1;
        ImageBuffer* turned = createImage(sideways ? source.height : source.width,
                                          sideways ? source.width : source.height, source.depth);
        if (!turned) return fail(kRotate, kNoMemory), nullptr;
        turnQuarters(*turned, source, turns);
        if (scale == 1) return turned;
        int32_t width = 0, height = 0;
        ImageBuffer* scaled = nullptr;
        // Scales the turned picture by the same factor on both sides (kind 2). If the size is not
        // Ok, `scaled` stays null and is reported as kNoMemory below.
        if (resizeTarget(*turned, scale, scale, 2, width, height) == SizeStatus::Ok)
            scaled = createImage(width, height, turned->depth);
        // Bilinear in both directions; `sampler` has no effect on quarter turns.
        if (scaled) resampleInto(*scaled, *turned, 1, 1);
        // Runs whether or not scaling worked, and only after resampleInto has finished reading
        // `turned`.
        freeImage(&turned);
        if (!scaled) fail(kRotate, kNoMemory);
        return scaled;
    }
    // Smaller scales give a one-pixel picture anyway; the floor keeps the fixed-point steps
    // far from overflow.
    scale = std::max(scale, 1e-6);
    const double theta = angle * kPi / 180.0;
    // The result is the upright box around the rotated source: 100 x 100 at 45 degrees needs
    // 141.42 per side, so 141.
    const double ac = std::fabs(std::cos(theta)), as = std::fabs(std::sin(theta));
    const int32_t width = sideOf((source.width * ac + source.height * as) * scale);
    const int32_t height = sideOf((source.width * as + source.height * ac) * scale);
    // Depth is 32 here whatever the source has. A side of -1 from sideOf skips the allocation and
    // counts as out of memory.
    ImageBuffer* target = width > 0 && height > 0 ? createImage(width, height, 32) : nullptr;
    if (!target) return fail(kRotate, kNoMemory), nullptr;
    rotateFree(*target, source, theta, scale, sampler);
    return target;
}

}  // namespace

extern "C" int32_t rotateImage(ImageBuffer** destination, const ImageBuffer* source, double angle,
                               double scale, int32_t sampler) {
    if (!destination || !usable(source)) return fail(kRotate, kCannotRead);
    ImageBuffer* target = rotated(*source, angle, scale, sampler);
    if (!target) return 0;
    // Reached only with a finished picture, so a failed rotation never calls install.
    install(destination, target);
    return 1;
}

extern "C" int32_t rotateImage2(ImageBuffer** image, double angle, double scale, int32_t sampler) {
    if (!image || !usable(*image)) return fail(kRotate, kCannotRead);
    ImageBuffer* target = rotated(**image, angle, scale, sampler);
    if (!target) return 0;
    // Tags are read from the old picture, so this comes before install gets the slot.
    copyTags(*target, **image);
    install(image, target);
    return 1;
}
