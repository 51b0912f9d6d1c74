// Device creation: adapter queries, the colour-depth, vertical-sync and filter fall-backs,
// the capability log in Information.txt, the device itself and the pixel shaders.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/report.h"
#include "platform/fs.h"
#include "render/device.h"

namespace tsumugi {
namespace {

using namespace platform;

// "16bit カラーが使用出来ないので 32bit
// カラーで起動します。\n(このエラーはゲームの動作には影響ありません)"
constexpr std::string_view kColour16Unavailable =
    "16bit \x83J\x83\x89\x81[\x82\xAA\x8Eg\x97p\x8Fo\x97\x88\x82\xC8\x82\xA2\x82\xCC\x82\xC5 32bit "
    "\x83J\x83\x89\x81[\x82\xC5\x8BN\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x81\x42\n("
    "\x82\xB1\x82\xCC\x83G"
    "\x83\x89\x81[\x82\xCD\x83Q\x81["
    "\x83\x80\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x82\xCD\x89\x65\x8B\xBF"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1)";
// "32bit カラーが使用出来ないので 16bit
// カラーで起動します。\n(このエラーはゲームの動作には影響ありません)"
constexpr std::string_view kColour32Unavailable =
    "32bit \x83J\x83\x89\x81[\x82\xAA\x8Eg\x97p\x8Fo\x97\x88\x82\xC8\x82\xA2\x82\xCC\x82\xC5 16bit "
    "\x83J\x83\x89\x81[\x82\xC5\x8BN\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x81\x42\n("
    "\x82\xB1\x82\xCC\x83G"
    "\x83\x89\x81[\x82\xCD\x83Q\x81["
    "\x83\x80\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x82\xCD\x89\x65\x8B\xBF"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1)";
// "Software が使えないので Hardware で起動します。\n(このエラーはゲームの動作には影響ありません)"
constexpr std::string_view kRasterUnavailable =
    "Software \x82\xAA\x8Eg\x82\xA6\x82\xC8\x82\xA2\x82\xCC\x82\xC5 Hardware \x82\xC5\x8BN\x93\xAE"
    "\x82\xB5\x82\xDC\x82\xB7\x81\x42\n(\x82\xB1\x82\xCC\x83G\x83\x89\x81[\x82\xCD\x83Q\x81["
    "\x83\x80"
    "\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x82\xCD\x89\x65\x8B\xBF\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82"
    "\xF1)";
// "画面拡大縮小補間の "
constexpr std::string_view kFilterPrefix =
    "\x89\xE6\x96\xCA\x8Ag\x91\xE5\x8Fk\x8F\xAC\x95\xE2\x8A\xD4\x82\xCC ";
// " は未対応の環境です、他の設定で起動します。\n(このエラーはゲームの動作には影響ありません)"
constexpr std::string_view kFilterSuffix =
    " \x82\xCD\x96\xA2\x91\xCE\x89\x9E\x82\xCC\x8A\xC2\x8B\xAB\x82\xC5\x82\xB7\x81\x41\x91\xBC\x82"
    "\xCC"
    "\x90\xDD\x92\xE8\x82\xC5\x8BN\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x81\x42\n(\x82\xB1\x82\xCC\x83G"
    "\x83\x89\x81[\x82\xCD\x83Q\x81["
    "\x83\x80\x82\xCC\x93\xAE\x8D\xEC\x82\xC9\x82\xCD\x89\x65\x8B\xBF"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1)";

// Indexed directly by the Interpolation setting, so the order is fixed by the setting's values: 4
// is Lanczos1, 7 is Lanczos2. filterFallBack reads an entry after it has limited the value to
// 3..7.
constexpr const char* kFilterNames[8] = {"Driver",   "NearestNeighbor", "BiLinear", "BiLinearSharp",
                                         "Lanczos1", "BiQuad",          "BiCubic",  "Lanczos2"};

// printf-style text for the log. vsnprintf cuts the result at 511 characters plus the terminator,
// so a long line is shortened instead of overrunning the buffer. The arguments pass through C
// varargs, so a string class must not be passed for %s; hand over a char pointer.
EString format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// The path is a plain concatenation, so userFolder has to end in a separator unless it is empty.
// createDevice creates the folder before its first call here.
void logText(Engine& engine, std::string_view text) {
    platform::appendToFile(engine.userFolder + "Information.txt", text);
}

