// The device's lifecycle and resources: creation of textures, surfaces and shaders, the
// back buffer, render targets, read-back, Present, and the lost/reset protocol.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gpu_internal.h"
#include "platform/window.h"

namespace tsumugi::platform {
namespace {

// Reset checks against this fixed pair, while CreateDevice asks backBufferFormatOffered, which can
// also turn one of the two down.
bool backBufferFormatValid(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5;
}

// Subtracting one flips the lowest set bit and those below it, so only a power of two leaves
// nothing in the mask: 64 & 63 is 0, but 96 & 95 is 64. Zero needs its own test because the mask
// alone would accept it.
bool isPow2(UINT v) {
    return v && !(v & (v - 1));
}

// Counts the levels down to 1x1, with each side held at 1 once it gets there: 256x64 gives 9
// levels, and 5x3 goes through 2x1 to 1x1 and gives 3. CreateTexture uses the result both as the
// default and as the upper limit.
UINT fullChainLevels(UINT w, UINT h) {
    UINT levels = 1;
    while (w > 1 || h > 1) {
        w = std::max<UINT>(1, w / 2);
        h = std::max<UINT>(1, h / 2);
        ++levels;
    }
    return levels;
}

// Removes the entries whose object is gone. Both callers hold registryMutex around it, and Reset
// relies on the pruning: whatever is left in the default pool's list afterwards counts as still in
// use.
template <typename T>
void prune(std::vector<std::weak_ptr<T>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
               list.end());
}

// Whether two rectangles share a pixel.
bool meets(const RECT& a, const RECT& b) {
    // Right and bottom edges are exclusive, so {0,0,10,10} and {10,0,20,10} do not meet. The
    // emptiness test is on the first argument, where Present passes the painter's rectangle:
    // without it an empty {5,5,5,5} inside the picture would count as an overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom &&
           a.left < a.right && a.top < a.bottom;
}

// One rectangle has to cover the area by itself. Two halves that cover it together give false, and
// Present then still considers the copy paths.
bool coversAll(const std::vector<RECT>& rects, const RECT& area) {
    return std::any_of(rects.begin(), rects.end(), [&](const RECT& r) {
        return r.left <= area.left && r.top <= area.top && r.right >= area.right &&
               r.bottom >= area.bottom;
    });
}

// The sizes are cast to signed so that a negative edge is compared as a negative number. An edge
// equal to the width or height is allowed, since right and bottom are exclusive, but an empty
// rectangle is refused.
bool rectInside(const RECT& r, UINT w, UINT h) {
    return r.left >= 0 && r.top >= 0 && r.right <= int32_t(w) && r.bottom <= int32_t(h) &&
           r.left < r.right && r.top < r.bottom;
}

}  // namespace

bool fullRedrawRequested() {
    const char* value = std::getenv("TSUMUGI_FULL_REDRAW");
    // Unset, empty and exactly "0" mean no; other text, even "false", means yes.
    return value && value[0] && std::strcmp(value, "0") != 0;
}

// The order matters: the painter's release and the GL deletions need the context, so they come
// before it is destroyed. The device's own references are dropped ahead of collectGarbage, so that
// what they release can still be collected while the context exists. It also cleans up after a
// CreateDevice that failed at the back buffer.
Device::~Device() {
    if (!core_) return;
    core_->ensureCurrent();
    if (windowRelease_) windowRelease_();
    core_->textures = {};
    core_->renderTarget.reset();
    core_->pixelShader.reset();
    backSurface_.reset();
    backBuffer_.reset();
    core_->collectGarbage();
    if (core_->fixedFunction.program) glDeleteProgram(core_->fixedFunction.program);
    glDeleteSamplers(kStages, core_->samplerObjects);
    glDeleteBuffers(1, &core_->vertexBuffer);
    glDeleteVertexArrays(1, &core_->vertexArray);
    glDeleteFramebuffers(1, &core_->readFramebuffer);
    if (core_->windowFramebuffer) glDeleteFramebuffers(1, &core_->windowFramebuffer);
    if (core_->windowRenderbuffer) glDeleteRenderbuffers(1, &core_->windowRenderbuffer);
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(core_->window), nullptr);
    SDL_GL_DeleteContext(core_->context);
    // Textures that outlive the device no longer touch GL.
    std::lock_guard<std::mutex> lock(core_->deleteMutex);
    core_->alive = false;
    // The context is gone by now and its objects with it, so names still queued are forgotten
    // instead of deleted. The flag and the lists change under one lock, so a thread that takes
    // deleteMutex sees both or neither.
    core_->deadTextures.clear();
    core_->deadFramebuffers.clear();
    core_->deadRenderbuffers.clear();
    core_->deadPrograms.clear();
}

