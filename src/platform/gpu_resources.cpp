// Textures and surfaces: the CPU copy of managed textures (or the pixels they share), their
// upload, render-target framebuffers, and the deferred deletion of GL names.
#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/gpu_internal.h"

namespace tsumugi::platform {

// Tells the formats whose pixels carry no alpha. alphaCoverage() relies on it to answer Opaque
// without reading the unused X byte of D3DFMT_X8R8G8B8, which may hold anything.
bool isOpaqueFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

// A format outside these four gives 0, which makes every pitch and level size computed from it 0
// as well.
int bytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_A4R4G4B4:
            return 2;
        default:
            return 0;
    }
}

// Does nothing once alive is false. The comparison skips the costly switch when the calling thread
// already has this context.
void DeviceCore::ensureCurrent() {
    if (alive && SDL_GL_GetCurrentContext() != context)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), context);
}

// Deletes the names that destructors queued, so it has to run on the thread where the GL context
// is current. Deleting and clearing happen under one lock: a name pushed by another thread lands
// either before the delete or after the clear, and is not lost in between.
void DeviceCore::collectGarbage() {
    std::lock_guard<std::mutex> lock(deleteMutex);
    if (!deadTextures.empty()) glDeleteTextures(GLsizei(deadTextures.size()), deadTextures.data());
    if (!deadFramebuffers.empty())
        glDeleteFramebuffers(GLsizei(deadFramebuffers.size()), deadFramebuffers.data());
    if (!deadRenderbuffers.empty())
        glDeleteRenderbuffers(GLsizei(deadRenderbuffers.size()), deadRenderbuffers.data());
    for (GLuint p : deadPrograms) glDeleteProgram(p);
    deadTextures.clear();
    deadFramebuffers.clear();
    deadRenderbuffers.clear();
    deadPrograms.clear();
}

Texture::Texture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels,
                 DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : core_(std::move(core)),
      width_(width),
      height_(height),
      levels_(levels),
      usage_(usage),
      format_(format),
      pool_(pool) {
    touch();
    if (pool_ == D3DPOOL_MANAGED) {
        // Only managed textures get CPU storage; for other pools cpuLevels_ stays empty, so
        // levelBytes() must not be called on them. An 8x4 D3DFMT_A8R8G8B8 texture with 3 levels
        // gets 8*4*4 = 128, 4*2*4 = 32 and 2*1*4 = 8 bytes.
        cpuLevels_.reserve(levels_);
        for (UINT l = 0; l < levels_; ++l)
            cpuLevels_.emplace_back(size_t(levelWidth(l)) * levelHeight(l) * bytesPerPixel(format));
    }
}

Texture::~Texture() {
    // The owner may be a loader thread: GL names are handed to the main thread.
    std::lock_guard<std::mutex> lock(core_->deleteMutex);
    if (glTexture_) core_->deadTextures.push_back(glTexture_);
    if (glFramebuffer_) core_->deadFramebuffers.push_back(glFramebuffer_);
    if (glMsFramebuffer_) core_->deadFramebuffers.push_back(glMsFramebuffer_);
    if (glMsRenderbuffer_) core_->deadRenderbuffers.push_back(glMsRenderbuffer_);
}

// Halves per level and stops at 1, as a mip chain requires: a 16x2 texture at level 3 is 16 >> 3 =
// 2 wide, and its height 2 >> 3 = 0 is raised to 1.
UINT Texture::levelWidth(UINT level) const {
    return std::max<UINT>(1, width_ >> level);
}
UINT Texture::levelHeight(UINT level) const {
    return std::max<UINT>(1, height_ >> level);
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    if (!locked || level >= levels_ || pool_ != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    const uint32_t bit = 1u << level;
    // fetch_or returns the mask from before the call, so of two callers racing for one level
    // exactly one sees the bit clear and gets the lock. A second lock of a held level fails and
    // leaves the mask as it was.
    if (lockedLevels_.fetch_or(bit) & bit) return D3DERR_INVALIDCALL;
    const int bpp = bytesPerPixel(format_);
    locked->Pitch = static_cast<int32_t>(levelWidth(level)) * bpp;
    if (level == 0 && sharedLevel0_) {
        // Whoever locks may write: the shared pixels are copied before they are handed out.
        std::memcpy(cpuLevels_[0].data(), sharedLevel0_, cpuLevels_[0].size());
        // Cleared only after the copy, because sharedOwner_ is what keeps the shared pixels alive.
        // From here on levelBytes(0) returns the private copy, the same memory the caller is about
        // to write.
        sharedLevel0_ = nullptr;
        sharedOwner_.reset();
    }
    uint8_t* bits = cpuLevels_[level].data();
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(levelWidth(level)) ||
            rect->bottom > int32_t(levelHeight(level)) || rect->left >= rect->right ||
            rect->top >= rect->bottom) {
            // The bit was taken before the rectangle was checked, so a refused rectangle has to
            // give it back or the level would stay locked.
            lockedLevels_.fetch_and(~bit);
            return D3DERR_INVALIDCALL;
        }
        // In a 16 pixel wide D3DFMT_A8R8G8B8 level the pitch is 64, so a rectangle at left 3, top
        // 2 starts at byte 2*64 + 3*4 = 140. The pitch stays that of the whole level.
        bits += size_t(rect->top) * locked->Pitch + size_t(rect->left) * bpp;
    }
    locked->pBits = bits;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_) return D3DERR_INVALIDCALL;
    const uint32_t bit = 1u << level;
    if (!(lockedLevels_.fetch_and(~bit) & bit)) return D3DERR_INVALIDCALL;
    // Any unlock counts as a change, whether or not the caller wrote. The dirty flag makes
    // upload() send the levels again, and the new version makes alphaCoverage() scan again.
    dirty_.store(true);
    touch();
    return D3D_OK;
}

