// The graphics device: the part of Direct3D 9 the renderer uses, over OpenGL 3.3 core.
//
// Names, codes and conventions are Direct3D's so that the renderer reads as it was designed:
// - pre-transformed vertices at x - 0.5, y - 0.5 cover exactly the pixels x, y; texels are
//   sampled at their centres; render targets and read-back are top row first (GL's
//   bottom-up framebuffer never shows);
// - managed textures keep a CPU copy that survives Reset and is uploaded by the main thread
//   before a draw; default-pool render targets die with a Reset and must be released first;
// - a lost device (simulated on request) makes Present fail until TestCooperativeLevel
//   allows a Reset, and draws fail silently meanwhile.
// All calls except texture lock/unlock of managed textures belong to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace tsumugi::platform {

using HRESULT = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using D3DCOLOR = uint32_t;

constexpr HRESULT makeD3dError(uint32_t code) {
    return static_cast<HRESULT>(0x88760000u | code);
}

// Result codes with Direct3D 9's values.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DOK_NOAUTOGEN = 0x0876086F;
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = makeD3dError(380);
constexpr HRESULT D3DERR_WASSTILLDRAWING = makeD3dError(540);
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = makeD3dError(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = makeD3dError(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = makeD3dError(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = makeD3dError(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = makeD3dError(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = makeD3dError(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = makeD3dError(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = makeD3dError(2079);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = makeD3dError(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = makeD3dError(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = makeD3dError(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = makeD3dError(2087);
constexpr HRESULT D3DERR_NOTFOUND = makeD3dError(2150);
constexpr HRESULT D3DERR_MOREDATA = makeD3dError(2151);
constexpr HRESULT D3DERR_DEVICELOST = makeD3dError(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = makeD3dError(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = makeD3dError(2154);
constexpr HRESULT D3DERR_INVALIDDEVICE = makeD3dError(2155);
constexpr HRESULT D3DERR_INVALIDCALL = makeD3dError(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = makeD3dError(2157);

inline bool FAILED(HRESULT hr) {
    return hr < 0;
}

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_D16 = 80,
};
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DDEVTYPE : uint32_t {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
};
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;
constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr UINT D3DSWAPEFFECT_DISCARD = 1;
constexpr UINT D3DBACKBUFFER_TYPE_MONO = 0;
constexpr UINT D3DADAPTER_DEFAULT = 0;

enum D3DRENDERSTATETYPE : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_COLORVERTEX = 141,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_BLENDOP = 171,
    D3DRS_BLENDFACTOR = 193,
};
constexpr DWORD D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3;
enum D3DBLEND : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
enum D3DBLENDOP : uint32_t {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
enum D3DTEXTURESTAGESTATETYPE : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
};
enum D3DTEXTUREOP : uint32_t {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_ADD = 7,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_BLENDCURRENTALPHA = 16,
};
constexpr DWORD D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3;
constexpr DWORD D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20;
enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
};
enum D3DTEXTUREFILTERTYPE : uint32_t {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};
constexpr DWORD D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3;
enum D3DTRANSFORMSTATETYPE : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_WORLD = 256,
};
constexpr DWORD D3DFVF_XYZ = 0x002, D3DFVF_XYZRHW = 0x004, D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00, D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr DWORD D3DFVF_TEX1 = 0x100, D3DFVF_TEX2 = 0x200, D3DFVF_TEX8 = 0x800;
enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};
enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0 };

// Capability bits used by the renderer and its log.
constexpr DWORD D3DCAPS_READ_SCANLINE = 0x00020000;
constexpr DWORD D3DCAPS2_CANMANAGERESOURCE = 0x10000000, D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
constexpr DWORD D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD = 0x20, D3DCAPS3_COPY_TO_VIDMEM = 0x100,
                D3DCAPS3_COPY_TO_SYSTEMMEM = 0x200;
constexpr DWORD D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400, D3DDEVCAPS_TEXTURENONLOCALVIDMEM = 0x1000,
                D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, D3DDEVCAPS_PUREDEVICE = 0x100000;
constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800, D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr DWORD D3DPBLENDCAPS_ZERO = 0x1, D3DPBLENDCAPS_ONE = 0x2, D3DPBLENDCAPS_SRCCOLOR = 0x4,
                D3DPBLENDCAPS_INVSRCCOLOR = 0x8, D3DPBLENDCAPS_SRCALPHA = 0x10,
                D3DPBLENDCAPS_INVSRCALPHA = 0x20, D3DPBLENDCAPS_DESTALPHA = 0x40,
                D3DPBLENDCAPS_INVDESTALPHA = 0x80, D3DPBLENDCAPS_DESTCOLOR = 0x100,
                D3DPBLENDCAPS_INVDESTCOLOR = 0x200, D3DPBLENDCAPS_BLENDFACTOR = 0x2000;
constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2, D3DPTEXTURECAPS_ALPHA = 0x4,
                D3DPTEXTURECAPS_SQUAREONLY = 0x20, D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
                D3DPTEXTURECAPS_MIPMAP = 0x4000;
constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100, D3DPTFILTERCAPS_MINFLINEAR = 0x200,
                D3DPTFILTERCAPS_MIPFPOINT = 0x10000, D3DPTFILTERCAPS_MIPFLINEAR = 0x20000,
                D3DPTFILTERCAPS_MAGFPOINT = 0x1000000, D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1, D3DPTADDRESSCAPS_MIRROR = 0x2,
                D3DPTADDRESSCAPS_CLAMP = 0x4, D3DPTADDRESSCAPS_MIRRORONCE = 0x20;
constexpr DWORD D3DTEXOPCAPS_DISABLE = 0x1, D3DTEXOPCAPS_SELECTARG1 = 0x2,
                D3DTEXOPCAPS_SELECTARG2 = 0x4, D3DTEXOPCAPS_MODULATE = 0x8, D3DTEXOPCAPS_ADD = 0x40,
                D3DTEXOPCAPS_SUBTRACT = 0x200, D3DTEXOPCAPS_BLENDCURRENTALPHA = 0x8000;
constexpr DWORD D3DPS_VERSION(int major, int minor) {
    return 0xFFFF0000u | static_cast<DWORD>(major << 8 | minor);
}
constexpr DWORD D3DVS_VERSION(int major, int minor) {
    return 0xFFFE0000u | static_cast<DWORD>(major << 8 | minor);
}
constexpr int D3DSHADER_VERSION_MAJOR(DWORD v) {
    return static_cast<int>(v >> 8 & 0xFF);
}
constexpr int D3DSHADER_VERSION_MINOR(DWORD v) {
    return static_cast<int>(v & 0xFF);
}

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Present's dirty region, as rectangles.
struct RGNDATA {
    std::vector<RECT> rects;
};
// How a Present reached the window: the whole picture with a swap, the whole picture or
// only the changed parts copied into a back buffer the window keeps, or nothing at all.
enum class PresentPath { Swap, WholeCopy, Parts, Nothing };
class SubBufferCopy;
struct D3DLOCKED_RECT {
    int32_t Pitch = 0;
    void* pBits = nullptr;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    DWORD Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    UINT Width = 0;
    UINT Height = 0;
};
struct D3DDISPLAYMODE {
    UINT Width = 0, Height = 0, RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};
struct D3DADAPTER_IDENTIFIER9 {
    std::string Driver;       // GL vendor
    std::string Description;  // GL renderer string
    std::string Version;      // GL version string
};
struct D3DRASTER_STATUS {
    bool InVBlank = false;
    UINT ScanLine = 0;
};
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth = 0;
    UINT BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_X8R8G8B8;
    UINT BackBufferCount = 1;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    DWORD MultiSampleQuality = 0;
    UINT SwapEffect = D3DSWAPEFFECT_DISCARD;
    void* hDeviceWindow = nullptr;
    bool Windowed = true;
    bool EnableAutoDepthStencil = true;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_D16;
    DWORD Flags = 0;
    UINT FullScreen_RefreshRateInHz = 0;
    UINT PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
};
// The capability record: what this layer really does.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    DWORD Caps = 0, Caps2 = 0, Caps3 = 0, PresentationIntervals = 0, DevCaps = 0;
    DWORD PrimitiveMiscCaps = 0, SrcBlendCaps = 0, DestBlendCaps = 0, TextureCaps = 0;
    DWORD TextureFilterCaps = 0, TextureAddressCaps = 0;
    DWORD MaxTextureWidth = 0, MaxTextureHeight = 0, MaxTextureRepeat = 0;
    DWORD TextureOpCaps = 0, MaxTextureBlendStages = 0, MaxSimultaneousTextures = 0;
    DWORD VertexShaderVersion = 0, MaxVertexShaderConst = 0, PixelShaderVersion = 0;
    float PixelShader1xMaxValue = 0;
    DWORD NumSimultaneousRTs = 0, StretchRectFilterCaps = 0, VertexTextureFilterCaps = 0;
};

// Faults an adapter can be told to show, so that every fall-back path can run here.
struct AdapterFaults {
    bool halCapsFail = false;
    bool refCapsFail = false;
    bool noR5G6B5 = false;                     // no 16-bit back buffers
    bool noX8R8G8B8 = false;                   // no 32-bit back buffers
    D3DFORMAT displayFormat = D3DFMT_UNKNOWN;  // desktop format to report (UNKNOWN: real)
    int pixelShaderMajor = -1;                 // report this pixel shader version (-1: real)
    bool pow2Only = false;                     // textures must be powers of two
    bool squareOnly = false;
    bool noBlendFactor = false;
    bool noBlendOp = false;
    DWORD failCreateDevice = 0;  // bit 0 HAL hardware, bit 1 HAL software, bit 2 REF
    int maxMultiSample = -1;     // highest multisample count to offer (-1: real)
};

struct DeviceCore;
class Texture;
class Surface;
class PixelShader;
class Device;
using TexturePtr = std::shared_ptr<Texture>;

// How a texture's alpha covers it: every texel opaque (or a format without alpha), every
// texel fully transparent, or neither (also: not known, as for render targets).
enum class AlphaCoverage { Mixed, Opaque, Transparent };

// One Clear, draw or copy into a render target, summarised so that two frames can be
// compared: equal hashes mean the same operation on the same inputs (state, vertices,
// texture contents), and `box` bounds every pixel it may touch, in the target's pixels.
struct DrawRecord {
    uint64_t hash = 0;
    const void* target = nullptr;  // the target texture's identity
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
using SurfacePtr = std::shared_ptr<Surface>;
using PixelShaderPtr = std::shared_ptr<PixelShader>;

// A texture: a chain of levels. Managed textures keep their pixels on the CPU; render-target
// textures live only in the GL context.
class Texture : public std::enable_shared_from_this<Texture> {
  public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT GetSurfaceLevel(UINT level, SurfacePtr* surface);
    UINT GetLevelCount() const { return levels_; }

    // Level 0 of a managed texture shows `pixels` (the level's texels in the texture's
    // format, rows packed) without a copy: the texture keeps `owner` alive and reads the
    // pixels through it, so they must never change. The next lock of level 0 first takes a
    // private copy.
    HRESULT ShareLevel0(std::shared_ptr<const void> owner, const uint8_t* pixels);

    // From the CPU copy of level 0, cached until the next write.
    AlphaCoverage alphaCoverage() const;
    // Changes whenever the pixels may have changed (written, cleared, drawn or copied
    // into); never repeats across the textures of one device.
    uint64_t contentVersion() const { return version_.load(); }

  private:
    friend class Device;
    friend class Surface;
    friend struct DeviceCore;
    Texture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels, DWORD usage,
            D3DFORMAT format, D3DPOOL pool);
    UINT levelWidth(UINT level) const;
    UINT levelHeight(UINT level) const;
    bool isRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }

    std::shared_ptr<DeviceCore> core_;
    UINT width_, height_, levels_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    std::vector<ZeroedBytes> cpuLevels_;  // managed pool only; untouched until written
    // Level 0 shown from someone else's pixels instead of cpuLevels_[0] (ShareLevel0).
    std::shared_ptr<const void> sharedOwner_;
    const uint8_t* sharedLevel0_ = nullptr;
    const uint8_t* levelBytes(UINT level) const;
    std::atomic<uint32_t> lockedLevels_{0};
    std::atomic<bool> dirty_{true};  // the CPU copy is newer than the GL texture
    std::atomic<uint64_t> version_{0};
    mutable std::atomic<uint64_t> coverageVersion_{0};  // the version coverage_ was found at
    mutable std::atomic<int> coverage_{0};
    void touch();  // a new content version
    uint32_t glTexture_ = 0;
    uint32_t glFramebuffer_ = 0;  // render targets: level 0 as a colour attachment
    uint32_t glMsFramebuffer_ = 0, glMsRenderbuffer_ = 0;  // multisampled back buffer
    int samples_ = 0;
};

// A surface: one level of a texture, the back buffer, or an offscreen plain surface in
// system memory (for read-back).
class Surface : public std::enable_shared_from_this<Surface> {
  public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    // The texture this surface belongs to (null for an offscreen plain surface), as the
    // draw records name it, and its content version.
    const void* owner() const { return parent_.get(); }
    uint64_t contentVersion() const { return parent_ ? parent_->contentVersion() : 0; }

  private:
    friend class Device;
    friend class Texture;
    friend struct DeviceCore;
    Surface() = default;
    TexturePtr parent_;  // null for an offscreen plain surface
    UINT level_ = 0;
    UINT width_ = 0, height_ = 0;
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    ZeroedBytes pixels_;  // offscreen plain surfaces
    bool locked_ = false;
};

class PixelShader : public std::enable_shared_from_this<PixelShader> {
  public:
    ~PixelShader();
    int id() const { return id_; }

  private:
    friend class Device;
    friend struct DeviceCore;
    PixelShader(std::shared_ptr<DeviceCore> core, int id)
        : core_(std::move(core)), id_(id) {}
    std::shared_ptr<DeviceCore> core_;
    int id_;
    // Built on the shader's first draw: a device makes every shader at creation and most
    // games use few of them, so compiling all up front cost each start time and memory.
    uint32_t program_ = 0;
    bool refused_ = false;  // the GL would not build it; draws with it fail
    int32_t pretransformed_ = -1, wvp_ = -1, targetSize_ = -1, constants_ = -1;
};

// The resource ids of the built-in pixel shaders.
enum PixelShaderId : int {
    kShaderSharp = 102,
    kShaderLanczos1 = 103,
    kShaderQuad = 104,
    kShaderCubic = 105,
    kShaderLanczos2 = 106,
    kShaderMaskFade = 107,
    kShaderAlphaMask1 = 108,
    kShaderAlphaMask1x4 = 109,
    kShaderAlphaMask1x7 = 110,
    kShaderStand = 111,
    kShaderStand4 = 112,
    kShaderStand7 = 113,
};

// The adapter-level object (Direct3DCreate9). Queries run on a probe context made once; the
// first device made on the same framebuffer configuration takes that context over, so a
// start-up builds one GL context, not two.
class Direct3D9 {
  public:
    ~Direct3D9();
    Direct3D9(const Direct3D9&) = delete;
    Direct3D9& operator=(const Direct3D9&) = delete;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) const;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, bool windowed) const;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                       bool windowed, D3DMULTISAMPLE_TYPE samples,
                                       DWORD* qualityLevels) const;
    // The window is the SDL window the device draws on (Window::nativeHandle()).
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags,
                         D3DPRESENT_PARAMETERS* params, std::unique_ptr<Device>* device);

    AdapterFaults faults;

  private:
    friend std::unique_ptr<Direct3D9> Direct3DCreate9(UINT sdkVersion);
    Direct3D9() = default;
    void dropProbe();
    void* probeWindow_ = nullptr;   // SDL_Window*, hidden; null once a device took the context
    void* probeContext_ = nullptr;  // SDL_GLContext
    std::string vendor_, renderer_, version_;
    int maxTextureSize_ = 0;
    int maxSamples_ = 0;
};