// Builds the back buffer from params_, which the caller must fill in first, with the context
// current. CreateDevice and Reset share it, and both give up on the device when it fails: the
// first destroys it, the second marks it lost.
HRESULT Device::createBackBuffer() {
    const UINT w = params_.BackBufferWidth, h = params_.BackBufferHeight;
    if (w == 0 || h == 0 || int(std::max(w, h)) > core_->maxTextureSize) return D3DERR_INVALIDCALL;
    // Made directly and not through CreateTexture, so it never enters the default pool's list.
    // Otherwise Reset would take the device's own back buffer for a resource the caller forgot to
    // release.
    backBuffer_.reset(new Texture(core_, w, h, 1, D3DUSAGE_RENDERTARGET, params_.BackBufferFormat,
                                  D3DPOOL_DEFAULT));
    Texture& t = *backBuffer_;
    if (!DeviceCore::ensureStorage(t)) return D3DERR_OUTOFVIDEOMEMORY;
    // The type's value is used as the sample count, so type 4 asks for 4 samples; types 0 and 1
    // leave the back buffer single-sampled. The multisampled renderbuffer is an addition to the
    // texture's ordinary storage, which was allocated above.
    if (params_.MultiSampleType >= 2) {
        t.samples_ = int(params_.MultiSampleType);
        glGenRenderbuffers(1, &t.glMsRenderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, t.glMsRenderbuffer_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples_, GL_RGBA8, GLsizei(w),
                                         GLsizei(h));
        glGenFramebuffers(1, &t.glMsFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, t.glMsFramebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  t.glMsRenderbuffer_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return D3DERR_NOTAVAILABLE;
    }
    backBuffer_->GetSurfaceLevel(0, &backSurface_);
    // Every interval other than immediate becomes one vertical blank per swap. Setting it here
    // lets a Reset change it, and windowKeepsBackBuffer later reads back what the driver really
    // granted.
    SDL_GL_SetSwapInterval(params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return D3D_OK;
}

// Puts the pipeline into its starting state. It has to run after createBackBuffer has succeeded,
// because the render target is taken from backSurface_.
void Device::resetState() {
    StateBlock fresh;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, fresh.world.begin());
    fresh.view = fresh.projection = fresh.world;
    // Only stage 0 gets operations here: colour is modulated and alpha is taken from the first
    // argument. The other stages keep what StateBlock itself starts with.
    fresh.stages[0].colorOp = D3DTOP_MODULATE;
    fresh.stages[0].alphaOp = D3DTOP_SELECTARG1;
    // Each stage starts out reading the coordinate set of its own number.
    for (int s = 0; s < kStages; ++s) fresh.stages[s].texCoordIndex = DWORD(s);
    core_->state = fresh;
    core_->textures = {};
    core_->pixelShader.reset();
    core_->renderTarget = backSurface_;
}

// Checks the request, creates the texture and enters it in one of two lists of weak references.
// The list decides its fate at Reset: a live default-pool texture makes Reset fail, while a
// managed one survives and only loses its GL objects.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, TexturePtr* texture) {
    if (!texture || width == 0 || height == 0 || bytesPerPixel(format) == 0)
        return D3DERR_INVALIDCALL;
    const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // Render targets must be in the default pool and nothing else may be, so a plain texture has
    // to ask for another pool. System memory is refused here; CreateOffscreenPlainSurface serves
    // it.
    if (renderTarget != (pool == D3DPOOL_DEFAULT) || pool == D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (int(std::max(width, height)) > core_->maxTextureSize) return D3DERR_INVALIDCALL;
    if (core_->pow2Only && (!isPow2(width) || !isPow2(height))) return D3DERR_INVALIDCALL;
    const UINT chain = fullChainLevels(width, height);
    // Zero levels asks for the full chain, 9 for 256x64, except that a render target gets one. A
    // render target that names any other count is refused below, as is a chain longer than the
    // size allows.
    if (levels == 0) levels = renderTarget ? 1 : chain;
    if (levels > chain || (renderTarget && levels != 1)) return D3DERR_INVALIDCALL;
    TexturePtr t;
    try {
        t.reset(new Texture(core_, width, height, levels, usage, format, pool));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    {
        // The registry does not keep textures alive. Pruning on each creation stops the list from
        // growing with entries of textures long gone.
        std::lock_guard<std::mutex> lock(core_->registryMutex);
        auto& list = renderTarget ? core_->defaultPool : core_->managed;
        prune(list);
        list.push_back(t);
    }
    *texture = std::move(t);
    return D3D_OK;
}

// Makes a surface of plain memory with no parent texture. The missing parent is what
// GetRenderTargetData looks for in its destination.
HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            SurfacePtr* surface) {
    if (!surface || width == 0 || height == 0 || bytesPerPixel(format) == 0 ||
        pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    SurfacePtr s(new Surface());
    s->width_ = width;
    s->height_ = height;
    s->format_ = format;
    try {
        // Converting the width first makes the whole product size_t, so it is not cut to 32 bits
        // where size_t is wider. Rows follow each other without padding: 640x480 at 4 bytes takes
        // 1,228,800 bytes.
        s->pixels_ = ZeroedBytes(size_t(width) * height * bytesPerPixel(format));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *surface = std::move(s);
    return D3D_OK;
}

// Only looks up that the id has a source; compiling is left to buildPixelShader. Success here
// therefore does not mean that the shader will build.
HRESULT Device::CreatePixelShader(int resourceId, PixelShaderPtr* shader) {
    const char* source = pixelShaderSource(resourceId);
    if (!shader || !source) return D3DERR_INVALIDCALL;
    *shader = PixelShaderPtr(new PixelShader(core_, resourceId));
    return D3D_OK;
}

// Builds the program on demand and remembers either outcome. A finished program is reused, and a
// refused one is neither compiled nor logged again. The source cannot be missing here, as
// CreatePixelShader already refused ids without one.
bool DeviceCore::buildPixelShader(PixelShader& ps) {
    if (ps.program_) return true;
    if (ps.refused_) return false;
    std::string log;
    GlProgram p;
    p.program = buildProgram(pixelShaderSource(ps.id_), &log);
    if (!p.program) {
        SDL_Log("gpu: pixel shader %d: %s", ps.id_, log.c_str());
        ps.refused_ = true;
        return false;
    }
    locateUniforms(p, false);
    ps.program_ = p.program;
    ps.pretransformed_ = p.pretransformed;
    ps.wvp_ = p.wvp;
    ps.targetSize_ = p.targetSize;
    ps.constants_ = p.constants;
    return true;
}

// The caller gets a shared reference. Until it is released, the use count of backSurface_ stays
// above one and Reset refuses.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, UINT, SurfacePtr* surface) {
    if (swapChain != 0 || index != 0 || !surface || !backSurface_) return D3DERR_INVALIDCALL;
    *surface = backSurface_;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, Surface* surface) {
    if (index >= 1 || !surface || !DeviceCore::isRenderTargetSurface(*surface))
        return D3DERR_INVALIDCALL;
    // The device shares ownership, so a bound target lives on even if the caller lets go of it.
    // The surface must already be held by a shared pointer for this call to work.
    core_->renderTarget = surface->shared_from_this();
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, SurfacePtr* surface) {
    if (index >= 1 || !surface) return D3DERR_INVALIDCALL;
    *surface = core_->renderTarget;
    // With no target bound the caller's pointer has been set to null and the result says so.
    return core_->renderTarget ? D3D_OK : D3DERR_NOTFOUND;
}

// A scene is just a flag and cannot be nested. A successful Reset clears it, so a scene left open
// when the device was lost does not block the next BeginScene.
HRESULT Device::BeginScene() {
    if (core_->inScene) return D3DERR_INVALIDCALL;
    core_->inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!core_->inScene) return D3DERR_INVALIDCALL;
    core_->inScene = false;
    return D3D_OK;
}

// Trims the rectangles to the target, then either notes them in the recorder or clears them
// through GL. Depth and stencil values are ignored.
HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float, DWORD) {
    if ((count && !rects) || !core_->renderTarget) return D3DERR_INVALIDCALL;
    // Drawing on a lost device succeeds and does nothing, here as in StretchRect. The loss is
    // reported by Present, GetRenderTargetData and TestCooperativeLevel.
    if (core_->lost || !(flags & D3DCLEAR_TARGET)) return D3D_OK;
    Texture& t = *core_->renderTarget->parent_;
    const RECT whole{0, 0, int32_t(t.width_), int32_t(t.height_)};
    std::vector<RECT> areas;
    // A count of zero still runs once, with the whole target as its area. On a 40x40 target the
    // rectangle {-10,5,50,20} is trimmed to {0,5,40,20}, and one that lies fully outside is
    // dropped.
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        const RECT r = count ? rects[i] : whole;
        const RECT c{std::max(0, r.left), std::max(0, r.top), std::min(whole.right, r.right),
                     std::min(whole.bottom, r.bottom)};
        if (c.left < c.right && c.top < c.bottom) areas.push_back(c);
    }
    if (auto* recorder = core_->recorderFor(t)) {
        for (const RECT& a : areas) {
            // While this target is being recorded nothing is drawn. The hash covers the operation
            // and the colour, and the rectangle stands beside it in the record. The leading
            // constant differs from StretchRect's to tell the two kinds apart.
            RecordHash h;
            h.add(0xC1EA);
            h.add(colour);
            recorder->push_back({h.value, &t, a.left, a.top, a.right, a.bottom});
        }
        return D3D_OK;
    }
    core_->ensureCurrent();
    const GLuint framebuffer = DeviceCore::drawFramebufferOf(t);
    if (!framebuffer) return D3DERR_OUTOFVIDEOMEMORY;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, GLsizei(t.width_), GLsizei(t.height_));
    // The shift binds tighter than the mask, and the colour is packed as ARGB: 0x80FF0000 becomes
    // red 1.0, green and blue 0, alpha 128/255.
    glClearColor(float(colour >> 16 & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                 float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f);
    DeviceCore::touch(t);
    std::vector<RECT> clips;
    for (const RECT& a : areas) {
        if (!core_->clipFor(t, a, clips)) continue;
        // glClear ignores the viewport and obeys only the scissor, so any partial clear needs the
        // test on. It is skipped only when no rectangles were given and the clip leaves the entire
        // target.
        const bool scissor = count != 0 || clips.size() != 1 || clips[0].left != 0 ||
                             clips[0].top != 0 || clips[0].right != whole.right ||
                             clips[0].bottom != whole.bottom;
        if (!scissor) {
            glClear(GL_COLOR_BUFFER_BIT);
            continue;
        }
        glEnable(GL_SCISSOR_TEST);
        for (const RECT& c : clips) {
            glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);  // rows top-down
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Left enabled, the test would cut later draws and clears to the last rectangle.
        glDisable(GL_SCISSOR_TEST);
    }
    return D3D_OK;
}

