// Property setters (sp_x ... sp_g) and load-time filters (sp_neg ... sp_mosaic).
//
// Setters write the pending state (both states while they are live) and mark the sprite
// changed; the commit shows the result.
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "input/buttons.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// A running motion of the property being set now starts from the new value.
void settleMotion(Engine& engine, int n, int motionBits) {
    // The pending state is read after the write in set, so the value handed to the motion is the
    // new one; settling before writing would restart the motion from the old value.
    const SpriteState& s = *pendingState(spriteTable(engine), n);
    // Bit p of motionBits stands for motion table p. The running test takes the bit, 1 << p, while
    // rebaseMotion and currentMotionValue take the index p. A mask of 0 touches no motion.
    for (int p = 0; p < kMotionTables; ++p)
        if ((motionBits >> p & 1) && spriteMotionRunning(engine, n, 1 << p))
            rebaseMotion(engine, n, p, currentMotionValue(s, p));
}

// Reads the sprite number and checks that it has an image (both reported).
bool target(Engine& engine, ArgumentInterface& args, const char* name, int* n) {
    // The name is set before the argument is read and the sprite checked, so that a report from
    // either comes under this command.
    setCommandName(engine, name);
    *n = args.getInt(1);
    // The number is stored in *n even when the check fails; callers return at once then, without
    // reading their other arguments.
    return spriteWithImage(engine, *n) != nullptr;
}

// The function may run on two states in one call, so it must assign finished values and not adjust
// the old ones. That is why the commands read their arguments before the lambda.
template <class Fn>
void set(Engine& engine, int n, int motionBits, Fn&& fn) {
    writeSpriteStates(spriteTable(engine), n, fn);
    settleMotion(engine, n, motionBits);
}

void cmdSpX(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_x", &n)) return;
    // Read only after target succeeds, so a command on an empty sprite leaves its remaining
    // arguments unread.
    const float v = a.getFloat(2);
    set(e, n, kMotionX, [&](SpriteState& s) { s.x = v; });
    // Comes after set so that it works from the new position. The position and scale setters end
    // with this call; the rotation setters do not.
    updateButtonRect(e, n);
}

void cmdSpY(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_y", &n)) return;
    const float v = a.getFloat(2);
    set(e, n, kMotionY, [&](SpriteState& s) { s.y = v; });
    updateButtonRect(e, n);
}

void cmdSpXy(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_xy", &n)) return;
    // Both coordinates go into one write, and both motion bits are passed so that separate x and y
    // motions are each rebased.
    const float x = a.getFloat(2), y = a.getFloat(3);
    set(e, n, kMotionX | kMotionY, [&](SpriteState& s) { s.x = x, s.y = y; });
    updateButtonRect(e, n);
}

void cmdSpW(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_w", &n)) return;
    // Scripts give percent and the state holds a factor: 150 is stored as 1.5. sp_gwh multiplies
    // by 100 again.
    const float v = a.getFloat(2) / 100;
    set(e, n, kMotionW, [&](SpriteState& s) { s.scaleX = v; });
    updateButtonRect(e, n);
}

void cmdSpH(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_h", &n)) return;
    const float v = a.getFloat(2) / 100;
    set(e, n, kMotionH, [&](SpriteState& s) { s.scaleY = v; });
    updateButtonRect(e, n);
}

void cmdSpWh(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_wh", &n)) return;
    const float w = a.getFloat(2) / 100, h = a.getFloat(3) / 100;
    set(e, n, kMotionW | kMotionH, [&](SpriteState& s) { s.scaleX = w, s.scaleY = h; });
    updateButtonRect(e, n);
}

void cmdSpRx(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_rx", &n)) return;
    const float v = a.getFloat(2);
    set(e, n, kMotionRx, [&](SpriteState& s) { s.rotX = v; });
}

void cmdSpRy(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_ry", &n)) return;
    const float v = a.getFloat(2);
    set(e, n, kMotionRy, [&](SpriteState& s) { s.rotY = v; });
}

void cmdSpRz(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_rz", &n)) return;
    // The state holds the opposite sign to the script: 90 is stored as -90, and sp_grz negates it
    // again when reading. Motion values for rotZ are therefore in the stored sign too.
    const float v = -a.getFloat(2);
    set(e, n, kMotionRz, [&](SpriteState& s) { s.rotZ = v; });
}

