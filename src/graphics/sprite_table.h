// The sprite table: 1000 numbered sprites, each a record plus two states (displayed and
// pending), and the group index that fixes the drawing order.
//
// Invariants:
// - a sprite exists when its displayed state (states[n][stateIndex]) is non-null; both
//   states are created and freed together;
// - every existing sprite has exactly one entry in the tree of its group (the pending
//   state's group), under key order * 1024 + n (or n when order is 0); trees run from the
//   highest key down;
// - the load-time filter fields are the last fields of SpriteRecord: a deletion zeroes the
//   record up to them, so they survive it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/sprite_state.h"
#include "platform/memory.h"

namespace tsumugi {

inline constexpr int kSpriteCount = 1000;

// SpriteRecord::flags bits.
enum SpriteFlag : int32_t {
    kSpriteChanged = 0x001,   // a property was written into the pending state
    kSpriteNewImage = 0x010,  // an image waits in the pending state
    kSpriteReplace = 0x020,   // release the displayed textures at the swap
    kSpriteBothLive = 0x040,  // setters write both states
    kSpriteDelete = 0x100,    // delete at the next commit
};

// The kind byte (first byte of textFont for non-text sprites).
enum SpriteKind : char {
    kKindImage = 0,
    kKindSwitched = 1,
    kKindRenderTexture = 4,
    kKindSwitchedNamed = 8,
};

// Motion property bits of motionBits.
enum MotionBit : int32_t {
    kMotionX = 0x1,
    kMotionY = 0x2,
    kMotionW = 0x4,
    kMotionH = 0x8,
    kMotionRx = 0x10,
    kMotionRy = 0x20,
    kMotionRz = 0x40,
    kMotionAlpha = 0x8000,
    kMotionColour = 0x20000,
    kMotionSwitch = 0x80000,
};

// One shake channel of sp_qx / sp_qy (driven by the motion subsystem).
struct SpriteShake {
    int32_t amplitude, period, repeat, easing, shape;
    uint32_t startTime;
    float offset;
};

struct SpriteRecord {
    int32_t stateIndex;
    int32_t flags;
    char fileName[256];
    char subName[32];
    char maskFileName[128];
    char textFont[32];  // text sprites: the font; others: the kind in byte 0
    int32_t maskParam1, maskParam2;
    int32_t textSize, textStyle;
    int32_t textColour1, textColour2, textColour3;
    int32_t order;
    int32_t cutX, cutY, cutW, cutH;
    // Animation state of the motion subsystem.
    int32_t animated;       // a running animation or motion with delete-at-end
    int32_t switchPending;  // a timed sp_st switch waits
    int32_t motionBits;
    SpriteShake shake[2];
    // Load-time filters: must stay last.
    int32_t negative;
    int32_t gray;
    int32_t rotate;
    int32_t brightnessContrast;
    int32_t colour;
    int32_t hsl;
    int32_t blur;
    int32_t mosaic;
};
inline constexpr size_t kRecordClearedBytes = offsetof(SpriteRecord, negative);

inline char spriteKind(const SpriteRecord& r) {
    return r.textFont[0];
}

// One group: render-texture sprite n is group n, the screen group 0.
struct SpriteGroup {
    std::map<int64_t, int, std::greater<int64_t>> tree;  // key -> sprite, highest first
    std::unordered_map<int, int64_t> keys;               // sprite -> key
};

// The 1000 records, all zero at start. Their memory is taken already zeroed, so the pages
// of sprite numbers a game never uses are never touched.
class SpriteRecords {
  public:
    SpriteRecords() : bytes_(kSpriteCount * sizeof(SpriteRecord)) {}
    SpriteRecord& operator[](size_t n) { return data()[n]; }
    const SpriteRecord& operator[](size_t n) const { return data()[n]; }
    SpriteRecord* data() { return reinterpret_cast<SpriteRecord*>(bytes_.data()); }
    const SpriteRecord* data() const {
        return reinterpret_cast<const SpriteRecord*>(bytes_.data());
    }
    size_t size() const { return kSpriteCount; }

  private:
    platform::ZeroedBytes bytes_;
};

struct SpriteTable {
    SpriteTable();
    ~SpriteTable();
    SpriteTable(const SpriteTable&) = delete;
    SpriteTable& operator=(const SpriteTable&) = delete;

    SpriteRecords records;
    std::vector<std::array<std::unique_ptr<SpriteState>, 2>> states;
    std::map<int, SpriteGroup, std::greater<int>> groups;  // highest group first
    uint32_t freshCount = 0;                               // raised by `fresh`
    uint32_t freshSeenByDraw2 = 0;
};

inline bool validSprite(int n) {
    return static_cast<unsigned>(n) < kSpriteCount;
}

inline int64_t orderKey(int order, int n) {
    return order != 0 ? int64_t(order) * 1024 + n : int64_t(n);
}

SpriteState* displayedState(SpriteTable& t, int n);
SpriteState* pendingState(SpriteTable& t, int n);
// The state queries read: the pending one while a new image waits, else the displayed one.
SpriteState* queriedState(SpriteTable& t, int n);

// Group index.
void insertIntoGroup(SpriteTable& t, int n, int group, int order);
// False when the sprite is not in the group's tree.
bool removeFromGroup(SpriteTable& t, int n, int group);
bool findInGroup(const SpriteTable& t, int n, int group);

}  // namespace tsumugi
