// Sprite motions and shakes: per property, a table from sprite number to a list of timed
// changes, advanced every frame with an easing curve; and the two shake channels kept in
// each sprite record.
//
// A list's current node runs from its start time; when it ends, its target is written, the
// next node starts, and at the end of the list the loop count decides between a restart
// and the end (which may delete the sprite).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace tsumugi {

struct Engine;
struct SpriteState;

// Property indices (bit 1 << index of SpriteRecord::motionBits).
enum MotionProperty : int {
    kPropX = 0,
    kPropY = 1,
    kPropW = 2,
    kPropH = 3,
    kPropRx = 4,
    kPropRy = 5,
    kPropRz = 6,
    kPropAlpha = 15,
    kPropCell = 16,
    kPropColour = 17,
    kPropMask = 18,
    kPropSwitch = 19,
};
inline constexpr int kMotionTables = 20;

// Node flag bits (flags bits 4..7 of the commands).
enum : int32_t { kNodeRemoveWhenPlayed = 1, kNodeDeleteAtEnd = 2 };

struct MotionNode {
    uint32_t startTime = 0;
    int32_t startOffset = 0;
    int32_t flags = 0;
    int32_t loops = 1;
    int32_t from = 0, to = 0;
    int32_t duration = 0;
    int32_t easing = 0;
};

struct MotionList {
    std::vector<MotionNode> nodes;
    std::size_t current = 0;
};

struct MotionTables {
    std::array<std::map<int, MotionList>, kMotionTables> tables;
    // Sprites whose shake channels may run: the frame update visits these, not every
    // record (untouched records stay in pages never read).
    std::set<int> shaking;
};

// What a motion command asks for; target is in the property's scaled units.
struct MotionRequest {
    int property = 0;
    int32_t target = 0;
    int32_t time = 0, offset = 0, easing = 0, flags = 0;
};

// Queues one motion (the checks of the commands included); false after a report.
bool addMotion(Engine& engine, int n, const MotionRequest& request);
// sp_st with a delay or a fade: the switch runs as a motion of the switch progress and
// swaps the states when it ends.
bool startTimedSwitch(Engine& engine, int n, int fadeTime, int delay);
// Ends every motion of the sprite at its final target (sp_ae).
void endMotions(Engine& engine, int n);
// Drops the sprite from every table without writing anything (deletion).
void forgetMotions(Engine& engine, int n);
// A direct setter meets a running motion: the last node now starts from `value`.
void rebaseMotion(Engine& engine, int n, int property, int32_t value);
// The property's value in node units (percent for the scales).
int32_t currentMotionValue(const SpriteState& state, int property);
// The final target of a running motion of the property, if any.
bool motionTarget(const Engine& engine, int n, int property, int32_t* target);

// Shakes of one sprite (axis 0 x, 1 y).
void startSpriteShake(Engine& engine, int n, int axis, int amplitude, int period, int count,
                      int easing, int shape, int delay);
// One step of a shake waveform: updates start, count and offset; false at the end of the
// last repetition (the shake is over).
bool shakeStep(uint32_t now, uint32_t& start, int32_t period, int32_t& count, int32_t easing,
               int32_t amplitude, bool twoSided, float& offset);

// The frame start's update: screen shakes, camera, sprite shakes, motions.
void updateMotions(Engine& engine);

void registerMotionCommands(Engine& engine);

}  // namespace tsumugi