void cmdSpRxyz(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_rxyz", &n)) return;
    // Only z is negated, as in sp_rz: 10, 20, 30 is stored as 10, 20, -30.
    const float x = a.getFloat(2), y = a.getFloat(3), z = -a.getFloat(4);
    set(e, n, kMotionRx | kMotionRy | kMotionRz,
        [&](SpriteState& s) { s.rotX = x, s.rotY = y, s.rotZ = z; });
}

void cmdSpA(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_a", &n)) return;
    // Keeps the low eight bits, so values wrap instead of being clamped: 256 becomes 0 and -1
    // becomes 255.
    const int v = a.getInt(2) & 0xFF;
    set(e, n, kMotionAlpha, [&](SpriteState& s) {
        s.alpha = v;
        // Must follow the alpha assignment, and sits inside the lambda so that each state written
        // has its own vertices recoloured.
        recolourVertices(s);
    });
}

void cmdSpB(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_b", &n)) return;
    const int v = a.getInt(2);
    SpriteTable& t = spriteTable(e);
    // Skipped only if both states already hold the mode; when just one does, the write is still
    // needed to bring them together.
    if (displayedState(t, n)->blendMode == v && pendingState(t, n)->blendMode == v) return;
    // Written directly instead of through set, because no motion bit belongs to the blend mode.
    writeSpriteStates(t, n, [&](SpriteState& s) { s.blendMode = v; });
}

void cmdSpC(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_c", &n)) return;
    const int op = a.getInt(2);
    const uint32_t factor = a.getUnsigned(3);
    SpriteTable& t = spriteTable(e);
    // Operation and factor count as one setting: a change in either one makes the write necessary.
    auto holds = [&](const SpriteState* s) {
        return s->colourOp == op && s->colourFactor == factor;
    };
    // Returning here also skips settleMotion, so repeating the current colour does not rebase a
    // running colour motion.
    if (holds(displayedState(t, n)) && holds(pendingState(t, n))) return;
    set(e, n, kMotionColour, [&](SpriteState& s) { s.colourOp = op, s.colourFactor = factor; });
}

void cmdSpCxy(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_cxy", &n)) return;
    // Fractions are cut toward zero: 1.9 gives 1 and -0.5 gives 0.
    const int x = int(a.getFloat(2)), y = int(a.getFloat(3));
    set(e, n, 0, [&](SpriteState& s) {
        s.anchorX = x;
        s.anchorY = y;
        // The vertices depend on the anchor, so they are rebuilt after both coordinates are in
        // place.
        buildVertices(s);
    });
}

void cmdSpL(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_l", &n)) return;
    const int v = a.getInt(2);
    // Without a cell grid the cell number has no use, and the command ends without a report or a
    // change.
    if (queriedState(spriteTable(e), n)->cellGrid == 0) return;
    set(e, n, 0, [&](SpriteState& s) {
        s.cell = v;
        buildVertices(s);
    });
}

void cmdSpO(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_o", &n)) return;
    // The order is kept in the sprite record, where sp_go reads it, and not in the two states, so
    // it does not go through set.
    setSpriteOrder(e, n, a.getInt(2));
}

void cmdSpOx(Engine& e, ArgumentInterface& a) {
    setCommandName(e, "sp_ox");
    const int first = a.getInt(1), last = a.getInt(2), order = a.getInt(3);
    // With both ends checked, every number between them is valid too. If first is greater than
    // last, the loop does not run.
    if (!checkSpriteNumber(e, first) || !checkSpriteNumber(e, last)) return;
    SpriteTable& t = spriteTable(e);
    // Empty numbers inside the range are passed over without a report, so a range may have gaps.
    for (int n = first; n <= last; ++n)
        if (displayedState(t, n)) setSpriteOrder(e, n, order);
}

void cmdSpG(Engine& e, ArgumentInterface& a) {
    int n;
    if (!target(e, a, "sp_g", &n)) return;
    setSpriteGroup(e, n, a.getInt(2));
}

// Load-time filters are kept in the record (also of empty sprites) for the next load;
// render-texture sprites take none.
template <class Fn>
void filter(Engine& e, ArgumentInterface& a, const char* name, Fn&& fn) {
    setCommandName(e, name);
    const int n = a.getInt(1);
    // Only the number is checked, not the image as in target, because a filter may be set before
    // the sprite is loaded.
    if (!checkSpriteNumber(e, n)) return;
    SpriteRecord& r = spriteTable(e).records[n];
    // A render-texture sprite with a nonzero textSize passes this test and does take filters.
    if (spriteKind(r) == kKindRenderTexture && r.textSize == 0) return;
    // The filter values are read inside fn, so a refused sprite leaves them unread.
    fn(r);
}

