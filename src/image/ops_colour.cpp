// Colour adjustments: brightness/contrast, gamma, hue/saturation/lightness, grey, negative,
// colour replacement and the colImage entry.
#include <algorithm>
#include <array>
#include <cmath>

#include "image/image_ops.h"
#include "image/luma.h"
#include "image/ops_common.h"
#include "image/ops_tables.h"

namespace {

using namespace tsumugi;
using namespace tsumugi::imageops;

using ChannelTable = std::array<uint8_t, 256>;

// Applies one table per colour channel (blue, green, red); alpha stays.
void applyTables(ImageBuffer& image, const ChannelTable& blue, const ChannelTable& green,
                 const ChannelTable& red) {
    for (int32_t i = 0; i < image.pixelCount; ++i) {
        const uint32_t p = image.pixels[i];
        image.pixels[i] = (p & 0xFF000000u) | uint32_t{red[channel(p, 16)]} << 16 |
                          uint32_t{green[channel(p, 8)]} << 8 | blue[channel(p, 0)];
    }
}

ChannelTable gammaTable(int32_t amount) {
    ChannelTable table{};
    const double exponent = std::pow(0.5, amount / 100.0);
    for (int i = 0; i < 256; ++i)
        table[i] =
            static_cast<uint8_t>(std::clamp(std::pow(i / 255.0, exponent) * 255.0, 0.0, 255.0));
    return table;
}

// Working form between toHsl and toPixel. A grey has saturation 0 and a hue of 0 that carries no
// meaning.
struct Hsl {
    double hue;                    // degrees 0..360
    double saturation, lightness;  // 0..255
};

Hsl toHsl(double r, double g, double b) {
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double lightness = (high + low) / 2;
    // Leaving here for greys also keeps the divisions below from meeting a zero: range is 0 for
    // each grey, high + low for black and 510 - high - low for white.
    if (high == low) return {0, 0, lightness};
    const double range = high - low;
    const double saturation =
        255 * (lightness <= 127.5 ? range / (high + low) : range / (510 - high - low));
    double hue;
    if (high == r)
        hue = 60 * (g - b) / range;
    else if (high == g)
        hue = 60 * (b - r) / range + 120;
    else
        hue = 60 * (r - g) / range + 240;
    // Red on top with more blue than green gives a negative angle: (255, 0, 128) yields about -30,
    // stored as 330.
    if (hue < 0) hue += 360;
    return {hue, saturation, lightness};
}

// Level of one channel for a hue already shifted by -120, 0 or 120, so a single wrap is enough.
// The level climbs from p to q over 0..60, holds q to 180, falls back to p by 240 and stays there.
double hueChannel(double p, double q, double hue) {
    if (hue < 0) hue += 360;
    if (hue >= 360) hue -= 360;
    if (hue < 60) return p + (q - p) * hue / 60;
    if (hue < 180) return q;
    if (hue < 240) return p + (q - p) * (240 - hue) / 60;
    return p;
}

uint32_t toPixel(const Hsl& c, uint32_t alpha) {
    const double l = c.lightness / 255, s = c.saturation / 255;
    // p and q lie equally far below and above the lightness. Saturation 0 makes them equal, so the
    // hue has no effect and the pixel is grey; l = 0.5 with s = 1 gives the full spread, p = 0 and
    // q = 1.
    const double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    auto level = [](double v) {
        return static_cast<uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L));
    };
    return alpha << 24 | level(hueChannel(p, q, c.hue + 120)) << 16 |
           level(hueChannel(p, q, c.hue)) << 8 | level(hueChannel(p, q, c.hue - 120));
}

uint32_t adjustHsl(uint32_t pixel, int32_t hue, int32_t saturation, int32_t lightness) {
    Hsl c = toHsl(channel(pixel, 16), channel(pixel, 8), channel(pixel, 0));
    // Greys take only the lightness change. With a positive saturation they would otherwise turn
    // red, since their placeholder hue is 0.
    const bool grey = c.saturation == 0;
    // Lightness is a percentage of the full range: 100 turns any pixel white, -100 black.
    c.lightness = std::clamp(c.lightness + 255.0 * lightness / 100, 0.0, 255.0);
    if (!grey) {
        // fmod keeps the sign of its operand, hence the correction: hue 30 shifted by -90 gives
        // -60, then 300.
        c.hue = std::fmod(c.hue + hue, 360.0);
        if (c.hue < 0) c.hue += 360;
        // A positive amount covers that percentage of the distance up to 256, a negative one
        // removes that percentage of the present value. From saturation 100, +50 gives 178 and -50
        // gives 50.
        const double towards = saturation > 0 ? 256 - c.saturation : c.saturation;
        c.saturation = std::clamp(c.saturation + towards * saturation / 100, 0.0, 255.0);
    }
    return toPixel(c, pixel >> 24);
}

}  // namespace

