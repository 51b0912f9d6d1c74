// Applying a checked snapshot to the running game, and the return to an earlier message.
// Everything that can refuse a save (parsing, the stack depth, the resume script) is
// decided before the first change, so a refused save leaves the game as it was.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/report.h"
#include "graphics/camera.h"
#include "graphics/sprite.h"
#include "graphics/text_sprites.h"
#include "input/modes.h"
#include "persist/save.h"
#include "persist/save_messages.h"
#include "render/renderer_state.h"
#include "script/control_flow.h"
#include "sound/sound.h"
#include "sound/sound_state.h"
#include "text/font_state.h"
#include "text/layout.h"

namespace tsumugi {
namespace {

// Puts a parsed snapshot into the live engine. applySnapshot clears the old state, rebuilds
// screen, sprites, backlog, message window and variables, and then replaces the interpreter
// position. applySaveText uses it to load a whole save text, and popSnapshot to go back to an
// entry of saves.stack; both rewrite the stack afterwards, because it is not part of the snapshot.
// A return to a message leaves saves.replaying set, and finishSaveReplay must be called later to
// end it. Running effects are saved as elapsed times and turned back into start times against the
// engine clock.
constexpr uint32_t kSameAsSetting = 0x1000000;
// In the first two massage values this number means "use the setting": a saved speed of 65536
// becomes TextSpeed, while 30 is taken as it is.
constexpr int kSameSpeed = 65536;
const uint32_t kLoadLabel = crc32("load_lb");

// Cuts the name to size - 1 bytes and always terminates it, so a 40-byte name in a 32-byte field
// keeps 31 bytes. size must be at least 1, or size - 1 wraps.
void copyName(char* field, size_t size, std::string_view name) {
    const size_t n = std::min(name.size(), size - 1);
    std::memcpy(field, name.data(), n);
    field[n] = '\0';
}

// Step 1: what the snapshot does not carry is cleared.
void clearGameState(Engine& engine) {
    Variables& v = engine.variables;
    // Only the "g_" variables belong to a save. The "s_" ones live in setting.dat and must survive
    // a load.
    std::erase_if(v.namedInts, [](const auto& e) { return e.first.compare(0, 2, "g_") == 0; });
    std::erase_if(v.namedStrings, [](const auto& e) { return e.first.compare(0, 2, "g_") == 0; });
    if (engine.sound) {
        {
            // The block releases the lock before soundStop is called below. std::mutex is not
            // recursive, so holding it across a call that locks it again would deadlock.
            std::lock_guard<std::mutex> lock(engine.sound->lock);
            engine.sound->queue.clear();
        }
        for (int channel = 0; channel < kSoundChannels; ++channel) {
            soundStop(engine, channel, 0);
            std::lock_guard<std::mutex> lock(engine.sound->lock);
            engine.sound->channels[channel].name.clear();
            engine.sound->channels[channel].loopsLeft = 0;
        }
    }
    SpriteTable& t = engine.sprites;
    for (int n = 0; n < kSpriteCount; ++n) {
        const SpriteState* s = displayedState(t, n);
        const SpriteState* p = pendingState(t, n);
        // The displayed state decides, and the pending one counts only when nothing is displayed.
        // Sprites with bit 0x08 stay: flags 0x0A keep a sprite, flags 0x02 let it go.
        const int flags = s ? s->loadFlags : p ? p->loadFlags : 0;
        if ((s || p) && !(flags & 0x08)) {
            forgetMotions(engine, n);
            markSpriteForDeletion(t, n);
        }
    }
    // Commits the deletions before applySnapshot creates new sprites under the same numbers.
    commitSprites(engine);
    // restoreScreen writes only the parts the snapshot has, so the camera must start from its
    // defaults here or the old shake and position would remain.
    engine.renderer->camera = CameraState{};
}

// Start times are now minus the elapsed time in unsigned arithmetic, which may wrap without harm:
// now 500 and elapsed 2000 give 4294965796, and an unsigned 500 minus that is 2000 again.
void restoreScreen(Engine& engine, const SnapshotData& data, uint32_t now) {
    CameraState& c = engine.renderer->camera;
    if (data.screenShake) {
        const SavedScreenShake& q = *data.screenShake;
        c.shakeFlags = int32_t(q.flags);
        for (int a = 0; a < 2; ++a) {
            ScreenShakeAxis& axis = c.shake[size_t(a)];
            axis.amplitude = q.amplitude[a];
            axis.count = q.count[a];
            axis.easing = q.easing[a];
            axis.start = now - q.sinceStart[a];
            axis.period = int32_t(q.period[a]);
            axis.offset = q.offset[a];
            // An axis without amplitude is not shaking, so its saved hook is ignored.
            axis.hook = q.amplitude[a] != 0 ? q.hook[a] : kShakeNone;
        }
    }
    if (data.camera) {
        const SavedCamera& cam = *data.camera;
        for (int i = 0; i < 4; ++i) {
            CameraChannel& ch = c.channels[size_t(i)];
            ch.easing = cam.easing[i];
            ch.start = now - cam.elapsed[i];
            ch.duration = int32_t(cam.duration[i]);
            ch.from = cam.from[i];
            ch.delta = cam.delta[i];
            ch.value = {cam.value[i], cam.value[i]};
        }
    }
}

// Creates the sprite's image as its kind asks; false when it could not be made.
bool recreateSprite(Engine& engine, int n, const SavedSprite& s) {
    SpriteRecord& r = engine.sprites.records[n];
    const int32_t filters[8] = {s.filters[0], s.filters[1], s.filters[2], s.filters[3],
                                s.filters[4], s.filters[5], s.filters[6], s.filters[7]};
    // Filters and cut rectangle go into the record before any of the creating calls below, so they
    // are in place when the image is made.
    r.negative = filters[0], r.gray = filters[1], r.rotate = filters[2];
    r.brightnessContrast = filters[3], r.colour = filters[4], r.hsl = filters[5];
    r.blur = filters[6], r.mosaic = filters[7];
    r.cutX = s.cutX, r.cutY = s.cutY, r.cutW = s.cutW, r.cutH = s.cutH;
    if (s.textFont.size() > 1) {
        // A text sprite: its own font and colours go to the special-sprite text layer.
        SpriteTextSettings& text = engine.specialSprites.text;
        copyName(text.fontName, sizeof text.fontName, s.textFont);
        text.size = s.textSize;
        text.style = s.textStyle;
        for (int i = 0; i < 3; ++i) text.colours[i] = s.textColours[i] & 0xFFFFFF;
        applySpriteTextSettings(engine);
        return makeTextSprite(engine, n, s.fileName, s.loadFlags);
    }
    // textFont does double duty: more than one byte is the font name of a text sprite, handled
    // above, a single byte is the sprite's kind, and empty means a plain image.
    const char kind = s.textFont.empty() ? char(kKindImage) : s.textFont[0];
    // The low byte is the grid and the next one the cell: 0x0304 gives grid 4 here and cell 3 in
    // restoreSprite.
    const int cellGrid = int(s.cellAndGrid & 0xFF);
    switch (kind) {
        case kKindRenderTexture:
            // A saved size of 0 is raised to 1, so a texture without area is never asked for.
            return makeRenderTextureSprite(engine, n, std::max(s.width, 1), std::max(s.height, 1),
                                           s.loadFlags);
        case kKindSwitched:
        case kKindSwitchedNamed:
            return switchSpriteImage(engine, n, s.fileName, s.loadFlags, s.width, s.height, 0, 0);
        default:
            // With no file name there is nothing to load; restoreSprite then skips the rest of
            // this sprite and the load goes on with the others.
            if (s.fileName.empty()) return false;
            // The file of an animated sprite is its movie, not a picture to decode.
            if (s.movie) return restoreMovieEntry(engine, n, s);
            return loadSpriteImage(engine, n, s.fileName, s.loadFlags, cellGrid);
    }
}

// Image, mask, order and group come first and are committed; only then are the saved values
// written into the resulting states. A sprite whose image fails gets no shake and no motions.
void restoreSprite(Engine& engine, int n, const SavedSprite& s, uint32_t now) {
    SpriteTable& t = engine.sprites;
    if (!recreateSprite(engine, n, s)) return;
    if (!s.maskFileName.empty())
        loadSpriteMask(engine, n, s.maskFileName, s.maskInvert, s.maskProgress, s.maskSoftness,
                       s.maskParam1, s.maskParam2);
    if (s.order != 0) setSpriteOrder(engine, n, s.order);
    if (s.group != 0) setSpriteGroup(engine, n, s.group);
    commitSprite(engine, n);
    SpriteRecord& r = t.records[n];
    // Writes the saved look into one state. The vertices are built after the placement fields are
    // set, since buildVertices is given nothing but the state.
    auto apply = [&](SpriteState& st) {
        st.alpha = s.alpha;
        st.blendMode = s.blendMode;
        st.colourOp = s.colourOp;
        st.colourFactor = s.colourFactor;
        st.x = s.x, st.y = s.y;
        st.scaleX = s.scaleX, st.scaleY = s.scaleY;
        st.rotX = s.rotX, st.rotY = s.rotY, st.rotZ = s.rotZ;
        st.anchorX = s.anchorX, st.anchorY = s.anchorY;
        st.cell = int32_t(s.cellAndGrid >> 8 & 0xFF);
        st.maskInvert = s.maskInvert;
        st.maskProgress = s.maskProgress;
        st.maskSoftness = s.maskSoftness;
        buildVertices(st);
        st.dirty = 1;
    };
    if (SpriteState* d = displayedState(t, n)) apply(*d);
    // Displayed and pending may be the same state; the comparison avoids applying the values
    // twice.
    if (SpriteState* p = pendingState(t, n); p && p != displayedState(t, n)) apply(*p);
    for (int a = 0; a < 2; ++a) {
        const SavedShake& q = s.shake[a];
        // The start time is rebased only for a shake with amplitude; an idle axis gets 0.
        r.shake[a] = SpriteShake{q.amplitude, int32_t(q.period), q.repeat, q.easing, q.shape,
                                 q.amplitude ? now - q.sinceStart : 0u, q.offset};
        // The frame update only visits sprites it knows to be shaking.
        if (q.amplitude != 0) engine.renderer->motions.shaking.insert(n);
    }
    r.animated = s.animated;
    // Motions. A timed image switch has already shown its new image above.
    for (int property = 0; property < kMotionTables; ++property) {
        const std::vector<SavedMotionStep>& steps = s.motions[size_t(property)];
        if (steps.empty() || property == kPropSwitch) continue;
        MotionList list;
        int32_t newest = INT32_MAX;
        for (size_t k = 0; k < steps.size(); ++k) {
            const SavedMotionStep& m = steps[k];
            // Elapsed 0 marks a node that has not started, and its start time stays 0 instead of
            // becoming now.
            list.nodes.push_back(MotionNode{m.elapsed ? now - m.elapsed : 0u, m.startOffset,
                                            m.flags, m.loops, m.from, m.to, m.duration, m.easing});
            // The running node is the one started last: the others keep older start times.
            if (m.elapsed != 0 && int32_t(m.elapsed) < newest) {
                // Keeps the smallest non-zero elapsed time. For 5000, 1200, 0 the first node is
                // taken, then the second replaces it, and the third is passed over, so current
                // ends at 1. If no node has started, current keeps its default.
                newest = int32_t(m.elapsed);
                list.current = k;
            }
        }
        engine.renderer->motions.tables[size_t(property)][n] = std::move(list);
        // One bit for each motion table that holds a list for this sprite: property 3 sets the
        // value 8.
        r.motionBits |= 1 << property;
    }
}

void restoreBacklog(Engine& engine, const SnapshotData& data) {
    Backlog& log = engine.backlog;
    // Empty entries are copied too, so no message of the previous game stays in the log. The
    // ring's index and count come from restoreMessages.
    for (int i = 0; i < kBacklogEntries; ++i) log.entries[size_t(i)] = data.backlog[size_t(i)];
}

// The three optional groups are independent. clearGameState does not reset the message window, so
// a group the snapshot lacks keeps the values of the running game.
void restoreMessages(Engine& engine, const SnapshotData& data) {
    MessageState& m = engine.messages;
    MessageWindow& w = m.window;
    const Settings& s = engine.settings;
    if (data.massage) {
        const auto& v = *data.massage;
        m.speed = v[0] == kSameSpeed ? s.TextSpeed : v[0];
        m.autoWait = v[1] == kSameSpeed ? s.AutoWait : v[1];
        w.eolWait = v[2];
        w.blankLineWait = v[3];
        w.quoteIndent = v[4];
        w.messageIndent = v[5];
        engine.backlog.index = v[6];
        engine.backlog.logCount = v[7];
        // Only provisional when popSnapshot is the caller and returns to a message: it sets the
        // depth again afterwards.
        engine.persist.saves.pushDepth = v[8];
    }
    engine.persist.saves.saveFlag = 1;
    if (data.font) {
        const SavedFont& f = *data.font;
        if (FontState* fonts = engine.fonts.get()) {
            fonts->fontName = f.fontName.empty() ? s.FontFile : f.fontName;
            // The marker 0x1000000 lies just above the 24-bit colours, so it cannot be mistaken
            // for one. Each colour is decided separately: a marker in the first and 0x00FF00 in
            // the second takes only the first from the settings.
            const uint32_t settingColours[3] = {s.FontColor1, s.FontColor2, s.FontColor3};
            for (int i = 0; i < 3; ++i)
                fonts->colours[i] = f.colours[i] == kSameAsSetting ? settingColours[i] : f.colours[i];
        }
        SpriteTextSettings& text = engine.specialSprites.text;
        copyName(text.fontName, sizeof text.fontName, f.layerFontName);
        text.style = int32_t(f.layerStyle);
        for (int i = 0; i < 3; ++i) text.colours[i] = f.layerColours[i];
        text.size = f.layerSize;
    }
    if (data.window) {
        const auto& v = *data.window;
        w.x = v[0], w.y = v[1], w.offsetY = v[2];
        w.fontSize = v[3], w.fontSize2 = v[4], w.pitch = v[5], w.lineSpacing = v[6];
        w.columns = v[7], w.rows = v[8];
        LogLayout& l = engine.backlog.layout;
        l.fontSize = v[9], l.fontSize2 = v[10], l.pitch = v[11], l.lineSpacing = v[12];
        l.columns = v[13], l.rows = v[14];
    }
    // Must follow the font and window blocks, because the layers are set up from the values just
    // stored. Layers that were never opened are not opened here.
    if (FontState* fonts = engine.fonts.get()) {
        if (fonts->mainLayer || fonts->rubyLayer) {
            reopenMessageFonts(engine);
            for (CString* layer : {fonts->mainLayer.get(), fonts->rubyLayer.get()})
                if (layer) {
                    layer->setWindowPosition(w.x, w.y);
                    layer->setOffsetY(w.offsetY);
                    layer->setColours(fonts->colours[0], fonts->colours[1], fonts->colours[2]);
                }
            clearMessageLayers(engine);
        }
        if (data.font && (fonts->spriteTextLayer || engine.specialSprites.text.chosen))
            applySpriteTextSettings(engine);
    }
    // The message layers hold no text of the old scene any more, so layout position, page count
    // and auto deadline start over as well.
    m.cursor = LayoutCursor{};
    m.autoDeadline = 0;
    m.pageCount = 0;
    engine.lastWaitKind = 0;
}

// The resume key: File for a file, File2 for a return with one snapshot; else the other.
const SavedPosition* resumeOf(const SnapshotData& data, ApplyMode mode) {
    const auto& first = mode == ApplyMode::Return ? data.file2 : data.file;
    const auto& second = mode == ApplyMode::Return ? data.file : data.file2;
    return first ? &*first : second ? &*second : nullptr;
}

FileId resumeFile(const Engine& engine, const SavedPosition& p) {
    return p.file == 0 ? engine.slots[0].id : p.file;
}

// Without a saved position the game resumes in the script of slot 0 with line -1. The load label
// is looked up after selectFile, and only set when the table has it.
void resume(Engine& engine, const SnapshotData& data, ApplyMode mode) {
    const SavedPosition* p = resumeOf(data, mode);
    InterpreterPosition& pos = engine.position;
    const FileId file = p ? resumeFile(engine, *p) : engine.slots[0].id;
    // The whole interpreter position is replaced: no call or loop survives.
    pos.gosubFrames.clear();
    pos.callerFiles.clear();
    pos.gosubDepth = 0;
    pos.loopDepth = 0;
    pos.loops.clear();
    std::fill(pos.ifState.begin(), pos.ifState.end(), 0);
    pos.skipToNext = false;
    pos.textLineMarker = -1;
    pos.resumeOffset = 0;
    pos.resumingMidLine = false;
    pos.token = 0;
    pos.line = p ? p->line : -1;
    pos.leaveLine = 1;
    selectFile(engine, file);
    if (engine.labelTable.count(kLoadLabel)) pos.pendingLabel = kLoadLabel;
}

bool knownScript(const Engine& engine, FileId file) {
    return file == engine.slots[0].id || engine.loadedScripts.count(file) != 0 ||
           engine.fileNameTable.count(file) != 0;
}

}  // namespace

// A snapshot without a position passes, because resume falls back to the script of slot 0. A false
// result therefore means resumeOf is not null, which the callers rely on when they read its file
// for the message.
bool resumePointExists(const Engine& engine, const SnapshotData& data, ApplyMode mode) {
    const SavedPosition* p = resumeOf(data, mode);
    return !p || knownScript(engine, resumeFile(engine, *p));
}

void applySnapshot(Engine& engine, const SnapshotData& data, ApplyMode mode) {
    clearGameState(engine);
    // One clock reading serves the camera, the shakes and all motions, so they keep their timing
    // relative to each other.
    const uint32_t now = engine.clock.timeGetTime();
    restoreScreen(engine, data, now);
    for (const auto& [n, sprite] : data.sprites) restoreSprite(engine, n, sprite, now);
    commitSprites(engine);
    restoreBacklog(engine, data);
    restoreMessages(engine, data);
    for (const auto& [name, value] : data.integers) engine.variables.namedInts[name] = value;
    for (const auto& [name, value] : data.strings) engine.variables.namedStrings[name] = value;
    resume(engine, data, mode);
    // A snapshot without a comment clears the previous one.
    engine.persist.saves.comment = data.comment.value_or(EString());
    for (const auto& [channel, value] : data.sounds) readSoundSaveEntry(engine, channel, value);
}

bool applySaveText(Engine& engine, std::string_view text, ApplyMode mode, EString& problem) {
    const std::vector<std::string_view> parts = splitSaveText(text);
    // Every snapshot is checked, also those only kept as the stack: a later return to
    // one of them must not find it damaged.
    SnapshotData data;
    SnapshotError error;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parseSnapshot(parts[i], data, error)) {
            problem = parts.size() > 1 ? "snapshot " + std::to_string(i) + ": " + error.text()
                                       : error.text();
            return false;
        }
        if (!resumePointExists(engine, data, mode)) {
            const SavedPosition* p = resumeOf(data, mode);
            problem = fileIdText(p->file);
            return false;
        }
    }
    // `data` now holds the last snapshot.
    SaveState& saves = engine.persist.saves;
    applySnapshot(engine, data, mode);
    // All but the last snapshot become the stack, stored without a trailing separator. From A, B,
    // C the last is applied and A and B are joined; the two bytes removed next are the backquote
    // and newline after B. A save with one snapshot leaves the stack empty.
    saves.stack = joinSnapshots({parts.begin(), parts.end() - 1});
    if (!saves.stack.empty()) saves.stack.pop_back(), saves.stack.pop_back();  // last separator
    saves.currentSnapshot.clear();
    return true;
}

