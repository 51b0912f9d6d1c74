/*
 * Holds the lookups and bookkeeping behind the sprite table: which of a sprite's two states is on
 * screen, where it stands in the drawing order, and how properties pass from one state to another.
 * The low bit of a record's stateIndex selects the displayed state and the opposite bit the
 * pending one. These lookups index directly, so a sprite number must be checked before it reaches
 * them.
 */
#include "graphics/sprite_table.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "core/report.h"
#include "graphics/sprite.h"
#include "graphics/sprite_messages.h"
#include "render/renderer_state.h"

namespace tsumugi {

static_assert(std::is_trivially_copyable_v<SpriteRecord>, "deletion zeroes records bytewise");

static_assert(std::is_trivial_v<SpriteRecord>, "records start as zero bytes");

// Every slot exists from the start with null pointers, so a valid number can be looked up before
// its sprite is created.
SpriteTable::SpriteTable() : states(kSpriteCount) {}

SpriteTable::~SpriteTable() = default;

SpriteTable& spriteTable(Engine& engine) {
    return engine.sprites;
}

SpriteState* displayedState(SpriteTable& t, int n) {
    return t.states[n][t.records[n].stateIndex & 1].get();
}

// With stateIndex 1 the displayed state is slot 1 and the pending one slot 0; flipping the low bit
// swaps the roles without moving data.
SpriteState* pendingState(SpriteTable& t, int n) {
    return t.states[n][(t.records[n].stateIndex & 1) ^ 1].get();
}

SpriteState* queriedState(SpriteTable& t, int n) {
    return (t.records[n].flags & kSpriteNewImage) ? pendingState(t, n) : displayedState(t, n);
}

// Remove an existing entry first: a second insert with another order overwrites keys[n] but leaves
// the old key in the tree. Sprite 5 with order 2 gets key 2 * 1024 + 5 = 2053.
void insertIntoGroup(SpriteTable& t, int n, int group, int order) {
    SpriteGroup& g = t.groups[group];
    const int64_t key = orderKey(order, n);
    g.tree[key] = n;
    g.keys[n] = key;
}

// Uses the key stored at insertion, so it still finds the entry after the record's order has
// changed.
bool removeFromGroup(SpriteTable& t, int n, int group) {
    auto it = t.groups.find(group);
    if (it == t.groups.end()) return false;
    auto key = it->second.keys.find(n);
    if (key == it->second.keys.end()) return false;
    // The tree goes first, because its key is read through the iterator that the next line
    // invalidates.
    it->second.tree.erase(key->second);
    it->second.keys.erase(key);
    return true;
}

bool findInGroup(const SpriteTable& t, int n, int group) {
    auto it = t.groups.find(group);
    return it != t.groups.end() && it->second.keys.count(n) != 0;
}

void reportSprite(Engine& engine, int n, std::string_view message) {
    errorc(engine, std::to_string(n) + std::string(message), true);
}

bool checkSpriteNumber(Engine& engine, int n) {
    if (validSprite(n)) return true;
    reportSprite(engine, n, spritemsg::kBadSpriteNumber);
    return false;
}

SpriteState* spriteWithImage(Engine& engine, int n) {
    if (!checkSpriteNumber(engine, n)) return nullptr;
    SpriteState* s = displayedState(spriteTable(engine), n);
    if (!s) reportSprite(engine, n, spritemsg::kNoImage);
    return s;
}

SpriteGeometry spriteGeometry(const Engine& engine) {
    SpriteGeometry g;
    const ScreenGeometry& s = engine.renderer->screen;
    if (s.width <= 0) return g;
    g.width = s.width;
    g.height = s.height;
    g.hiresWidth = s.hiresWidth;
    g.renderWidth = s.renderWidth;
    g.R = s.renderScale;
    g.F = s.hiresFactor;
    return g;
}

void applyDefaults(const Engine& engine, SpriteState& s, int loadFlags) {
    const SpriteGeometry g = spriteGeometry(engine);
    s.loadFlags = loadFlags;
    s.group = 0;
    s.alpha = 255;
    s.blendMode = 1;
    s.cell = 0;
    s.colourOp = 0;
    s.colourFactor = 0;
    s.anchorX = s.anchorY = 1;
    // A new sprite is centred on the script screen.
    s.x = float(g.width / 2);
    s.y = float(g.height / 2);
    s.scaleX = s.scaleY = 1.0f;
    s.rotX = s.rotY = s.rotZ = 0;
    s.maskSoftness = s.maskProgress = s.maskInvert = 0;
    // Must follow alpha, cell and anchor, which the layout reads.
    buildVertices(s);
    s.dirty = 1;
}

// Leaves size, tiles, vertices and dirty alone, so the vertices of t still follow its former cell,
// anchor and alpha.
void copyPlacement(const SpriteState& f, SpriteState& t) {
    t.group = f.group;
    t.alpha = f.alpha;
    t.blendMode = f.blendMode;
    t.cell = f.cell;
    t.colourOp = f.colourOp;
    t.colourFactor = f.colourFactor;
    t.anchorX = f.anchorX;
    t.anchorY = f.anchorY;
    t.x = f.x;
    t.y = f.y;
    t.scaleX = f.scaleX;
    t.scaleY = f.scaleY;
    t.rotX = f.rotX;
    t.rotY = f.rotY;
    t.rotZ = f.rotZ;
    t.maskSoftness = f.maskSoftness;
    t.maskProgress = f.maskProgress;
    t.maskInvert = f.maskInvert;
}

// Textures, mask, render target, pixel copy and matrices are not copied; the caller must supply
// tiles that match the copied layout.
void copyProperties(const SpriteState& f, SpriteState& t) {
    t.loadFlags = f.loadFlags;
    copyPlacement(f, t);
    t.tilesAcross = f.tilesAcross;
    t.tilesDown = f.tilesDown;
    t.tileCount = f.tileCount;
    t.texWidth = f.texWidth;
    t.texHeight = f.texHeight;
    t.tileTexWidth = f.tileTexWidth;
    t.tileTexHeight = f.tileTexHeight;
    t.width = f.width;
    t.height = f.height;
    t.imageLeft = f.imageLeft;
    t.imageTop = f.imageTop;
    t.imageWidth = f.imageWidth;
    t.imageHeight = f.imageHeight;
    t.cellGrid = f.cellGrid;
    t.resolutionMode = f.resolutionMode;
    t.opaqueLeft = f.opaqueLeft;
    t.opaqueTop = f.opaqueTop;
    t.opaqueWidth = f.opaqueWidth;
    t.opaqueHeight = f.opaqueHeight;
    t.tilePixelWidth = f.tilePixelWidth;
    t.tilePixelHeight = f.tilePixelHeight;
    t.vertices = f.vertices;
    recolourVertices(t);
    t.dirty = 1;
}

}  // namespace tsumugi
