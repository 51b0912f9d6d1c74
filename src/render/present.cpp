// Present with LimitFPS pacing, the frames written for headless runs, the lost/reset
// protocol, screen changes and multisampling.
#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <utility>

#include "core/report.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/capture.h"
#include "render/compose.h"
#include "platform/fs.h"
#include "render/device.h"
#include "render/presenter.h"
#include "shell/window_geometry.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

using namespace platform;

// Sleeps in 1 ms steps until one frame time of LimitFPS has passed, keeping the rounding
// carry. Without a readable raster position the waits run on the clock alone.
void pace(Engine& engine) {
    // Elapsed time is scaled so that whole numbers carry the exact frame time. At 60 FPS g is 20,
    // so budget is 50 and step 3: the clock waits last 17, 17 and 16 ms (carries 1, 2, 0), exactly
    // 50 ms for three frames. With no limit both stay 0 and a carry of 0 or more never waits.
    RendererState& r = *engine.renderer;
    const int limit = engine.settings.LimitFPS;
    int64_t budget = 0, step = 0;
    if (limit > 0) {
        const int g = std::gcd(1000, limit);
        budget = 1000 / g;
        step = limit / g;
    }
    // A carry above one whole budget comes from a stall, and dropping it keeps the next frames
    // from rushing out unpaced to catch up. At 60 FPS a 100 ms frame leaves 300 - 50 = 250, which
    // is over 50 and becomes 0.
    if (r.paceCarry > budget) r.paceCarry = 0;
    uint32_t now = engine.clock.timeGetTime();
    // The unsigned subtraction stays right when the millisecond counter wraps past 32 bits.
    auto waiting = [&] { return int64_t(now - r.paceLast) * step + r.paceCarry < budget; };
    for (int pass = 0; pass < 2 && waiting(); ++pass) {
        while (waiting()) {
            if (r.rasterReadable) {
                D3DRASTER_STATUS rs;
                // A break leaves just the inner loop, so a failed read in pass 0 still gets one
                // more try in pass 1.
                if (FAILED(r.device->GetRasterStatus(0, &rs))) break;
                // First wait out a blank that has just begun, then wait for the next one.
                if (pass == 0 && (!rs.InVBlank || rs.ScanLine != 0)) break;
                if (pass == 1 && (rs.InVBlank || rs.ScanLine == 0)) break;
            }
            engine.clock.sleep(1);
            now = engine.clock.timeGetTime();
        }
    }
    // If the raster ended the wait early the carry turns negative, and the next frame's budget
    // grows by that amount. At 60 FPS, leaving after 15 ms gives 45 - 50 = -5.
    r.paceCarry += int64_t(now - r.paceLast) * step - budget;
    r.paceLast = now;
    r.lastPresentTime = now;
}

// Frame time in whole milliseconds, rounded to nearest: 60 FPS gives 1030 / 60 = 17. Without a
// limit 16 is assumed.
uint32_t frameInterval(const Engine& engine) {
    const int limit = engine.settings.LimitFPS;
    return limit > 0 ? uint32_t((1000 + limit / 2) / limit) : 16;
}