extern "C" int32_t bcImage(ImageBuffer* image, int32_t brightness, int32_t contrast) {
    if (!usable(image)) return fail(kBrightness, kCannotRead);
    ChannelTable table{};
    for (int i = 0; i < 256; ++i) {
        // Contrast scales the distance from the middle level 128, then brightness shifts the
        // result. With contrast 50 and brightness 10, level 178 becomes 50 * 150 / 100 + 10 + 128
        // = 213. The 64-bit arithmetic keeps extreme arguments from overflowing before the clamp.
        const int64_t v = (int64_t{i} - 128) * (int64_t{contrast} + 100) / 100 + brightness + 128;
        table[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
    applyTables(*image, table, table, table);
    return 1;
}

extern "C" int32_t colorImage(ImageBuffer* image, int32_t red, int32_t green, int32_t blue) {
    if (!usable(image)) return fail(kGamma, kCannotRead);
    // applyTables takes its tables in blue, green, red order, the reverse of this function's
    // arguments.
    applyTables(*image, gammaTable(blue), gammaTable(green), gammaTable(red));
    return 1;
}

extern "C" int32_t hslImage(ImageBuffer* image, int32_t hue, int32_t saturation,
                            int32_t lightness) {
    if (!usable(image)) return fail(kHsl, kCannotRead);
    hue %= 360;
    for (int32_t i = 0; i < image->pixelCount; ++i)
        image->pixels[i] = adjustHsl(image->pixels[i], hue, saturation, lightness);
    return 1;
}

extern "C" int32_t grayscalImage(ImageBuffer* image) {
    if (!usable(image)) return fail(kGrey, kCannotRead);
    const image::LumaTables& t = image::lumaTables();
    for (int32_t i = 0; i < image->pixelCount; ++i) {
        const uint32_t p = image->pixels[i];
        const uint32_t grey = image::lumaOf(t, p);
        image->pixels[i] = (p & 0xFF000000u) | grey << 16 | grey << 8 | grey;
    }
    return 1;
}

extern "C" int32_t negaposiImage(ImageBuffer* image) {
    if (!usable(image)) return fail(kReverse, kCannotRead);
    // Flipping all eight bits of a channel equals 255 minus its value, so a second call restores
    // the picture; alpha is outside the mask.
    for (int32_t i = 0; i < image->pixelCount; ++i) image->pixels[i] ^= 0x00FFFFFFu;
    return 1;
}

extern "C" int32_t color2colorImage(ImageBuffer* image, uint32_t from, uint32_t to,
                                    int32_t source) {
    if (!usable(image)) return fail(kReplaceColour, kCannotRead);
    // 1 takes the colour to replace from the first pixel of row 0, 2 from the last pixel of that
    // row. The value is copied into the parameter, so overwriting that pixel during the
    // replacement doesn't change what is searched for.
    if (source == 1)
        from = image->pixels[0];
    else if (source == 2)
        from = image->pixels[image->width - 1];
    // The whole 32-bit value is compared, so a pixel of the same colour with another alpha is left
    // alone.
    std::replace(image->pixels, image->pixels + image->pixelCount, from, to);
    // A replacement with non-zero alpha marks the picture as one whose alpha counts; blurImage,
    // for one, weights by alpha only at depth 32.
    if (to > 0xFFFFFFu) image->depth = 32;
    return 1;
}

extern "C" int32_t colImage(ImageBuffer* image, int32_t operation, int32_t p1, int32_t p2,
                            int32_t p3) {
    switch (operation) {
        case kColourBrightnessContrast:
            return bcImage(image, p1, p2);
        case kColourGamma:
            return colorImage(image, p1, p2, p3);
        case kColourHsl:
            return hslImage(image, p1, p2, p3);
        case kColourGrey:
            return grayscalImage(image);
        case kColourNegative:
            return negaposiImage(image);
        default:
            return fail(kColour, kBadArgument);
    }
}
