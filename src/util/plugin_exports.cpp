// The plug-in exports that belong to no subsystem of their own (the device accessor, the
// Squirrel registration helpers, error reports, the screen, the cursor and the message
// pump), and the table of all of them.
#include "util/plugin_exports.h"

#include <cstdio>

#include "core/report.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "image/image_ops.h"
#include "input/cursor.h"
#include "render/renderer_state.h"
#include "render/tiles.h"
#include "script/bridge_state.h"
#include "script/file_layer.h"
#include "shell/message_pump.h"
#include "shell/shell_state.h"
#include "shell/window_geometry.h"
#include "sound/sound.h"
#include "util/encoding.h"
#include "util/fastmath.h"
#include "util/numtext.h"

// One member of a class made by sq_register_class; a null name ends the list.
struct SqRegisterMember {
    const SQChar* name;
    SQFUNCTION function;
    // Counts the hidden `this` as well, by the rule of sq_setparamscheck: 2 takes exactly one
    // script argument, -2 takes one or more, and 0 turns the count check off.
    SQInteger parameterCount;
    const SQChar* typeMask;
};

// Exports defined with their subsystems that have no header of their own.
extern "C" {
// C linkage puts no parameter types in the symbol, so the linker accepts a declaration here that
// disagrees with its definition; change the two together.
void getVMLua(lua_State** state);
void getVMSquirrel(HSQUIRRELVM* vm);
int sd(int channel, const char* file, int fadeIn, int delay, int level, int pan, int plays,
       int start);
void sd_stop(int channel, int fadeOut, int delay);
int sd_status(int channel);
void getDirectSound(void** device);
void getVolumeMute(int kind, int** volume, int** mute);
void getSoundFlag(int** volume, int** mute);
void getSoundMaster(int** volume, int** mute);
void getSoundMovie(int** volume, int** mute);
void getSoundBgm(int** volume, int** mute);
void getSoundSe(int** volume, int** mute);
void getSoundSysSe(int** volume, int** mute);
void getSoundVo(int** volume, int** mute);
void getSoundSysVo(int** volume, int** mute);
}

extern "C" {

// Either argument may be null when the caller wants only the other object. With no active engine
// or no renderer the outputs are set to null.
void getDirect3D9(void** direct3d, void** device) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    const tsumugi::RendererState* r = engine ? engine->renderer.get() : nullptr;
    if (direct3d) *direct3d = r ? r->d3d.get() : nullptr;
    if (device) *device = r ? r->device.get() : nullptr;
}

void sq_register_func(HSQUIRRELVM vm, const SQChar* name, SQFUNCTION function) {
    if (!vm || !name || !function) return;
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    sq_newclosure(vm, function, 0);
    // The closure is at -1 and the name at -2, so -3 is the root table. The call pops the two, and
    // sq_pop then removes the table, which brings the stack back to its starting height.
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
}

// Builds the class on the stack above its own name and the root table, fills it member by member,
// and binds it to the name only at the end. A null member list gives an empty class.
void sq_register_class(HSQUIRRELVM vm, const SQChar* className, const SqRegisterMember* members) {
    if (!vm || !className) return;
    sq_pushroottable(vm);
    sq_pushstring(vm, className, -1);
    sq_newclass(vm, SQFalse);
    // The tag is the address of className, not its text: code that checks an instance's tag must
    // pass the same pointer, and an equal string stored elsewhere does not match.
    sq_settypetag(vm, -1, const_cast<SQChar*>(className));
    for (const SqRegisterMember* m = members; m && m->name; ++m) {
        sq_pushstring(vm, m->name, -1);
        sq_newclosure(vm, m->function, 0);
        // This call and the naming below act on the closure at the top of the stack, so they have
        // to come before sq_newslot pops it.
        sq_setparamscheck(vm, m->parameterCount, m->typeMask);
        sq_setnativeclosurename(vm, -1, m->name);
        sq_newslot(vm, -3, SQFalse);
    }
    // With each member already popped, -3 is the root table here, while inside the loop the same
    // index was the class.
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
}

// Goes into the constant table, which Squirrel reads at compile time: a script sees the value only
// if it is compiled after this call.
void sq_const_int(HSQUIRRELVM vm, const SQChar* name, SQInteger value) {
    if (!vm || !name) return;
    sq_pushconsttable(vm);
    sq_pushstring(vm, name, -1);
    sq_pushinteger(vm, value);
    sq_newslot(vm, -3, SQFalse);
    sq_pop(vm, 1);
}