// A negative back loads the newest stack entry and keeps it on the stack. Otherwise back picks a
// backlog message, and the game restarts from that message's snapshot and jumps forward to it. On
// false the reason is in problem and the game is unchanged.
bool popSnapshot(Engine& engine, int back, EString& problem) {
    SaveState& saves = engine.persist.saves;
    if (saves.stack.empty()) {
        problem = savemsg::kNoSnapshot;
        return false;
    }
    if (back < 0) {
        // Both are copied first because applySaveText overwrites them: it drops the applied
        // snapshot from the stack and loads the saved depth.
        const EString stack = saves.stack;
        const int depth = saves.pushDepth;
        if (!applySaveText(engine, stack, ApplyMode::Load, problem)) return false;
        saves.stack = stack;
        if (depth > 0) {
            Backlog& log = engine.backlog;
            // Steps the ring back by one. Adding the size first keeps the index from going
            // negative: with 200 entries, index 0 becomes 199.
            log.index = (log.index + kBacklogEntries - 1) % kBacklogEntries;
            log.logCount = std::max(1, log.logCount - 1);
            saves.pushDepth = depth - 1;
        }
        return true;
    }
    const BacklogEntry& target = engine.backlog.back(back);
    // Copied out now, since target refers into the backlog that applySnapshot replaces.
    const FileId file = target.origin;
    const int line = target.line;
    const int d = target.pushDepth;
    const std::vector<std::string_view> parts = splitSaveText(saves.stack);
    // The push depth is used as an index into the stack: with three snapshots, 2 is the highest
    // that can be returned to.
    if (d >= int(parts.size())) {
        problem = savemsg::kNoSnapshot;
        return false;
    }
    SnapshotData data;
    SnapshotError error;
    if (!parseSnapshot(parts[size_t(d)], data, error)) {
        problem = "snapshot " + std::to_string(d) + ": " + error.text();
        return false;
    }
    if (!resumePointExists(engine, data, ApplyMode::Return)) {
        problem = fileIdText(resumeOf(data, ApplyMode::Return)->file);
        return false;
    }
    // Keeps entries 0 to d, including the one returned to: for d = 1 of four, the first two stay.
    // The resize drops the last two-byte separator. It is an own string because parts only views
    // saves.stack, which is assigned below.
    const EString kept = [&] {
        EString s = joinSnapshots({parts.begin(), parts.begin() + d + 1});
        s.resize(s.size() - 2);
        return s;
    }();
    // Sounds of the snapshot are recorded while jumping and start when the message is reached.
    startJumpMode(engine, 2);
    // Both flags stay set while the game jumps forward to the message; finishSaveReplay clears
    // them.
    saves.replaying = true;
    saves.locked = true;
    applySnapshot(engine, data, ApplyMode::Return);
    saves.stack = kept;
    saves.pushDepth = d;
    saves.currentSnapshot.clear();
    ModeRecord& m = engine.input.modes;
    // Origin 0 stands for the script in slot 0, as in resumeFile.
    m.jumpFile = file == 0 ? engine.slots[0].id : file;
    m.jumpLine = line;
    m.hasJumpTarget = true;
    return true;
}

