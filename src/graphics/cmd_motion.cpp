// Motion commands (sp_ax ... sp_am), sp_ae, sp_alv and the sprite shakes sp_qx / sp_qy.
#include <cmath>

#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "input/buttons.h"
#include "movie/animation.h"
#include "render/renderer_state.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// One animated property of a command. The order of the entries in a command's list is the order in
// which the script gives the values.
struct Target {
    int property;
    int scale;
    int32_t (*convert)(double);  // argument -> node units
};

// The cast drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
int32_t plain(double v) {
    return int32_t(v);
}
// Used for rotation about z, whose node value has the opposite sign to the script's. The fraction
// goes first, so 30.7 becomes -30.
int32_t negated(double v) {
    return -int32_t(v);
}
// Values outside 0..255 wrap instead of being clamped: 256 becomes 0 and -1 becomes 255.
int32_t low8(double v) {
    return int32_t(v) & 0xFF;
}
// Keeps the low three bytes, so anything in the top byte of a colour argument is dropped.
int32_t low24(double v) {
    return int32_t(v) & 0xFFFFFF;
}

// Queues one motion per target with the trailing time, offset, easing and flags arguments
// (which follow the targets' values).
void queue(Engine& e, ArgumentInterface& a, const char* name,
           std::initializer_list<Target> targets) {
    setCommandName(e, name);
    const int n = a.getInt(1);
    // The shared arguments start after the values. With two targets the values are arguments 2 and
    // 3, so base is 4 and time, offset, easing and flags are arguments 4 to 7.
    const int base = 2 + int(targets.size());
    MotionRequest q;
    q.time = a.getInt(base);
    q.offset = a.getInt(base + 1);
    q.easing = a.getInt(base + 2);
    q.flags = a.getInt(base + 3);
    int i = 2;
    for (const Target& t : targets) {
        q.property = t.property;
        q.target = t.convert(a.getFloat(i++));
        // The first motion refused ends the command: later targets are not queued and the button
        // rectangle is not refreshed, but motions already queued stay.
        if (!addMotion(e, n, q)) return;
    }
    // A button bound to the sprite is hit where the motion ends.
    updateButtonRect(e, n);
}

void cmdSpAx(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_ax", {{kPropX, 1, plain}});
}
void cmdSpAy(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_ay", {{kPropY, 1, plain}});
}
void cmdSpAxy(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_axy", {{kPropX, 1, plain}, {kPropY, 1, plain}});
}
// Three values precede the shared arguments, so the time is argument 5 here. Alpha is wrapped to a
// byte while the coordinates are passed on as they are.
void cmdSpAxya(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_axya", {{kPropX, 1, plain}, {kPropY, 1, plain}, {kPropAlpha, 1, low8}});
}
void cmdSpAw(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_aw", {{kPropW, 100, plain}});
}
void cmdSpAh(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_ah", {{kPropH, 100, plain}});
}
void cmdSpAwh(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_awh", {{kPropW, 100, plain}, {kPropH, 100, plain}});
}
void cmdSpArx(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_arx", {{kPropRx, 1, plain}});
}
void cmdSpAry(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_ary", {{kPropRy, 1, plain}});
}
void cmdSpArz(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_arz", {{kPropRz, 1, negated}});
}
// Of the three angles just the last one changes sign, matching sp_arz, so the combined and the
// single command turn a sprite the same way.
void cmdSpArxyz(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_arxyz", {{kPropRx, 1, plain}, {kPropRy, 1, plain}, {kPropRz, 1, negated}});
}
void cmdSpAa(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_aa", {{kPropAlpha, 1, low8}});
}
void cmdSpAl(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_al", {{kPropCell, 1, low8}});
}
void cmdSpAc(Engine& e, ArgumentInterface& a) {
    queue(e, a, "sp_ac", {{kPropColour, 1, low24}});
}