// A null message is reported as empty text; with no active engine nothing is reported.
void errorc(const char* message, int box) {
    if (tsumugi::Engine* engine = tsumugi::activeEngine())
        tsumugi::errorc(*engine, message ? message : "", box != 0);
}

void errord(const char* message, int box) {
    if (tsumugi::Engine* engine = tsumugi::activeEngine())
        tsumugi::errord(*engine, message ? message : "", box != 0);
}

int getScreenWidth() {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    return engine ? engine->shell->gameWidth : 0;
}

// Unlike the width, the height is not handed out as stored: it is worked out from the game size,
// the dual-aspect state and the ScreenAspect setting.
int getScreenHeight() {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (!engine) return 0;
    const tsumugi::ShellState& s = *engine->shell;
    return tsumugi::logicalScreenHeight(s.gameWidth, s.gameHeight, s.dualAspect,
                                        engine->settings.ScreenAspect);
}

// Game-screen point -> the point of the window's client area that shows it.
void getDisplayPos(int* x, int* y) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (!engine || !x || !y) return;
    // These start as the input point, so a conversion that writes nothing hands the caller's point
    // back unchanged.
    int cx = *x, cy = *y;
    tsumugi::designToClient(*engine, *x, *y, cx, cy);
    *x = cx;
    *y = cy;
}

void getCursorPos(int* x, int* y) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (!engine) return;
    tsumugi::glideInProgress(*engine);  // takes the glide's latest position
    if (x) *x = engine->input.cursorX;
    if (y) *y = engine->input.cursorY;
}

void setCursorPos(int x, int y, int speed) {
    if (tsumugi::Engine* engine = tsumugi::activeEngine())
        tsumugi::setCursorPosition(*engine, x, y, speed);
}

int getPushKey(int key) {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    // Only the low byte picks the key, so 0x141 asks about 0x41. Without an engine the && stops
    // before keyHeld and the answer is 0.
    return engine && tsumugi::keyHeld(*engine, key & 0xFF) ? 1 : 0;
}

// One waiting message through the window procedure (the find box takes its own): 0 when
// none waited or it was the quit message, else 1.
int nowMessage() {
    tsumugi::Engine* engine = tsumugi::activeEngine();
    if (!engine) return 0;
    tsumugi::platform::Message message;
    if (!tsumugi::pumpMessage(*engine, message)) return 0;
    return message.message == tsumugi::platform::WM_QUIT ? 0 : 1;
}

}  // extern "C"

