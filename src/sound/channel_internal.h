// What the channel code shares with the queue, the save lines and the commands: channel
// operations for callers that already hold the sound lock.
#pragma once

#include <mutex>
#include <string_view>

#include "core/engine.h"
#include "sound/sound_state.h"

namespace tsumugi {

using SoundLock = std::unique_lock<std::mutex>;

// The file's bytes, owned by the caller until handed to a channel.
struct SoundFileData {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t offset = 0;  // where the sound starts inside data
};

bool loadChannelLocked(Engine& engine, SoundChannel& ch, std::string_view name, SoundFileData file,
                       SoundLock& lock);
void playLocked(Engine& engine, SoundChannel& ch, int plays, int fadeInMs, uint32_t start,
                SoundLock& lock);
void pauseLocked(Engine& engine, SoundChannel& ch, SoundLock& lock);
void resumeLocked(Engine& engine, SoundChannel& ch, SoundLock& lock);
void seekSampleLocked(Engine& engine, SoundChannel& ch, int64_t sample, SoundLock& lock);
void stopLocked(Engine& engine, SoundChannel& ch, int fadeOutMs, SoundLock& lock);
void setFadeLevelLocked(Engine& engine, SoundChannel& ch, int level, int ms);
void setChannelLevelLocked(Engine& engine, SoundChannel& ch, int level, int ms);
void setPanLocked(Engine& engine, SoundChannel& ch, int pan, int ms);
// The channel level slide started at a given time (ducking runs at the mix's time).
void setChannelLevelAt(SoundChannel& ch, int level, int ms, uint32_t now);
// Back to the start: a playing channel restarts there, a stopped one will play from there.
void rewindLocked(Engine& engine, SoundChannel& ch, SoundLock& lock);
// Stops everything and frees the file: the channel is free again.
void resetChannelLocked(Engine& engine, SoundChannel& ch, SoundLock& lock);
uint32_t nowSampleLocked(SoundState& s, SoundChannel& ch);
void applyVolume(SoundChannel& ch);
void recomputeMix(Engine& engine, SoundChannel& ch);

// Reads a sound resource through the file layer (reports failures itself).
bool readSoundFile(Engine& engine, std::string_view name, size_t offset, size_t length,
                   SoundFileData& out);
void freeSoundFile(SoundFileData& file);

// Lowers or restores music and effects when the voice channel starts or ends.
void duckingCheck(Engine& engine, uint32_t now);

// The DirectSound result name of a code ("DSERR_NOTFAUND " and the code otherwise).
EString dsErrorName(platform::HRESULT code);

}  // namespace tsumugi
