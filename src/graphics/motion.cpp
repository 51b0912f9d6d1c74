// Motion lists: adding nodes in the four modes, the per-frame advance with its loops, and
// ending them (sp_ae, deletion, direct setters).
#include "graphics/motion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/engine.h"
#include "graphics/camera.h"
#include "graphics/easing.h"
#include "graphics/sprite.h"
#include "render/renderer_state.h"

namespace tsumugi {
namespace {

// Turns elapsed clock time into sprite property values, using one table per property that maps a
// sprite number to a list of nodes. addMotion builds the lists, updateMotions advances them and
// writes the results into the sprite states, and endMotions or forgetMotions drops them with or
// without applying the final value. The sprite's motionBits mirror the tables, so removing a list
// means clearing its bit too. Timed image switches run through the same tables under kPropSwitch,
// but their progress goes to the renderer and their end swaps the sprite's two states. Shakes live
// in the sprite record, with a set naming the sprites to step.
constexpr std::string_view kBadMode =
    "\x20\x92\xc7\x89\xc1\x83\x74\x83\x89\x83\x4f\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7";
//  追加フラグが不正です
constexpr std::string_view kBadEasing =
    "\x20\x83\x43\x81\x5b\x83\x57\x83\x93\x83\x4f\x94\xd4\x8d\x86\x82\xaa\x95\x73\x90\xb3\x82"
    "\xc5\x82\xb7";  //  イージング番号が不正です
constexpr std::string_view kNoImage1 =
    "\x20\x89\xe6\x91\x9c\x82\xaa\x93\xc7\x82\xdd\x8d\x9e\x82\xdc\x82\xea\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb9\x82\xf1(imList1)";  //  画像が読み込まれていません(imList1)

// Properties 0..6 keep their node values scaled to integers: percent for the scales.
int32_t scaleOf(int property) {
    return property == kPropW || property == kPropH ? 100 : 1;
}

// Eases one bit field of a packed value. With red going from 255 to 0 and the easing half way, the
// change of -127.5 truncates to -127 and gives 128. The final mask keeps an overshooting easing
// from spilling into the neighbouring field.
int32_t channelMix(int32_t from, int32_t to, int k, double e, double d, int shift, int bits) {
    const int32_t mask = (1 << bits) - 1;
    const int32_t a = from >> shift & mask, b = to >> shift & mask;
    return (a + int32_t(E_float(k, b - a, e, d))) & mask;
}

}  // namespace

// The property's value in the node's integer units.
int32_t currentMotionValue(const SpriteState& s, int property) {
    switch (property) {
        case kPropX:
            return int32_t(s.x);
        case kPropY:
            return int32_t(s.y);
        case kPropW:
            // Rounded, because the float product can land just below a whole percent and a plain
            // cast would lose one.
            return int32_t(std::lround(s.scaleX * 100));
        case kPropH:
            return int32_t(std::lround(s.scaleY * 100));
        case kPropRx:
            return int32_t(s.rotX);
        case kPropRy:
            return int32_t(s.rotY);
        case kPropRz:
            return int32_t(s.rotZ);
        case kPropAlpha:
            return s.alpha;
        case kPropCell:
            return s.cell;
        case kPropColour:
            return int32_t(s.colourFactor & 0xFFFFFF);
        case kPropMask:
            // Progress sits above the low 8 bits that hold the softness: progress 300 with
            // softness 16 gives 76816. writeValue and nodeValue rely on the same layout.
            return s.maskProgress << 8 | (s.maskSoftness & 0xFF);
        default:
            return 0;
    }
}

namespace {

// Writes a value (node units, fractional while easing) into one state.
void writeValue(SpriteState& s, int property, double v) {
    // Undoes the integer units: 150 for a scale becomes 1.5, other properties pass unchanged. The
    // packed and integer properties below use v itself.
    const float scaled = float(v / scaleOf(property));
    switch (property) {
        case kPropX:
            s.x = scaled;
            break;
        case kPropY:
            s.y = scaled;
            break;
        case kPropW:
            s.scaleX = scaled;
            break;
        case kPropH:
            s.scaleY = scaled;
            break;
        case kPropRx:
            s.rotX = scaled;
            break;
        case kPropRy:
            s.rotY = scaled;
            break;
        case kPropRz:
            s.rotZ = scaled;
            break;
        case kPropAlpha:
            s.alpha = int32_t(v) & 0xFF;
            // Vertices are refreshed here because alpha and cell changes affect them; the other
            // properties only set fields.
            recolourVertices(s);
            break;
        case kPropCell:
            s.cell = int32_t(v) & 0xFF;
            buildVertices(s);
            break;
        case kPropColour:
            s.colourFactor = uint32_t(int32_t(v)) & 0xFFFFFF;
            break;
        case kPropMask:
            s.maskProgress = int32_t(v) >> 8 & 0x3FF;
            s.maskSoftness = int32_t(v) & 0xFF;
            break;
        default:
            break;
    }
    s.dirty = 1;
}

// Motions show at once: both states receive the value.
void writeBoth(Engine& engine, int n, int property, double v) {
    SpriteTable& t = spriteTable(engine);
    // Switch progress belongs to the renderer and not to a sprite state, so it is stored under the
    // sprite number and clamped to 0..256.
    if (property == kPropSwitch) {
        engine.renderer->switchProgress[n] = std::clamp(int(v), 0, 256);
        return;
    }
    SpriteState* d = displayedState(t, n);
    SpriteState* p = pendingState(t, n);
    if (d) writeValue(*d, property, v);
    // The pointer comparison avoids writing, and rebuilding vertices, twice when both lookups give
    // the same state.
    if (p && p != d) writeValue(*p, property, v);
}

// The value of a node after e milliseconds. Colours and masks ease field by field: one
// eased 24-bit number would pass through unrelated colours.
double nodeValue(const MotionNode& node, int property, int32_t e) {
    if (property == kPropColour) {
        return channelMix(node.from, node.to, node.easing, e, node.duration, 16, 8) << 16 |
               channelMix(node.from, node.to, node.easing, e, node.duration, 8, 8) << 8 |
               channelMix(node.from, node.to, node.easing, e, node.duration, 0, 8);
    }
    if (property == kPropMask) {
        return channelMix(node.from, node.to, node.easing, e, node.duration, 8, 10) << 8 |
               channelMix(node.from, node.to, node.easing, e, node.duration, 0, 8);
    }
    return node.from + E_float(node.easing, double(node.to) - node.from, e, node.duration);
}

// The end of a timed switch: the new image becomes the displayed one.
void finishTimedSwitch(Engine& engine, int n) {
    SpriteTable& t = spriteTable(engine);
    SpriteRecord& r = t.records[n];
    // Progress is dropped even when no switch is pending, which lets endMotions call this for a
    // sprite that is not switching.
    engine.renderer->switchProgress.erase(n);
    if (!r.switchPending) return;
    r.switchPending = 0;
    // Both pointers are taken before stateIndex flips, since the flip exchanges which state counts
    // as displayed. The old textures must also be released before their handles are overwritten
    // below.
    SpriteState* old = displayedState(t, n);
    SpriteState* now = pendingState(t, n);
    if (!old || !now) return;
    releaseTextures(*old);
    r.flags = 0;
    r.stateIndex ^= 1;
    // The new pending state draws the same picture, as after any commit.
    copyProperties(*now, *old);
    old->tileTexture = now->tileTexture;
    old->maskTexture = now->maskTexture;
    old->renderTarget = now->renderTarget;
    old->pixelCopy = now->pixelCopy;
}

// Clears the property's bit and completes a switch, but leaves the table entry for the caller to
// erase, so that a caller walking the table keeps its iterator valid.
void finishList(Engine& engine, int n, int property) {
    engine.sprites.records[n].motionBits &= ~(1 << property);
    if (property == kPropSwitch) finishTimedSwitch(engine, n);
}

// Advances one list; false when the list is over and must be removed.
bool advance(Engine& engine, int n, int property, MotionList& list, uint32_t now) {
    SpriteTable& t = spriteTable(engine);
    MotionNode& node = list.nodes[list.current];
    // Unsigned subtraction followed by the signed cast survives the 32-bit clock wrapping: start
    // 0xFFFFFFF0 and now 0x10 give 32.
    const int32_t e = int32_t(now - node.startTime);
    if (e < node.duration) {
        writeBoth(engine, n, property, nodeValue(node, property, std::max(e, 0)));
        return true;
    }
    // The exact target is written because the last eased frame usually falls short of it. A node
    // of duration 0 comes straight here, so the easing is not asked to divide time by zero.
    writeBoth(engine, n, property, node.to);
    // Only a node with a start offset passes its overrun on: at 516 ms of a 500 ms node, the next
    // one starts 16 ms in. Otherwise the next node starts at the current frame.
    const int32_t carry = node.startOffset != 0 ? e - node.duration : 0;
    // Copied because the erase below invalidates the reference, while loops and flags are still
    // needed afterwards.
    const MotionNode ended = node;
    size_t next = list.current + 1;
    if (ended.flags & kNodeRemoveWhenPlayed) {
        list.nodes.erase(list.nodes.begin() + long(list.current));
        // After the erase the following node has moved into this index, so the index stays.
        next = list.current;
    }
    if (next < list.nodes.size()) {
        list.current = next;
        list.nodes[next].startTime = now - uint32_t(carry);
        return true;
    }
    // The last node's loop count decides for the whole list. A count of 1 means this was the final
    // pass, and a list emptied by removal ends whatever its count.
    if (ended.loops == 1 || list.nodes.empty()) {
        if (ended.flags & kNodeDeleteAtEnd) markSpriteForDeletion(t, n);
        return false;
    }
    // The count goes down on all nodes together, so 3 plays the list three times (3, 2, 1), while
    // 0 stays 0 and repeats without end.
    const int32_t loops = ended.loops == 0 ? 0 : ended.loops - 1;
    for (MotionNode& m : list.nodes) m.loops = loops;
    list.current = 0;
    list.nodes[0].startTime = now;
    return true;
}

}  // namespace

// Validates the request, settles what happens to an existing list according to the mode, then
// appends the new node. Take x moving from 0 to 100, now at 40, and a new target of 200: mode 0
// jumps to 100 and goes on from there, mode 2 starts from 40, mode 1 queues 100 to 200 behind the
// list, and mode 3 does so after the current node, dropping the later ones.
bool addMotion(Engine& engine, int n, const MotionRequest& q) {
    SpriteTable& t = spriteTable(engine);
    SpriteState* s = spriteWithImage(engine, n);
    if (!s) return false;
    if (!validEasing(q.easing)) {
        reportSprite(engine, n, kBadEasing);
        return false;
    }
    // The flags word packs the mode in bits 0-3, node flags in bits 4-7 and the loop count in bits
    // 8-15: 0x302 is mode 2 with three passes and no node flags.
    const int mode = q.flags & 15;
    MotionNode node;
    node.flags = q.flags >> 4 & 15;
    node.loops = q.flags >> 8 & 255;
    node.to = q.target;
    node.duration = std::max(q.time, 0);
    node.easing = q.easing;
    node.startOffset = std::max(q.offset, 0);
    SpriteRecord& r = t.records[n];
    auto& table = engine.renderer->motions.tables[q.property];
    auto found = table.find(n);
    const bool empty = found == table.end() || found->second.nodes.empty();
    // Modes 1 and 3 need a list to continue, so they are refused without one. Jump mode lets them
    // through, since earlier motions may have been applied at once and left no list.
    if (mode > 3 || (empty && (mode == 1 || mode == 3) && !engine.jumpMode)) {
        reportSprite(engine, n, kBadMode);
        return false;
    }
    if (empty) {
        node.from = currentMotionValue(*s, q.property);
    } else {
        MotionList& list = found->second;
        const MotionNode& last = list.nodes.back();
        switch (mode) {
            case 0:
                writeBoth(engine, n, q.property, last.to);
                node.from = last.to;
                list.nodes.clear();
                break;
            case 2:
                node.from = currentMotionValue(*s, q.property);
                list.nodes.clear();
                break;
            case 1:
                node.from = last.to;
                break;
            case 3:
                // Nodes up to the current one stay but are marked to go once played, so later
                // passes end up repeating only the new node. They also take its loop count,
                // because the count is read from whichever node ends the list.
                list.nodes.resize(list.current + 1);
                for (MotionNode& m : list.nodes) {
                    m.flags |= kNodeRemoveWhenPlayed;
                    m.loops = node.loops;
                }
                node.from = list.nodes.back().to;
                break;
        }
        // The emptied entry is erased together with its bit because the jump branch below may
        // return without adding a node. This invalidates `list` and `found`, so the table is
        // looked up again further down.
        if (list.nodes.empty()) {
            table.erase(found);
            r.motionBits &= ~(1 << q.property);
        }
    }
    // When jumping, a finite motion is applied as its end result, either the target value or the
    // deletion. An endless one (loops 0) has no end and is queued as usual.
    if (engine.jumpMode && node.loops != 0) {
        if (node.flags & kNodeDeleteAtEnd)
            markSpriteForDeletion(t, n);
        else
            writeBoth(engine, n, q.property, node.to);
        return true;
    }
    // Backdating makes the motion begin part way: offset 200 of 1000 ms leaves 800 ms to run. For
    // a node queued behind others, advance replaces this time when its turn comes.
    node.startTime = engine.clock.timeGetTime() - uint32_t(node.startOffset);
    MotionList& list = table[n];
    list.nodes.push_back(node);
    if (list.nodes.size() == 1) list.current = 0;
    r.motionBits |= 1 << q.property;
    r.animated |= node.flags & kNodeDeleteAtEnd;
    return true;
}

// Jumps each list to the target of its last node, even if it would loop, and removes it. A pending
// switch is completed last, which also discards the progress just written for it.
void endMotions(Engine& engine, int n) {
    SpriteTable& t = spriteTable(engine);
    for (int p = 0; p < kMotionTables; ++p) {
        auto& table = engine.renderer->motions.tables[p];
        auto found = table.find(n);
        if (found == table.end()) continue;
        if (!found->second.nodes.empty() && displayedState(t, n))
            writeBoth(engine, n, p, found->second.nodes.back().to);
        table.erase(found);
    }
    t.records[n].motionBits = 0;
    finishTimedSwitch(engine, n);
}

// Drops the lists without writing targets, so properties keep the values they have reached. Unlike
// endMotions, it does not complete a pending switch.
void forgetMotions(Engine& engine, int n) {
    for (auto& table : engine.renderer->motions.tables) table.erase(n);
    engine.renderer->switchProgress.erase(n);
    engine.sprites.records[n].motionBits = 0;
}

// Changes the start value of the last node only; its target and timing stay. An entry without
// nodes is removed as if it had finished.
void rebaseMotion(Engine& engine, int n, int property, int32_t value) {
    auto& table = engine.renderer->motions.tables[property];
    auto found = table.find(n);
    if (found == table.end()) return;
    if (found->second.nodes.empty()) {
        table.erase(found);
        finishList(engine, n, property);
        return;
    }
    found->second.nodes.back().from = value;
}

// Reports where the whole list will end, not the current node's target. On false, `*target` is
// left untouched.
bool motionTarget(const Engine& engine, int n, int property, int32_t* target) {
    const auto& table = engine.renderer->motions.tables[property];
    const auto found = table.find(n);
    if (found == table.end() || found->second.nodes.empty()) return false;
    *target = found->second.nodes.back().to;
    return true;
}

void updateMotions(Engine& engine) {
    updateCamera(engine);
    SpriteTable& t = spriteTable(engine);
    // Read once, so all lists and shakes in this pass are measured against the same moment.
    const uint32_t now = engine.clock.timeGetTime();
    for (int p = 0; p < kMotionTables; ++p) {
        auto& table = engine.renderer->motions.tables[p];
        for (auto it = table.begin(); it != table.end();) {
            const int n = it->first;
            bool keep = false;
            // A list whose sprite has no displayed state is reported and then removed, so it does
            // not report again on the next pass.
            if (!displayedState(t, n)) {
                reportSprite(engine, n, kNoImage1);
            } else if (!it->second.nodes.empty()) {
                keep = advance(engine, n, p, it->second, now);
            }
            if (keep) {
                ++it;
            } else {
                finishList(engine, n, p);
                it = table.erase(it);
            }
        }
    }
    // Sprite shakes; a sprite leaves the set once both its channels have stopped (also
    // when its deletion cleared them).
    auto& shaking = engine.renderer->motions.shaking;
    for (auto it = shaking.begin(); it != shaking.end();) {
        const int n = *it;
        bool running = false;
        for (SpriteShake& q : t.records[n].shake) {
            if (q.amplitude == 0) continue;
            // The step updates start time, repeat count and offset in place. When it returns false
            // the channel is reset, and its zero amplitude marks it as stopped.
            if (!shakeStep(now, q.startTime, q.period, q.repeat, q.easing, q.amplitude,
                           q.shape != 0, q.offset)) {
                q = SpriteShake{};
            }
            running = running || q.amplitude != 0;
            // Also marked on the step that ends the shake, so the return to offset 0 is picked up.
            if (SpriteState* d = displayedState(t, n)) d->dirty = 1;
        }
        it = running ? std::next(it) : shaking.erase(it);
    }
}

// Replaces any switch list the sprite has and sets switchPending, which finishTimedSwitch needs
// before it will swap the states. With delay 300 and fade 500, progress holds at 0 for the first
// node and then runs to 256. A fade time below 2 becomes 0, so the switch completes as soon as its
// node is reached.
bool startTimedSwitch(Engine& engine, int n, int fadeTime, int delay) {
    SpriteRecord& r = engine.sprites.records[n];
    MotionList list;
    const uint32_t now = engine.clock.timeGetTime();
    // The delay holds the old image (progress 0); the fade then runs to 256.
    if (delay > 0) list.nodes.push_back(MotionNode{now, 0, 0, 1, 0, 0, delay, 0});
    list.nodes.push_back(MotionNode{now, 0, 0, 1, 0, 256, fadeTime >= 2 ? fadeTime : 0, 0});
    engine.renderer->motions.tables[kPropSwitch][n] = std::move(list);
    engine.renderer->switchProgress[n] = 0;
    r.switchPending = 1;
    r.motionBits |= 1 << kPropSwitch;
    return true;
}

void startSpriteShake(Engine& engine, int n, int axis, int amplitude, int period, int count,
                      int easing, int shape, int delay) {
    SpriteShake& q = engine.sprites.records[n].shake[axis];
    // A zero amplitude or a period below 10 stops this axis; the next updateMotions takes the
    // sprite out of the set if the other axis is idle too.
    if (amplitude == 0 || period < 10) {
        q = SpriteShake{};
    } else {
        engine.renderer->motions.shaking.insert(n);
        // A delay is expressed as a start time in the future, for which shakeStep returns offset
        // 0. A negative count becomes 0, meaning endless.
        q = SpriteShake{
            amplitude, period, std::max(count, 0),
            easing,    shape,  engine.clock.timeGetTime() + uint32_t(std::max(delay, 0)),
            0.0f};
    }
    if (SpriteState* d = displayedState(engine.sprites, n)) d->dirty = 1;
}

// Computes the offset for `now` and returns false once the shake is over. `start` and `count` are
// moved forward as whole periods pass, so the caller must keep them between calls.
bool shakeStep(uint32_t now, uint32_t& start, int32_t period, int32_t& count, int32_t easing,
               int32_t amplitude, bool twoSided, float& offset) {
    // Also keeps the divisions below away from zero and the quarter period at 2 ms or more.
    if (period < 10) return false;
    const int32_t elapsed = int32_t(now - start);
    if (elapsed < 0) {
        offset = 0;
        return true;
    }
    // Whole periods are consumed at once, however many a slow frame skipped. With period 100,
    // count 3 and 250 ms elapsed, count drops to 1, start moves by 200 and e is 50.
    const int32_t periods = elapsed / period;
    if (periods > 0) {
        if (count != 0 && periods >= count) {
            offset = 0;
            return false;
        }
        if (count != 0) count -= periods;
        start += uint32_t(periods) * uint32_t(period);
    }
    const double e = elapsed % period, a = amplitude;
    if (!twoSided) {
        // Integer halving: the second half takes the odd millisecond, so period 101 rises for 50
        // ms and falls for 51.
        const double half = period / 2;
        offset = float(e < half ? E_float(easing, a, e, half)
                                : a - E_float(easing, a, e - half, period - half));
        return true;
    }
    // The two-sided path goes 0, a, 0, -a, 0 in quarters. The last quarter absorbs the remainder:
    // period 102 gives 25, 25, 25 and 27.
    const double q = period / 4;
    int k = easing;
    // In the final period the closing quarter uses a different easing number, with both signs
    // mapped to 11..20: 3 and -3 become 13. Numbers outside -10..10, and 0, stay as they are.
    if (count == 1) {
        if (k >= 1 && k <= 10)
            k += 10;
        else if (k >= -10 && k <= -1)
            k = 10 - k;
    }
    if (e < q)
        offset = float(E_float(easing, a, e, q));
    else if (e < 2 * q)
        offset = float(a - E_float(easing, a, e - q, q));
    else if (e < 3 * q)
        offset = float(-E_float(easing, a, e - 2 * q, q));
    else
        offset = float(-(a - E_float(k, a, e - 3 * q, period - 3 * q)));
    return true;
}

}  // namespace tsumugi
