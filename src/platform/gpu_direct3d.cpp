// The adapter object: what the GL implementation offers, described as Direct3D 9 caps, and
// device creation on an SDL window.
#include <SDL.h>

#include <cfloat>

#include "platform/gpu_internal.h"

namespace tsumugi::platform {
namespace {

// Only the context is specified: the framebuffer configuration keeps SDL's defaults, so a
// window made before this call gets a context that matches its surface.
void requestCoreProfile() {
    // These attributes affect only contexts created afterwards, so the function is called ahead of
    // each SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
}

std::string glString(GLenum name) {
    // glGetString returns null on an error, and a std::string must not be built from null.
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// The one place that decides which back buffer formats exist for the adapter. The fault switches
// can hide either of the two, and the type check, the multisample check and CreateDevice then all
// agree.
bool backBufferFormatOffered(const AdapterFaults& faults, D3DFORMAT format) {
    if (format == D3DFMT_X8R8G8B8) return !faults.noX8R8G8B8;
    if (format == D3DFMT_R5G6B5) return !faults.noR5G6B5;
    return false;
}

}  // namespace

// Returns null unless SDL's video part is already running and a GL 3.3 core context can be made.
// The strings and limits are read once into members, so the later adapter queries need no context
// of their own.
std::unique_ptr<Direct3D9> Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != 32 || !SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    requestCoreProfile();
    // A hidden probe window answers the adapter queries before any device exists.
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    // SDL makes a new context current at once, so the queries below already speak to it.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_DestroyWindow(window);
        return nullptr;
    }
    std::unique_ptr<Direct3D9> d3d(new Direct3D9());
    d3d->vendor_ = glString(GL_VENDOR);
    d3d->renderer_ = glString(GL_RENDERER);
    d3d->version_ = glString(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &d3d->maxTextureSize_);
    glGetIntegerv(GL_MAX_SAMPLES, &d3d->maxSamples_);
    // Kept for the first device: making a second context costs as much again.
    d3d->probeWindow_ = window;
    d3d->probeContext_ = context;
    return d3d;
}

Direct3D9::~Direct3D9() {
    dropProbe();
}

void Direct3D9::dropProbe() {
    // Nothing to do once CreateDevice has taken the context over, since it clears both pointers
    // then.
    if (!probeContext_) return;
    SDL_Window* window = static_cast<SDL_Window*>(probeWindow_);
    // Unbinds only if the probe is the current context, so that another device's context stays
    // current.
    if (SDL_GL_GetCurrentContext() == probeContext_) SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(probeContext_));
    SDL_DestroyWindow(window);
    probeContext_ = probeWindow_ = nullptr;
}

HRESULT Direct3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) const {
    if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
    id->Driver = vendor_;
    id->Description = renderer_;
    id->Version = version_;
    return D3D_OK;
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const {
    if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
    SDL_DisplayMode dm{};
    if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return D3DERR_NOTAVAILABLE;
    mode->Width = UINT(dm.w);
    mode->Height = UINT(dm.h);
    mode->RefreshRate = UINT(dm.refresh_rate);
    // Any depth other than 16 bits is reported as the 32-bit format. A fault switch, when set,
    // overrides the result afterwards.
    mode->Format = SDL_BITSPERPIXEL(dm.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
    if (faults.displayFormat != D3DFMT_UNKNOWN) mode->Format = faults.displayFormat;
    return D3D_OK;
}

// Describes what the GL implementation supports as Direct3D caps. Both device types get the same
// answer apart from DeviceType, but each can be made to fail on its own through the fault
// switches.
HRESULT Direct3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) return D3DERR_INVALIDCALL;
    if ((type == D3DDEVTYPE_HAL && faults.halCapsFail) ||
        (type == D3DDEVTYPE_REF && faults.refCapsFail))
        return D3DERR_NOTAVAILABLE;
    D3DCAPS9 c;
    c.DeviceType = type;
    c.Caps = 0;  // no scan-line counter behind GL
    c.Caps2 = D3DCAPS2_CANMANAGERESOURCE;
    c.Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c.DevCaps = D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.PrimitiveMiscCaps = faults.noBlendOp ? 0 : D3DPMISCCAPS_BLENDOP;
    DWORD blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                  D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA |
                  D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                  D3DPBLENDCAPS_INVDESTCOLOR;
    if (!faults.noBlendFactor) blend |= D3DPBLENDCAPS_BLENDFACTOR;
    c.SrcBlendCaps = c.DestBlendCaps = blend;
    c.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    // The same switch is handed to the device in CreateDevice, where CreateTexture enforces it.
    if (faults.pow2Only) c.TextureCaps |= D3DPTEXTURECAPS_POW2;
    if (faults.squareOnly) c.TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP;
    c.MaxTextureWidth = c.MaxTextureHeight = DWORD(maxTextureSize_);
    c.MaxTextureRepeat = DWORD(maxTextureSize_);
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                      D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_SUBTRACT |
                      D3DTEXOPCAPS_BLENDCURRENTALPHA;
    c.MaxTextureBlendStages = kStages;
    c.MaxSimultaneousTextures = kStages;
    c.VertexShaderVersion = D3DVS_VERSION(0, 0);  // no programmable vertex stage offered
    c.MaxVertexShaderConst = 0;
    // A negative setting means no override and reports version 3.0. Zero is a real override and
    // reports version 0.0.
    const int ps = faults.pixelShaderMajor >= 0 ? faults.pixelShaderMajor : 3;
    c.PixelShaderVersion = D3DPS_VERSION(ps, 0);
    c.PixelShader1xMaxValue = FLT_MAX;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    c.VertexTextureFilterCaps = 0;
    *caps = c;
    return D3D_OK;
}