// Cuts a box by the clip rectangles, if they were set for this very target; otherwise the box goes
// through whole. A clip of {0,0,100,100} and a box of {80,80,200,120} leave {80,80,100,100}. False
// means that nothing is left to draw.
bool DeviceCore::clipFor(const Texture& target, const RECT& box, std::vector<RECT>& out) const {
    out.clear();
    if (clipTexture != &target || clipRects.empty()) {
        out.push_back(box);
        return true;
    }
    for (const RECT& c : clipRects) {
        const RECT i{std::max(c.left, box.left), std::max(c.top, box.top),
                     std::min(c.right, box.right), std::min(c.bottom, box.bottom)};
        if (i.left < i.right && i.top < i.bottom) out.push_back(i);
    }
    return !out.empty();
}

// While set, clears and blits into the target's texture are appended to the list instead of being
// drawn. Neither the list nor the texture is kept alive by this, so the caller must switch
// recording off before either goes; a null target does that.
void Device::setRecorder(std::vector<DrawRecord>* recorder, const Surface* target) {
    core_->recorder = target ? recorder : nullptr;
    core_->recorded = target ? target->parent_.get() : nullptr;
}

// An empty list switches clipping off; it does not clip everything away. The emptiness test must
// come before the list is moved from.
void Device::setClipRects(const Surface* target, std::vector<RECT> rects) {
    core_->clipTexture = target && !rects.empty() ? target->parent_.get() : nullptr;
    core_->clipRects = std::move(rects);
}

