// In-memory picture operations on ImageBuffer records, exported to plug-ins.
//
// Every operation returns 1 on success and 0 on failure. A failure prints the operation's
// prefix and a reason on the diagnostic console and leaves the destination as it was.
// Operations that take a pointer to the destination build their result in a fresh image
// (or reuse the destination when it has the right size and is not the source), then
// replace the caller's image; the source may be the destination itself.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"

extern "C" {

// Blend modes of blendImage.
enum ImageBlendMode {
    kBlendReplace = 0,
    kBlendNormal = 1,
    kBlendAdd = 2,
    kBlendSubtract = 3,
    kBlendMultiply = 4,
    kBlendDivide = 5,
    kBlendScreen = 6,
    kBlendLighten = 7,
    kBlendDarken = 8,
    kBlendDifference = 9,
    kBlendExclusion = 10,
    kBlendAdd2 = 11,
    kBlendColourDodge = 12,
    kBlendLinearBurn = 13,
    kBlendColourBurn = 14,
    kBlendOverlay = 15,
    kBlendHardLight = 16,
    kBlendSoftLight = 17,
    kBlendVividLight = 18,
    kBlendLinearLight = 19,
    kBlendPinLight = 20,
    kBlendHardMix = 21,
    kBlendMaskToAlpha = 22,
    kBlendMaskToAlphaWeighted = 23,
};

// Composite modes of compositeImage.
enum ImageCompositeMode { kCompositeCopy = 0, kCompositeOpaqueOnly = 1, kCompositeXor = 2 };

// Operations of colImage.
enum ImageColourOperation {
    kColourBrightnessContrast = 0,  // (brightness, contrast, unused)
    kColourGamma = 1,               // (red, green, blue)
    kColourHsl = 2,                 // (hue, saturation, lightness)
    kColourGrey = 3,
    kColourNegative = 4,
};

// Source at (x, y) onto *destination; opacity 0..256 (256 full). With grow set the
// destination is first enlarged (new area transparent, depth 32) to cover the source.
int32_t blendImage(ImageBuffer** destination, const ImageBuffer* source, int32_t mode, int32_t x,
                   int32_t y, int32_t opacity, int32_t grow);
int32_t compositeImage(ImageBuffer** destination, const ImageBuffer* source, int32_t mode,
                       int32_t x, int32_t y, int32_t grow);

// Width or height <= 0 means the source's; parts outside the source become 0.
int32_t clippingImage(ImageBuffer** destination, const ImageBuffer* source, int32_t x, int32_t y,
                      int32_t width, int32_t height);
int32_t clippingImage2(ImageBuffer** image, int32_t x, int32_t y, int32_t width, int32_t height);

// flags: bit 0 top, 1 bottom, 2 left, 3 right. mirror: bit 0 top/bottom, bit 1 left/right
// trimmed by the same amount. alignment > 1 pads width and height (right and bottom) up to
// a multiple of it.
int32_t trimmingImage(ImageBuffer** destination, const ImageBuffer* source, int32_t flags,
                      int32_t mirror, int32_t alignment);
int32_t trimmingImage2(ImageBuffer** image, int32_t flags, int32_t mirror, int32_t alignment);

// A width or height <= 0 erases the whole image.
int32_t eraseImage(ImageBuffer* image, int32_t x, int32_t y, int32_t width, int32_t height);

int32_t flipHorizontalImage(ImageBuffer** destination, const ImageBuffer* source);
int32_t flipHorizontalImage2(ImageBuffer* image);
int32_t flipVerticalImage(ImageBuffer** destination, const ImageBuffer* source);
int32_t flipVerticalImage2(ImageBuffer* image);

// Angle in degrees, clockwise on screen; scale 0 or 1 keeps the size; sampler 0 nearest,
// 1 bilinear (angles that are not multiples of 90 only).
int32_t rotateImage(ImageBuffer** destination, const ImageBuffer* source, double angle,
                    double scale, int32_t sampler);
int32_t rotateImage2(ImageBuffer** image, double angle, double scale, int32_t sampler);

// kind 0: a, b in percent; 1: pixel size; 2: scale factors. A 0 in a or b keeps the
// aspect ratio. Filters: shrink 0 nearest, 1 bilinear, 2 box; enlarge 0/2 nearest,
// 1 bilinear.
int32_t resizeImage(ImageBuffer** destination, const ImageBuffer* source, double a, double b,
                    int32_t kind, int32_t shrinkFilter, int32_t enlargeFilter);
int32_t resizeImage2(ImageBuffer** image, double a, double b, int32_t kind, int32_t shrinkFilter,
                     int32_t enlargeFilter);

int32_t blurImage(ImageBuffer* image, int32_t horizontalRadius, int32_t verticalRadius);
int32_t mosaicImage(ImageBuffer* image, int32_t blockWidth, int32_t blockHeight);

int32_t bcImage(ImageBuffer* image, int32_t brightness, int32_t contrast);
int32_t colorImage(ImageBuffer* image, int32_t red, int32_t green, int32_t blue);
int32_t hslImage(ImageBuffer* image, int32_t hue, int32_t saturation, int32_t lightness);
int32_t grayscalImage(ImageBuffer* image);
int32_t negaposiImage(ImageBuffer* image);
// source 0 uses `from`; 1 the first pixel; 2 the last pixel of the first row.
int32_t color2colorImage(ImageBuffer* image, uint32_t from, uint32_t to, int32_t source);
int32_t DurtyTransparency(ImageBuffer* image, int32_t radius);

// *result becomes an image of b's size holding b's pixels where a and b differ and 0
// where they are equal (depth 32).
int32_t differenceImage(ImageBuffer** result, const ImageBuffer* a, const ImageBuffer* b);
// One entry for the colour operations (ImageColourOperation) with up to three arguments.
int32_t colImage(ImageBuffer* image, int32_t operation, int32_t p1, int32_t p2, int32_t p3);

}  // extern "C"

namespace tsumugi {

// Processor paths of the blend loops; every path gives the same pixels.
enum class ImageOpsPath : int { Plain = 0, Sse2 = 1 };

// Chooses the path for the whole process from the processor's features and the MMX, SSE
// and SSE2 settings (false forbids that path); returns the choice. Call once at start-up,
// before any loader thread; the plain path is used until then.
ImageOpsPath chooseImageOpsPath(bool allowMmx = true, bool allowSse = true, bool allowSse2 = true);
ImageOpsPath imageOpsPath();

// Builds the lookup tables now rather than on first use (start-up, before any thread).
void buildImageTables();

// The mask's measure becomes the destination's alpha over the overlap at (x, y).
// kind 0 blue byte, 1 luma, 2 the mask's own alpha, 3 inverted blue byte. With weighted
// set the measure is combined with the existing alpha through the weight table.
int32_t maskToAlpha(ImageBuffer* destination, const ImageBuffer* mask, int32_t x, int32_t y,
                    int32_t kind, bool weighted);

}  // namespace tsumugi