void cmdSpNeg(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_neg", [&](SpriteRecord& r) { r.negative = a.getInt(2); });
}
void cmdSpGray(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_gray", [&](SpriteRecord& r) { r.gray = a.getInt(2); });
}
void cmdSpRot(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_rot", [&](SpriteRecord& r) { r.rotate = a.getInt(2); });
}
void cmdSpBc(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_bc", [&](SpriteRecord& r) {
        // Argument 2 fills the high byte and argument 3 the low one: 16 and 255 give 0x10FF.
        // Negative values keep their low eight bits, so -1 is stored as 0xFF.
        r.brightnessContrast = (a.getInt(2) & 0xFF) << 8 | (a.getInt(3) & 0xFF);
    });
}
void cmdSpColor(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_color", [&](SpriteRecord& r) {
        // The shift binds tighter than the mask, which cuts argument 2 to one byte as well: 255,
        // 128, 0 gives 0xFF8000.
        r.colour =
            (a.getInt(2) << 16 & 0xFFFFFF) | (a.getInt(3) & 0xFF) << 8 | (a.getInt(4) & 0xFF);
    });
}
void cmdSpHsl(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_hsl", [&](SpriteRecord& r) {
        // Argument 2 gets the upper 16 bits, so it can be negative; the others get a byte each.
        // Shifting as unsigned avoids shifting a negative number: -30, 10, 5 gives 0xFFE20A05.
        r.hsl =
            int32_t(uint32_t(a.getInt(2)) << 16) | (a.getInt(3) & 0xFF) << 8 | (a.getInt(4) & 0xFF);
    });
}
// Both radii are 16-bit halves of one field.
int32_t packPair(ArgumentInterface& a) {
    // 3 and 5 give 0x00030005. The mask keeps a negative second value from overwriting the upper
    // half with its sign bits.
    return int32_t(uint32_t(a.getInt(2)) << 16) | (a.getInt(3) & 0xFFFF);
}
void cmdSpBlur(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_blur", [&](SpriteRecord& r) { r.blur = packPair(a); });
}
void cmdSpMosaic(Engine& e, ArgumentInterface& a) {
    filter(e, a, "sp_mosaic", [&](SpriteRecord& r) { r.mosaic = packPair(a); });
}

}  // namespace

// Each name here is also the one its handler passes on for reports, so a renamed command has to
// change in both places.
void registerSpritePropertyCommands(Engine& engine) {
    registerCommand(engine, "sp_x", cmdSpX);
    registerCommand(engine, "sp_y", cmdSpY);
    registerCommand(engine, "sp_xy", cmdSpXy);
    registerCommand(engine, "sp_w", cmdSpW);
    registerCommand(engine, "sp_h", cmdSpH);
    registerCommand(engine, "sp_wh", cmdSpWh);
    registerCommand(engine, "sp_rx", cmdSpRx);
    registerCommand(engine, "sp_ry", cmdSpRy);
    registerCommand(engine, "sp_rz", cmdSpRz);
    registerCommand(engine, "sp_rxyz", cmdSpRxyz);
    registerCommand(engine, "sp_a", cmdSpA);
    registerCommand(engine, "sp_b", cmdSpB);
    registerCommand(engine, "sp_c", cmdSpC);
    registerCommand(engine, "sp_cxy", cmdSpCxy);
    registerCommand(engine, "sp_l", cmdSpL);
    registerCommand(engine, "sp_o", cmdSpO);
    registerCommand(engine, "sp_ox", cmdSpOx);
    registerCommand(engine, "sp_g", cmdSpG);
    registerCommand(engine, "sp_neg", cmdSpNeg);
    registerCommand(engine, "sp_gray", cmdSpGray);
    registerCommand(engine, "sp_rot", cmdSpRot);
    registerCommand(engine, "sp_bc", cmdSpBc);
    registerCommand(engine, "sp_color", cmdSpColor);
    registerCommand(engine, "sp_hsl", cmdSpHsl);
    registerCommand(engine, "sp_blur", cmdSpBlur);
    registerCommand(engine, "sp_mosaic", cmdSpMosaic);
}

}  // namespace tsumugi
