/* tsumugi plug-in interface.
 *
 * A plug-in is a shared library that a game loads with `loadLibrary "name.dll"` (the
 * engine looks for "name.so" in its "plugin" folder). It runs inside the engine's process
 * and calls the functions below, which the engine's executable exports by name: build the
 * plug-in without linking them (they are resolved when the library loads).
 *
 *   c++ -std=c++17 -shared -fPIC -I<engine>/include my_plugin.cpp -o plugin/my_plugin.so
 *
 * Set-up code runs when the library loads: put it in a function marked
 * __attribute__((constructor)). A plug-in may export "DeviceLost" and "DeviceReset"
 * (extern "C" void f(void)): the engine calls them, in load order, before the device's
 * render targets are released for a reset and after the device has been reset and cleared.
 *
 * Everything here is for the engine's main thread: call it from set-up code, from a hook,
 * or from a Lua or Squirrel function the plug-in registered. Pointers the engine hands out
 * stay the engine's; a Lua state or Squirrel VM may be closed later by a script failure.
 * Engine text is Shift-JIS unless a name says otherwise.
 */
#ifndef TSUMUGI_PLUGIN_H
#define TSUMUGI_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <memory>
#include <string>
extern "C" {
#endif

/* ---- the engine's objects ---- */

struct lua_State;
struct SQVM;

/* The graphics device (a tsumugi::platform::Device, see below) and its adapter object; null
 * before the game's `screen`. A null out pointer is skipped. */
void getDirect3D9(void** direct3d, void** device);
/* The sound device; null before the first sound command. */
void getDirectSound(void** device);
/* The Lua state / Squirrel VM, or null while the game has none. */
void getVMLua(struct lua_State** state);
void getVMSquirrel(struct SQVM** vm);
/* The name of the running command (for error texts). */
const char* getErrorCmd(void);
/* The shared file buffer and its capacity, lent to plug-ins (0 without an engine). */
int getFileMemory(uint8_t*** bufferAddress, size_t** capacityAddress);
/* Frees a block handed out by loadFile. */
void freeMemory(void* block);
/* Reads a game file (archives first, then loose files) into *buffer, growing it (a block
 * for freeMemory) when *capacity is too small; 1 on success. */
int loadFile(const char* name, uint8_t** buffer, size_t* size, size_t* capacity);

/* ---- Squirrel registration (each leaves the VM's stack as it was) ---- */

typedef long long TsumugiSqInteger; /* SQInteger of the engine's 64-bit Squirrel */
typedef TsumugiSqInteger (*TsumugiSqFunction)(struct SQVM* vm);

/* One member of a class; a member with a null name ends the list. The count and the type
 * mask are those of sq_setparamscheck. */
struct SqRegisterMember {
    const char* name;
    TsumugiSqFunction function;
    TsumugiSqInteger parameterCount;
    const char* typeMask;
};

/* A native function in the root table (replacing one of the same name). */
void sq_register_func(struct SQVM* vm, const char* name, TsumugiSqFunction function);
/* A class in the root table whose type tag is the class name's address. */
void sq_register_class(struct SQVM* vm, const char* className,
                       const struct SqRegisterMember* members);
/* An integer in the constant table. */
void sq_const_int(struct SQVM* vm, const char* name, TsumugiSqInteger value);

/* ---- error reports and hashing ---- */

/* A script error (with the caller's file and line) / a plain message; box nonzero shows the
 * error box, otherwise the text goes to the console. */
void errorc(const char* message, int box);
void errord(const char* message, int box);
uint32_t crc32_hash(const char* text);
uint32_t crc32_hash2(const void* bytes, size_t length);
uint64_t crc64_hash(const char* text);
uint64_t crc64_hash2(const void* bytes, size_t length);

/* ---- screen and input ---- */

int getScreenWidth(void);
/* The width times the current aspect's height over its width. */
int getScreenHeight(void);
/* A game-screen point to the point of the window (or full screen) that shows it. */
void getDisplayPos(int* x, int* y);
void getCursorPos(int* x, int* y);
/* Only with the CursorMove setting on; speed 0 jumps, otherwise the cursor glides. */
void setCursorPos(int x, int y, int speed);
/* Nonzero while the virtual key (key & 0xFF, Windows key codes) is held. */
int getPushKey(int key);
/* Handles one waiting window message: 0 when none waited (or it was the quit message, which
 * ends the game after the running command), else 1. */
int nowMessage(void);

/* ---- texture upload (texture: a tsumugi::platform::Texture*) ---- */

/* width x height pixels 0xAARRGGBB into mip `level` (sizes shifted right by the level),
 * converted to the texture's format; the rest of the level is zeroed. 1 on success. */
int32_t writeTexture2(void* texture, uint32_t level, const uint32_t* pixels, int32_t width,
                      int32_t height);
/* The same for the rectangle (x, y, width, height) of a picture rowLength pixels wide. */
int32_t writeTexture3(void* texture, uint32_t level, const uint32_t* pixels, int32_t x,
                      int32_t y, int32_t width, int32_t height, int32_t rowLength);

/* ---- numbers as text: decimal, upper-case hexadecimal, base 32 (0-9 A-V) ----
 * The "toa" forms write into buffer (72 bytes always suffice) and return it. */

char* itoa10(int32_t value, char* buffer);
char* ultoa10(uint32_t value, char* buffer);
char* ttoa10(uint32_t value, char* buffer);
char* itoa16(uint32_t value, char* buffer);
char* itoa32(uint32_t value, char* buffer);
char* lltoa10(int64_t value, char* buffer);
char* ulltoa10(uint64_t value, char* buffer);
char* ulltoa16(uint64_t value, char* buffer);
char* ulltoa32(uint64_t value, char* buffer);
/* Up to six fraction digits, trailing zeros removed. */
char* dtoa10(double value, char* buffer);
char* ftoa10(float value, char* buffer);
int32_t atoi10(const char* text);
uint32_t atoul10(const char* text);
uint32_t atoi16(const char* text);
uint32_t atoi32(const char* text);
int64_t atoll10(const char* text);
uint64_t atoull10(const char* text);
uint64_t atoull16(const char* text);
uint64_t atoull32(const char* text);
double atod10(const char* text);
float atof10(const char* text);

/* ---- text encodings: results are malloc'ed (free them), zero-terminated; *length holds
 * the input's byte length on entry and the result's on return ---- */

uint16_t* sjis_to_utf16(const char* sjis, size_t* length);
char* sjis_to_utf8(const char* sjis, size_t* length);
char* sjis_to_utf8_s(char* sjis, size_t* length, size_t capacity);
char* utf16_to_sjis(const uint16_t* utf16, size_t* length);
char* utf16_to_utf8(const uint16_t* utf16, size_t* length);
char* utf8_to_sjis(const char* utf8, size_t* length);
uint16_t* utf8_to_utf16(const char* utf8, size_t* length);

/* ---- maths (the *_simd entries are variables holding the chosen function) ---- */

float atan2_fast(int32_t y, int32_t x);
extern float (*sin_simd)(const float* x);
extern float (*cos_simd)(const float* x);
extern void (*sincos_simd)(float* sine, float* cosine, const float* x);
extern float (*sqrt_simd)(const float* x);
extern float (*rsqrt_simd)(const float* x);
extern void* (*memcpy_simd)(void* destination, const void* source, size_t count);

/* ---- pictures: 32-bit pixels 0xAARRGGBB, straight alpha, top row first ---- */

#pragma pack(push, 4)
struct ImageBuffer {
    char name[256]; /* layer name tag */
    int32_t left;
    int32_t top;
    int32_t mode;
    int32_t width;
    int32_t height;
    int32_t depth; /* 24, 32 or 8 */
    int32_t pixelCount;
    uint32_t* pixels;
};
#pragma pack(pop)
typedef struct ImageBuffer ImageBuffer;

/* Save formats: 0 BMP, 1 PNG, 2 JPEG, 3 TLG, 4 TGA. */
ImageBuffer* createImage(int32_t width, int32_t height, int32_t depth);
int32_t freeImage(ImageBuffer** image);
int32_t copyImage(ImageBuffer** destination, const ImageBuffer* source);
ImageBuffer* loadImage(const void* data, uint32_t size);
int32_t loadImageData(ImageBuffer* image, const void* data, uint32_t size, void* scratch,
                      uint32_t scratchSize);
int32_t loadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height,
                   int32_t* depth);