// TSUMUGI_FULL_REDRAW=1 in the environment: every frame is to be drawn whole (kept to
// measure what redrawing only the changes saves).
bool fullRedrawRequested();

// Null when the SDK version is not 32 or no GL 3.3 context can be made.
std::unique_ptr<Direct3D9> Direct3DCreate9(UINT sdkVersion);

class Device {
  public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, TexturePtr* texture);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        SurfacePtr* surface);
    HRESULT CreatePixelShader(int resourceId, PixelShaderPtr* shader);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, UINT type, SurfacePtr* surface);
    HRESULT SetRenderTarget(DWORD index, Surface* surface);
    HRESULT GetRenderTarget(DWORD index, SurfacePtr* surface);

    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT SetTexture(DWORD stage, Texture* texture);
    // Row-vector matrices as Direct3D's: v' = v * M, 16 floats row by row.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix);
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetPixelShader(PixelShader* shader);
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT vector4Count);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                            UINT stride);
    HRESULT StretchRect(Surface* source, const RECT* sourceRect, Surface* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
    HRESULT GetRenderTargetData(Surface* renderTarget, Surface* destSurface);
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status);
    // A dirty region (the back buffer's changed rectangles since the frame presented
    // before) lets a window that keeps its back buffer copy and show only those parts;
    // null: everything may have changed.
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, void* windowOverride,
                    const RGNDATA* dirtyRegion);
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);

    // Test hook and option: the device is lost from now on; TestCooperativeLevel answers
    // DEVICELOST `lostPolls` times, then DEVICENOTRESET.
    void simulateDeviceLoss(int lostPolls = 1);
    const D3DPRESENT_PARAMETERS& presentParameters() const { return params_; }

    // Drawn into the window over the presented picture just before it is shown (the
    // engine's own screens, which never reach a frame target), with the drawable's size.
    // `release` runs once, while the GL context still exists, when the device goes.
    // `paint` answers the window area it drew over (top-down pixels; empty: nothing).
    void setWindowPainter(std::function<RECT(int width, int height)> paint,
                          std::function<void()> release);
    // How the last Present reached the window.
    PresentPath lastPresentPath() const { return lastPresentPath_; }

    // While a recorder is set, Clear, DrawPrimitiveUP and StretchRect into `target` draw
    // nothing and append what they would have done (into other targets they run as
    // usual); null ends recording.
    void setRecorder(std::vector<DrawRecord>* recorder, const Surface* target);
    // Clears and draws into `target` touch only the pixels inside these rectangles (each
    // draw is made once per rectangle it overlaps); an empty list lifts the restriction.
    void setClipRects(const Surface* target, std::vector<RECT> rects);

  private:
    friend class Direct3D9;
    Device() = default;
    HRESULT createBackBuffer();
    void resetState();
    bool windowKeepsBackBuffer(const RECT& source, const RECT& dest, int width, int height);
    void presentChangedParts(const RECT& source, const RECT& dest, int windowWidth,
                             int windowHeight, const std::vector<RECT>& rects);
    RECT paintWindow(unsigned windowTarget, int width, int height);
    void clearAround(const RECT& dest, int width, int height);

    std::shared_ptr<DeviceCore> core_;
    D3DPRESENT_PARAMETERS params_;
    TexturePtr backBuffer_;
    SurfacePtr backSurface_;
    std::function<RECT(int, int)> windowPaint_;
    std::function<void()> windowRelease_;
    // The window's own back buffer, shown part by part where the driver allows it.
    std::unique_ptr<SubBufferCopy> subBuffer_;
    bool subBufferProbed_ = false;
    bool windowBackKept_ = false;  // it holds the last presented picture, nothing else
    RECT keptSource_, keptDest_;
    int keptWidth_ = 0, keptHeight_ = 0;
    PresentPath lastPresentPath_ = PresentPath::Swap;
};

}  // namespace tsumugi::platform
