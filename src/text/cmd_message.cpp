// The message commands: the window's parameters, the text speed and related settings, the
// reveal, clearing and rebuilding the window, the message subroutines and the inline tags.
#include <algorithm>

#include "core/limits.h"
#include "core/report.h"
#include "graphics/text_sprites.h"
#include "render/renderer_state.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/messages.h"
#include "text/font_state.h"
#include "text/backlog.h"
#include "text/layout.h"
#include "text/message_window.h"

namespace tsumugi {
namespace {

// Entry shared by every command: the name and the argument count.
std::unique_ptr<CString> makeLayer(Engine& engine, int capacity, int size, bool ruby) {
    // Builds one text layer from the current window state. The size comes in design pixels and
    // messagePixelSize turns it into the size the font is opened at. When Create fails the result
    // is null, so the caller's slot ends up empty and forEachLayer passes over it.
    FontState& fonts = *engine.fonts;
    const MessageWindow& w = engine.messages.window;
    auto layer = std::make_unique<CString>(engine, fonts);
    const int style = messageLayerStyle(fonts.style, messageScale(engine), ruby);
    if (!layer->Create(fonts.fontName, messagePixelSize(engine, size), style, capacity,
                       engine.settings.ColorMode))
        return nullptr;
    // Create sets the palette to white, so the configured colours must be applied after it.
    // Position and offset are copied from the window so that a new layer starts where the old one
    // stood.
    layer->setColours(fonts.colours[0], fonts.colours[1], fonts.colours[2]);
    layer->setWindowPosition(w.x, w.y);
    layer->setOffsetY(w.offsetY);
    return layer;
}

// Runs f on the main layer, then on the ruby layer, skipping one that does not exist. This lets
// the window commands store their values even before setMessCreate has made the layers.
void forEachLayer(Engine& engine, auto&& f) {
    for (CString* layer : {engine.fonts->mainLayer.get(), engine.fonts->rubyLayer.get()})
        if (layer) f(*layer);
}

// Replaces both layers together with the characters they held. Both capacities are checked before
// either layer is touched, so a refused call leaves the old text in place. A negative capacity
// becomes 0, which gives a layer that takes no characters.
void cmdSetMessCreate(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessCreate", 0, 2, 2)) return;
    const int capacity = std::max(0, args.getInt(1));
    const int rubyCapacity = std::max(0, args.getInt(2));
    if (!withinLimit(engine, capacity, 0, limits::kLayerCapacity, limitname::kCapacity) ||
        !withinLimit(engine, rubyCapacity, 0, limits::kLayerCapacity, limitname::kCapacity))
        return;
    const int size = engine.messages.window.fontSize;
    FontState& fonts = *engine.fonts;
    fonts.mainLayer = makeLayer(engine, capacity, size, false);
    // Ruby is opened at half the main size by integer division, before scaling: a font size of 25
    // gives 12.
    fonts.rubyLayer = makeLayer(engine, rubyCapacity, size / 2, true);
    createSpriteTextLayers(engine);  // keeps the text settings ssp_set chose
    engine.messages.rubyAppear.clear();
}

// Both coordinates are checked before either is stored, so x and y change together or not at all.
// The window keeps them for layers that makeLayer builds later; existing layers get them at once.
void cmdSetMessXY(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessXY", 0, 2, 2)) return;
    MessageWindow& w = engine.messages.window;
    const int x = args.getInt(1), y = args.getInt(2);
    if (!withinLimit(engine, x, -limits::kCoordinate, limits::kCoordinate, limitname::kCoordinate) ||
        !withinLimit(engine, y, -limits::kCoordinate, limits::kCoordinate, limitname::kCoordinate))
        return;
    w.x = x;
    w.y = y;
    forEachLayer(engine, [&](CString& layer) { layer.setWindowPosition(w.x, w.y); });
}

void cmdSetMessSXY(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessSXY", 0, 2, 2)) return;
    MessageWindow& w = engine.messages.window;
    // Only the second argument is used; the first has to be present for the argument count but is
    // not read.
    const int offsetY = args.getInt(2);
    if (!withinLimit(engine, offsetY, -limits::kCoordinate, limits::kCoordinate,
                     limitname::kCoordinate))
        return;
    w.offsetY = offsetY;
    forEachLayer(engine, [&](CString& layer) { layer.setOffsetY(w.offsetY); });
}

void cmdSetMessWH(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessWH", 0, 6, 6)) return;
    MessageWindow& w = engine.messages.window;
    // The whole geometry is checked before the first field is written, so a refused call leaves
    // the previous window intact.
    if (!textGeometryWithinLimits(engine, args.getInt(1), 1, args.getInt(2), args.getInt(3),
                                  args.getInt(4), args.getInt(5), args.getInt(6)))
        return;
    // Must be taken before fontSize is overwritten, because the comparison at the end needs the
    // old pixel size.
    const int oldPixels = messagePixelSize(engine, w.fontSize);
    w.columns = args.getInt(1);
    w.rows = args.getInt(2);
    w.fontSize = args.getInt(3);
    w.fontSize2 = args.getInt(4);
    w.pitch = args.getInt(5);
    w.lineSpacing = args.getInt(6);
    reopenMessageFonts(engine);
    // The comparison is in real pixels, after scaling. New columns, rows, pitch or spacing leave
    // the present characters alone; a new glyph size clears the layers.
    if (messagePixelSize(engine, w.fontSize) != oldPixels) clearMessageLayers(engine);
}

// blankLineWait is read as a set of bits: cmdClearMess2 tests the bit with value 4.
void cmdSetMessLine(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessLine", 0, 2, 2)) return;
    engine.messages.window.eolWait = args.getInt(1);
    engine.messages.window.blankLineWait = args.getInt(2);
}

void cmdSetMessIndent(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessIndent", 0, 2, 2)) return;
    engine.messages.window.quoteIndent = args.getInt(1);
    engine.messages.window.messageIndent = args.getInt(2);
}

// A current value and its setting: negative takes the setting; a given non-negative
// second argument replaces the setting afterwards.
void setCurrentAndSetting(ArgumentInterface& args, int& current, int& setting) {
    const int value = args.getInt(1);
    const int newSetting = optionalInt(args, 2, -1);
    // The current value is taken before the setting is replaced, so a negative first argument
    // picks up the old setting. With a setting of 30, the arguments -1 and 50 give current 30 and
    // setting 50; the argument 10 alone gives current 10 and leaves the setting at 30.
    current = value < 0 ? setting : value;
    if (newSetting >= 0) setting = newSetting;
}

void cmdSetMessSpeed(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessSpeed", 0, 1, 2)) return;
    setCurrentAndSetting(args, engine.messages.speed, engine.settings.TextSpeed);
}

// Returns the stored setting, not the current speed, so a value given to setMessSpeed as its first
// argument does not show up here.
void cmdGetMessSpeed(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getMessSpeed", 1, 1, 1)) args.setInt(1, engine.settings.TextSpeed);
}

void cmdSetAutoWait(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setAutoWait", 0, 1, 2)) return;
    setCurrentAndSetting(args, engine.messages.autoWait, engine.settings.AutoWait);
}

// As with getMessSpeed, this is the setting and not the current wait in engine.messages.
void cmdGetAutoWait(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getAutoWait", 1, 1, 1)) args.setInt(1, engine.settings.AutoWait);
}

// The settings the script stores and reads back by the commands' names.
struct SettingCommand {
    const char* setName;
    const char* getName;
    // A pointer to member, so that one pair of handlers can read and write whichever int setting
    // the row names.
    int Settings::*field;
};
// The position of a row is the template index used at registration. A new row has no effect until
// both its names are registered with that index.
constexpr SettingCommand kSettingCommands[] = {
    {"setMessageClick", "getMessageClick", &Settings::MessageClick},
    {"setMessageFade", "getMessageFade", &Settings::MessageFade},
    {"setPointWait", "getPointWait", &Settings::PointWait},
};

// A handler receives just the engine and the arguments, so the table row is passed as a template
// argument; each index makes a separate function that can be registered by itself.
template <size_t I>
void cmdSetSetting(Engine& engine, ArgumentInterface& args) {
    const SettingCommand& c = kSettingCommands[I];
    if (enterCommand(engine, args, c.setName, 0, 1, 1)) engine.settings.*c.field = args.getInt(1);
}

template <size_t I>
void cmdGetSetting(Engine& engine, ArgumentInterface& args) {
    const SettingCommand& c = kSettingCommands[I];
    if (enterCommand(engine, args, c.getName, 1, 1, 1)) args.setInt(1, engine.settings.*c.field);
}

// Despite its name this command gives a result: it moves the reveal on by a step and writes what
// advanceReveal returns into the script's variable.
void cmdSetMessDraw(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "setMessDraw", 1, 1, 1)) args.setInt(1, advanceReveal(engine));
}