// Replaces level 0 by foreign pixels without copying them. They must be laid out like the private
// copy, rows without padding and the full level in size, since LockRect() and upload() read that
// much. Refused while level 0 is locked: the lock holder writes to the private copy, which would
// no longer be the one read.
HRESULT Texture::ShareLevel0(std::shared_ptr<const void> owner, const uint8_t* pixels) {
    if (!owner || !pixels || pool_ != D3DPOOL_MANAGED || (lockedLevels_.load() & 1u))
        return D3DERR_INVALIDCALL;
    sharedOwner_ = std::move(owner);
    sharedLevel0_ = pixels;
    dirty_.store(true);
    touch();
    return D3D_OK;
}

const uint8_t* Texture::levelBytes(UINT level) const {
    return level == 0 && sharedLevel0_ ? sharedLevel0_ : cpuLevels_[level].data();
}

// The clock belongs to the device, so versions are drawn from one counter for all its textures
// instead of each texture counting for itself.
void Texture::touch() {
    version_.store(++core_->contentClock);
}

namespace {

// Scans level 0 of a managed texture with an alpha channel.
AlphaCoverage scanAlpha(const uint8_t* p, D3DFORMAT format, size_t texels) {
    // Both guesses hold until a texel disproves them, and the scan stops once both are gone, which
    // for a mixed picture is often after a few texels.
    bool opaque = true, transparent = true;
    if (format == D3DFMT_A4R4G4B4) {
        for (size_t i = 0; i < texels && (opaque || transparent); ++i) {
            // Alpha is the top four bits of the little-endian 16-bit texel: 0xF123 lies in memory
            // as 23 F1, and F1 >> 4 = 15 is full alpha.
            const int a = p[i * 2 + 1] >> 4;
            opaque = opaque && a == 15;
            transparent = transparent && a == 0;
        }
    } else {
        for (size_t i = 0; i < texels && (opaque || transparent); ++i) {
            const uint8_t a = p[i * 4 + 3];
            opaque = opaque && a == 255;
            transparent = transparent && a == 0;
        }
    }
    return opaque ? AlphaCoverage::Opaque
                  : transparent ? AlphaCoverage::Transparent : AlphaCoverage::Mixed;
}

}  // namespace

AlphaCoverage Texture::alphaCoverage() const {
    if (isOpaqueFormat(format_)) return AlphaCoverage::Opaque;
    // While any level is locked the pixels may be changing, so the answer is Mixed, which promises
    // nothing about them, and it is not cached.
    if (pool_ != D3DPOOL_MANAGED || lockedLevels_.load() != 0) return AlphaCoverage::Mixed;
    // The version is read before the scan and stored with its result. If the content changes
    // during the scan, the stored version is already out of date and the next call scans again.
    const uint64_t version = version_.load();
    if (coverageVersion_.load() != version) {
        coverage_.store(int(scanAlpha(levelBytes(0), format_, size_t(width_) * height_)));
        coverageVersion_.store(version);
    }
    return AlphaCoverage(coverage_.load());
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
    if (!desc || level >= levels_) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Width = levelWidth(level);
    desc->Height = levelHeight(level);
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, SurfacePtr* surface) {
    if (!surface || level >= levels_) return D3DERR_INVALIDCALL;
    SurfacePtr s(new Surface());
    // The surface shares ownership, so it keeps the texture alive after the caller drops it. The
    // texture itself must be held by a shared_ptr for shared_from_this() to work. A set parent_ is
    // also what makes the surface's methods forward to the texture.
    s->parent_ = shared_from_this();
    s->level_ = level;
    s->width_ = levelWidth(level);
    s->height_ = levelHeight(level);
    s->format_ = format_;
    *surface = std::move(s);
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) const {
    if (!desc) return D3DERR_INVALIDCALL;
    if (parent_) return parent_->GetLevelDesc(level_, desc);
    // Without a parent the surface owns its pixels in pixels_ and is reported as system memory.
    desc->Format = format_;
    desc->Usage = 0;
    desc->Pool = D3DPOOL_SYSTEMMEM;
    desc->Width = width_;
    desc->Height = height_;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (parent_) return parent_->LockRect(level_, locked, rect, flags);
    if (!locked || locked_) return D3DERR_INVALIDCALL;
    const int bpp = bytesPerPixel(format_);
    locked->Pitch = static_cast<int32_t>(width_) * bpp;
    uint8_t* bits = pixels_.data();
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width_) ||
            rect->bottom > int32_t(height_) || rect->left >= rect->right ||
            rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        bits += size_t(rect->top) * locked->Pitch + size_t(rect->left) * bpp;
    }
    locked->pBits = bits;
    // Set only after the rectangle has passed, so the refusals above have no lock to undo.
    locked_ = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (parent_) return parent_->UnlockRect(level_);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

