// Camera commands (sc_x ... sc_wh) and the screen shake (sc_qx, sc_qy).
#include "core/engine.h"
#include "graphics/camera.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// One channel: to, time, k, delay.
void single(Engine& e, ArgumentInterface& a, const char* name, int channel) {
    // The channel and target are locals passed by address as arrays of one element, so moveCamera
    // must be done with them when it returns, which it is.
    setCommandName(e, name);
    const int32_t to = a.getInt(1);
    moveCamera(e, &channel, &to, 1, a.getInt(2), a.getInt(3), a.getInt(4));
}

// Two channels: first, second, time, k, delay.
void pair(Engine& e, ArgumentInterface& a, const char* name, int first) {
    setCommandName(e, name);
    // The second channel is the next number, which relies on x, y and w, h being adjacent in the
    // channel enumeration: kCamW gives 2 and 3.
    const int channels[2] = {first, first + 1};
    const int32_t to[2] = {a.getInt(1), a.getInt(2)};
    // One call for both channels gives them a common start time, and the move is treated as still
    // just when neither target differs from its start.
    moveCamera(e, channels, to, 2, a.getInt(3), a.getInt(4), a.getInt(5));
}

void cmdScX(Engine& e, ArgumentInterface& a) {
    single(e, a, "sc_x", kCamX);
}
void cmdScY(Engine& e, ArgumentInterface& a) {
    single(e, a, "sc_y", kCamY);
}
void cmdScW(Engine& e, ArgumentInterface& a) {
    single(e, a, "sc_w", kCamW);
}
void cmdScH(Engine& e, ArgumentInterface& a) {
    single(e, a, "sc_h", kCamH);
}
void cmdScXy(Engine& e, ArgumentInterface& a) {
    pair(e, a, "sc_xy", kCamX);
}
void cmdScWh(Engine& e, ArgumentInterface& a) {
    pair(e, a, "sc_wh", kCamW);
}

void shake(Engine& e, ArgumentInterface& a, const char* name, int axis) {
    setCommandName(e, name);
    // The script's order is flags, amplitude, period, count, easing, shape, delay; axis 0 feeds
    // the horizontal offset and axis 1 the vertical one.
    startScreenShake(e, axis, a.getInt(1), a.getInt(2), a.getInt(3), a.getInt(4), a.getInt(5),
                     a.getInt(6), a.getInt(7));
}

void cmdScQx(Engine& e, ArgumentInterface& a) {
    shake(e, a, "sc_qx", 0);
}
void cmdScQy(Engine& e, ArgumentInterface& a) {
    shake(e, a, "sc_qy", 1);
}

}  // namespace

// The names here are separate strings from those the handlers pass to setCommandName, so a renamed
// command has to be changed in both places.
void registerCameraCommands(Engine& engine) {
    registerCommand(engine, "sc_x", cmdScX);
    registerCommand(engine, "sc_y", cmdScY);
    registerCommand(engine, "sc_xy", cmdScXy);
    registerCommand(engine, "sc_w", cmdScW);
    registerCommand(engine, "sc_h", cmdScH);
    registerCommand(engine, "sc_wh", cmdScWh);
    registerCommand(engine, "sc_qx", cmdScQx);
    registerCommand(engine, "sc_qy", cmdScQy);
}

}  // namespace tsumugi
