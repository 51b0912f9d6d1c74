/*
 * Builds a picture of the current frame as 32-bit pixels with full alpha. captureScreen first
 * tries to copy the frame target back from the device; if that fails, or in jump mode,
 * composeFromSprites blends the sprites of group 0 over black on the CPU. The two sources differ
 * in size, render size against script size, so cropping is done inside each path and the final
 * resize comes after both. Images are passed as pointers to pointers because the helpers may
 * replace them, and each temporary one is freed here.
 */
#include "render/capture.h"

#include <string>

#include "core/report.h"
#include "graphics/image_cache.h"
#include "graphics/sprite.h"
#include "image/image_ops.h"
#include "render/device.h"

namespace tsumugi {
namespace {

using namespace platform;

// スクリーンショットのメモリの確保に失敗しました
constexpr std::string_view kNoMemory =
    "\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x56\x83\x87\x83\x62\x83\x67\x82\xcc\x83\x81"
    "\x83\x82\x83\x8a\x82\xcc\x8a\x6d\x95\xdb\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";

// Widens a 5- or 6-bit channel to 8 bits by repeating its top bits at the bottom, so full
// intensity stays full: 31 gives 248 | 7 = 255, where a plain shift would stop at 248. `bits` must
// be at least 4, or the right shift count turns negative.
uint32_t expand(uint32_t v, int bits) {
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// Any format but R5G6B5 is read as four bytes per pixel, so the back buffer must be one or the
// other. Alpha is forced to 0xFF either way; the 16-bit value 0xF800 becomes 0xFFFF0000.
uint32_t opaquePixel(const uint8_t* row, UINT x, D3DFORMAT format) {
    if (format != D3DFMT_R5G6B5) return reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
    const uint32_t p = reinterpret_cast<const uint16_t*>(row)[x];
    return 0xFF000000u | expand(p >> 11, 5) << 16 | expand(p >> 5 & 63, 6) << 8 | expand(p & 31, 5);
}

// `call` ends with a space because the error name is appended directly. The constant false lets a
// caller report and return in one statement.
bool reportFailure(Engine& engine, const char* call, HRESULT hr) {
    errorc(engine, std::string(call) + d3dErrorName(hr), true);
    return false;
}

// Copies the frame target into `image` (render size); false after a reported failure.
bool readFrameTarget(Engine& engine, ImageBuffer& image) {
    RendererState& r = *engine.renderer;
    // With no device or target this returns false without a report, and the caller falls back to
    // the sprites.
    if (!r.device || !r.frameTarget) return false;
    // GetRenderTargetData needs a system-memory surface of the target's own size and format, so
    // the image must already have the render size.
    const UINT w = UINT(image.width), h = UINT(image.height);
    SurfacePtr copy;
    HRESULT hr =
        r.device->CreateOffscreenPlainSurface(w, h, r.backBufferFormat, D3DPOOL_SYSTEMMEM, &copy);
    if (FAILED(hr)) return reportFailure(engine, "CreateOffscreenPlainSurface ", hr);
    hr = r.device->GetRenderTargetData(r.frameTarget.get(), copy.get());
    if (FAILED(hr)) return reportFailure(engine, "GetRenderTargetData ", hr);
    D3DLOCKED_RECT locked;
    hr = copy->LockRect(&locked, nullptr, D3DLOCK_DISCARD);
    // A refused discard lock is tried again without flags; an error is reported only if that fails
    // too.
    if (FAILED(hr)) hr = copy->LockRect(&locked, nullptr, 0);
    if (FAILED(hr)) return reportFailure(engine, "getRenderImage LockRect ", hr);
    for (UINT y = 0; y < h; ++y) {
        // Pitch is in bytes and may include padding after a row, while the image's rows are packed
        // at w pixels.
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        uint32_t* out = image.pixels + size_t(y) * w;
        for (UINT x = 0; x < w; ++x) out[x] = opaquePixel(row, x, r.backBufferFormat);
    }
    hr = copy->UnlockRect();
    if (FAILED(hr)) return reportFailure(engine, "getRenderImage UnlockRect ", hr);
    return true;
}

// The sprite's current cell as it was loaded: the kept pixels, or the file read again
// when the state has none (jump mode).
ImageBuffer* spritePicture(Engine& engine, const SpriteRecord& record, const SpriteState& s) {
    // Stays null when the sprite has neither kept pixels nor a file name, or when loading fails.
    // The caller owns the result.
    ImageBuffer* image = nullptr;
    if (s.pixelCopy) {
        copyImage(&image, s.pixelCopy.get());
    } else if (record.fileName[0]) {
        std::string_view name = record.fileName;
        // Cuts the name at the first '?'; without one, find gives npos and the whole name is kept.
        name = name.substr(0, name.find('?'));
        image = loadImageFile(engine, resolveImageName(engine, name, nullptr), true);
    }
    // Cells are numbered row by row: with 4 columns, cell 6 is column 2, row 1, so a 100 x 50 cell
    // is cut out at (200, 50).
    if (image && s.cellGrid != 0) {
        const int columns = cellColumns(s), cell = s.cell;
        clippingImage2(&image, cell % columns * s.width, cell / columns * s.height, s.width,
                       s.height);
    }
    return image;
}

void blendSprite(Engine& engine, ImageBuffer** picture, int n) {
    SpriteTable& t = engine.sprites;
    const SpriteRecord& record = t.records[n];
    const SpriteState* s = displayedState(t, n);
    if (!s || s->alpha <= 0 || (s->loadFlags & 3) || record.textSize != 0 || s->renderTarget)
        return;
    ImageBuffer* image = spritePicture(engine, record, *s);
    if (!image) return;
    const SpriteGeometry g = spriteGeometry(engine);
    // Must come before the anchor is applied, since the position below uses the reduced size. The
    // test on F also keeps the division away from zero.
    if (s->resolutionMode == kAtHighResolution && g.F > 0)
        resizeImage2(&image, double(image->width) / g.F, double(image->height) / g.F, 1, 2, 1);
    // Anchor 0 puts the left edge at x, 1 the centre, 2 the right edge: x = 320 with a 200-wide
    // image and anchor 1 starts at 220.
    const int x = int(s->x) - s->anchorX * image->width / 2;
    const int y = int(s->y) - s->anchorY * image->height / 2;
    const int opacity = s->alpha + (s->alpha >> 7);  // 255 becomes the full 256
    blendImage(picture, image, kBlendNormal, x, y, opacity, 0);
    freeImage(&image);
}

}  // namespace

ImageBuffer* composeFromSprites(Engine& engine, bool crop) {
    const SpriteGeometry g = spriteGeometry(engine);
    const int width = g.width, height = crop ? g.width * 9 / 16 : g.height;
    ImageBuffer* picture = width > 0 && height > 0 ? createImage(width, height, 24) : nullptr;
    if (!picture) return nullptr;
    for (int32_t i = 0; i < picture->pixelCount; ++i) picture->pixels[i] = 0xFF000000u;
    const auto screen = engine.sprites.groups.find(0);
    if (screen == engine.sprites.groups.end()) return picture;
    // The tree's order is the stacking order: each sprite is blended over those before it.
    for (const auto& [key, n] : screen->second.tree) blendSprite(engine, &picture, n);
    return picture;
}

void captureScreen(Engine& engine, ImageBuffer** holder, int w, int h, bool crop) {
    freeImage(holder);
    RendererState& r = *engine.renderer;
    ImageBuffer* picture = nullptr;
    if (!engine.jumpMode && r.screen.renderWidth > 0) {
        picture = createImage(r.screen.renderWidth, r.screen.renderHeight, 24);
        if (picture && readFrameTarget(engine, *picture)) {
            if (crop) clippingImage2(&picture, 0, 0, picture->width, picture->width * 9 / 16);
        } else {
            // The picture must be null after this, because the test below uses that to choose the
            // sprite composition.
            freeImage(&picture);
        }
    }
    if (!picture) picture = composeFromSprites(engine, crop);
    if (!picture) {
        errorc(engine, kNoMemory, true);
        return;
    }
    // Runs after cropping, so w and h describe the cropped picture: a 1280 x 720 one with w = 320,
    // h = 0 is resized, with w = 1280, h = 0 it is left alone.
    if ((w != 0 && w != picture->width) || (h != 0 && h != picture->height))
        resizeImage2(&picture, w, h, 1, 2, 1);
    *holder = picture;
}

}  // namespace tsumugi