HRESULT Device::StretchRect(Surface* source, const RECT* sourceRect, Surface* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    if (!source || !dest || source == dest || !DeviceCore::isRenderTargetSurface(*source) ||
        !DeviceCore::isRenderTargetSurface(*dest) || filter > D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    // A missing rectangle stands for the whole surface. Given ones must lie inside it, because
    // this call refuses where Clear would trim.
    const RECT sr =
        sourceRect ? *sourceRect : RECT{0, 0, int32_t(source->width_), int32_t(source->height_)};
    const RECT dr =
        destRect ? *destRect : RECT{0, 0, int32_t(dest->width_), int32_t(dest->height_)};
    if (!rectInside(sr, source->width_, source->height_) ||
        !rectInside(dr, dest->width_, dest->height_))
        return D3DERR_INVALIDCALL;
    // GL cannot blit into a multisampled buffer.
    if (dest->parent_->samples_ > 1) return D3DERR_INVALIDCALL;
    if (core_->lost) return D3D_OK;
    if (auto* recorder = core_->recorderFor(*dest->parent_)) {
        // Everything that decides the copied pixels goes into the hash: the source texture, its
        // rectangle and the filter. The destination rectangle is kept in the record itself.
        RecordHash h;
        h.add(0xB117);
        h.addTexture(source->parent_.get());
        h.addBytes(&sr, sizeof sr);
        h.add(filter);
        recorder->push_back(
            {h.value, dest->parent_.get(), dr.left, dr.top, dr.right, dr.bottom});
        return D3D_OK;
    }
    core_->ensureCurrent();
    DeviceCore::touch(*dest->parent_);
    const GLuint to = DeviceCore::drawFramebufferOf(*dest->parent_);
    const GLuint from = DeviceCore::framebufferOf(*source);
    if (!to || !from) return D3DERR_OUTOFVIDEOMEMORY;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    // Both surfaces store their rows in the same order, so nothing is flipped here, unlike the
    // blit into the window in Present.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      GL_COLOR_BUFFER_BIT, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    return D3D_OK;
}

// Copies a render target into a plain memory surface of the same size. The formats may differ:
// pixels are read as 8-bit BGRA and converted when the destination has 16 bits.
HRESULT Device::GetRenderTargetData(Surface* renderTarget, Surface* destSurface) {
    if (!renderTarget || !destSurface || destSurface->parent_ ||
        !DeviceCore::isRenderTargetSurface(*renderTarget) ||
        renderTarget->width_ != destSurface->width_ ||
        renderTarget->height_ != destSurface->height_)
        return D3DERR_INVALIDCALL;
    if (core_->lost) return D3DERR_DEVICELOST;
    core_->ensureCurrent();
    const UINT w = destSurface->width_, h = destSurface->height_;
    const GLuint from = DeviceCore::framebufferOf(*renderTarget);
    if (!from) return D3DERR_OUTOFVIDEOMEMORY;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (bytesPerPixel(destSurface->format_) == 4) {
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE,
                     destSurface->pixels_.data());
        // This format has no alpha, yet the read brings along whatever the target held there. The
        // fourth byte of each pixel (index 3, 7, 11 and so on) is therefore made opaque.
        if (destSurface->format_ == D3DFMT_X8R8G8B8)
            for (size_t i = 3; i < destSurface->pixels_.size(); i += 4)
                destSurface->pixels_[i] = 0xFF;
        return D3D_OK;
    }
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    uint16_t* out = reinterpret_cast<uint16_t*>(destSurface->pixels_.data());
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t b = bgra[i * 4], g = bgra[i * 4 + 1], r = bgra[i * 4 + 2],
                      a = bgra[i * 4 + 3];
        // Packs by dropping low bits. For r=255, g=128, b=8 the 5-6-5 result is 0xF800 | 0x0400 |
        // 0x0001 = 0xFC01. With a=255 the 4-4-4-4 result is 0xFF80: there green's top four bits
        // are already in place, so they are masked and not shifted.
        out[i] = destSurface->format_ == D3DFMT_R5G6B5
                     ? uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                     : uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g & 0xF0) | (b >> 4));
    }
    return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT, D3DRASTER_STATUS*) {
    return D3DERR_INVALIDCALL;  // no scan-line counter (the caps say so)
}