// Widens a 5- or 6-bit channel to 8 bits by repeating its top bits below, so that full stays full:
// 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
uint32_t expand(uint32_t v, int bits) {
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// Reads a w x h render target into a 24-bit picture; null when the device cannot give it.
ImageBuffer* readTarget(Engine& engine, Surface* target, UINT w, UINT h) {
    // GetRenderTargetData copies only into a system-memory surface of the same size and format,
    // hence the temporary copy. The caller owns the returned picture and frees it.
    RendererState& r = *engine.renderer;
    SurfacePtr copy;
    if (!target || !r.device ||
        FAILED(r.device->CreateOffscreenPlainSurface(w, h, r.backBufferFormat, D3DPOOL_SYSTEMMEM,
                                                     &copy)) ||
        FAILED(r.device->GetRenderTargetData(target, copy.get())))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (FAILED(copy->LockRect(&locked, nullptr, 0))) return nullptr;
    ImageBuffer* image = createImage(int32_t(w), int32_t(h), 24);
    // A failed createImage skips the loop instead of returning, so the surface is still unlocked
    // below.
    for (UINT y = 0; image && y < h; ++y) {
        // Rows are stepped by Pitch, in bytes, because the driver may pad them beyond w pixels.
        const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        uint32_t* out = image->pixels + size_t(y) * w;
        for (UINT x = 0; x < w; ++x) {
            if (r.backBufferFormat == D3DFMT_R5G6B5) {
                const uint32_t p = reinterpret_cast<const uint16_t*>(row)[x];
                out[x] = 0xFF000000u | expand(p >> 11, 5) << 16 | expand(p >> 5 & 63, 6) << 8 |
                         expand(p & 31, 5);
            } else {
                // The top byte of an X8 pixel is undefined, so alpha is forced to opaque.
                out[x] = reinterpret_cast<const uint32_t*>(row)[x] | 0xFF000000u;
            }
        }
    }
    copy->UnlockRect();
    return image;
}

// Must run before Present, while the back buffer still holds the finished frame. An empty
// framesDir turns writing off; an empty framesAt selects every frame.
void writeFrame(Engine& engine, uint32_t number) {
    const RunOptions& o = engine.options;
    if (o.framesDir.empty()) return;
    if (!o.framesAt.empty() &&
        std::find(o.framesAt.begin(), o.framesAt.end(), int(number)) == o.framesAt.end())
        return;
    const RendererState& r = *engine.renderer;
    ImageBuffer* image = readTarget(engine, r.g_pBackBuffer.get(), r.params.BackBufferWidth,
                                    r.params.BackBufferHeight);
    if (!image) return;
    platform::createFolders(o.framesDir);
    char name[32];
    std::snprintf(name, sizeof name, "frame%06u.png", number);
    const EString path = o.framesDir + name;
    saveImage(path.c_str(), image, kSavePng, 24, 1, 0);
    freeImage(&image);
}

// Returns 0 so that callers can report, request the quit and pass on the stop result in one
// statement.
int fatal(Engine& engine, const EString& message) {
    errorc(engine, message, true);
    requestQuit(engine);
    return 0;
}

// Present said DEVICELOST: wait until the device may be reset, then reset and rebuild.
int recover(Engine& engine) {
    RendererState& r = *engine.renderer;
    const HRESULT level = r.device->TestCooperativeLevel();
    // While the device is still lost nothing can be done yet; 1 keeps the program running so that
    // a later frame can try again.
    if (level == D3D_OK || level == D3DERR_DEVICELOST) return 1;
    if (level != D3DERR_DEVICENOTRESET)
        return fatal(engine, "TestCooperativeLevel " + itos10(int32_t(uint32_t(level) & 0xFF)));
    // Reset fails as long as a default-pool resource is alive, so the targets go first.
    releaseDefaultPool(engine);
    // Reset may write into the structure it is given. It works on a copy, and r.params changes
    // only once the Reset has succeeded.
    D3DPRESENT_PARAMETERS params = r.params;
    const HRESULT hr = r.device->Reset(&params);
    if (hr == D3DERR_DEVICELOST) return 1;
    if (FAILED(hr)) return fatal(engine, "DeviceReset " + d3dErrorName(hr));
    r.params = params;
    return createRenderTargets(engine, true) ? 1 : 0;
}

// Only fills r.params; the values take effect at the Reset that follows in screenChange.
void refreshPresentParameters(Engine& engine) {
    RendererState& r = *engine.renderer;
    const Settings& s = engine.settings;
    r.params.PresentationInterval =
        (s.VSyncWait & 1) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // The back buffer follows the window unless it has the render size (as at creation).
    const bool renderSized = (s.FullScreen && s.FullMode == 0) || s.Interpolation == 0;
    if (r.window) {
        int w = r.window->clientWidth(), h = r.window->clientHeight();
        if (s.FullScreen) {
            // Full screen: the picture's own rectangle on the display (shell's placement).
            const PictureRect p =
                fullScreenPicture(s.FullMode, w, h, r.screen.renderWidth, r.screen.renderHeight);
            w = p.width;
            h = p.height;
        }
        // The render-sized case is the same test by which selectPresenter picks Direct: the scene
        // is then composed in the back buffer itself, and Present does the stretching.
        r.params.BackBufferWidth = UINT(renderSized ? r.screen.renderWidth : w);
        r.params.BackBufferHeight = UINT(renderSized ? r.screen.renderHeight : h);
    }
    r.params.MultiSampleType = D3DMULTISAMPLE_TYPE(r.multiSampleType);
    r.params.MultiSampleQuality = r.multiSampleQuality;
}

}  // namespace