// A creation failure: the text with the error name, to Information.txt and the error box.
bool report(Engine& engine, std::string_view text, HRESULT hr) {
    // The error name is glued on without a separator, which is why the callers' texts end in a
    // space. The constant false lets a caller fail in one statement with `return report(...)`.
    errorBox(engine, EString(text) + d3dErrorName(hr));
    return false;
}

// Values outside the four named types, not just the real FORCE_DWORD, come out as
// D3DDEVTYPE_FORCE_DWORD, so the result is never null and can go straight to %s.
const char* deviceTypeName(D3DDEVTYPE type) {
    switch (type) {
        case D3DDEVTYPE_HAL:
            return "D3DDEVTYPE_HAL";
        case D3DDEVTYPE_REF:
            return "D3DDEVTYPE_REF";
        case D3DDEVTYPE_SW:
            return "D3DDEVTYPE_SW";
        case D3DDEVTYPE_NULLREF:
            return "D3DDEVTYPE_NULLREF";
        default:
            return "D3DDEVTYPE_FORCE_DWORD";
    }
}

// One line of the log: the text to print and the mask that is tested against a capability word.
struct CapItem {
    const char* name;
    DWORD bit;
};

// Appends the heading as given, with its own tabs and line break, then one line per item with 1
// when the item's bit is set in value and 0 otherwise. For value 0x5, an item with bit 0x4 prints
// 1 and one with bit 0x2 prints 0.
void logItems(EString& log, const char* heading, DWORD value,
              std::initializer_list<CapItem> items) {
    log += heading;
    for (const CapItem& item : items)
        log += format("\t\t%s %d\n", item.name, (value & item.bit) ? 1 : 0);
}

// For entries that are not a plain bit of one capability word. A masked DWORD passed as value
// turns into true for any nonzero result, so a high bit counts as much as a low one.
void logItem(EString& log, const char* name, bool value) {
    log += format("\t\t%s %d\n", name, value ? 1 : 0);
}