void cmdFormatMessDraw(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "formatMessDraw", 0, 0, 0)) startReveal(engine);
}

void cmdEndMessDraw(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "endMessDraw", 0, 0, 0)) finishReveal(engine);
}

// Gives the place just after the last character, as CString::lastPosition works it out. Without a
// main layer, or with an empty one, both results are 0.
void cmdGetMessLast(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getMessLast", 2, 2, 2)) return;
    int x = 0, y = 0;
    if (CString* main = engine.fonts->mainLayer.get()) main->lastPosition(x, y);
    args.setInt(1, x);
    args.setInt(2, y);
}

// Translates the kind of the last wait for the script: 1 for a page wait, 2 for a click wait
// without a page, 0 for anything else.
void cmdGetPage(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "getPage", 1, 1, 1)) return;
    const int kind = engine.lastWaitKind;
    args.setInt(1, kind == kWaitPage ? 1 : kind == kWaitClickNoPage ? 2 : 0);
}

// Empties the layers and puts the cursor back to the start. lineStart survives because the new
// cursor is built from the old one's value before the assignment; the four values after it become
// 0.
void emptyWindow(Engine& engine) {
    clearMessageLayers(engine);
    LayoutCursor& cursor = engine.messages.cursor;
    cursor = LayoutCursor{cursor.lineStart, 0, 0, 0, 0};
}

