// Sprite operations shared by the sprite commands, the frame loop and (later) motions,
// saves and buttons: number checks, loading images into the pending state, assigning
// states, the commit and the drawing order.
//
// Nothing here makes a change visible by itself: commands write the pending state and
// set flags; the commit publishes all changes at once.
#pragma once

#include <string_view>

#include "core/engine.h"
#include "graphics/sprite_table.h"

namespace tsumugi {

SpriteTable& spriteTable(Engine& engine);

// Reports `n` + " スプライト番号が不正です" for numbers outside 0..999.
bool checkSpriteNumber(Engine& engine, int n);
// The displayed state, after the number check; reports n + " 画像が読み込まれていません".
SpriteState* spriteWithImage(Engine& engine, int n);
void reportSprite(Engine& engine, int n, std::string_view message);

// Screen geometry as the sprite code needs it (R = 1, F = 1 before `screen`).
struct SpriteGeometry {
    int width = 0, height = 0, hiresWidth = 0, renderWidth = 0;
    double R = 1.0, F = 1.0;
};
SpriteGeometry spriteGeometry(const Engine& engine);

// `sp`, `sp_cut`, `sp_reload`: the record's cut rectangle is already set.
bool loadSpriteImage(Engine& engine, int n, std::string_view file, int flags, int cells);
// A state outside the table showing `image` (taken over) with the cell grid; false after a
// reported failure.
bool buildImageState(Engine& engine, SpriteState& state, ImageBuffer* image, int cells);
// Steps 2 and 7 to 10 of loading for a picture made in memory (text sprites): builds the
// pending state from `image` (taken over, no cells) and assigns it with the load flags.
// False after a reported failure; the sprite is then left unassigned.
bool installSpriteImage(Engine& engine, int n, ImageBuffer* image, int flags);
// Jump mode's stand-in: a pending state of the given size without textures, assigned.
void installSpritePlaceholder(Engine& engine, int n, int flags, int cells, int width, int height);
// Step 1's animation rule: an animated sprite is deleted (committed) first.
void leaveSpriteAnimation(Engine& engine, int n);
// `spg`.
bool makeRenderTextureSprite(Engine& engine, int n, int width, int height, int flags);
// `sp_st`.
bool switchSpriteImage(Engine& engine, int n, std::string_view file, int flags, int width,
                       int height, int fadeTime, int delay);
// `sp_mask`: an empty name removes the mask.
bool loadSpriteMask(Engine& engine, int n, std::string_view file, int invert, int progress,
                    int softness, int param1, int param2);

// Calls fn on the pending state, and on the displayed one too while both are live;
// sets the changed flag. The sprite must exist.
template <class Fn>
void writeSpriteStates(SpriteTable& t, int n, Fn&& fn) {
    SpriteRecord& r = t.records[n];
    SpriteState* pending = pendingState(t, n);
    fn(*pending);
    pending->dirty = 1;
    if (r.flags & kSpriteBothLive) {
        SpriteState* displayed = displayedState(t, n);
        fn(*displayed);
        displayed->dirty = 1;
    }
    r.flags |= kSpriteChanged;
}

// The load-time filters of the record (negative, grey, rotation, ...) applied to a picture
// that is about to become the sprite's; movie frames get them too.
void applySpriteLoadFilters(const SpriteRecord& r, ImageBuffer*& image);
// The defaults applied whenever an image is assigned to a sprite.
void applyDefaults(const Engine& engine, SpriteState& state, int loadFlags);
// The properties the commit copies (and the vertices, recoloured); sets dirty.
void copyProperties(const SpriteState& from, SpriteState& to);
// The part of the properties a new image takes over from the displayed one (its placement:
// group, alpha, blend, cell, colour, anchor, position, scales, rotations, mask fields).
void copyPlacement(const SpriteState& from, SpriteState& to);

// Marks a sprite for deletion at the next commit when either state exists.
void markSpriteForDeletion(SpriteTable& t, int n);
// The commit of every changed sprite, and of one sprite (`sp_ref`).
void commitSprites(Engine& engine);
void commitSprite(Engine& engine, int n);

// Order and group changes; false after reporting " オーダーが正しく設定されてません".
bool setSpriteOrder(Engine& engine, int n, int order);
bool setSpriteGroup(Engine& engine, int n, int group);

// Later subsystems' call sites (motions and animations, buttons, delayed sounds, camera).
bool spriteMotionRunning(const Engine& engine, int n, int motionBit);
bool anythingMoving(const Engine& engine);

void registerSpriteCommands(Engine& engine);
// The families registerSpriteCommands calls.
void registerSpriteImageCommands(Engine& engine);
void registerSpritePropertyCommands(Engine& engine);
void registerSpriteQueryCommands(Engine& engine);
void registerFrameCommands(Engine& engine);

}  // namespace tsumugi
