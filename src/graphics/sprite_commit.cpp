// The commit: publishes the pending changes of every sprite at once (draw, draw2, draw3,
// effects, the frame loop) or of one sprite (sp_ref); deletions; order and group changes.
#include <cstring>
#include <vector>

#include "graphics/sprite.h"
#include "render/renderer_state.h"
#include "graphics/sprite_messages.h"
#include "input/buttons.h"
#include "movie/animation.h"
#include "sound/sound.h"

namespace tsumugi {
namespace {

// After a swap the new pending state draws the same picture as the displayed one, so an
// effect's "after" image of a sprite with only property changes is complete.
void shareTextures(const SpriteState& from, SpriteState& to) {
    to.tileTexture = from.tileTexture;
    to.maskTexture = from.maskTexture;
    to.renderTarget = from.renderTarget;
    to.pixelCopy = from.pixelCopy;
}

// The group whose tree holds the sprite (the pending state's, else a search).
int treeGroupOf(SpriteTable& t, int n) {
    if (const SpriteState* p = pendingState(t, n); p && findInGroup(t, n, p->group))
        return p->group;
    for (const auto& [group, g] : t.groups)
        if (g.keys.count(n)) return group;
    return -1;
}

// The button bound to the sprite and its motions go with it.
void forgetSpriteElsewhere(Engine& engine, int n) {
    forgetSpriteButton(engine, n);
    forgetMotions(engine, n);
    stopAnimation(engine, n);
}

void deleteSprite(Engine& engine, int n) {
    SpriteTable& t = spriteTable(engine);
    // Group 0 is the screen, not sprite 0's render texture: deleting sprite 0 leaves it be.
    if (auto own = t.groups.find(n); n != 0 && own != t.groups.end()) {
        std::vector<int> members;
        for (const auto& [key, m] : own->second.tree) members.push_back(m);
        for (int m : members) {
            t.records[m].flags |= kSpriteDelete;
            deleteSprite(engine, m);
        }
    }
    forgetSpriteElsewhere(engine, n);
    const int group = treeGroupOf(t, n);
    if (group >= 0) removeFromGroup(t, n, group);
    t.states[n][0].reset();
    t.states[n][1].reset();
    std::memset(&t.records[n], 0, kRecordClearedBytes);
}

void commitOne(Engine& engine, int n) {
    SpriteTable& t = spriteTable(engine);
    SpriteRecord& r = t.records[n];
    if (r.flags == 0) return;
    if (r.flags & kSpriteDelete) return deleteSprite(engine, n);
    SpriteState* displayed = displayedState(t, n);
    SpriteState* pending = pendingState(t, n);
    const bool switchWaits = (r.flags & kSpriteBothLive) && r.switchPending;
    if (displayed && pending && !switchWaits) {
        if (r.flags == kSpriteChanged) {
            copyProperties(*pending, *displayed);
            displayed->maskTexture = pending->maskTexture;
        } else {
            const char kind = spriteKind(r);
            if ((r.flags & kSpriteReplace) || kind == kKindSwitched || kind == kKindSwitchedNamed)
                releaseTextures(*displayed);
            copyProperties(*pending, *displayed);
            r.stateIndex ^= 1;
            shareTextures(*pending, *displayed);
        }
    }
    r.flags = 0;
}

}  // namespace

void markSpriteForDeletion(SpriteTable& t, int n) {
    if (t.states[n][0] || t.states[n][1]) t.records[n].flags |= kSpriteDelete;
}

void commitSprite(Engine& engine, int n) {
    commitOne(engine, n);
}

void commitSprites(Engine& engine) {
    SpriteTable& t = spriteTable(engine);
    std::vector<int> changed;
    for (const auto& [group, g] : t.groups)
        for (const auto& [key, n] : g.tree)
            if (t.records[n].flags != 0) changed.push_back(n);
    for (int n : changed) commitOne(engine, n);
    for (auto it = t.groups.begin(); it != t.groups.end();) {
        const int group = it->first;
        const bool alive = group == 0 || (displayedState(t, group) &&
                                          spriteKind(t.records[group]) == kKindRenderTexture);
        it = alive ? std::next(it) : t.groups.erase(it);
    }
    commitDelayedSounds(engine);
    commitCamera(engine);
}

bool setSpriteOrder(Engine& engine, int n, int order) {
    SpriteTable& t = spriteTable(engine);
    const int group = pendingState(t, n)->group;
    if (!removeFromGroup(t, n, group)) {
        reportSprite(engine, n, spritemsg::kOrderNotSet);
        return false;
    }
    t.records[n].order = order;
    insertIntoGroup(t, n, group, order);
    return true;
}

bool setSpriteGroup(Engine& engine, int n, int group) {
    SpriteTable& t = spriteTable(engine);
    // A group must be the screen or an existing sprite that is not inside n itself, so that
    // deleting a group never loops.
    for (int g = group; g != 0; g = pendingState(t, g)->group)
        if (!validSprite(g) || g == n || !displayedState(t, g)) return false;
    const int current = pendingState(t, n)->group;
    if (!removeFromGroup(t, n, current)) {
        reportSprite(engine, n, spritemsg::kOrderNotSet);
        return false;
    }
    writeSpriteStates(t, n, [&](SpriteState& s) { s.group = group; });
    insertIntoGroup(t, n, group, t.records[n].order);
    return true;
}

bool spriteMotionRunning(const Engine& engine, int n, int motionBit) {
    return (engine.sprites.records[n].motionBits & motionBit) != 0;
}

bool anythingMoving(const Engine& engine) {
    // Motions and animations mark their sprites; the camera and the screen shake are global.
    const CameraState& c = engine.renderer->camera;
    for (const CameraChannel& ch : c.channels)
        if (ch.delta != 0) return true;
    if (c.shake[0].hook != kShakeNone || c.shake[1].hook != kShakeNone) return true;
    const SpriteTable& t = engine.sprites;
    for (const auto& [group, g] : t.groups)
        for (const auto& [key, n] : g.tree)
            if (t.records[n].motionBits != 0 || t.records[n].animated != 0 ||
                spriteAnimated(engine, n))
                return true;
    return false;
}

}  // namespace tsumugi