int32_t loadTags(const void* data, uint32_t size, int32_t* left, int32_t* top, int32_t* mode);
int32_t saveImage(const char* path, ImageBuffer* image, int32_t format, int32_t depth,
                  int32_t level, int32_t option);

int32_t blendImage(ImageBuffer** destination, const ImageBuffer* source, int32_t mode, int32_t x,
                   int32_t y, int32_t opacity, int32_t grow);
int32_t compositeImage(ImageBuffer** destination, const ImageBuffer* source, int32_t mode,
                       int32_t x, int32_t y, int32_t grow);
int32_t clippingImage(ImageBuffer** destination, const ImageBuffer* source, int32_t x, int32_t y,
                      int32_t width, int32_t height);
int32_t clippingImage2(ImageBuffer** image, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t trimmingImage(ImageBuffer** destination, const ImageBuffer* source, int32_t flags,
                      int32_t mirror, int32_t alignment);
int32_t trimmingImage2(ImageBuffer** image, int32_t flags, int32_t mirror, int32_t alignment);
int32_t eraseImage(ImageBuffer* image, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t flipHorizontalImage(ImageBuffer** destination, const ImageBuffer* source);
int32_t flipHorizontalImage2(ImageBuffer* image);
int32_t flipVerticalImage(ImageBuffer** destination, const ImageBuffer* source);
int32_t flipVerticalImage2(ImageBuffer* image);
int32_t rotateImage(ImageBuffer** destination, const ImageBuffer* source, double angle,
                    double scale, int32_t sampler);
int32_t rotateImage2(ImageBuffer** image, double angle, double scale, int32_t sampler);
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
int32_t color2colorImage(ImageBuffer* image, uint32_t from, uint32_t to, int32_t source);
int32_t DurtyTransparency(ImageBuffer* image, int32_t radius);
int32_t differenceImage(ImageBuffer** result, const ImageBuffer* a, const ImageBuffer* b);
int32_t colImage(ImageBuffer* image, int32_t operation, int32_t p1, int32_t p2, int32_t p3);

/* ---- sound: channels 0-29 ---- */

/* Plays a sound file on a channel as the sd command does; 0 or -1. */
int sd(int channel, const char* file, int fadeIn, int delay, int level, int pan, int plays,
       int start);
void sd_stop(int channel, int fadeOut, int delay);
/* The channel's state as sd_status reports it (2 for a channel that does not exist). */
int sd_status(int channel);
/* The live volume (0-100) and mute switch of a volume kind: 0 stream, 1 master, 2 movie,
 * 3 music, 4 effects, 5 system effects, 6 voices, 7 system voices. */
void getVolumeMute(int kind, int** volume, int** mute);
void getSoundFlag(int** volume, int** mute);
void getSoundMaster(int** volume, int** mute);
void getSoundMovie(int** volume, int** mute);
void getSoundBgm(int** volume, int** mute);
void getSoundSe(int** volume, int** mute);
void getSoundSysSe(int** volume, int** mute);
void getSoundVo(int** volume, int** mute);
void getSoundSysVo(int** volume, int** mute);

#ifdef __cplusplus
}  /* extern "C" */

/* ---- C++ only: converters over the engine string (Shift-JIS bytes in a std::string),
 * exported under their C++ names ---- */
namespace tsumugi {

using EString = std::string;

EString itos10(int32_t value);
EString ultos10(uint32_t value);
EString ttos10(uint32_t value);
EString itos16(uint32_t value);
EString itos32(uint32_t value);
EString lltos10(int64_t value);
EString ulltos10(uint64_t value);
EString ulltos16(uint64_t value);
EString ulltos32(uint64_t value);
EString dtos10(double value);
EString ftos10(float value);
int32_t stoi10(const EString& text);
uint32_t stoul10(const EString& text);
uint32_t stoi16(const EString& text);
uint32_t stoi32(const EString& text);
int64_t stoll10(const EString& text);
uint64_t stoull10(const EString& text);
uint64_t stoull16(const EString& text);
uint64_t stoull32(const EString& text);
double stod10(const EString& text);
float stof10(const EString& text);

/* ---- C++ only: the graphics device behind getDirect3D9, shaped after Direct3D 9. Only
 * the calls listed here are for plug-ins; objects are the engine's (never create, copy or
 * delete them). ---- */
namespace platform {

using HRESULT = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using D3DCOLOR = uint32_t;

constexpr HRESULT D3D_OK = 0;
constexpr DWORD D3DCLEAR_TARGET = 0x1;

enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A4R4G4B4 = 26,
};
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };

struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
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

class Surface {
  public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();
    Surface() = delete;
};

class Texture {
  public:
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    Texture() = delete;
};

class Device {
  public:
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, std::shared_ptr<Texture>* texture);
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        std::shared_ptr<Surface>* surface);
    HRESULT GetRenderTarget(DWORD index, std::shared_ptr<Surface>* surface);
    HRESULT SetRenderTarget(DWORD index, Surface* surface);
    /* Fills rectangles of the current render target (all of it with count 0). */
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil);
    /* Copies a render target into a D3DPOOL_SYSTEMMEM surface (for reading pixels). */
    HRESULT GetRenderTargetData(Surface* renderTarget, Surface* destSurface);
    Device() = delete;
};

}  // namespace platform
}  // namespace tsumugi
#endif /* __cplusplus */

#endif /* TSUMUGI_PLUGIN_H */