// Shows the back buffer in one of three ways: by copying just the changed parts, by copying the
// whole window so that the next frame can copy parts, or by an ordinary swap. lastPresentPath_
// keeps which one was taken.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, void*,
                        const RGNDATA* dirtyRegion) {
    if (core_->lost) return D3DERR_DEVICELOST;
    core_->ensureCurrent();
    core_->collectGarbage();
    SDL_Window* window = static_cast<SDL_Window*>(core_->window);
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &ww, &wh);
    const UINT bw = params_.BackBufferWidth, bh = params_.BackBufferHeight;
    const RECT sr = sourceRect ? *sourceRect : RECT{0, 0, int32_t(bw), int32_t(bh)};
    // The picture lies below the window's top band (the fixed menu bar), if it has one.
    const int band = topBandOf(window);
    // Destination rows count from below the band, for a given rectangle too. In an 800x600 window
    // with a band of 20 the default is {0,0,800,580}, which the shift turns into {0,20,800,600}. A
    // window no taller than its band leaves an empty default, refused below.
    RECT dr = destRect ? *destRect : RECT{0, 0, ww, wh - band};
    dr.top += band;
    dr.bottom += band;
    if (!rectInside(sr, bw, bh) || dr.left >= dr.right || dr.top >= dr.bottom)
        return D3DERR_INVALIDCALL;
    const bool headless = videoIsHeadless();
    // The probe runs once per device. If it yields nothing, subBuffer_ stays null,
    // windowKeepsBackBuffer says no and each frame is swapped.
    if (!headless && !subBufferProbed_) {
        subBuffer_ = SubBufferCopy::open(core_->window);
        subBufferProbed_ = true;
    }
    const GLuint windowTarget = headless ? core_->headlessWindowTarget(ww, wh) : 0;
    // A frame that changed everywhere is swapped in whole: a copy of all of it costs more.
    const bool keep = !headless && dirtyRegion && !coversAll(dirtyRegion->rects, sr) &&
                      windowKeepsBackBuffer(sr, dr, ww, wh);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, DeviceCore::framebufferOf(*backSurface_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowTarget);
    glViewport(0, 0, ww, wh);
    // keep says that this frame may be shown by copies; windowBackKept_ says that the last frame's
    // pixels are still in the window's back buffer. With only the first true, the whole picture is
    // drawn and copied below, which sets up the second for the next frame.
    if (keep && windowBackKept_) {
        presentChangedParts(sr, dr, ww, wh, dirtyRegion->rects);
        return D3D_OK;
    }
    if (dr.left > 0 || dr.top > 0 || dr.right < ww || dr.bottom < wh) {
        // Only the borders around the picture need the black: the blit covers the rest.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    const bool scaled =
        sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
    // The window's framebuffer is bottom-up: flip into it.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, wh - dr.top, dr.right,
                      wh - dr.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
    // The painter runs after the blit so that its drawing ends up on top of the picture.
    const RECT painted = paintWindow(windowTarget, ww, wh);
    if (keep) {
        subBuffer_->copy(0, 0, ww, wh);
        subBuffer_->finish();
        // If the painter drew over the picture, the kept pixels are no longer purely the
        // picture's, and the next frame must start from a full blit.
        windowBackKept_ = !meets(painted, dr);
        lastPresentPath_ = PresentPath::WholeCopy;
        return D3D_OK;
    }
    SDL_GL_SwapWindow(window);
    windowBackKept_ = false;  // a swap leaves the back buffer undefined
    // Noting the size of this swap is what later lets windowKeepsBackBuffer allow copies at that
    // size.
    if (subBuffer_) subBuffer_->swapped(ww, wh);
    lastPresentPath_ = PresentPath::Swap;
    return D3D_OK;
}

