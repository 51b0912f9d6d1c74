// Writing the snapshot text: every key in its fixed order, from the committed state of the
// game. Times are written as the milliseconds elapsed, so a save loads at any later time.
#include <charconv>
#include <cmath>
#include <cstring>

#include "graphics/camera.h"
#include "graphics/sprite.h"
#include "persist/save.h"
#include "persist/settings_text.h"
#include "render/renderer_state.h"
#include "script/control_flow.h"
#include "sound/sound.h"
#include "text/font_state.h"
#include "util/numtext.h"

namespace tsumugi {
namespace {

// Writes the game's state as text made of one "key=value" line per item. buildSnapshot commits the
// sprites, reads the clock once and passes that single time to the screen and sprite writers, then
// adds the sound, backlog, window, variable and resume-position lines to the same growing string.
// Small formatters turn numbers and names into fields, and line() puts each finished value behind
// its key. saveFileText later joins the stored stack, the current snapshot and the comment into
// the whole save text.
constexpr uint32_t kSameAsSetting = 0x1000000;
constexpr int kSameSpeed = 65536;

EString d(int64_t v) { return EString(std::to_string(v)); }
// Prints the value as unsigned, so a negative number handed over would come out huge: -1 gives
// 4294967295. That is why a duration is clamped to zero before it gets here.
EString u(uint32_t v) { return EString(std::to_string(v)); }
EString x(uint32_t v) { return itos16(v); }
EString g(float v) { return shortestFloat(v); }

// Joins the fields with commas; "" marks where the format has a blank after the comma.
EString join(std::initializer_list<EString> fields) {
    EString out;
    bool first = true;
    for (const EString& f : fields) {
        if (!first) out += ',';
        first = false;
        out += f;
    }
    return out;
}

// Names written into a comma list lose nothing but their line ends.
EString oneLine(std::string_view text) {
    EString s(text);
    // Each line end becomes one blank, so "\r\n" turns into two and the length stays the same. A
    // line end left in a value would start a new line and break the one-line-per-key form.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// strnlen stops at the end of the array, so a name that fills its field without a terminating zero
// is still read within bounds.
EString cString(const char* field, size_t size) {
    return oneLine(std::string_view(field, strnlen(field, size)));
}

double scaleOf(int property) {
    // Width and height motions hold hundredths while the sprite state holds a plain factor. A
    // motion value of 150 therefore stands for a scale of 1.5; the other properties use the same
    // unit in both.
    return property == kPropW || property == kPropH ? 100.0 : 1.0;
}

// Returns null for a property without step lines. spriteLines adds the result to a string, which
// needs a real pointer, so a property put into kStepOrder needs a case here too.
const char* stepPrefix(int property) {
    switch (property) {
        case kPropAlpha: return "ImageA";
        case kPropCell: return "ImageL";
        case kPropColour: return "ImageC";
        case kPropX: return "ImageX";
        case kPropY: return "ImageY";
        case kPropW: return "ImageW";
        case kPropH: return "ImageH";
        case kPropRx: return "ImageRX";
        case kPropRy: return "ImageRY";
        case kPropRz: return "ImageRZ";
        case kPropMask: return "ImageM";
        case kPropSwitch: return "ImageS";
        default: return nullptr;
    }
}

// The step lines go in this order after their sprite's line.
constexpr int kStepOrder[] = {kPropAlpha, kPropCell, kPropColour, kPropX,  kPropY, kPropW,
                              kPropH,     kPropRx,   kPropRy,     kPropRz, kPropMask, kPropSwitch};

void line(EString& out, std::string_view key, const EString& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

void screenLines(Engine& engine, EString& out, uint32_t now) {
    const CameraState& c = engine.renderer->camera;
    const ScreenShakeAxis& qx = c.shake[0];
    const ScreenShakeAxis& qy = c.shake[1];
    // An axis without amplitude is not shaking, so its start time has no meaning and 0 is written.
    // The unsigned subtraction stays right when the 32-bit clock wraps: start 0xFFFFFF00 and now
    // 0x100 give 512.
    auto since = [&](const ScreenShakeAxis& q) { return q.amplitude ? now - q.start : 0u; };
    line(out, "ScQ",
         u(uint32_t(c.shakeFlags)) + ", " + d(qx.amplitude) + "," + d(qy.amplitude) + ", " +
             d(qx.count) + "," + d(qy.count) + ", " + d(qx.easing) + "," + d(qy.easing) + ", " +
             u(since(qx)) + "," + u(since(qy)) + ", " + u(uint32_t(qx.period)) + "," +
             u(uint32_t(qy.period)) + ", " + g(qx.offset) + "," + g(qy.offset) + ", " +
             d(qx.hook) + "," + d(qy.hook));
    EString v;
    // Writes one field of all four channels before the next field follows, so the line is grouped
    // by field and not by channel. No comma comes after the fourth, because the caller adds the
    // wider ", " between groups.
    auto four = [&](auto field) {
        for (int i = 0; i < 4; ++i) v += field(c.channels[size_t(i)]) + (i < 3 ? "," : "");
    };
    four([](const CameraChannel& ch) { return d(ch.easing); });
    v += ", ";
    // A delta of zero marks a channel that is not moving, and its elapsed time is then 0.
    four([&](const CameraChannel& ch) { return u(ch.delta != 0 ? now - ch.start : 0u); });
    v += ", ";
    four([](const CameraChannel& ch) { return u(uint32_t(std::max(ch.duration, 0))); });
    v += ", ";
    four([](const CameraChannel& ch) { return d(ch.from); });
    v += ", ";
    four([](const CameraChannel& ch) { return d(ch.delta); });
    v += ", ";
    four([&](const CameraChannel& ch) { return g(ch.value[size_t(c.index)]); });
    line(out, "ScXYWH", v);
}

void spriteLines(Engine& engine, EString& out, int n, uint32_t now) {
    SpriteTable& t = engine.sprites;
    const SpriteRecord& r = t.records[n];
    // The pointer is used without a test. buildSnapshot calls this only for sprites whose
    // displayed state it has found not to be null.
    const SpriteState& s = *displayedState(t, n);
    MotionTables& motions = engine.renderer->motions;
    // A property in motion is written as its motion's first start value.
    auto start = [&](int property, double value) {
        const auto it = motions.tables[size_t(property)].find(n);
        // With no motion, or one without steps, the settled value passed by the caller is kept.
        if (it == motions.tables[size_t(property)].end() || it->second.nodes.empty()) return value;
        return it->second.nodes.front().from / scaleOf(property);
    };
    const bool text = r.textSize != 0;
    // This field has two uses: the font name for a text sprite, otherwise the one character of
    // spriteKind, or nothing when that is 0. The textSize field written after it tells the two
    // apart.
    const EString font = text ? cString(r.textFont, sizeof r.textFont)
                              : (spriteKind(r) == 0 ? EString() : EString(1, spriteKind(r)));
    auto shake = [&](const SpriteShake& q) {
        // Either a zero amplitude or a zero start time means there is no elapsed time to keep.
        // Without the second test, a start time of 0 would yield the whole clock value.
        const uint32_t since = q.amplitude && q.startTime ? now - q.startTime : 0u;
        return d(q.amplitude) + "," + d(q.repeat) + "," + d(q.easing) + "," + d(q.shape) + "," +
               u(since) + "," + u(uint32_t(q.period)) + "," + g(q.offset);
    };
    // The size written does not depend on the current resolution. When geometry.R is above 1, a
    // state held at high resolution is divided by geometry.F and rounded, so 1200 with an F of 1.5
    // becomes 800; a state in another mode uses its image's own size.
    int width = s.width, height = s.height;
    const SpriteGeometry geometry = spriteGeometry(engine);
    if (geometry.R > 1) {
        if (s.resolutionMode == kAtHighResolution) {
            width = int(std::lround(s.width / geometry.F));
            height = int(std::lround(s.height / geometry.F));
        } else {
            width = s.imageWidth;
            height = s.imageHeight;
        }
    }
    const double alpha = start(kPropAlpha, s.alpha);
    const double cell = start(kPropCell, s.cell);
    // Only the low 24 bits can be in motion. The top byte is left out here and put back from the
    // state when the line is built.
    const double colour = start(kPropColour, double(s.colourFactor & 0xFFFFFF));
    // Progress and softness travel as one number, the form a mask motion uses: progress 100 with
    // softness 16 is 100 * 256 + 16 = 25616. The line below splits it again with >> 8 and & 0xFF.
    const double mask = start(kPropMask, s.maskProgress << 8 | (s.maskSoftness & 0xFF));
    EString v = cString(r.fileName, sizeof r.fileName) + "," +
                cString(r.maskFileName, sizeof r.maskFileName) + "," + font + "," +
                d(r.textSize) + "," + d(r.textStyle) + "," + x(uint32_t(r.textColour1)) + "," +
                x(uint32_t(r.textColour2)) + "," + x(uint32_t(r.textColour3)) + "," + d(r.order) +
                ", " + shake(r.shake[0]) + ", " + shake(r.shake[1]) + ", ";
    const int32_t filters[8] = {r.negative, r.gray, r.rotate, r.brightnessContrast,
                                r.colour,   r.hsl,  r.blur,   r.mosaic};
    for (int i = 0; i < 8; ++i) v += d(filters[i]) + (i < 7 ? "," : ", ");
    // The motion values come back from double to integer here, losing any fraction. Cell and grid
    // share one field, so cell 3 with a cellGrid of 18 is written as 3 * 256 + 18 = 786.
    v += d(s.loadFlags) + "," + d(int32_t(alpha)) + "," + d(s.blendMode) + "," + d(s.colourOp) +
         "," + x((s.colourFactor & 0xFF000000u) | (uint32_t(int32_t(colour)) & 0xFFFFFF)) + "," +
         d(width) + "," + d(height) + "," + g(float(start(kPropX, s.x))) + "," +
         g(float(start(kPropY, s.y))) + "," + g(float(start(kPropW, s.scaleX))) + "," +
         g(float(start(kPropH, s.scaleY))) + "," + g(float(start(kPropRx, s.rotX))) + "," +
         g(float(start(kPropRy, s.rotY))) + "," + g(float(start(kPropRz, s.rotZ))) + "," +
         d(s.anchorX) + "," + d(s.anchorY) + "," +
         u(uint32_t(int32_t(cell) & 0xFF) * 256 + uint32_t(s.cellGrid & 0xFF)) + "," + d(s.group) +
         "," + d(s.maskInvert) + "," + d(int32_t(mask) >> 8 & 0x3FF) + "," +
         d(int32_t(mask) & 0xFF) + ", " + d(r.animated) + "," + d(r.maskParam1) + "," +
         d(r.maskParam2) + ", " + d(r.cutX) + "," + d(r.cutY) + "," + d(r.cutW) + "," + d(r.cutH);
    line(out, "Image" + std::to_string(n), v);
    SavedMovie movie;
    // The movie line appears only when movieSaveEntry reports an entry for this sprite.
    if (movieSaveEntry(engine, n, movie))
        line(out, "ImageF" + std::to_string(n),
             join({d(movie.loops), d(movie.variant), u(movie.frames), u(movie.durationMs),
                   u(movie.soundLength), d(movie.fps), d(movie.restartFrame)}));
    for (int property : kStepOrder) {
        const auto it = motions.tables[size_t(property)].find(n);
        if (it == motions.tables[size_t(property)].end()) continue;
        const std::vector<MotionNode>& nodes = it->second.nodes;
        // Every queued step gets its own line, numbered from 0 in running order, such as
        // "ImageX5_0" and "ImageX5_1" for sprite 5.
        for (size_t k = 0; k < nodes.size(); ++k) {
            const MotionNode& m = nodes[k];
            // A start time of 0 gives an elapsed time of 0. The from and to values stay in the
            // motion's own unit, so a width step shows 150 where the sprite's line shows 1.5.
            EString step = u(m.startTime ? now - m.startTime : 0u) + "," + d(m.startOffset) + "," +
                           d(m.flags) + "," + d(m.loops) + ", " + d(m.from) + "," + d(m.to) + "," +
                           d(m.duration) + "," + d(m.easing);
            // The softness is repeated on its own after the packed target: a target of 25616 adds
            // ",16".
            if (property == kPropMask) step += "," + d(m.to & 0xFF);
            if (property == kPropSwitch) step += "," + cString(r.fileName, sizeof r.fileName);
            line(out, stepPrefix(property) + std::to_string(n) + "_" + std::to_string(k), step);
        }
    }
}

void backlogLines(Engine& engine, EString& out) {
    const Backlog& log = engine.backlog;
    for (int i = 0; i < kBacklogEntries; ++i) {
        // The entry at log.index gets no name or text line, yet it is still part of the image
        // lines and the lists below.
        if (i == log.index) continue;
        const BacklogEntry& e = log.entries[size_t(i)];
        if (!e.name.empty()) line(out, "tagBuffer" + std::to_string(i), oneLine(e.name));
        if (!e.text.empty()) line(out, "msgBuffer" + std::to_string(i), "\"" + oneLine(e.text) + "\"");
    }
    for (int i = 0; i < kBacklogEntries; ++i) {
        const BacklogEntry& e = log.entries[size_t(i)];
        if (e.images.empty()) continue;
        EString v;
        int written = 0;
        for (const BacklogImage& image : e.images) {
            EString item;
            // At most 16 images go into a line. One that backlogImageText turns down is passed
            // over and does not count towards the 16.
            if (written == 16 || !backlogImageText(image, item)) continue;
            // The count is tested before it grows, so the first image written gets no comma, even
            // when earlier ones were skipped.
            if (written++) v += ',';
            v += item;
        }
        line(out, "msgImage" + std::to_string(i), v);
    }
    auto list = [&](const char* key, int base, auto field) {
        std::array<int64_t, kBacklogEntries> values{};
        // Each list covers all the entries, empty ones included, so a value's place in it is its
        // entry number.
        for (int i = 0; i < kBacklogEntries; ++i) values[size_t(i)] = field(log.entries[size_t(i)]);
        line(out, key, entryList(values, base));
    };
    list("msgScreenX", 10, [](const BacklogEntry& e) { return int64_t(e.screenX); });
    list("msgScreenY", 10, [](const BacklogEntry& e) { return int64_t(e.screenY); });
    // The cast to 16 bits keeps a negative width from turning into a negative 64-bit number: -1 is
    // passed on as 65535.
    list("msgScreenW", 16, [](const BacklogEntry& e) { return int64_t(uint16_t(e.screenW)); });
    list("msgScreenH", 16, [](const BacklogEntry& e) { return int64_t(uint16_t(e.screenH)); });
    list("msgCounts", 16, [](const BacklogEntry& e) { return int64_t(e.lineCount); });
    list("msgHash", 32, [](const BacklogEntry& e) { return int64_t(e.origin); });
    list("msgLine", 16, [](const BacklogEntry& e) { return int64_t(e.line); });
    list("msgSave", 16, [](const BacklogEntry& e) { return int64_t(e.pushDepth); });
    list("saveFlags", 16, [](const BacklogEntry& e) { return int64_t(e.saveFlag); });
}

void windowLines(Engine& engine, EString& out) {
    const MessageState& m = engine.messages;
    const MessageWindow& w = m.window;
    const Settings& s = engine.settings;
    const Backlog& log = engine.backlog;
    // A speed or wait equal to the player's setting is written as 65536 and not as its number.
    // With TextSpeed at 40, a speed of 40 gives 65536 and a speed of 30 gives 30.
    line(out, "Massage",
         join({d(m.speed == s.TextSpeed ? kSameSpeed : m.speed),
               d(m.autoWait == s.AutoWait ? kSameSpeed : m.autoWait), d(w.eolWait),
               d(w.blankLineWait), d(w.quoteIndent), d(w.messageIndent), d(log.index),
               d(log.logCount), d(engine.persist.saves.pushDepth)}));
    EString fontName;
    uint32_t style = kDefaultFontStyle;
    // These values stay when there is no font state or a colour matches its setting. 0x1000000
    // lies just above the 24-bit range the real colours are masked to, so no colour can be
    // mistaken for it.
    uint32_t colours[3] = {kSameAsSetting, kSameAsSetting, kSameAsSetting};
    if (const FontState* f = engine.fonts.get()) {
        // An empty name says that the font is the one in the settings.
        if (f->fontName != s.FontFile) fontName = oneLine(f->fontName);
        style = uint32_t(f->style);
        const uint32_t settingColours[3] = {s.FontColor1, s.FontColor2, s.FontColor3};
        for (int i = 0; i < 3; ++i)
            if (f->colours[i] != settingColours[i]) colours[i] = f->colours[i] & 0xFFFFFF;
    }
    const SpriteTextSettings& t = engine.specialSprites.text;
    line(out, "Font",
         join({fontName, x(style), x(colours[0]), x(colours[1]), x(colours[2]),
               cString(t.fontName, sizeof t.fontName), x(uint32_t(t.style)),
               x(t.colours[0] & 0xFFFFFF), x(t.colours[1] & 0xFFFFFF), x(t.colours[2] & 0xFFFFFF),
               d(t.size)}));
    const LogLayout& l = log.layout;
    line(out, "Window",
         join({d(w.x), d(w.y), d(w.offsetY), d(w.fontSize), d(w.fontSize2), d(w.pitch),
               d(w.lineSpacing), d(w.columns), d(w.rows), d(l.fontSize), d(l.fontSize2),
               d(l.pitch), d(l.lineSpacing), d(l.columns), d(l.rows)}));
}

EString positionText(const Engine& engine, FileId file, int64_t line) {
    // The file in slot 0 is written as "0" instead of its id.
    const EString id = file == engine.slots[0].id ? EString("0") : fileIdText(file);
    return id + "," + d(std::max<int64_t>(line, -1));
}

// Where a load resumes, in the form a jump takes (the line before the one to run).
EString fileLine(Engine& engine, int offset) {
    const InterpreterPosition& pos = engine.position;
    if (engine.lastWaitKind != 0) {
        // The message waiting is shown again.
        const BacklogEntry& e = engine.backlog.current();
        return positionText(engine, e.origin, int64_t(e.line) + offset - 1);
    }
    if (pos.gosubDepth > 0 && !pos.gosubFrames.empty()) {
        // Back in the main flow, where the outermost call returns to.
        return positionText(engine, pos.callerFiles[0], int64_t(pos.gosubFrames[0].returnLine) + offset);
    }
    return positionText(engine, engine.slots[pos.slot].id, int64_t(pos.line) + offset);
}

}  // namespace

EString buildSnapshot(Engine& engine, int offset) {
    // Any offset other than zero counts as one line, so 5 and -1 both become 1.
    offset = offset != 0 ? 1 : 0;
    // This has to come before any sprite is read, or changes not yet committed would be missing
    // from the text.
    commitSprites(engine);
    // One reading serves every elapsed time, so shakes, camera moves and sprite motions keep their
    // timing relative to each other.
    const uint32_t now = engine.clock.timeGetTime();
    EString out;
    out.reserve(64 * 1024);
    screenLines(engine, out, now);
    SpriteTable& t = engine.sprites;
    for (const auto& [group, members] : t.groups)
        for (const auto& [key, n] : members.tree) {
            const SpriteState* s = displayedState(t, n);
            // Sprites without a displayed state, or with load flag 0x08 set, leave no line at all.
            if (s && !(s->loadFlags & 0x08)) spriteLines(engine, out, n, now);
        }
    if (engine.sound)
        for (const EString& l : soundSaveLines(engine)) out += l + "\n";
    backlogLines(engine, out);
    windowLines(engine, out);
    line(out, "Integer", integerItems(engine.variables, "g_"));
    line(out, "String", stringItems(engine.variables, "g_"));
    line(out, "File", fileLine(engine, offset));
    return out;
}

// The comment is kept out of buildSnapshot and added when the save text is put together, so it can
// change without a new snapshot.
EString commentLine(const Engine& engine) {
    return "Comment=" + oneLine(engine.persist.saves.comment) + "\n";
}

EString saveFileText(const Engine& engine) {
    const SaveState& s = engine.persist.saves;
    EString text;
    if (!s.stack.empty()) {
        text = s.stack;
        // The separator has to start on a line of its own, so a missing line end is added first.
        if (text.back() != '\n') text += '\n';
        text += kSnapshotSeparator;
    }
    // The comment line follows directly, which relies on the snapshot ending with a line end, as
    // everything written through line() does.
    text += s.currentSnapshot;
    text += commentLine(engine);
    return text;
}

}  // namespace tsumugi