PixelShader::~PixelShader() {
    // Like Texture, hands its GL name over instead of deleting it, since the destructor may run on
    // a thread without the context.
    std::lock_guard<std::mutex> lock(core_->deleteMutex);
    if (program_) core_->deadPrograms.push_back(program_);
}

namespace {

struct UploadFormat {
    GLenum format, type;
};

UploadFormat uploadFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R5G6B5:
            return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case D3DFMT_A4R4G4B4:
            return {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        // Reads each texel as a packed 0xAARRGGBB value. X8R8G8B8 comes here too, so its unused
        // byte ends up as the texture's alpha and a shader has to override it.
        default:
            return {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
    }
}

}  // namespace

void DeviceCore::upload(Texture& t) {
    // The flag is cleared before the pixels are read, so an unlock that arrives during the upload
    // sets it again and the next call sends the new content.
    if (t.pool_ != D3DPOOL_MANAGED || !t.dirty_.exchange(false)) return;
    const bool fresh = t.glTexture_ == 0;
    if (fresh) glGenTextures(1, &t.glTexture_);
    glBindTexture(GL_TEXTURE_2D, t.glTexture_);
    // Rows are packed without padding. With GL's default alignment of 4, a 3 pixel wide 16-bit
    // texture would be read at 8 bytes a row instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL expects levels far beyond those supplied here; without this limit a mipmapping filter
    // would treat the texture as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.levels_ - 1));
    const UploadFormat f = uploadFormat(t.format_);
    for (UINT l = 0; l < t.levels_; ++l) {
        const GLsizei w = GLsizei(t.levelWidth(l)), h = GLsizei(t.levelHeight(l));
        if (fresh)
            glTexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, w, h, 0, f.format, f.type,
                         t.levelBytes(l));
        else
            glTexSubImage2D(GL_TEXTURE_2D, GLint(l), 0, 0, w, h, f.format, f.type,
                            t.levelBytes(l));
    }
}

// Forces a rebuild: the zero name makes upload() allocate storage anew, and the dirty flag keeps
// it from returning early. It deletes at once, so the context must be current.
void DeviceCore::dropGl(Texture& t) {
    if (t.glTexture_) glDeleteTextures(1, &t.glTexture_);
    t.glTexture_ = 0;
    t.dirty_.store(true);
}

// Only level 0 qualifies, because ensureStorage() creates and attaches no other level.
bool DeviceCore::isRenderTargetSurface(const Surface& s) {
    return s.parent_ && s.parent_->isRenderTarget() && s.level_ == 0;
}

bool DeviceCore::ensureStorage(Texture& t) {
    // True means that nothing failed, not that a framebuffer exists: a texture that is no render
    // target passes here too.
    if (!t.isRenderTarget() || t.glFramebuffer_) return true;
    if (t.glTexture_) return false;  // an earlier attempt failed
    glGenTextures(1, &t.glTexture_);
    glBindTexture(GL_TEXTURE_2D, t.glTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(t.width_), GLsizei(t.height_), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.glTexture_, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The storage was allocated without data and its content is undefined, so it starts as
    // transparent black.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!ok || glGetError() != GL_NO_ERROR) {
        glDeleteFramebuffers(1, &framebuffer);
        // The texture name is kept on purpose: it marks the failed attempt for the test at the
        // top, and the destructor still queues it for deletion.
        return false;
    }
    t.glFramebuffer_ = framebuffer;
    return true;
}

GLuint DeviceCore::drawFramebufferOf(Texture& t) {
    if (!ensureStorage(t)) return 0;
    return t.samples_ > 1 ? t.glMsFramebuffer_ : t.glFramebuffer_;
}

GLuint DeviceCore::framebufferOf(Surface& s) {
    // The surface must have a parent; isRenderTargetSurface() is the test for that.
    Texture& t = *s.parent_;
    if (!ensureStorage(t)) return 0;
    if (t.samples_ > 1) {
        // Reading a multisampled back buffer: resolve it into its texture first.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t.glMsFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.glFramebuffer_);
        // Source and destination rectangles are equal, as GL demands when resolving samples. The
        // read and draw bindings stay changed afterwards.
        glBlitFramebuffer(0, 0, GLint(t.width_), GLint(t.height_), 0, 0, GLint(t.width_),
                          GLint(t.height_), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    return t.glFramebuffer_;
}

}  // namespace tsumugi::platform