// Bad arguments and unsupported formats get different errors. The display format is checked on its
// own and not against the back buffer's, so a 16-bit display with a 32-bit back buffer passes; the
// windowed flag plays no part.
HRESULT Direct3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                   D3DFORMAT backBufferFormat, bool) const {
    if (adapter != 0 || (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    if (displayFormat != D3DFMT_X8R8G8B8 && displayFormat != D3DFMT_R5G6B5)
        return D3DERR_NOTAVAILABLE;
    return backBufferFormatOffered(faults, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, bool,
                                              D3DMULTISAMPLE_TYPE samples,
                                              DWORD* qualityLevels) const {
    if (adapter != 0 || uint32_t(samples) > 16) return D3DERR_INVALIDCALL;
    if (!backBufferFormatOffered(faults, format)) return D3DERR_NOTAVAILABLE;
    // The override counts from zero upwards: a maximum of 0 leaves only type 0, no multisampling.
    // With a limit of 4, types 0, 2, 3 and 4 pass.
    const int limit = faults.maxMultiSample >= 0 ? faults.maxMultiSample : maxSamples_;
    // Type 1 (non-maskable) has no GL counterpart.
    if (samples == 1 || int(samples) > limit) return D3DERR_NOTAVAILABLE;
    if (qualityLevels) *qualityLevels = 1;
    return D3D_OK;
}

// Gets a context on the caller's window, creates the shared core and its GL objects, and then the
// back buffer and the starting state. The caller's pointer is set only when all of it has worked.
HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags,
                                D3DPRESENT_PARAMETERS* params, std::unique_ptr<Device>* device) {
    if (adapter != 0 || !window || !params || !device) return D3DERR_INVALIDCALL;
    const bool hardware = (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) != 0;
    // Each way of creating a device has its own bit: 1 for hardware vertex processing, 2 for the
    // other modes and 4 for the reference type. A mask of 3 thus fails everything but the
    // reference type.
    const DWORD faultBit = type == D3DDEVTYPE_REF ? 4u : hardware ? 1u : 2u;
    if (faults.failCreateDevice & faultBit) return D3DERR_NOTAVAILABLE;
    if (!backBufferFormatOffered(faults, params->BackBufferFormat)) return D3DERR_INVALIDCALL;
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
    SDL_GLContext context = nullptr;
    // The first device takes the probe's context over; later ones find the pointer cleared and get
    // a new context. If the move fails, the probe is dropped and a new context is tried as well.
    if (probeContext_) {
        // The probe context moves to the device's window; its hidden window goes.
        if (SDL_GL_MakeCurrent(sdlWindow, static_cast<SDL_GLContext>(probeContext_)) == 0) {
            context = static_cast<SDL_GLContext>(probeContext_);
            SDL_DestroyWindow(static_cast<SDL_Window*>(probeWindow_));
            probeContext_ = probeWindow_ = nullptr;
        } else {
            dropProbe();
        }
    }
    if (!context) {
        requestCoreProfile();
        context = SDL_GL_CreateContext(sdlWindow);
    }
    if (!context) return D3DERR_NOTAVAILABLE;
    auto core = std::make_shared<DeviceCore>();
    core->window = window;
    core->context = context;
    core->maxTextureSize = maxTextureSize_;
    core->pow2Only = faults.pow2Only;
    std::unique_ptr<Device> d(new Device());
    // From here on the device owns the context, so the early return below frees it and the GL
    // objects through the destructor.
    d->core_ = core;
    if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(sdlWindow, &w, &h);
        if (params->BackBufferWidth == 0) params->BackBufferWidth = UINT(w);
        if (params->BackBufferHeight == 0) params->BackBufferHeight = UINT(h);
    }
    // createBackBuffer reads its size, format and sampling from here, so zero sizes must have been
    // filled in before this copy.
    d->params_ = *params;
    glGenVertexArrays(1, &core->vertexArray);
    // A core profile refuses to draw without a bound vertex array object.
    glBindVertexArray(core->vertexArray);
    glGenBuffers(1, &core->vertexBuffer);
    glGenSamplers(kStages, core->samplerObjects);
    glGenFramebuffers(1, &core->readFramebuffer);
    // The fixed-function program is built at the first draw that needs it: linking it
    // here made every start pay for a compile before anything was shown.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_DEPTH_CLAMP);  // clipping is off: nothing is cut at the near or far plane
    const HRESULT hr = d->createBackBuffer();
    if (FAILED(hr)) return hr;
    d->resetState();
    *device = std::move(d);
    return D3D_OK;
}

}  // namespace tsumugi::platform
