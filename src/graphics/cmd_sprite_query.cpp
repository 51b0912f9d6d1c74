// Sprite queries (sp_gxy ... sp_gm). They read the pending state while a new image waits,
// else the displayed one.
#include <cmath>
#include <initializer_list>

#include "graphics/sprite.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// The final value of a running motion of the property replaces the current one here once
// the motion subsystem exists.
float finalValue(Engine&, int, int, float current) {
    return current;
}

// The queried state of argument 1's sprite, or null (reported).
const SpriteState* queried(Engine& engine, ArgumentInterface& args, const char* name, int* n) {
    setCommandName(engine, name);
    *n = args.getInt(1);
    // Callers must test for null before using the state; on null they leave the result positions
    // unwritten.
    if (!spriteWithImage(engine, *n)) return nullptr;
    return queriedState(spriteTable(engine), *n);
}

// Results at positions first, first + 1, ... (one list for Lua and Squirrel when several).
void results(ArgumentInterface& args, int first, std::initializer_list<int32_t> values) {
    // A single value is written as a plain integer, without opening a list.
    if (values.size() == 1) return args.setInt(first, *values.begin());
    args.beginList();
    int k = 0;
    for (int32_t v : values) {
        args.setInt(first + k, v);
        // Positions count from first but list entries from 1: with first = 2 and two values,
        // positions 2 and 3 become entries 1 and 2.
        args.appendToList(++k);
    }
}

// High-resolution images report their sizes in script pixels.
int32_t toScript(const Engine& engine, const SpriteState& s, int32_t v) {
    const SpriteGeometry g = spriteGeometry(engine);
    // The test on hiresWidth also protects the division. With width 1280 and hiresWidth 1920, 300
    // becomes 200; the 64-bit product cannot overflow. Heights and tops are converted with the
    // same width ratio.
    if (g.R > 1 && s.resolutionMode == kAtHighResolution && g.hiresWidth > 0)
        return int32_t(int64_t(v) * g.width / g.hiresWidth);
    return v;
}

void cmdSpGxy(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gxy", &n);
    if (!s) return;
    // The point asked for is given in half sizes, in the same unit as the anchor, not in pixels.
    const float ax = a.getFloat(2), ay = a.getFloat(3);
    const SpriteGeometry g = spriteGeometry(e);
    int w = s->width, h = s->height;
    // Sizes are brought to script pixels first, because the position they are combined with is
    // already in them. F must be positive to divide by it.
    if (s->resolutionMode == kAtHighResolution && g.F > 0) {
        w = int(std::lround(w / g.F));
        h = int(std::lround(h / g.F));
    }
    // The half size is a whole number, so an odd width loses its half pixel: 101 gives 50.
    const float hw = float(w >> 1), hh = float(h >> 1);
    const float x = finalValue(e, n, kMotionX, s->x), y = finalValue(e, n, kMotionY, s->y);
    // The result is x + hw * (ax - anchorX), cut toward zero. With x = 400, width 200, anchor 0
    // and ax = 1 it is 500. Scale and rotation do not enter. Results start at 4 because 2 and 3
    // hold the input.
    results(a, 4, {int32_t(x - hw * s->anchorX + hw * ax), int32_t(y - hh * s->anchorY + hh * ay)});
}

void cmdSpGwh(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gwh", &n);
    if (!s) return;
    const float w = finalValue(e, n, kMotionW, s->scaleX),
                h = finalValue(e, n, kMotionH, s->scaleY);
    // Rounding matters here: a factor stored slightly below 0.29 still reads back as 29, where a
    // plain cast could give 28.
    results(a, 2, {int32_t(std::lround(w * 100)), int32_t(std::lround(h * 100))});
}

void cmdSpGrz(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_grz", &n);
    if (!s) return;
    // Undoes the sign change of sp_rz, so a stored -90 is reported as 90.
    results(a, 2, {int32_t(std::lround(-finalValue(e, n, kMotionRz, s->rotZ)))});
}

void cmdSpGa(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_ga", &n);
    if (s) results(a, 2, {int32_t(finalValue(e, n, kMotionAlpha, float(s->alpha)))});
}

void cmdSpGb(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gb", &n);
    if (s) results(a, 2, {s->blendMode});
}

void cmdSpGo(Engine& e, ArgumentInterface& a) {
    int n;
    // The state serves only as the check for an image; the order comes from the record, and so is
    // the same whichever state is queried.
    if (queried(e, a, "sp_go", &n)) results(a, 2, {spriteTable(e).records[n].order});
}

void cmdSpGg(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gg", &n);
    if (s) results(a, 2, {s->group});
}

void cmdSpGl(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gl", &n);
    if (s) results(a, 2, {s->cell});
}

void cmdSpGcl(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gcl", &n);
    // A result of 0 means there is no grid, the case in which sp_l changes nothing.
    if (s) results(a, 2, {s->cellGrid});
}

void cmdSpGsz(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gsz", &n);
    // These are the stored sizes, without the conversion to script pixels that sp_giwh applies.
    if (s) results(a, 2, {s->width, s->height});
}

void cmdSpGiwh(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_giwh", &n);
    if (s) results(a, 2, {toScript(e, *s, s->imageWidth), toScript(e, *s, s->imageHeight)});
}

void cmdSpGixy(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gixy", &n);
    if (s) results(a, 2, {toScript(e, *s, s->imageLeft), toScript(e, *s, s->imageTop)});
}

// Left, top, width and height of the opaque box, then the image's width and height.
void cmdSpGowh(Engine& e, ArgumentInterface& a) {
    int n;
    const SpriteState* s = queried(e, a, "sp_gowh", &n);
    if (!s) return;
    // Six results at positions 2 to 7, all as stored: unlike sp_giwh and sp_gixy, no conversion to
    // script pixels takes place.
    results(a, 2,
            {s->opaqueLeft, s->opaqueTop, s->opaqueWidth, s->opaqueHeight, s->imageWidth,
             s->imageHeight});
}

void cmdSpGn(Engine& e, ArgumentInterface& a) {
    int n;
    // Names belong to the record and not to the state. When the check fails, argument 2 is left as
    // it was.
    if (queried(e, a, "sp_gn", &n)) a.setString(2, spriteTable(e).records[n].fileName);
}

void cmdSpGm(Engine& e, ArgumentInterface& a) {
    int n;
    if (queried(e, a, "sp_gm", &n)) a.setString(2, spriteTable(e).records[n].maskFileName);
}

}  // namespace

// The handlers are local to this namespace block, so a new query can be reached by scripts only
// through an entry here.
void registerSpriteQueryCommands(Engine& engine) {
    registerCommand(engine, "sp_gxy", cmdSpGxy);
    registerCommand(engine, "sp_gwh", cmdSpGwh);
    registerCommand(engine, "sp_grz", cmdSpGrz);
    registerCommand(engine, "sp_ga", cmdSpGa);
    registerCommand(engine, "sp_gb", cmdSpGb);
    registerCommand(engine, "sp_go", cmdSpGo);
    registerCommand(engine, "sp_gg", cmdSpGg);
    registerCommand(engine, "sp_gl", cmdSpGl);
    registerCommand(engine, "sp_gcl", cmdSpGcl);
    registerCommand(engine, "sp_gsz", cmdSpGsz);
    registerCommand(engine, "sp_giwh", cmdSpGiwh);
    registerCommand(engine, "sp_gixy", cmdSpGixy);
    registerCommand(engine, "sp_gowh", cmdSpGowh);
    registerCommand(engine, "sp_gn", cmdSpGn);
    registerCommand(engine, "sp_gm", cmdSpGm);
}

}  // namespace tsumugi
