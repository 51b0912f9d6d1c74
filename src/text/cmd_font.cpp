// The font commands: current and default font, style and colours (with their settings),
// the installed-font list, and fonts added from the game's files.
#include <algorithm>

#include "core/report.h"
#include "platform/fonts.h"
#include "platform/fs.h"
#include "render/renderer_state.h"
#include "script/cmd_general.h"
#include "script/commands.h"
#include "script/file_layer.h"
#include "text/font_state.h"

namespace tsumugi {
namespace {

// Falls back to 1.0 when there is no renderer or its scale is not positive, so callers get a scale
// above zero.
double renderScale(const Engine& engine) {
    return engine.renderer && engine.renderer->screen.renderScale > 0
               ? engine.renderer->screen.renderScale
               : 1.0;
}

// Re-opens the message layers with the current font at each layer's own size.
void reopenLayers(Engine& engine, FontState& fonts) {
    // The layer's own size and style are handed back to it, so only the font name changes. Either
    // layer may be null and is then skipped.
    if (fonts.mainLayer)
        fonts.mainLayer->setFont(fonts.fontName, fonts.mainLayer->pixelSize(),
                                 fonts.mainLayer->style());
    if (fonts.rubyLayer)
        fonts.rubyLayer->setFont(fonts.fontName, fonts.rubyLayer->pixelSize(),
                                 fonts.rubyLayer->style());
    (void)engine;
}

// Each layer's style is worked out by messageLayerStyle from the chosen style and the render
// scale, with the last argument true for the ruby layer. The current fontName is passed as well,
// so a name changed without reopening the layers takes effect here too.
void applyStyleToLayers(Engine& engine, FontState& fonts) {
    const double scale = renderScale(engine);
    if (fonts.mainLayer)
        fonts.mainLayer->setFont(fonts.fontName, fonts.mainLayer->pixelSize(),
                                 messageLayerStyle(fonts.style, scale, false));
    if (fonts.rubyLayer)
        fonts.rubyLayer->setFont(fonts.fontName, fonts.rubyLayer->pixelSize(),
                                 messageLayerStyle(fonts.style, scale, true));
}

// Sends all three colours whichever one changed; the font itself is not reopened.
void applyColoursToLayers(FontState& fonts) {
    for (CString* layer : {fonts.mainLayer.get(), fonts.rubyLayer.get()})
        if (layer) layer->setColours(fonts.colours[0], fonts.colours[1], fonts.colours[2]);
}

// Entry shared by every command: the name, the argument count, and the font state.
FontState* enter(Engine& engine, ArgumentInterface& args, const char* name, int results, int least,
                 int most) {
    // Null stands for both refused arguments and an absent font state, so a command needs only one
    // test before it goes on.
    return enterCommand(engine, args, name, results, least, most) ? engine.fonts.get() : nullptr;
}

// Argument 1 sets the font in use and the optional argument 2 the stored setting; an empty or
// absent argument 2 leaves the setting as it was. The default name is not touched.
void cmdSetFontFile(Engine& engine, ArgumentInterface& args) {
    FontState* fonts = enter(engine, args, "setFontFile", 0, 1, 2);
    if (!fonts) return;
    const EString name(args.getString(1));
    const EString setting(args.count() >= 2 ? args.getString(2) : std::string_view());
    // An empty name falls back to the setting, which must be read before the next line replaces
    // it. With setting A, the arguments "" and B use A now and store B.
    fonts->fontName = name.empty() ? engine.settings.FontFile : name;
    if (!setting.empty()) engine.settings.FontFile = setting;
    reopenLayers(engine, *fonts);
}

void cmdSetFontFileDefault(Engine& engine, ArgumentInterface& args) {
    FontState* fonts = enter(engine, args, "setFontFileDefault", 0, 1, 1);
    if (!fonts) return;
    const EString name(args.getString(1));
    // The current name, the default and the setting all take the name as given, with no fallback
    // for an empty one. The layers are not reopened here; they get the name with the next call
    // that passes fontName, such as setFontStyle.
    fonts->fontName = fonts->defaultFontName = engine.settings.FontFile = name;
}

// Reports the stored setting, not the font in use; the two differ after setFontFile is given only
// its first argument.
void cmdGetFontFile(Engine& engine, ArgumentInterface& args) {
    if (!enter(engine, args, "getFontFile", 1, 1, 1)) return;
    args.setString(1, engine.settings.FontFile);
}

void cmdGetFontFileDefault(Engine& engine, ArgumentInterface& args) {
    if (FontState* fonts = enter(engine, args, "getFontFileDefault", 1, 1, 1))
        args.setString(1, fonts->defaultFontName);
}

// A negative style means the stored setting, and an absent or negative second argument leaves that
// setting alone. The setting is read before it is written: with 0 stored, the arguments -1 and 2
// apply 0 now and store 2.
void cmdSetFontStyle(Engine& engine, ArgumentInterface& args) {
    FontState* fonts = enter(engine, args, "setFontStyle", 0, 1, 2);
    if (!fonts) return;
    const int style = args.getInt(1);
    const int setting = optionalInt(args, 2, -1);
    fonts->style = style < 0 ? engine.settings.FontStyle : style;
    if (setting >= 0) engine.settings.FontStyle = setting;
    applyStyleToLayers(engine, *fonts);
}

void cmdSetFontStyleDefault(Engine& engine, ArgumentInterface& args) {
    FontState* fonts = enter(engine, args, "setFontStyleDefault", 0, 1, 1);
    if (!fonts) return;
    fonts->style = fonts->defaultStyle = engine.settings.FontStyle = args.getInt(1);
    applyStyleToLayers(engine, *fonts);
}

// Like getFontFile, this reads the setting and not the style in use.
void cmdGetFontStyle(Engine& engine, ArgumentInterface& args) {
    if (!enter(engine, args, "getFontStyle", 1, 1, 1)) return;
    args.setInt(1, engine.settings.FontStyle);
}

void cmdGetFontStyleDefault(Engine& engine, ArgumentInterface& args) {
    if (FontState* fonts = enter(engine, args, "getFontStyleDefault", 1, 1, 1))
        args.setInt(1, fonts->defaultStyle);
}

// Returns a reference so that setFontColour can read the old setting and then write the new one
// through it. Any k other than 0 or 1 selects the third colour.
uint32_t& colourSetting(Settings& settings, int k) {
    return k == 0 ? settings.FontColor1 : k == 1 ? settings.FontColor2 : settings.FontColor3;
}

// Common to the three colour commands, with k from 0 to 2 choosing the colour. Values are cut to
// 24 bits, so 0x1FF0000 becomes 0xFF0000, and a negative colour takes the stored one.
void setFontColour(Engine& engine, ArgumentInterface& args, const char* name, int k) {
    FontState* fonts = enter(engine, args, name, 0, 1, 2);
    if (!fonts) return;
    const int colour = args.getInt(1);
    const int setting = optionalInt(args, 2, -1);
    uint32_t& stored = colourSetting(engine.settings, k);
    fonts->colours[k] = colour < 0 ? stored : uint32_t(colour) & 0xFFFFFF;
    // Written only after the fallback above has read it, so a call can return to the old setting
    // and store a new one at once.
    if (setting >= 0) stored = uint32_t(setting) & 0xFFFFFF;
    applyColoursToLayers(*fonts);
}

void cmdSetFontColor(Engine& engine, ArgumentInterface& args) {
    setFontColour(engine, args, "setFontColor", 0);
}
void cmdSetFontColor2(Engine& engine, ArgumentInterface& args) {
    setFontColour(engine, args, "setFontColor2", 1);
}
void cmdSetFontColor3(Engine& engine, ArgumentInterface& args) {
    setFontColour(engine, args, "setFontColor3", 2);
}

// Rebuilds the list that getFontListStr then indexes, so a script calls this first and again
// whenever the filter changes.
void cmdGetFontListNum(Engine& engine, ArgumentInterface& args) {
    FontState* fonts = enter(engine, args, "getFontListNum", 1, 1, 2);
    if (!fonts) return;
    // The optional flags come before the result: with one argument it receives the count, with two
    // the first holds the flags and the second the count.
    const int flags = args.count(1) >= 2 ? args.getInt(1) : 0;
    args.setInt(args.count(1), fillFontList(*fonts, flags));
}

// An index outside the last list gives "" as an empty list does.
void cmdGetFontListStr(Engine& engine, ArgumentInterface& args) {
    FontState* fonts = enter(engine, args, "getFontListStr", 1, 2, 2);
    if (!fonts) return;
    const int index = args.getInt(1);
    const bool inside = index >= 0 && size_t(index) < fonts->fontList.size();
    args.setString(2, inside ? std::string_view(fonts->fontList[size_t(index)]) : "");
}

// Steps by whole characters because the second byte of a Shift-JIS character can equal a
// backslash, as in 0x83 0x5C, and would cut the name there. "font/a.ttf" gives "a.ttf"; a path
// without separators comes back whole.
std::string_view baseFileName(std::string_view path) {
    size_t start = 0;
    for (size_t i = 0; i < path.size(); i += sjisCharLength(path, i))
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':') start = i + 1;
    return path.substr(start);
}

// setLocal: whether the font list also takes the Shift-JIS (Japanese) families.
void cmdSetLocal(Engine& engine, ArgumentInterface& args) {
    // Takes effect at the next fillFontList; a list already built stays as it is.
    if (FontState* fonts = enter(engine, args, "setLocal", 0, 1, 1))
        fonts->localeShiftJis = args.getInt(1) != 0;
}

// The platform adds a font by file path while loadFile delivers bytes in memory, so the font is
// first written to the temporary folder under its base name. If a file of that name is there
// already, loading and writing are skipped.
void cmdAddFontFile(Engine& engine, ArgumentInterface& args) {
    if (!enter(engine, args, "addFontFile", 0, 1, 1)) return;
    const EString path(args.getString(1));
    const EString target = platform::temporaryFolder() + EString(baseFileName(path));
    if (!platform::fileExists(target)) {
        uint8_t* buffer = nullptr;
        size_t size = 0, capacity = 0;
        if (!loadFile(engine, path, buffer, size, capacity)) return;
        const bool written = platform::writeFileAtomic(
            target, std::string_view(reinterpret_cast<const char*>(buffer), size));
        // Freed before the result is tested, so a failed write releases the buffer too.
        alignedFree(buffer);
        if (!written) {
            errord(engine, "addFontFile " + target, true);
            return;
        }
    }
    platform::addApplicationFont(target);
}

// The empty test must come first, because name[0] is read next. Names starting with '@', which
// Windows uses for vertical variants, are kept unless bit 1 of flags is set; others depend on
// their first byte.
bool keptName(std::string_view name, int flags) {
    if (name.empty()) return false;
    const uint8_t first = uint8_t(name[0]);
    if (first == '@') return (flags & 1) == 0;
    return cc::isLead(first) || cc::isLabel(first);
}

}  // namespace

