// Movie animation of sprites (sp_ani): the animation table, the decoder thread of each
// animated sprite and the per-frame update that puts the due frame on screen.
//
// Frame n of a movie of F frames lasting D ms is due from n * D / F ms after the start.
// A decoder thread decodes ahead of time and hands over finished frames; the main thread
// alone writes textures and shows, each frame, the frame due at that time (late frames
// are skipped, never shown late). Under the virtual clock the main thread waits for the
// due frame, so what a frame shows depends on the clock alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "movie/theora_plugin.h"

namespace tsumugi {

struct Engine;
struct AnimationEntry;

// Variant bits of sp_ani.
enum : int { kVariantNoFirstFrame = 2, kVariantPlugin = 4 };

struct MovieState {
    TheoraPlugin plugin;
    std::map<int, std::shared_ptr<AnimationEntry>> entries;
};

MovieState& movieState(Engine& engine);

struct AnimationRequest {
    int sprite = 0;
    std::string_view file;
    int loadFlags = 0, loops = 0, variant = 0, fps = 0, delay = 0;
    int firstFrame = 0, frameCount = 0, restartFrame = 0;
    uint32_t durationMs = 0;  // a saved entry's total duration (0: the header's or the count's)
};
// sp_ani. False after a reported failure (the sprite is then marked for deletion).
bool startAnimation(Engine& engine, const AnimationRequest& request);

// Stops the sprite's decoder thread and drops its entry (sprite deleted or re-loaded).
void stopAnimation(Engine& engine, int n);
// Every animation, at shutdown.
void stopAllAnimations(Engine& engine);
bool spriteAnimated(const Engine& engine, int n);

// A sprite's movie animation as a save keeps it (false when the sprite has none).
struct AnimationSaveEntry {
    int loops = 0, variant = 0;
    uint32_t frames = 0, durationMs = 0, soundLength = 0;
    int fps = 0, restartFrame = 0;
};
bool animationSaveEntry(const Engine& engine, int n, AnimationSaveEntry& out);
// After a load: the sprite's movie `file` plays again from the restart frame (a
// placeholder in jump mode). False after a reported failure, as for startAnimation.
bool resumeAnimation(Engine& engine, int n, std::string_view file, int loadFlags,
                     const AnimationSaveEntry& saved);

// The frame start's part: loops, play-once ends and the upload of the due frame.
void updateAnimations(Engine& engine);

// What tests and the sprite queries see of an entry (false when the sprite has none).
struct AnimationInfo {
    uint32_t frames = 0, durationMs = 0;
    int loops = 0, variant = 0;
    uint32_t start = 0;
    int64_t shownFrame = -1;  // the frame last put on screen (-1 none yet)
    int frameImageWidth = 0, frameImageHeight = 0;
    bool threadRunning = false;
};
bool animationInfo(const Engine& engine, int n, AnimationInfo& out);

// sp_ani and theora_create.
void registerMovieCommands(Engine& engine);

}  // namespace tsumugi