// Returns the area the painter drew, with rows counted from the top of the window. Without a
// painter it is empty, which meets() treats as touching nothing.
RECT Device::paintWindow(GLuint windowTarget, int width, int height) {
    if (!windowPaint_) return RECT{};
    glBindFramebuffer(GL_FRAMEBUFFER, windowTarget);
    const RECT painted = windowPaint_(width, height);
    // The painter may leave its own state behind; the next draw binds what it needs.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return painted;
}

// Whether this Present may show its picture by copies out of the window's back buffer,
// which then keeps its pixels for the next one. Not when the picture is scaled, a swap
// must wait for the vertical blank (the copy does not) or the window changed size since
// the last swap; the kept pixels are forgotten when the window or the picture's place in
// it changed, or the window was exposed.
bool Device::windowKeepsBackBuffer(const RECT& source, const RECT& dest, int width,
                                   int height) {
    if (!subBuffer_) return false;
    // Asked before the early return below. If that return is taken, Present swaps and clears
    // windowBackKept_ itself, so an exposure is not missed.
    const bool exposed = subBuffer_->takeExposed();
    const bool scaled = source.right - source.left != dest.right - dest.left ||
                        source.bottom - source.top != dest.bottom - dest.top;
    // Both the request and the interval in force must say yes. When the driver did not grant the
    // wait, there is none to lose and copying is allowed.
    const bool vsync = params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE &&
                       SDL_GL_GetSwapInterval() != 0;
    // The driver learns a new window size only after a swap: until one happened at this
    // size, its copies would take rows of a back buffer of the old size.
    const bool resized = !subBuffer_->swappedAtSize(width, height) ||
                         !subBuffer_->windowSizeIs(width, height);
    if (scaled || vsync || resized) return false;
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    if (exposed || width != keptWidth_ || height != keptHeight_ || !same(source, keptSource_) ||
        !same(dest, keptDest_))
        windowBackKept_ = false;
    // These are not updated on the early returns, which does no harm: the swap that follows clears
    // windowBackKept_, and the next kept frame is drawn whole anyway.
    keptWidth_ = width;
    keptHeight_ = height;
    keptSource_ = source;
    keptDest_ = dest;
    return true;
}

