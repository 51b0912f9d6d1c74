// Frame commands: draw (commit and present), draw2 (only when something moves or fresh
// was called), draw3 (commit only), fresh; and the registration of every sprite command.
#include "graphics/camera.h"
#include "graphics/motion.h"
#include "graphics/sprite.h"
#include "render/compose.h"
#include "render/renderer_state.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

void presentFrameIfAny(Engine& engine) {
    // Without a device the frame is skipped, but the callers have committed by then, so the sprite
    // states still advance.
    if (engine.renderer->device) presentSpriteFrame(engine);
}

void cmdDraw(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "draw");
    // The commit comes first: presenting before it would show the previous states.
    commitSprites(engine);
    presentFrameIfAny(engine);
}

void cmdDraw2(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "draw2");
    SpriteTable& t = spriteTable(engine);
    commitSprites(engine);
    // Comparing the counters for inequality folds several fresh calls into one present. Sprites
    // are committed in either case, so a change made without fresh or motion becomes current but
    // is not shown by this call.
    if (anythingMoving(engine) || t.freshCount != t.freshSeenByDraw2) {
        t.freshSeenByDraw2 = t.freshCount;
        presentFrameIfAny(engine);
    } else {
        // The short sleep keeps a script that loops on draw2 from occupying the processor while
        // nothing changes.
        engine.clock.sleep(1);
    }
}

void cmdDraw3(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "draw3");
    // The states become current without being shown; a later present picks them up.
    commitSprites(engine);
}

void cmdFresh(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "fresh");
    ++spriteTable(engine).freshCount;
}

}  // namespace

void registerFrameCommands(Engine& engine) {
    registerCommand(engine, "draw", cmdDraw);
    registerCommand(engine, "draw2", cmdDraw2);
    registerCommand(engine, "draw3", cmdDraw3);
    registerCommand(engine, "fresh", cmdFresh);
    registerComposeCommands(engine);
}

// The single entry point for the sprite commands, covering the motion and camera groups as well.
void registerSpriteCommands(Engine& engine) {
    registerSpriteImageCommands(engine);
    registerSpritePropertyCommands(engine);
    registerSpriteQueryCommands(engine);
    registerFrameCommands(engine);
    registerMotionCommands(engine);
    registerCameraCommands(engine);
}

}  // namespace tsumugi