// Ends the scene, paces, writes the frame if asked, then presents. Returns 1 to go on, also after
// a lost device that may come back, and 0 without a device or after a fatal error that requested
// the quit.
int presentFrame(Engine& engine) {
    RendererState& r = *engine.renderer;
    if (!r.device) return 0;
    r.device->EndScene();
    pace(engine);
    const uint32_t number = ++r.frameNumber;
    writeFrame(engine, number);
    if (std::find(r.loseDeviceAt.begin(), r.loseDeviceAt.end(), number) != r.loseDeviceAt.end())
        r.device->simulateDeviceLoss(1);
    // A frame drawn by parts into the back buffer tells Present which parts changed.
    const std::optional<RGNDATA> changed = std::exchange(r.partial.backBufferChanges, {});
    // Null rectangles mean the whole back buffer into the whole client area. The change list was
    // moved out of the state beforehand, so it serves this Present alone.
    const HRESULT hr = r.device->Present(r.hasPresentRects ? &r.presentSource : nullptr,
                                         r.hasPresentRects ? &r.presentDest : nullptr, nullptr,
                                         changed ? &*changed : nullptr);
    engine.clock.framePresented(frameInterval(engine));
    if (hr == D3DERR_DEVICELOST) return recover(engine);
    if (FAILED(hr)) return fatal(engine, "DeviceReset2 " + d3dErrorName(hr));
    return 1;
}

int presentClearFrame(Engine& engine, D3DCOLOR colour) {
    return composeFrame(engine, [colour](Engine& e, Surface*) {
        e.renderer->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f,
                                  0);
    });
}

// Run after a resize or a multisample change. The parameters are read from the window and settings
// first, then the targets are released, the device reset and the targets built for the new sizes.
void screenChange(Engine& engine) {
    RendererState& r = *engine.renderer;
    if (!r.device) return;
    refreshPresentParameters(engine);
    releaseDefaultPool(engine);
    D3DPRESENT_PARAMETERS params = r.params;
    const HRESULT hr = r.device->Reset(&params);
    if (FAILED(hr)) {
        errorBox(engine, "Screen Change " + d3dErrorName(hr));
        requestQuit(engine);  // the window is destroyed and the program closes
        return;
    }
    r.params = params;
    createRenderTargets(engine, true);
}

// Takes the highest supported type not above count: asked for 8 where 4 is the best, it stores 4.
// A count of 0 or less skips the search and turns multisampling off. The early return compares
// with the stored type, so asking for 8 again searches and resets again.
void setMultiSample(Engine& engine, int count) {
    RendererState& r = *engine.renderer;
    if (count == r.multiSampleType) return;
    int type = 0;
    DWORD quality = 0;
    for (int n = std::min(count, 16); n >= 1 && r.d3d; --n) {
        DWORD levels = 0;
        if (!FAILED(r.d3d->CheckDeviceMultiSampleType(0, r.deviceType, r.backBufferFormat, true,
                                                      D3DMULTISAMPLE_TYPE(n), &levels))) {
            type = n;
            // Valid quality values run from 0 to levels - 1, and the highest is taken.
            quality = levels ? levels - 1 : 0;
            break;
        }
    }
    r.multiSampleType = type;
    r.multiSampleQuality = quality;
    screenChange(engine);
}

int getMultiSample(const Engine& engine) {
    return engine.renderer->multiSampleType;
}

ImageBuffer* captureFrameTarget(Engine& engine) {
    ImageBuffer* image = nullptr;
    captureScreen(engine, &image, 0, 0, false);
    return image;
}

// Also cleans up after a half-finished openScreen. Targets and shaders go before the device that
// made them, and the device before d3d. The window is merely forgotten, as the shell owns it.
void releaseRenderer(Engine& engine) {
    RendererState& r = *engine.renderer;
    if (r.device) releaseDefaultPool(engine);
    releasePixelShaders(r);
    r.device.reset();
    r.d3d.reset();
    r.window = nullptr;
}

}  // namespace tsumugi
