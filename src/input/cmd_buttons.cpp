// The button commands: setBtn, setBtnRect, setBtnTool, getBtn, eraseBtn, clearBtn,
// getBtnNow, setBtnNow. Ids outside 0..399 are refused with a script error.
#include "core/limits.h"
#include "core/report.h"
#include "graphics/sprite.h"
#include "input/buttons.h"
#include "input/input_commands.h"
#include "input/input_messages.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/messages.h"

namespace tsumugi {
namespace {

// Both checks come before setSpriteButton, which indexes the button table with the id and binds
// the sprite without checking either. Without a third argument the flags are 0, which gives alpha
// threshold 0: the whole rectangle then counts as a hit.
void cmdSetBtn(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setBtn", 0, 2)) return;
    const int id = args.getInt(1), sprite = args.getInt(2);
    const int flags = optionalInt(args, 3, 0);
    if (!checkButtonId(engine, id) || !spriteWithImage(engine, sprite)) return;
    setSpriteButton(engine, id, sprite, flags);
}

// The script gives left, right, top, bottom, not the left, top, right, bottom order of placeRect.
// setRectButton files the button under map key -1, so a second setBtnRect takes the place of the
// first in hit testing.
void cmdSetBtnRect(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setBtnRect", 0, 5)) return;
    const int id = args.getInt(1);
    const int left = args.getInt(2), right = args.getInt(3);
    const int top = args.getInt(4), bottom = args.getInt(5);
    // All four edges are checked before the button changes, so a refused edge leaves the old
    // rectangle whole.
    for (const int v : {left, right, top, bottom})
        if (!withinLimit(engine, v, -limits::kCoordinate, limits::kCoordinate, limitname::kCoordinate))
            return;
    if (checkButtonId(engine, id)) setRectButton(engine, id, left, right, top, bottom);
}

void cmdSetBtnTool(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setBtnTool", 0, 2)) return;
    const int id = args.getInt(1);
    const EString text(args.getString(2));
    if (!checkButtonId(engine, id)) return;
    const auto& map = engine.input.ActiveButtonMap;
    // A button counts as declared when its sprite is a key of the map. A rectangle button has
    // sprite -1 and is found under the key -1 that setRectButton writes.
    if (map.find(engine.input.buttons[size_t(id)].sprite) == map.end()) {
        errorc(engine, inputmsg::kBadButton, true);
        return;
    }
    setButtonToolTip(engine, id, text);
}

void cmdGetBtn(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getBtn", 1, 2)) return;
    const int id = args.getInt(1);
    // With a bad id no result is set. With a good one the result is -1 if the button has no
    // visible sprite.
    if (checkButtonId(engine, id)) args.setInt(2, visibleButtonSprite(engine, id));
}

void cmdEraseBtn(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "eraseBtn", 0, 1)) return;
    // Takes a sprite number, not a button id; -1 erases the rectangle button. The return value is
    // dropped, so a sprite without a button is no error here.
    eraseButton(engine, args.getInt(1));
}

void cmdClearBtn(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "clearBtn");
    clearButtons(engine);
}

void cmdGetBtnNow(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "getBtnNow");
    args.setInt(1, engine.input.hoveredButton);
}

void cmdSetBtnNow(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setBtnNow", 0, 1)) return;
    const int id = args.getInt(1);
    // -1 stands for no button and is tested first, because checkButtonId would report it as out of
    // range.
    if (id == -1 || checkButtonId(engine, id)) engine.input.hoveredButton = id;
}

}  // namespace

void registerButtonCommands(Engine& engine) {
    registerCommand(engine, "setBtn", cmdSetBtn);
    registerCommand(engine, "setBtnRect", cmdSetBtnRect);
    registerCommand(engine, "setBtnTool", cmdSetBtnTool);
    registerCommand(engine, "getBtn", cmdGetBtn);
    registerCommand(engine, "eraseBtn", cmdEraseBtn);
    registerCommand(engine, "clearBtn", cmdClearBtn);
    registerCommand(engine, "getBtnNow", cmdGetBtnNow);
    registerCommand(engine, "setBtnNow", cmdSetBtnNow);
}

// Covers the button and event wait commands; the mode commands have their own
// registerModeCommands, which is not called from here.
void registerInputCommands(Engine& engine) {
    registerButtonCommands(engine);
    registerEventWaitCommands(engine);
}

}  // namespace tsumugi