// Progress and softness travel in one node: progress << 8 | softness.
void cmdSpAm(Engine& e, ArgumentInterface& a) {
    // Two script arguments fold into one target here, which queue cannot express with its one
    // value per target, so the request is filled by hand.
    setCommandName(e, "sp_am");
    const int n = a.getInt(1);
    MotionRequest q;
    q.property = kPropMask;
    // Progress is cut to 10 bits and softness to 8, so the two cannot overlap. Progress 512 with
    // softness 32 gives 131072 + 32 = 131104.
    q.target = (a.getInt(2) & 0x3FF) << 8 | (a.getInt(3) & 0xFF);
    q.time = a.getInt(4);
    q.offset = a.getInt(5);
    q.easing = a.getInt(6);
    q.flags = a.getInt(7);
    addMotion(e, n, q);
}

void cmdSpAe(Engine& e, ArgumentInterface& a) {
    setCommandName(e, "sp_ae");
    const int n = a.getInt(1);
    // The number is checked before endMotions so that a bad one is rejected without touching any
    // sprite.
    if (!checkSpriteNumber(e, n)) return;
    endMotions(e, n);
}

void cmdSpAlv(Engine& e, ArgumentInterface& a) {
    setCommandName(e, "sp_alv");
    // The range is clamped instead of reported, which keeps the record index below within the
    // table. If first ends up above last the loop does not run and the answer is 0.
    const int first = std::max(a.getInt(1), 0), last = std::min(a.getInt(2), kSpriteCount - 1);
    int32_t bits = 0;
    bool animation = false;
    for (int n = first; n <= last; ++n) {
        // The bits are merged over the whole range, so the script learns which kinds of motion are
        // running but not on which sprite.
        bits |= e.sprites.records[n].motionBits;
        animation = animation || spriteAnimated(e, n);
    }
    // An animation adds 1 whatever the number of animated sprites: bits of 6 become 7. The sum can
    // be read as flags as long as motionBits leaves bit 0 free.
    a.setInt(3, bits + (animation ? 1 : 0));
}

void shake(Engine& e, ArgumentInterface& a, const char* name, int axis) {
    setCommandName(e, name);
    const int n = a.getInt(1);
    // Without a sprite that has an image the command ends here and no shake is started. The
    // remaining six arguments go on in script order.
    if (!spriteWithImage(e, n)) return;
    startSpriteShake(e, n, axis, a.getInt(2), a.getInt(3), a.getInt(4), a.getInt(5), a.getInt(6),
                     a.getInt(7));
}

void cmdSpQx(Engine& e, ArgumentInterface& a) {
    shake(e, a, "sp_qx", 0);
}
void cmdSpQy(Engine& e, ArgumentInterface& a) {
    shake(e, a, "sp_qy", 1);
}

}  // namespace

// Called from registerSpriteCommands along with the other groups of sprite commands.
void registerMotionCommands(Engine& engine) {
    registerCommand(engine, "sp_ax", cmdSpAx);
    registerCommand(engine, "sp_ay", cmdSpAy);
    registerCommand(engine, "sp_axy", cmdSpAxy);
    registerCommand(engine, "sp_axya", cmdSpAxya);
    registerCommand(engine, "sp_aw", cmdSpAw);
    registerCommand(engine, "sp_ah", cmdSpAh);
    registerCommand(engine, "sp_awh", cmdSpAwh);
    registerCommand(engine, "sp_arx", cmdSpArx);
    registerCommand(engine, "sp_ary", cmdSpAry);
    registerCommand(engine, "sp_arz", cmdSpArz);
    registerCommand(engine, "sp_arxyz", cmdSpArxyz);
    registerCommand(engine, "sp_aa", cmdSpAa);
    registerCommand(engine, "sp_al", cmdSpAl);
    registerCommand(engine, "sp_ac", cmdSpAc);
    registerCommand(engine, "sp_am", cmdSpAm);
    registerCommand(engine, "sp_ae", cmdSpAe);
    registerCommand(engine, "sp_alv", cmdSpAlv);
    registerCommand(engine, "sp_qx", cmdSpQx);
    registerCommand(engine, "sp_qy", cmdSpQy);
}

}  // namespace tsumugi
