// The sample plug-in: what a game's own library can do through the engine's exports. It
// adds a Lua function and a Squirrel class when it loads, draws on the graphics device,
// plays a sound, converts numbers, and counts the device hooks. Built against the public
// header alone; the tests load it into a running game.
#include <lua.hpp>
#include <squirrel.h>

#include <cstdio>
#include <string>

#include "tsumugi/plugin.h"

namespace {

using tsumugi::platform::Device;
using tsumugi::platform::Surface;

int gDeviceLost = 0;
int gDeviceReset = 0;
int gResetSawDevice = 0;

// Fills the top-left 4 x 4 pixels of the current render target with the colour and reads
// the corner pixel back from the device: the colour drawn, or 0 when drawing failed.
uint32_t fillAndReadBack(uint32_t colour) {
    void* handle = nullptr;
    getDirect3D9(nullptr, &handle);
    Device* device = static_cast<Device*>(handle);
    if (!device) return 0;
    std::shared_ptr<Surface> target;
    if (device->GetRenderTarget(0, &target) != tsumugi::platform::D3D_OK || !target) return 0;
    tsumugi::platform::D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    const tsumugi::platform::RECT corner{0, 0, 4, 4};
    if (device->Clear(1, &corner, tsumugi::platform::D3DCLEAR_TARGET, colour, 1.0f, 0) != 0)
        return 0;
    std::shared_ptr<Surface> copy;
    if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height,
                                            tsumugi::platform::D3DFMT_A8R8G8B8,
                                            tsumugi::platform::D3DPOOL_SYSTEMMEM, &copy) != 0 ||
        device->GetRenderTargetData(target.get(), copy.get()) != 0)
        return 0;
    tsumugi::platform::D3DLOCKED_RECT locked;
    if (copy->LockRect(&locked, nullptr, 0) != 0) return 0;
    const uint32_t pixel = *static_cast<const uint32_t*>(locked.pBits);
    copy->UnlockRect();
    return pixel;
}

// Lua: sampleDraw(colour) -> the pixel read back, in hexadecimal.
int luaSampleDraw(lua_State* L) {
    char text[72];
    lua_pushstring(L, itoa16(fillAndReadBack(uint32_t(luaL_checkinteger(L, 1))), text));
    return 1;
}

// Lua: sampleSound(channel, file) -> what sd returned, and the channel's status.
int luaSampleSound(lua_State* L) {
    const int channel = int(luaL_checkinteger(L, 1));
    const int result = sd(channel, luaL_checkstring(L, 2), 0, 0, 100, 0, 1, 0);
    lua_pushinteger(L, result);
    lua_pushinteger(L, sd_status(channel));
    return 2;
}

// Lua: sampleNumbers() -> the exported converters' texts, joined by spaces.
int luaSampleNumbers(lua_State* L) {
    char a[72], b[72], c[72];
    std::string out = itoa16(0xBEEF, a);
    out += ' ';
    out += itoa32(1023, b);
    out += ' ';
    out += dtoa10(2.5, c);
    out += ' ' + tsumugi::dtos10(1.0 / 3.0);
    out += ' ' + tsumugi::itos10(atoi10("-12") * 2);
    out += ' ' + tsumugi::ulltos16(tsumugi::stoull32(tsumugi::EString("VV")));
    lua_pushstring(L, out.c_str());
    return 1;
}

// Lua: sampleHooks() -> how often the device hooks ran, and whether the reset hook saw the
// device.
int luaSampleHooks(lua_State* L) {
    lua_pushinteger(L, gDeviceLost);
    lua_pushinteger(L, gDeviceReset);
    lua_pushinteger(L, gResetSawDevice);
    return 3;
}

// Squirrel: SampleCounter().twice(n) and .hex(n); sampleSquare(n) in the root table.
SQInteger squirrelTwice(HSQUIRRELVM vm) {
    SQInteger n = 0;
    sq_getinteger(vm, 2, &n);
    sq_pushinteger(vm, n * 2);
    return 1;
}

SQInteger squirrelHex(HSQUIRRELVM vm) {
    SQInteger n = 0;
    sq_getinteger(vm, 2, &n);
    char text[72];
    sq_pushstring(vm, itoa16(uint32_t(n), text), -1);
    return 1;
}

SQInteger squirrelSquare(HSQUIRRELVM vm) {
    SQInteger n = 0;
    sq_getinteger(vm, 2, &n);
    sq_pushinteger(vm, n * n);
    return 1;
}

const SqRegisterMember kCounterMembers[] = {
    {"twice", squirrelTwice, 2, ".i"},
    {"hex", squirrelHex, 2, ".i"},
    {nullptr, nullptr, 0, nullptr},
};

__attribute__((constructor)) void registerSample() {
    lua_State* L = nullptr;
    getVMLua(&L);
    if (L) {
        lua_register(L, "sampleDraw", luaSampleDraw);
        lua_register(L, "sampleSound", luaSampleSound);
        lua_register(L, "sampleNumbers", luaSampleNumbers);
        lua_register(L, "sampleHooks", luaSampleHooks);
    }
    SQVM* vm = nullptr;
    getVMSquirrel(&vm);
    if (vm) {
        sq_register_class(vm, "SampleCounter", kCounterMembers);
        sq_register_func(vm, "sampleSquare", squirrelSquare);
        sq_const_int(vm, "SAMPLE_ANSWER", 42);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void DeviceLost() {
    ++gDeviceLost;
}

__attribute__((visibility("default"))) void DeviceReset() {
    ++gDeviceReset;
    void* device = nullptr;
    getDirect3D9(nullptr, &device);
    if (device) gResetSawDevice = 1;
}

}  // extern "C"