namespace tsumugi {
namespace {

// A static_cast cannot turn a function pointer into a void pointer; the reinterpret_cast can, on
// platforms that support the conversion.
template <typename F>
const void* address(F* function) {
    return reinterpret_cast<const void*>(function);
}

// clang-format off
#define TS_C(name) {#name, address(&::name), true}
// Stores the address of the variable, not of the function it points to, so a plug-in reads through
// it and gets whichever function is set at that moment.
#define TS_VAR(name) {#name, static_cast<const void*>(&::name), true}
// The cast picks one overload by its signature and fails to compile if none matches exactly. The
// stored name is the plain one, so it is not the symbol to look up.
#define TS_CPP(name, type) {#name, address(static_cast<type>(&tsumugi::name)), false}

using ToText32 = EString (*)(int32_t);
using ToTextU32 = EString (*)(uint32_t);
using ToText64 = EString (*)(int64_t);
using ToTextU64 = EString (*)(uint64_t);

}  // namespace

// A const array at namespace scope would otherwise have internal linkage; this declaration gives
// the definition below external linkage.
extern const PluginExport kPluginExports[];
const PluginExport kPluginExports[] = {
    // engine objects
    TS_C(getDirect3D9), TS_C(getDirectSound), TS_C(getVMLua), TS_C(getVMSquirrel),
    TS_C(getErrorCmd), TS_C(getFileMemory), TS_C(freeMemory), TS_C(loadFile),
    // Squirrel registration
    TS_C(sq_register_func), TS_C(sq_register_class), TS_C(sq_const_int),
    // errors and hashing
    TS_C(errorc), TS_C(errord), TS_C(crc32_hash), TS_C(crc32_hash2), TS_C(crc64_hash),
    TS_C(crc64_hash2),
    // screen and input
    TS_C(getScreenWidth), TS_C(getScreenHeight), TS_C(getDisplayPos), TS_C(getCursorPos),
    TS_C(setCursorPos), TS_C(getPushKey), TS_C(nowMessage),
    // texture upload
    TS_C(writeTexture2), TS_C(writeTexture3),
    // numbers and texts: engine strings by value (decorated names)
    TS_CPP(dtos10, EString (*)(double)), TS_CPP(ftos10, EString (*)(float)),
    TS_CPP(itos10, ToText32), TS_CPP(itos16, ToTextU32), TS_CPP(itos32, ToTextU32),
    TS_CPP(lltos10, ToText64), TS_CPP(stod10, double (*)(const EString&)),
    TS_CPP(stof10, float (*)(const EString&)), TS_CPP(stoi10, int32_t (*)(const EString&)),
    TS_CPP(stoi16, uint32_t (*)(const EString&)), TS_CPP(stoi32, uint32_t (*)(const EString&)),
    TS_CPP(stoll10, int64_t (*)(const EString&)), TS_CPP(stoul10, uint32_t (*)(const EString&)),
    TS_CPP(stoull10, uint64_t (*)(const EString&)),
    TS_CPP(stoull16, uint64_t (*)(const EString&)),
    TS_CPP(stoull32, uint64_t (*)(const EString&)), TS_CPP(ttos10, ToTextU32),
    TS_CPP(ulltos10, ToTextU64), TS_CPP(ulltos16, ToTextU64), TS_CPP(ulltos32, ToTextU64),
    TS_CPP(ultos10, ToTextU32),
    // numbers and texts: C texts
    TS_C(atod10), TS_C(atof10), TS_C(atoi10), TS_C(atoi16), TS_C(atoi32), TS_C(atoll10),
    TS_C(atoul10), TS_C(atoull10), TS_C(atoull16), TS_C(atoull32), TS_C(dtoa10), TS_C(ftoa10),
    TS_C(itoa10), TS_C(itoa16), TS_C(itoa32), TS_C(lltoa10), TS_C(ttoa10), TS_C(ulltoa10),
    TS_C(ulltoa16), TS_C(ulltoa32), TS_C(ultoa10),
    // encodings
    TS_C(sjis_to_utf16), TS_C(sjis_to_utf8), TS_C(sjis_to_utf8_s), TS_C(utf16_to_sjis),
    TS_C(utf16_to_utf8), TS_C(utf8_to_sjis), TS_C(utf8_to_utf16),
    // maths (the simd entries are replaceable function variables)
    TS_C(atan2_fast), TS_VAR(sin_simd), TS_VAR(cos_simd), TS_VAR(sincos_simd), TS_VAR(sqrt_simd),
    TS_VAR(rsqrt_simd), TS_VAR(memcpy_simd),
    // image buffer and files
    TS_C(createImage), TS_C(freeImage), TS_C(copyImage), TS_C(loadHeader), TS_C(loadImage),
    TS_C(loadImageData), TS_C(loadTags), TS_C(saveImage),
    // image operations
    TS_C(bcImage), TS_C(blendImage), TS_C(blurImage), TS_C(clippingImage), TS_C(clippingImage2),
    TS_C(colImage), TS_C(color2colorImage), TS_C(colorImage), TS_C(compositeImage),
    TS_C(differenceImage), TS_C(eraseImage), TS_C(flipHorizontalImage),
    TS_C(flipHorizontalImage2), TS_C(flipVerticalImage), TS_C(flipVerticalImage2),
    TS_C(grayscalImage), TS_C(hslImage), TS_C(mosaicImage), TS_C(negaposiImage),
    TS_C(resizeImage), TS_C(resizeImage2), TS_C(rotateImage), TS_C(rotateImage2),
    TS_C(trimmingImage), TS_C(trimmingImage2), TS_C(DurtyTransparency),
    // sound
    TS_C(sd), TS_C(sd_stop), TS_C(sd_status), TS_C(getSoundMaster), TS_C(getSoundBgm),
    TS_C(getSoundSe), TS_C(getSoundSysSe), TS_C(getSoundVo), TS_C(getSoundSysVo),
    TS_C(getSoundMovie), TS_C(getSoundFlag), TS_C(getVolumeMute),
};

#undef TS_C
#undef TS_VAR
#undef TS_CPP
// clang-format on

const PluginExport* pluginExports(size_t& count) {
    // Follows the table by itself when entries come or go. With 8-byte pointers an entry is padded
    // to 24 bytes, so 128 entries give 3072 / 24 = 128.
    count = sizeof kPluginExports / sizeof kPluginExports[0];
    return kPluginExports;
}

// The local pointer itself is volatile, so the compiler must carry out its initialisation and the
// reference to the table survives optimisation. loadPluginLibrary calls this before it opens a
// library.
void keepPluginExports() {
    // An opaque use of the table: the linker keeps it, and with it every export.
    const PluginExport* volatile table = kPluginExports;
    (void)table;
}

}  // namespace tsumugi
