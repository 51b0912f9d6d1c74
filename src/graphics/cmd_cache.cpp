// Commands of the image cache and the look-ahead: cacheClear, lookahead_set, lookahead,
// img_gixy.
#include "core/report.h"
#include "graphics/image_cache.h"
#include "graphics/lookahead.h"
#include "image/codec.h"
#include "script/commands.h"
#include "script/file_layer.h"
#include "script/messages.h"

namespace tsumugi {
namespace {

// The text is spelled as Shift-JIS bytes, so it does not depend on the encoding of the source
// file. Its leading space separates it from the file name put in front.
constexpr std::string_view kTagsUnreadable =
    "\x20\x83\x5e\x83\x4f\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\x82"
    "\xb5\x82\xdc\x82\xb5\x82\xbd";  // " タグの読み込みに失敗しました"

void cmdCacheClear(Engine& engine, ArgumentInterface&) {
    setCommandName(engine, "cacheClear");
    cacheClear(engine.imageCache);
}

void cmdLookaheadSet(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "lookahead_set");
    if (args.count() != 3) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    // The table is keyed by the CRC of the name rather than the name itself. Setting the same name
    // again replaces its pattern.
    const uint32_t hash = crc32(args.getString(1));
    const EString pattern(args.getString(2));
    // A third argument of 0 selects the command table, any other value the speaker table. The
    // reference matters: a copy would lose the assignment below.
    auto& table = args.getInt(3) == 0 ? engine.lookahead.commandPatterns
                                      : engine.lookahead.speakerPatterns;
    table[hash] = pattern;
}

void cmdLookahead(Engine& engine, ArgumentInterface&) { setCommandName(engine, "lookahead"); }

void cmdImgGixy(Engine& engine, ArgumentInterface& args) {
    setCommandName(engine, "img_gixy");
    if (args.count(2) != 3) {
        errorc(engine, msg::kWrongArgumentCount, true);
        return;
    }
    const EString name = resolveImageName(engine, args.getString(1), nullptr);
    int32_t left = 0, top = 0, mode = 0;
    if (engine.jumpMode) {  // no file is read while a saved position is rebuilt
        // Zeros are returned through the same list calls as real results, so the script gets both
        // values in either mode.
        args.beginList();
        args.setInt(2, 0);
        args.appendToList(1);
        args.setInt(3, 0);
        args.appendToList(2);
        return;
    }
    uint8_t* data = nullptr;
    size_t size = 0, capacity = 0;
    const bool read = loadFile(engine, name, data, size, capacity);
    // The size is tested before the cast, since a larger file would have its length cut to 32
    // bits. When the read failed, the tags are not parsed at all.
    const bool ok = read && size <= UINT32_MAX &&
                    loadTags(data, static_cast<uint32_t>(size), &left, &top, &mode) != 0;
    // Freed ahead of the error test, so both outcomes release the buffer; the tag values have
    // already been written to the locals.
    alignedFree(data);
    if (!ok) {
        errorc(engine, name + EString(kTagsUnreadable), true);
        return;
    }
    // The mode that loadTags fills in is not handed back: the script receives left and top, and
    // after an error neither is set.
    args.beginList();
    args.setInt(2, left);
    args.appendToList(1);
    args.setInt(3, top);
    args.appendToList(2);
}

}  // namespace

void registerCacheCommands(Engine& engine) {
    registerCommand(engine, "cacheClear", cmdCacheClear);
    registerCommand(engine, "lookahead_set", cmdLookaheadSet);
    registerCommand(engine, "lookahead", cmdLookahead);
    registerCommand(engine, "img_gixy", cmdImgGixy);
}

}  // namespace tsumugi
