// Commands of the text sprites: ssp_set, ssp, ssp_reset, ssp_draw, logsp, logsp_reset, and
// setPosition.
#include <cstring>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/text_sprite_messages.h"
#include "graphics/text_sprites.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

void cmdSspSet(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "ssp_set");
    const EString font(args.getString(1));
    SpriteTextSettings& t = engine.specialSprites.text;
    // A cut name would name another font (or none): refuse it whole.
    if (font.size() >= sizeof t.fontName) {
        errorc(engine, textspritemsg::kFontNameTooLong, true);
        return;
    }
    const int size = args.getInt(2);
    // Both checks come before the first write to t, so a refused command leaves the earlier font,
    // size and colours in force.
    if (!withinLimit(engine, size, 1, limits::kFontSize, limitname::kFontSize)) return;
    // Copies the terminating zero too; the length check above guarantees that it fits, since the
    // longest accepted name is one byte shorter than the field.
    std::memcpy(t.fontName, font.c_str(), font.size() + 1);
    t.size = size;
    t.style = args.getInt(3);
    // Arguments 4 to 6 are the three colours; the top byte is dropped, so 0xFF112233 is stored as
    // 0x112233.
    for (int i = 0; i < 3; ++i) t.colours[i] = args.getUnsigned(4 + i) & 0xFFFFFF;
    // Comes last, once every field has its new value.
    applySpriteTextSettings(engine);
}

void cmdSsp(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "ssp");
    const int n = args.getInt(1);
    const EString text(args.getString(2));
    makeTextSprite(engine, n, text, args.getInt(3));
}

void cmdSspReset(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "ssp_reset");
    // The flag separates the two kinds: false here for ssp sprites, true in logsp_reset.
    resetTextSprite(engine, args.getInt(1), false);
}

void cmdSspDraw(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "ssp_draw");
    const int n = args.getInt(1);
    const EString text(args.getString(2));
    drawTextOnSprite(engine, n, text, args.getInt(3), args.getInt(4));
}

void cmdLogsp(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "logsp");
    const int n = args.getInt(1);
    const EString text(args.getString(2));
    makeLogTextSprite(engine, n, text, args.getInt(3), args.getInt(4));
}

void cmdLogspReset(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "logsp_reset");
    resetTextSprite(engine, args.getInt(1), true);
}

void cmdSetPosition(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "setPosition");
    // Only stores the value; no sprite is touched by this command.
    engine.specialSprites.position = args.getInt(1);
}

}  // namespace

// These names must match the ones the handlers pass to setCommandName, or reports would show
// another command.
void registerTextSpriteCommands(Engine& engine) {
    registerCommand(engine, "ssp_set", cmdSspSet);
    registerCommand(engine, "ssp", cmdSsp);
    registerCommand(engine, "ssp_reset", cmdSspReset);
    registerCommand(engine, "ssp_draw", cmdSspDraw);
    registerCommand(engine, "logsp", cmdLogsp);
    registerCommand(engine, "logsp_reset", cmdLogspReset);
    registerCommand(engine, "setPosition", cmdSetPosition);
}

}  // namespace tsumugi
