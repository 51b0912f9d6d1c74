// `effect` kind, duration, k, name, s; `sc_mb` on, level; `existStretch` name, out.
#include "core/hash.h"
#include "render/effect.h"
#include "render/renderer_state.h"
#include "render/transitions.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// Arguments count from 1; one the script left out reads as 0.
int intAt(ArgumentInterface& args, int i) {
    return args.count() >= i ? args.getInt(i) : 0;
}

void cmdEffect(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "effect");
    const int kind = intAt(args, 1), duration = intAt(args, 2), k = intAt(args, 3);
    // An omitted name becomes an empty string, so runEffect receives all five values however short
    // the call is.
    const EString name = args.count() >= 4 ? EString(args.getString(4)) : EString();
    runEffect(engine, kind, duration, k, name, intAt(args, 5));
}

void cmdScMb(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sc_mb");
    EffectState& e = engine.renderer->effect;
    e.motionBlur = intAt(args, 1) != 0;
    // Only the low byte is kept, so 300 becomes 44. Without a second argument the earlier level
    // stays, which lets a script switch the blur off and on without repeating it.
    if (args.count() >= 2) e.motionBlurLevel = args.getInt(2) & 0xFF;
}

void cmdExistStretch(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "existStretch");
    const EString name(args.getString(1));
    // Transitions are looked up by the CRC-32 of their name; the answer, 1 or 0, goes into
    // argument 2.
    args.setInt(2, findTransition(crc32(name)) ? 1 : 0);
}

}  // namespace

void registerEffectCommands(Engine& engine) {
    registerCommand(engine, "effect", cmdEffect);
    registerCommand(engine, "sc_mb", cmdScMb);
    registerCommand(engine, "existStretch", cmdExistStretch);
}

}  // namespace tsumugi