// The page is committed to the backlog before the window is emptied. The optional first argument,
// 0 when absent, is passed on as a flag.
void clearMess(Engine& engine, ArgumentInterface& args) {
    commitBacklogPage(engine, optionalInt(args, 1, 0) != 0);
    emptyWindow(engine);
}

void cmdClearMess(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "clearMess", 0, 0, 1)) clearMess(engine, args);
}

void cmdClearMess2(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "clearMess2", 0, 0, 1)) return;
    // Three outcomes. After a page wait this is a full clearMess. Otherwise, if bit 4 of
    // blankLineWait is set (5 has it, 3 does not) and the current backlog page has text, the page
    // is committed but the layers and cursor stay. In the remaining case the automatic deadline is
    // dropped and nothing else happens.
    if (engine.lastWaitKind == kWaitPage) {
        clearMess(engine, args);
    } else if ((engine.messages.window.blankLineWait & 4) && !engine.backlog.current().text.empty()) {
        commitBacklogPage(engine, optionalInt(args, 1, 0) != 0);
    } else {
        engine.messages.autoDeadline = 0;
    }
}

// Unlike clearMess, this resets the backlog instead of committing the current page to it.
void cmdFormatMess(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "formatMess", 0, 0, 0)) return;
    resetBacklog(engine);
    emptyWindow(engine);
}

void cmdResetMess(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "resetMess", 0, 0, 0)) return;
    // The reveal is finished after the relayout, so that it applies to the rebuilt characters and
    // not to those they replace.
    relayoutBacklog(engine);
    finishReveal(engine);
}

void cmdSetMessStr(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setMessStr", 0, 1, 1)) return;
    const EString text(args.getString(1));
    layoutString(engine, text);
}

void cmdSetReCode(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setReCode", 0, 2, 2)) return;
    // Maps a character code to the Unicode value CString::glyphCode will use for it. The key keeps
    // the low 16 bits: 0x18141 is stored as 0x8141. Characters already laid out keep their
    // textures; the mapping counts from the next lookup.
    engine.fonts->reCode[static_cast<uint16_t>(args.getInt(1))] = args.getUnsigned(2);
}

// A label name with its marker; "" removes the subroutine.
void setMessageLabel(Engine& engine, ArgumentInterface& args, uint32_t& label) {
    const std::string_view name = args.getString(1);
    if (name.empty()) {
        // 0 stands for no subroutine.
        label = 0;
        return;
    }
    // The marker is the first character and is left out of the hash: "*abc" is looked up as "abc".
    // An unknown name is reported and the label set earlier stays in force.
    const uint32_t hash = crc32(name.substr(1));
    if (!engine.labelTable.count(hash)) {
        errorc(engine, msg::kNoSuchLabel, true);
        return;
    }
    label = hash;
}

void cmdPreMessGosub(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "preMessGosub", 0, 1, 1))
        setMessageLabel(engine, args, engine.messagePrefixLabel);
}

void cmdSufMessGosub(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "sufMessGosub", 0, 1, 1))
        setMessageLabel(engine, args, engine.messageSuffixLabel);
}

void cmdSetWindowVisible(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "setWindowVisible", 0, 1, 1)) return;
    // The message state holds the value and the renderer gets a copy, so getWindowVisible answers
    // correctly even when there is no renderer.
    engine.messages.windowVisible = args.getInt(1);
    if (engine.renderer) engine.renderer->windowVisible = engine.messages.windowVisible;
}

void cmdGetWindowVisible(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getWindowVisible", 1, 1, 1))
        args.setInt(1, engine.messages.windowVisible);
}