// Builds the whole capability text in memory so that it reaches the file in a single append.
// mipMap and pow2 come from the settings after deriveCapabilities has adjusted them, so those two
// lines show what the renderer will use and may differ from the raw device bits. backBufferFormat
// must already have been chosen.
EString capabilityLog(const RendererState& r, bool mipMap, bool pow2) {
    const D3DCAPS9& c = r.caps;
    EString log = "CheckDeviceType\n";
    log += format("\tScreenColor %s\n",
                  r.backBufferFormat == D3DFMT_R5G6B5 ? "D3DFMT_R5G6B5" : "D3DFMT_X8R8G8B8");
    log += "GetDeviceCaps\n";
    log += format("\tDeviceType %s\n", deviceTypeName(c.DeviceType));
    logItems(log, "\tCaps\n", c.Caps, {{"D3DCAPS_READ_SCANLINE", D3DCAPS_READ_SCANLINE}});
    logItems(log, "\tCaps2\n", c.Caps2,
             {{"D3DCAPS2_CANMANAGERESOURCE", D3DCAPS2_CANMANAGERESOURCE},
              {"D3DCAPS2_DYNAMICTEXTURES", D3DCAPS2_DYNAMICTEXTURES}});
    logItems(
        log, "\tCaps3\n", c.Caps3,
        {{"D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD", D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD},
         {"D3DCAPS3_COPY_TO_VIDMEM", D3DCAPS3_COPY_TO_VIDMEM},
         {"D3DCAPS3_COPY_TO_SYSTEMMEM", D3DCAPS3_COPY_TO_SYSTEMMEM}});
    logItems(log, "\tPresentationIntervals\n", c.PresentationIntervals,
             {{"D3DPRESENT_INTERVAL_IMMEDIATE", D3DPRESENT_INTERVAL_IMMEDIATE},
              {"D3DPRESENT_INTERVAL_ONE", D3DPRESENT_INTERVAL_ONE}});
    logItems(log, "\tDevCaps\n", c.DevCaps,
             {{"D3DDEVCAPS_DRAWPRIMTLVERTEX", D3DDEVCAPS_DRAWPRIMTLVERTEX},
              {"D3DDEVCAPS_HWTRANSFORMANDLIGHT", D3DDEVCAPS_HWTRANSFORMANDLIGHT},
              {"D3DDEVCAPS_PUREDEVICE", D3DDEVCAPS_PUREDEVICE},
              {"D3DDEVCAPS_TEXTURENONLOCALVIDMEM", D3DDEVCAPS_TEXTURENONLOCALVIDMEM}});
    logItems(log, "\tPrimitiveMiscCaps\n", c.PrimitiveMiscCaps,
             {{"D3DPMISCCAPS_BLENDOP", D3DPMISCCAPS_BLENDOP},
              {"D3DPMISCCAPS_SEPARATEALPHABLEND", D3DPMISCCAPS_SEPARATEALPHABLEND}});
    // The source and destination words are tested against the same list of bits, the source first,
    // so the two sections of the log can be compared line by line.
    for (int dest = 0; dest < 2; ++dest)
        logItems(log, dest ? "\tDestBlendCaps\n" : "\tSrcBlendCaps\n",
                 dest ? c.DestBlendCaps : c.SrcBlendCaps,
                 {{"D3DPBLENDCAPS_BLENDFACTOR", D3DPBLENDCAPS_BLENDFACTOR},
                  {"D3DPBLENDCAPS_INVDESTCOLOR", D3DPBLENDCAPS_INVDESTCOLOR},
                  {"D3DPBLENDCAPS_INVSRCALPHA", D3DPBLENDCAPS_INVSRCALPHA},
                  {"D3DPBLENDCAPS_INVSRCCOLOR", D3DPBLENDCAPS_INVSRCCOLOR},
                  {"D3DPBLENDCAPS_ONE", D3DPBLENDCAPS_ONE},
                  {"D3DPBLENDCAPS_SRCALPHA", D3DPBLENDCAPS_SRCALPHA},
                  {"D3DPBLENDCAPS_SRCCOLOR", D3DPBLENDCAPS_SRCCOLOR},
                  {"D3DPBLENDCAPS_ZERO", D3DPBLENDCAPS_ZERO}});
    log += "\tTextureCaps\n";
    logItem(log, "D3DPTEXTURECAPS_ALPHA", c.TextureCaps & D3DPTEXTURECAPS_ALPHA);
    logItem(log, "D3DPTEXTURECAPS_MIPMAP", mipMap);
    logItem(log, "D3DPTEXTURECAPS_NONPOW2CONDITIONAL",
            c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    logItem(log, "D3DPTEXTURECAPS_POW2", pow2);
    logItem(log, "D3DPTEXTURECAPS_SQUAREONLY", c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
    logItems(log, "\tTextureFilterCaps\n", c.TextureFilterCaps,
             {{"D3DPTFILTERCAPS_MAGFPOINT", D3DPTFILTERCAPS_MAGFPOINT},
              {"D3DPTFILTERCAPS_MINFPOINT", D3DPTFILTERCAPS_MINFPOINT},
              {"D3DPTFILTERCAPS_MIPFPOINT", D3DPTFILTERCAPS_MIPFPOINT},
              {"D3DPTFILTERCAPS_MAGFLINEAR", D3DPTFILTERCAPS_MAGFLINEAR},
              {"D3DPTFILTERCAPS_MINFLINEAR", D3DPTFILTERCAPS_MINFLINEAR},
              {"D3DPTFILTERCAPS_MIPFLINEAR", D3DPTFILTERCAPS_MIPFLINEAR}});
    logItems(log, "\tTextureAddressCaps\n", c.TextureAddressCaps,
             {{"D3DPTADDRESSCAPS_MIRROR", D3DPTADDRESSCAPS_MIRROR},
              {"D3DPTADDRESSCAPS_CLAMP", D3DPTADDRESSCAPS_CLAMP},
              {"D3DPTADDRESSCAPS_MIRRORONCE", D3DPTADDRESSCAPS_MIRRORONCE}});
    // The capability fields are DWORDs; the casts make them match the %d in the varargs call.
    log += format("\tMaxTextureWidth %d\n\tMaxTextureHeight %d\n", int(c.MaxTextureWidth),
                  int(c.MaxTextureHeight));
    log += format("\tMaxTextureRepeat %d\n", int(c.MaxTextureRepeat));
    logItems(log, "\tTextureOpCaps\n", c.TextureOpCaps,
             {{"D3DTEXOPCAPS_BLENDCURRENTALPHA", D3DTEXOPCAPS_BLENDCURRENTALPHA},
              {"D3DTEXOPCAPS_DISABLE", D3DTEXOPCAPS_DISABLE},
              {"D3DTEXOPCAPS_SELECTARG1", D3DTEXOPCAPS_SELECTARG1},
              {"D3DTEXOPCAPS_ADD", D3DTEXOPCAPS_ADD},
              {"D3DTEXOPCAPS_SUBTRACT", D3DTEXOPCAPS_SUBTRACT},
              {"D3DTEXOPCAPS_MODULATE", D3DTEXOPCAPS_MODULATE}});
    log += format("\tMaxTextureBlendStages %d\n", int(c.MaxTextureBlendStages));
    log += format("\tMaxSimultaneousTextures %d\n", int(c.MaxSimultaneousTextures));
    // A shader version word holds the major number in its second-lowest byte and the minor number
    // in its lowest, so 0xFFFE0300 is logged as 3.0.
    log += format("\tVertexShaderVersion %d.%d\n", D3DSHADER_VERSION_MAJOR(c.VertexShaderVersion),
                  D3DSHADER_VERSION_MINOR(c.VertexShaderVersion));
    log += format("\tMaxVertexShaderConst %d\n", int(c.MaxVertexShaderConst));
    log += format("\tPixelShaderVersion %d.%d\n", D3DSHADER_VERSION_MAJOR(c.PixelShaderVersion),
                  D3DSHADER_VERSION_MINOR(c.PixelShaderVersion));
    log += format("\tPixelShader1xMaxValue %g\n", double(c.PixelShader1xMaxValue));
    log += format("\tNumSimultaneousRTs %d\n", int(c.NumSimultaneousRTs));
    logItems(log, "\tStretchRectFilterCaps\n", c.StretchRectFilterCaps,
             {{"D3DPTFILTERCAPS_MINFPOINT", D3DPTFILTERCAPS_MINFPOINT},
              {"D3DPTFILTERCAPS_MAGFPOINT", D3DPTFILTERCAPS_MAGFPOINT},
              {"D3DPTFILTERCAPS_MINFLINEAR", D3DPTFILTERCAPS_MINFLINEAR},
              {"D3DPTFILTERCAPS_MAGFLINEAR", D3DPTFILTERCAPS_MAGFLINEAR}});
    log += format("\tVertexTextureFilterCaps %d\n", int(c.VertexTextureFilterCaps));
    return log;
}

// Step 5: the colour depth, with the one fall-back each way.
bool chooseColourDepth(Engine& engine) {
    RendererState& r = *engine.renderer;
    Settings& s = engine.settings;
    const D3DFORMAT display = r.displayFormat;
    // The last argument asks about windowed mode, in agreement with the Windowed flag that
    // fillPresentParameters sets.
    auto check = [&](D3DFORMAT d, D3DFORMAT b) {
        return r.d3d->CheckDeviceType(0, r.deviceType, d, b, true);
    };
    // Commits a depth: the setting, the back buffer format and the texture format change together,
    // so 16-bit mode also stores textures with 4 bits per channel. It returns true so that the
    // caller can finish with it.
    auto use = [&](bool sixteen) {
        s.ColorMode = sixteen ? 1 : 0;
        r.backBufferFormat = sixteen ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        r.textureFormat = sixteen ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8;
        return true;
    };
    // Any ColorMode other than 1 is treated as a request for 32 bits.
    const bool want16 = s.ColorMode == 1;
    HRESULT hr = check(display, want16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
    if (!FAILED(hr)) return use(want16);
    const D3DFORMAT other = want16 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    // The other depth is tried only when the desktop already runs in it. For example, ColorMode 1
    // on an X8R8G8B8 desktop fails for R5G6B5, then X8R8G8B8 is checked as both display and back
    // buffer format. On a desktop in some third format the first error is final.
    if (display != other)
        return report(engine, want16 ? "CheckDeviceType 16bit " : "CheckDeviceType 32bit ", hr);
    hr = check(other, other);
    if (FAILED(hr))
        return report(engine, want16 ? "CheckDeviceType 32bit " : "CheckDeviceType 16bit ", hr);
    // Shown after the second check has passed, so the user is told of a switch that really takes
    // place; if both checks fail, the error from report appears instead.
    informationBox(engine, want16 ? kColour16Unavailable : kColour32Unavailable);
    return use(!want16);
}

// Step 7: the capability-derived values replace the settings.
void deriveCapabilities(Engine& engine) {
    RendererState& r = *engine.renderer;
    Settings& s = engine.settings;
    const D3DCAPS9& c = r.caps;
    r.rasterReadable = (c.Caps & D3DCAPS_READ_SCANLINE) != 0;
    // The blend factor must be supported on the source side and on the destination side, hence the
    // AND of both words before the bit is tested.
    r.blendFactorSupported = (c.SrcBlendCaps & c.DestBlendCaps & D3DPBLENDCAPS_BLENDFACTOR) != 0;
    r.blendOpSupported = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
    // Normalises the setting to 0 or 1 and turns it off where the device lacks the blend factor.
    // The sprite code's colourStageAvailable depends on both values.
    s.ColorBlend = (r.blendFactorSupported && s.ColorBlend) ? 1 : 0;
    // POW2 together with NONPOW2CONDITIONAL means that other sizes are allowed under conditions,
    // so power-of-two sizes are forced only when POW2 stands alone.
    r.pow2Forced = (c.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                   !(c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    // The device can switch this setting on but not off: a user who asked for power-of-two
    // textures keeps them on hardware that does not need them. TextureSquare below works the same
    // way.
    if (r.pow2Forced) s.TexturePow2 = 1;
    r.squareForced = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
    if (r.squareForced) s.TextureSquare = 1;
    // Stricter than pow2Forced: POW2 rules out mipmaps even when the conditional bit is set,
    // because conditional support for other sizes does not extend to mipmapped textures.
    const bool mipCaps =
        (c.TextureCaps & D3DPTEXTURECAPS_MIPMAP) && !(c.TextureCaps & D3DPTEXTURECAPS_POW2);
    s.MipMap = (mipCaps && s.MipMap) ? 1 : 0;
    // -1 asks for an automatic limit and is replaced here by 256 or 0. It has to be resolved
    // before tileLimit is computed, where 0 means the device's maximum width. With -1, no forced
    // sizes and a maximum width of 8192, TextureMax becomes 0 and tileLimit 8192.
    if (s.TextureMax == -1) s.TextureMax = r.pow2Forced ? 256 : 0;
    r.maxTextureWidth = int(c.MaxTextureWidth);
    r.maxTextureHeight = int(c.MaxTextureHeight);
    r.tileLimit = s.TextureMax != 0 ? s.TextureMax : r.maxTextureWidth;
    // Version 0 stands for "do not use", whether the setting is off or the device has no shaders,
    // so later code can compare this one number and need not look at the setting again.
    r.vertexShaderVersion = s.VertexShader ? D3DSHADER_VERSION_MAJOR(c.VertexShaderVersion) : 0;
    r.pixelShaderVersion =
        (s.PixelShader && c.PixelShaderVersion) ? D3DSHADER_VERSION_MAJOR(c.PixelShaderVersion) : 0;
    const DWORD sr = c.StretchRectFilterCaps;
    // Point and linear stretching each count as available only when both the minifying and the
    // magnifying bit are present, since one stretch may shrink or enlarge.
    r.stretchPoint = (sr & D3DPTFILTERCAPS_MINFPOINT) && (sr & D3DPTFILTERCAPS_MAGFPOINT);
    r.stretchLinear = (sr & D3DPTFILTERCAPS_MINFLINEAR) && (sr & D3DPTFILTERCAPS_MAGFLINEAR);
    // Logged last, because the text reads settings that the lines above may have changed.
    logText(engine, capabilityLog(r, s.MipMap != 0, s.TexturePow2 != 0));
}

// Step 8: shader filters the device cannot run give way to a plain one.
void filterFallBack(Engine& engine) {
    RendererState& r = *engine.renderer;
    int& interpolation = engine.settings.Interpolation;
    // Values 0 to 2 need no pixel shader and values above 7 have no name in kFilterNames; both are
    // left as they are.
    if (interpolation < 3 || interpolation > 7) return;
    // Agrees with loadShaders, which creates the Lanczos2 shader from version 3 and the other
    // filter shaders from version 2. Because pixelShaderVersion is 0 when the PixelShader setting
    // is off, that setting triggers the fall-back too.
    const int needed = interpolation == 7 ? 3 : 2;
    if (r.pixelShaderVersion >= needed) return;
    // The message names the filter that was refused, so it must be built before interpolation, a
    // reference into the settings, is overwritten below.
    informationBox(engine,
                   EString(kFilterPrefix) + kFilterNames[interpolation] + EString(kFilterSuffix));
    // Windows versions before 6 get 0 and later ones 2. The choice also affects the back buffer:
    // fillPresentParameters uses the render size for 0, so it has to run after this function.
    interpolation = r.windowsMajorVersion < 6 ? 0 : 2;
}

// Fills r.params from the settings once the fall-backs are done. createTheDevice copies the result
// for each attempt.
void fillPresentParameters(Engine& engine) {
    RendererState& r = *engine.renderer;
    const Settings& s = engine.settings;
    D3DPRESENT_PARAMETERS p;
    // The back buffer takes the render size in full-screen mode 0 or with Interpolation 0.
    // Otherwise it takes the window's client size at the moment of this call, so the values go
    // stale when the window is resized.
    const bool renderSized = (s.FullScreen && s.FullMode == 0) || s.Interpolation == 0;
    p.BackBufferWidth = UINT(renderSized ? r.screen.renderWidth : r.window->clientWidth());
    p.BackBufferHeight = UINT(renderSized ? r.screen.renderHeight : r.window->clientHeight());
    p.BackBufferFormat = r.backBufferFormat;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_TYPE(r.multiSampleType);
    p.MultiSampleQuality = r.multiSampleQuality;
    // DISCARD is the one swap effect that Direct3D 9 allows together with multisampling.
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The device is windowed even when the FullScreen setting is on.
    p.Windowed = true;
    // The sprite pass clears D3DCLEAR_ZBUFFER along with the colour, and such a clear fails when
    // no depth buffer is attached.
    p.EnableAutoDepthStencil = true;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    // Bit 0 of VSyncWait selects waiting inside Present. A value of 2 has that bit clear and
    // presents immediately; createDevice has already turned it into 1 if the raster position
    // cannot be read.
    p.PresentationInterval =
        (s.VSyncWait & 1) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    r.params = p;
}

// Step 9: hardware vertex processing, then software, then the reference device.
bool createTheDevice(Engine& engine) {
    RendererState& r = *engine.renderer;
    struct Attempt {
        D3DDEVTYPE type;
        DWORD flags;
        const char* text;
    };
    const Attempt attempts[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING,
         "D3DDEVTYPE_HAL D3DCREATE_HARDWARE_VERTEXPROCESSING"},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         "D3DDEVTYPE_HAL D3DCREATE_SOFTWARE_VERTEXPROCESSING"},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
         "D3DDEVTYPE_REF D3DCREATE_SOFTWARE_VERTEXPROCESSING"},
    };
    HRESULT hr = D3DERR_NOTAVAILABLE;
    for (const Attempt& a : attempts) {
        // With HardwareVertex off the first attempt is skipped, and the search starts with
        // software vertex processing.
        if (a.flags == D3DCREATE_HARDWARE_VERTEXPROCESSING && !engine.settings.HardwareVertex)
            continue;
        // CreateDevice may write to the parameters it receives, so each attempt gets a fresh copy
        // and a failed one cannot alter the next. On success the copy, with whatever the runtime
        // filled in, becomes r.params.
        D3DPRESENT_PARAMETERS params = r.params;
        hr = r.d3d->CreateDevice(0, a.type, r.window->nativeHandle(),
                                 a.flags | D3DCREATE_MULTITHREADED, &params, &r.device);
        // Each attempt is logged with its result, successful or not. The error box at the end
        // names just the last code, so the earlier ones are found in Information.txt.
        logText(engine, EString(a.text) + " " + d3dErrorName(hr) + "\n");
        if (!FAILED(hr)) {
            r.params = params;
            return true;
        }
    }
    return report(engine, "CreateDevice ", hr);
}

// Step 11: the shader table.
bool loadShaders(Engine& engine) {
    RendererState& r = *engine.renderer;
    // Maps 0..255 to 0..1, for example 51 to 0.2. It is filled before the version test, so the
    // table is valid even when no shader is loaded.
    for (int i = 0; i < 256; ++i) r.channelSelector[size_t(i)] = float(i) / 255.0f;
    // Empties the slots first, so that none keeps an old shader if a later creation fails or the
    // version is too low.
    releasePixelShaders(r);
    r.shaderTransitions = false;
    // Too low a version is not an error: the slots stay empty, and the sprite code takes its
    // fixed-function paths for versions below 2.
    if (r.pixelShaderVersion < 2) return true;
    struct Entry {
        int id;
        PixelShaderPtr* slot;
        const char* name;
    };
    // The order matters. Lanczos2 must stay last, because the loop ends there on version 2
    // devices, and kShaderStand7 must follow the other version 2 shaders, because it raises
    // shaderTransitions.
    const Entry table[] = {
        {kShaderSharp, &r.g_pSharpShader, "g_pSharpShader"},
        {kShaderLanczos1, &r.g_pLanczos1Shader, "g_pLanczos1Shader"},
        {kShaderQuad, &r.g_pQuadShader, "g_pQuadShader"},
        {kShaderCubic, &r.g_pCubicShader, "g_pCubicShader"},
        {kShaderMaskFade, &r.g_pMaskFadeShader, "g_pMaskFadeShader"},
        {kShaderAlphaMask1, &r.g_pAlphaMask1Shader, "g_pAlphaMask1Shader"},
        {kShaderAlphaMask1x4, &r.g_pAlphaMask1Shader4, "g_pAlphaMask1Shader4"},
        {kShaderAlphaMask1x7, &r.g_pAlphaMask1Shader7, "g_pAlphaMask1Shader7"},
        {kShaderStand, &r.g_pStandShader, "g_pStandShader"},
        {kShaderStand4, &r.g_pStandShader4, "g_pStandShader4"},
        {kShaderStand7, &r.g_pStandShader7, "g_pStandShader7"},
        {kShaderLanczos2, &r.g_pLanczos2Shader, "g_pLanczos2Shader"},
    };
    for (const Entry& e : table) {
        if (e.id == kShaderLanczos2 && r.pixelShaderVersion < 3) break;
        const HRESULT hr = r.device->CreatePixelShader(e.id, e.slot);
        // One failed shader makes the whole device creation fail; there is no partial set to fall
        // back on.
        if (FAILED(hr)) return report(engine, EString("CreatePixelShader ") + e.name + " ", hr);
        // Reaching this entry means that the ten before it were created as well.
        if (e.id == kShaderStand7) r.shaderTransitions = true;
    }
    return true;
}

// The filter for the two plain modes. Mode 2 degrades from linear to point to none, according to
// what deriveCapabilities found; mode 1 has point or none. The shader modes and mode 0 get none.
// It must see Interpolation after filterFallBack.
D3DTEXTUREFILTERTYPE chooseStretchFilter(const RendererState& r, int interpolation) {
    if (interpolation == 1) return r.stretchPoint ? D3DTEXF_POINT : D3DTEXF_NONE;
    if (interpolation == 2)
        return r.stretchLinear ? D3DTEXF_LINEAR : r.stretchPoint ? D3DTEXF_POINT : D3DTEXF_NONE;
    return D3DTEXF_NONE;
}

// The --lose-device-at option: frame numbers before which the device is lost.
void readLossOption(const Engine& engine, RendererState& r) {
    // Zero and negative entries are dropped before the cast, where -1 would turn into 4294967295.
    // The rest are appended in the order given.
    for (const int n : engine.options.loseDeviceAt)
        if (n > 0) r.loseDeviceAt.push_back(uint32_t(n));
}

}  // namespace

// Runs the steps in a fixed order, because each one reads what earlier ones stored in the renderer
// state and the settings. A false result can leave some of that state filled in, including the
// device itself when a shader fails. The window must exist beforehand.
bool createDevice(Engine& engine) {
    RendererState& r = *engine.renderer;
    Settings& s = engine.settings;
    if (!r.window) return false;
    r.d3d = Direct3DCreate9(32);
    if (!r.d3d) {
        errorBox(engine, "Direct3DCreate9");
        return false;
    }
    r.d3d->faults = r.faults;
    r.partial.enabled = !platform::fullRedrawRequested();
    D3DADAPTER_IDENTIFIER9 id;
    HRESULT hr = r.d3d->GetAdapterIdentifier(0, 0, &id);
    if (FAILED(hr)) return report(engine, "GetAdapterIdentifier ", hr);
    // The log lies in this folder, so it has to exist before the first logText below. Nothing is
    // created when the path is empty or is the data directory.
    if (!engine.userFolder.empty() && engine.userFolder != engine.dataDirectory &&
        !platform::createFolders(engine.userFolder)) {
        errord(engine, "CreateDirectory " + engine.userFolder, false);
        return false;
    }
    logText(engine, "GetAdapterIdentifier\n\tDescription " + id.Description + "\n");
    D3DDISPLAYMODE mode;
    hr = r.d3d->GetAdapterDisplayMode(0, &mode);
    if (FAILED(hr)) return report(engine, "GetAdapterDisplayMode ", hr);
    r.displayFormat = mode.Format;
    r.deviceType = D3DDEVTYPE_HAL;
    // If the HAL has no capabilities to report, the reference device is asked instead. deviceType
    // then also steers the format checks in chooseColourDepth.
    if (FAILED(r.d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &r.caps))) {
        r.deviceType = D3DDEVTYPE_REF;
        hr = r.d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &r.caps);
        if (FAILED(hr)) return report(engine, "GetDeviceCaps ", hr);
    }
    if (!chooseColourDepth(engine)) return false;
    // Needed at once for the VSyncWait test; deriveCapabilities stores the same value again later.
    r.rasterReadable = (r.caps.Caps & D3DCAPS_READ_SCANLINE) != 0;
    // Bit 1 of VSyncWait relies on reading the scan line. Without that ability both 2 and 3 become
    // 1, which makes fillPresentParameters choose D3DPRESENT_INTERVAL_ONE.
    if ((s.VSyncWait & 2) && !r.rasterReadable) {
        informationBox(engine, kRasterUnavailable);
        s.VSyncWait = 1;
    }
    deriveCapabilities(engine);
    filterFallBack(engine);
    fillPresentParameters(engine);
    if (!createTheDevice(engine)) return false;
    // The settings are logged after the fall-backs, so these lines show the values in effect, not
    // necessarily those the user chose.
    logText(engine, format("FullScreen%d FullMode%d WindowWidth%d VSyncWait%d\n", s.FullScreen,
                           s.FullMode, s.WindowWidth, s.VSyncWait));
    logText(engine, format("Resolution%d ScreenAspect%d CacheMaxSize%d LookaHead%d\n", s.Resolution,
                           s.ScreenAspect, s.CacheMaxSize, s.LookaHead));
    logText(engine, format("Interpolation%d TextureMax%d ColorMode%d ColorBlend%d\n",
                           s.Interpolation, s.TextureMax, s.ColorMode, s.ColorBlend));
    if (!loadShaders(engine)) return false;
    r.stretchFilter = chooseStretchFilter(r, s.Interpolation);
    readLossOption(engine, r);
    return true;
}

}  // namespace tsumugi
