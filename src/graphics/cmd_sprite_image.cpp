// Image commands of the sprites: sp, sp_cut, spg, sp_st, sp_mask, sp_reload, sp_sv, sp_d,
// sp_dx, sp_ref, sp_exist.
#include <algorithm>
#include <string>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/sprite.h"
#include "graphics/sprite_messages.h"
#include "image/codec.h"
#include "script/commands.h"

namespace tsumugi {
namespace {

// Reads the sprite number of argument 1; false (reported) outside 0..999.
bool readNumber(Engine& engine, ArgumentInterface& args, int* n) {
    *n = args.getInt(1);
    // The number is stored in *n even when the check fails, so callers must go by the return
    // value.
    return checkSpriteNumber(engine, *n);
}

// The rectangle lives in the sprite's record, separate from the load arguments, so it has to be
// set before loadSpriteImage is called.
void setCut(SpriteRecord& r, int x, int y, int w, int h) {
    r.cutX = x;
    r.cutY = y;
    r.cutW = w;
    r.cutH = h;
}

void cmdSp(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp");
    int n;
    if (!readNumber(engine, args, &n)) return;
    const EString file(args.getString(2));
    const int flags = args.getInt(3), cells = args.getInt(4);
    // Clears the rectangle an earlier sp_cut may have left on this number; otherwise it would
    // remain in the record for an image loaded without one.
    setCut(spriteTable(engine).records[n], 0, 0, 0, 0);
    loadSpriteImage(engine, n, file, flags, cells);
}

void cmdSpCut(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_cut");
    int n;
    if (!readNumber(engine, args, &n)) return;
    const EString file(args.getString(2));
    const int flags = args.getInt(3), cells = args.getInt(4);
    // The same load as sp, with arguments 5 to 8 as x, y, width and height of the cut.
    setCut(spriteTable(engine).records[n], args.getInt(5), args.getInt(6), args.getInt(7),
           args.getInt(8));
    loadSpriteImage(engine, n, file, flags, cells);
}

void cmdSpg(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "spg");
    int n;
    if (!readNumber(engine, args, &n)) return;
    // The limits are tested with sizes raised to at least 1, so a width of 0 is tested as 1, yet
    // the script's own values are what is passed on.
    if (!withinPictureLimits(engine, std::max(args.getInt(2), 1), std::max(args.getInt(3), 1)))
        return;
    makeRenderTextureSprite(engine, n, args.getInt(2), args.getInt(3), args.getInt(4));
}

void cmdSpSt(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_st");
    int n;
    if (!readNumber(engine, args, &n)) return;
    const EString file(args.getString(2));
    switchSpriteImage(engine, n, file, args.getInt(3), args.getInt(4), args.getInt(5),
                      args.getInt(6), args.getInt(7));
}

void cmdSpMask(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_mask");
    int n = args.getInt(1);
    // Unlike sp and sp_cut, a mask needs a sprite that already has an image; without one the
    // command ends before the file argument is read.
    if (!spriteWithImage(engine, n)) return;
    const EString file(args.getString(2));
    loadSpriteMask(engine, n, file, args.getInt(3), args.getInt(4), args.getInt(5), args.getInt(6),
                   args.getInt(7));
}

void cmdSpReload(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_reload");
    const int n = args.getInt(1);
    const SpriteState* state = spriteWithImage(engine, n);
    if (!state) return;
    SpriteTable& t = spriteTable(engine);
    const SpriteRecord& r = t.records[n];
    // A render texture has no file to read again, and neither has a record with an empty file
    // name, so both are left as they are without a report.
    if (spriteKind(r) == kKindRenderTexture || r.fileName[0] == '\0') return;
    // The dereference relies on spriteWithImage having succeeded above.
    const SpriteState& q = *queriedState(t, n);
    // The name is copied out because the load works on the same record that holds it. The cut
    // rectangle is not touched, so a sprite made by sp_cut is reloaded with its cut.
    const EString file(r.fileName);
    loadSpriteImage(engine, n, file, q.loadFlags, q.cellGrid);
}

// The writer's arguments are checked first; a bad value is reported and replaced.
void checkSaveArguments(Engine& engine, int format, int* level, int* depth, int* option) {
    // A depth of 0 is accepted and is also the replacement for a bad one. This check applies to
    // every format, while level and option are checked for PNG and JPEG alone.
    if (*depth != 0 && *depth != 8 && *depth != 24 && *depth != 32) {
        errorc(engine, spritemsg::kBadDepth, true);
        *depth = 0;
    }
    if (format == kSavePng) {
        // The comma joins the report and the replacement under the one condition. A level of 12 is
        // reported and becomes 9 for PNG, but passes as it is for JPEG, where the limit is 100.
        if (*level < 0 || *level > 9) errorc(engine, spritemsg::kBadLevel, true), *level = 9;
        if (*option < 0 || *option > 1) errorc(engine, spritemsg::kBadPngOption, true), *option = 0;
    } else if (format == kSaveJpeg) {
        if (*level < 0 || *level > 100) errorc(engine, spritemsg::kBadQuality, true), *level = 100;
        if (*option < 0 || *option > 2)
            errorc(engine, spritemsg::kBadJpegOption, true), *option = 1;
    }
}

void cmdSpSv(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_sv");
    const int n = args.getInt(1);
    if (!spriteWithImage(engine, n)) return;
    const SpriteState& s = *queriedState(spriteTable(engine), n);
    const EString file(args.getString(2));
    const int format = args.getInt(3);
    int level = args.getInt(4), depth = args.getInt(5), option = args.getInt(6);
    // This test must precede the copy of the header below, which dereferences pixelCopy.
    if (!s.pixelCopy) {
        reportSprite(engine, n, spritemsg::kNoImage);  // render textures keep no pixels
        return;
    }
    // Bad values are corrected in the locals, so the save still goes ahead after a report.
    checkSaveArguments(engine, format, &level, &depth, &option);
    // The writer rewrites the extension of the name tag: a header of our own takes that,
    // the pixels (shared with the image cache) are only read.
    ImageBuffer header = *s.pixelCopy;
    saveImage(file.c_str(), &header, format, depth, level, option);
}

void cmdSpD(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_d");
    int n;
    if (!readNumber(engine, args, &n)) return;
    markSpriteForDeletion(spriteTable(engine), n);
}

void cmdSpDx(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_dx");
    const int first = args.getInt(1), last = args.getInt(2);
    // Both ends are checked before the first sprite is marked, so a bad number leaves the whole
    // range alone. The range includes both ends, and a first above last marks nothing.
    if (!checkSpriteNumber(engine, first) || !checkSpriteNumber(engine, last)) return;
    for (int n = first; n <= last; ++n) markSpriteForDeletion(spriteTable(engine), n);
}

void cmdSpRef(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_ref");
    int n;
    if (!readNumber(engine, args, &n)) return;
    // Commits this one sprite at once, whereas the draw commands commit them all.
    commitSprite(engine, n);
}

void cmdSpExist(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "sp_exist");
    int n;
    if (!readNumber(engine, args, &n)) return;
    SpriteTable& t = spriteTable(engine);
    const SpriteRecord& r = t.records[n];
    int result = 0;
    // The condition groups as (delete flag or animated) ? 1 : 2. So 0 means no displayed state, 1
    // one that is flagged for deletion or animated, and 2 one that is neither; a sprite with just
    // a pending state answers 0.
    if (displayedState(t, n)) result = (r.flags & kSpriteDelete) || r.animated ? 1 : 2;
    args.setInt(2, result);
}

}  // namespace

void registerSpriteImageCommands(Engine& engine) {
    registerCommand(engine, "sp", cmdSp);
    registerCommand(engine, "sp_cut", cmdSpCut);
    registerCommand(engine, "spg", cmdSpg);
    registerCommand(engine, "sp_st", cmdSpSt);
    registerCommand(engine, "sp_mask", cmdSpMask);
    registerCommand(engine, "sp_reload", cmdSpReload);
    registerCommand(engine, "sp_sv", cmdSpSv);
    registerCommand(engine, "sp_d", cmdSpD);
    registerCommand(engine, "sp_dx", cmdSpDx);
    registerCommand(engine, "sp_ref", cmdSpRef);
    registerCommand(engine, "sp_exist", cmdSpExist);
}

}  // namespace tsumugi