void cmdGetTag(Engine& engine, ArgumentInterface& args) {
    if (enterCommand(engine, args, "getTag", 1, 1, 1)) args.setString(1, engine.backlog.current().name);
}

void cmdP(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "p", 0, 1, 1)) return;
    MessageWindow& w = engine.messages.window;
    const int size = args.getInt(1);
    if (!withinLimit(engine, size, 1, limits::kFontSize, limitname::kFontSize)) return;
    // Both sizes are set to the same value. In contrast to setMessWH the layers are not cleared
    // here, so a size change in the middle of a message does not wipe the text before it.
    w.fontSize = w.fontSize2 = size;
    reopenMessageFonts(engine);
}

void cmdN(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "n", 0, 0, 0)) return;
    // The break is recorded with the indent in force now, before advanceLine moves the cursor.
    appendBacklogLineBreak(engine, engine.messages.cursor.indent);
    advanceLine(engine);
}

void cmdI(Engine& engine, ArgumentInterface& args) {
    if (!enterCommand(engine, args, "i", 0, 1, 1)) return;
    MessageState& m = engine.messages;
    const int column = args.getInt(1);
    // Negative columns are allowed, and the range is twice the column limit because a column here
    // is half a character cell.
    if (!withinLimit(engine, column, -2 * limits::kColumns, 2 * limits::kColumns,
                     limitname::kColumns))
        return;
    m.cursor.column = column;
    // Multiplying before halving keeps the odd pixel: with size 25, pitch 0 and column 3 this is
    // 75 / 2 = 37, whereas halving first would give 36.
    m.cursor.x = column * (m.window.fontSize + m.window.pitch) / 2;
    // Going back to column 0 also cancels the indent; other columns leave it as it was.
    if (column == 0) m.cursor.indent = 0;
}

}  // namespace

// Each name must be the same as the one its handler passes to enterCommand, which the setting
// commands ensure by taking both from kSettingCommands.
void registerMessageCommands(Engine& engine) {
    registerCommand(engine, "setMessCreate", cmdSetMessCreate);
    registerCommand(engine, "setMessXY", cmdSetMessXY);
    registerCommand(engine, "setMessSXY", cmdSetMessSXY);
    registerCommand(engine, "setMessWH", cmdSetMessWH);
    registerCommand(engine, "setMessLine", cmdSetMessLine);
    registerCommand(engine, "setMessIndent", cmdSetMessIndent);
    registerCommand(engine, "setMessSpeed", cmdSetMessSpeed);
    registerCommand(engine, "getMessSpeed", cmdGetMessSpeed);
    registerCommand(engine, "setAutoWait", cmdSetAutoWait);
    registerCommand(engine, "getAutoWait", cmdGetAutoWait);
    registerCommand(engine, kSettingCommands[0].setName, cmdSetSetting<0>);
    registerCommand(engine, kSettingCommands[0].getName, cmdGetSetting<0>);
    registerCommand(engine, kSettingCommands[1].setName, cmdSetSetting<1>);
    registerCommand(engine, kSettingCommands[1].getName, cmdGetSetting<1>);
    registerCommand(engine, kSettingCommands[2].setName, cmdSetSetting<2>);
    registerCommand(engine, kSettingCommands[2].getName, cmdGetSetting<2>);
    registerCommand(engine, "setMessDraw", cmdSetMessDraw);
    registerCommand(engine, "formatMessDraw", cmdFormatMessDraw);
    registerCommand(engine, "endMessDraw", cmdEndMessDraw);
    registerCommand(engine, "getMessLast", cmdGetMessLast);
    registerCommand(engine, "getPage", cmdGetPage);
    registerCommand(engine, "clearMess", cmdClearMess);
    registerCommand(engine, "clearMess2", cmdClearMess2);
    registerCommand(engine, "formatMess", cmdFormatMess);
    registerCommand(engine, "resetMess", cmdResetMess);
    registerCommand(engine, "setMessStr", cmdSetMessStr);
    registerCommand(engine, "setReCode", cmdSetReCode);
    registerCommand(engine, "preMessGosub", cmdPreMessGosub);
    registerCommand(engine, "sufMessGosub", cmdSufMessGosub);
    registerCommand(engine, "setWindowVisible", cmdSetWindowVisible);
    registerCommand(engine, "getWindowVisible", cmdGetWindowVisible);
    registerCommand(engine, "getTag", cmdGetTag, kInOwn);
    registerCommand(engine, "p", cmdP, kInOwn);
    registerCommand(engine, "n", cmdN);
    registerCommand(engine, "i", cmdI);
}

}  // namespace tsumugi