// Clears the window outside the picture, where a painter may draw (the menu bar's band).
void Device::clearAround(const RECT& dest, int width, int height) {
    // The top and bottom strips span the full width and the side strips fill the rows between, so
    // none overlap. For a picture at {0,20,800,600} in an 800x600 window only the first strip,
    // {0,0,800,20}, has any size.
    const RECT strips[] = {{0, 0, width, dest.top},
                           {0, dest.bottom, width, height},
                           {0, dest.top, dest.left, dest.bottom},
                           {dest.right, dest.top, width, dest.bottom}};
    glClearColor(0, 0, 0, 1);
    glEnable(GL_SCISSOR_TEST);
    for (const RECT& r : strips) {
        if (r.left >= r.right || r.top >= r.bottom) continue;
        // Scissor rows count from the bottom, so that top strip starts at row 600 - 20 = 580.
        glScissor(r.left, height - r.bottom, r.right - r.left, r.bottom - r.top);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

// Blits the changed rectangles of the back buffer into the window's kept back buffer and
// shows just those; nothing changed, nothing copied. What a window painter draws outside
// the picture is shown too; a painter that draws over the picture makes the whole window
// shown (and its pixels no longer the picture's).
void Device::presentChangedParts(const RECT& source, const RECT& dest, int windowWidth,
                                 int windowHeight, const std::vector<RECT>& rects) {
    std::vector<RECT> shown;
    for (const RECT& r : rects) {
        const RECT c{std::max(r.left, source.left), std::max(r.top, source.top),
                     std::min(r.right, source.right), std::min(r.bottom, source.bottom)};
        if (c.left >= c.right || c.top >= c.bottom) continue;
        // The same rectangle in the window, rows counted from the bottom.
        const int x = dest.left + c.left - source.left, y = dest.top + c.top - source.top;
        // A plain offset is enough because windowKeepsBackBuffer has ruled out scaling. With the
        // picture at {0,20,800,600} in a 600-row window, the change {10,30,50,40} starts at y = 50
        // and becomes {10,540,50,550}.
        const RECT w{x, windowHeight - (y + c.bottom - c.top), x + c.right - c.left,
                     windowHeight - y};
        // Passing the bottom row before the top one turns the picture over on its way into the
        // window.
        glBlitFramebuffer(c.left, c.top, c.right, c.bottom, w.left, w.bottom, w.right, w.top,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        shown.push_back(w);
    }
    // The kept back buffer still holds what the painter drew last time, so its surroundings are
    // blacked out before it draws again.
    if (windowPaint_) clearAround(dest, windowWidth, windowHeight);
    const RECT painted = paintWindow(0, windowWidth, windowHeight);
    if (meets(painted, dest)) {
        subBuffer_->copy(0, 0, windowWidth, windowHeight);
        subBuffer_->finish();
        windowBackKept_ = false;
        lastPresentPath_ = PresentPath::WholeCopy;
        return;
    }
    // The painter's rectangle counts rows from the top and must be turned over like the others:
    // {0,0,800,20} in 600 rows becomes {0,580,800,600}.
    if (painted.left < painted.right && painted.top < painted.bottom)
        shown.push_back({painted.left, windowHeight - painted.bottom, painted.right,
                         windowHeight - painted.top});
    for (const RECT& w : shown)
        subBuffer_->copy(w.left, w.top, w.right - w.left, w.bottom - w.top);
    if (!shown.empty()) subBuffer_->finish();
    lastPresentPath_ = shown.empty() ? PresentPath::Nothing : PresentPath::Parts;
}

GLuint DeviceCore::headlessWindowTarget(int width, int height) {
    // At the size the window was made, its own surface serves: no stand-in is allocated
    // (and a stand-in left from another size is given back).
    if (surfaceHasSize(window, width, height)) {
        if (windowFramebuffer) glDeleteFramebuffers(1, &windowFramebuffer);
        if (windowRenderbuffer) glDeleteRenderbuffers(1, &windowRenderbuffer);
        windowFramebuffer = windowRenderbuffer = 0;
        windowWidth = windowHeight = 0;
        return 0;
    }
    if (windowFramebuffer && width == windowWidth && height == windowHeight)
        return windowFramebuffer;
    if (!windowFramebuffer) glGenFramebuffers(1, &windowFramebuffer);
    if (!windowRenderbuffer) glGenRenderbuffers(1, &windowRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, windowRenderbuffer);
    // A window without width or height still gets one pixel of storage. The size remembered below
    // is the one asked for, so the comparison above also matches in that case.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, std::max(width, 1), std::max(height, 1));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              windowRenderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    windowWidth = width;
    windowHeight = height;
    return windowFramebuffer;
}

// The painter receives the window's size and returns the area it drew. The release function is
// called from the destructor while the context still exists; setting a new pair does not call the
// old one.
void Device::setWindowPainter(std::function<RECT(int, int)> paint, std::function<void()> release) {
    windowPaint_ = std::move(paint);
    windowRelease_ = std::move(release);
}

// Each call uses up one poll. After simulateDeviceLoss(2) two calls answer that the device is
// lost, and later ones that it can be reset, until a Reset succeeds.
HRESULT Device::TestCooperativeLevel() {
    if (!core_->lost) return D3D_OK;
    if (core_->lostPolls > 0) {
        --core_->lostPolls;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

void Device::simulateDeviceLoss(int lostPolls) {
    core_->lost = true;
    core_->lostPolls = std::max(0, lostPolls);
}

// Rebuilds the back buffer and the state with new parameters. It refuses while lost polls remain
// or while the caller still holds default-pool resources or the back buffer.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params || !backBufferFormatValid(params->BackBufferFormat)) return D3DERR_INVALIDCALL;
    if (core_->lost && core_->lostPolls > 0) return D3DERR_DEVICELOST;
    core_->ensureCurrent();
    // The device lets go of its own bindings first, or a bound render target would be counted as
    // one the caller still holds.
    core_->textures = {};
    core_->renderTarget.reset();
    core_->pixelShader.reset();
    // As Direct3D: every default-pool resource must have been released by the caller.
    {
        std::lock_guard<std::mutex> lock(core_->registryMutex);
        prune(core_->defaultPool);
        // One reference to the surface is the device's own. The back buffer's texture has two: the
        // device's and that of its surface. Any more belong to somebody else.
        if (!core_->defaultPool.empty() || backSurface_.use_count() > 1 ||
            backBuffer_.use_count() > 2) {
            // A refused Reset leaves the old back buffer bound as the target, but the textures and
            // the pixel shader stay unbound.
            core_->renderTarget = backSurface_;
            return D3DERR_INVALIDCALL;
        }
        prune(core_->managed);
        for (auto& w : core_->managed)
            if (TexturePtr t = w.lock()) DeviceCore::dropGl(*t);
    }
    backSurface_.reset();
    backBuffer_.reset();
    windowBackKept_ = false;
    // The old back buffer's GL objects are collected before the new ones are allocated.
    core_->collectGarbage();
    // The window's size replaces a zero and is written back, so the caller learns the size
    // actually used.
    if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(core_->window), &w, &h);
        if (params->BackBufferWidth == 0) params->BackBufferWidth = UINT(w);
        if (params->BackBufferHeight == 0) params->BackBufferHeight = UINT(h);
    }
    params_ = *params;
    const HRESULT hr = createBackBuffer();
    if (FAILED(hr)) {
        core_->lost = true;  // no back buffer: the device stays unusable until a good Reset
        return hr;
    }
    resetState();
    core_->lost = false;
    core_->inScene = false;
    return D3D_OK;
}

}  // namespace tsumugi::platform
