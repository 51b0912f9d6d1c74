// Frame commands: draw (commit and present), draw2 (only when something moves or fresh
// was called), draw3 (commit only), fresh; and the registration of every sprite command.
#include "graphics/sprite.h"
#include "render/device.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// Until sprite drawing exists the frame shows the cleared screen.
void presentSpriteFrame(Engine& engine) {
    if (engine.renderer->device) presentClearFrame(engine, 0xFF000000);
}

void cmdDraw(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "draw");
    commitSprites(engine);
    presentSpriteFrame(engine);
}

void cmdDraw2(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "draw2");
    SpriteTable& t = spriteTable(engine);
    commitSprites(engine);
    if (anythingMoving(engine) || t.freshCount != t.freshSeenByDraw2) {
        t.freshSeenByDraw2 = t.freshCount;
        presentSpriteFrame(engine);
    } else {
        engine.clock.sleep(1);
    }
}

void cmdDraw3(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "draw3");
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
}

void registerSpriteCommands(Engine& engine) {
    registerSpriteImageCommands(engine);
    registerSpritePropertyCommands(engine);
    registerSpriteQueryCommands(engine);
    registerFrameCommands(engine);
}

}  // namespace tsumugi