// Does nothing unless popSnapshot has started a replay, so calling it at other times, or twice,
// has no effect.
void finishSaveReplay(Engine& engine) {
    SaveState& saves = engine.persist.saves;
    if (!saves.replaying) return;
    // Cleared before anything can return early, so saves do not stay locked when the scene cannot
    // be parsed.
    saves.replaying = false;
    saves.locked = false;
    // Sprites placed while jumping have no pictures yet: a snapshot of the scene applied
    // again loads them, with their motions, where the replay left them.
    SnapshotData data;
    SnapshotError error;
    const EString scene = buildSnapshot(engine, 0);
    // This check comes before the first deletion, so on failure the sprites stay as the replay
    // left them.
    if (!parseSnapshot(scene, data, error)) return;
    SpriteTable& t = engine.sprites;
    const uint32_t now = engine.clock.timeGetTime();
    for (const auto& [n, sprite] : data.sprites) {
        forgetMotions(engine, n);
        markSpriteForDeletion(t, n);
    }
    // The old sprites have to be gone before restoreSprite creates the same numbers again. Only
    // sprites found in the scene are replaced; the rest are not touched.
    commitSprites(engine);
    for (const auto& [n, sprite] : data.sprites) restoreSprite(engine, n, sprite, now);
    commitSprites(engine);
}

}  // namespace tsumugi