// Both containers are cleared first, so pitchMap describes only families in the current list.
// Flags of 3 drop the '@' names and keep only families with the kFixedPitch bit set.
int fillFontList(FontState& fonts, int flags) {
    fonts.fontList.clear();
    fonts.pitchMap.clear();
    for (const platform::FontFamily& family : platform::listFontFamilies()) {
        if (!family.outline) continue;
        // An ANSI family passes whatever the locale; a Japanese one that is not ANSI passes only
        // after setLocal has turned it on.
        if (!family.ansi && !(fonts.localeShiftJis && family.japanese)) continue;
        if (!keptName(family.name, flags)) continue;
        if ((flags & 2) && !(family.pitchAndFamily & platform::kFixedPitch)) continue;
        fonts.pitchMap[family.name] = family.pitchAndFamily;
        fonts.fontList.push_back(family.name);
    }
    return int(fonts.fontList.size());
}

// As each handler passes its own name to enter, a renamed command must change in both places.
void registerFontCommands(Engine& engine) {
    registerCommand(engine, "setFontFile", cmdSetFontFile);
    registerCommand(engine, "setFontFileDefault", cmdSetFontFileDefault);
    registerCommand(engine, "getFontFile", cmdGetFontFile);
    registerCommand(engine, "getFontFileDefault", cmdGetFontFileDefault);
    registerCommand(engine, "setFontStyle", cmdSetFontStyle);
    registerCommand(engine, "setFontStyleDefault", cmdSetFontStyleDefault);
    registerCommand(engine, "getFontStyle", cmdGetFontStyle);
    registerCommand(engine, "getFontStyleDefault", cmdGetFontStyleDefault);
    registerCommand(engine, "setFontColor", cmdSetFontColor);
    registerCommand(engine, "setFontColor2", cmdSetFontColor2);
    registerCommand(engine, "setFontColor3", cmdSetFontColor3);
    registerCommand(engine, "getFontListNum", cmdGetFontListNum);
    registerCommand(engine, "getFontListStr", cmdGetFontListStr);
    registerCommand(engine, "addFontFile", cmdAddFontFile);
    registerCommand(engine, "setLocal", cmdSetLocal);
}

}  // namespace tsumugi
