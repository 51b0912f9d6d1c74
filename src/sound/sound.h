// The sound system as the rest of the engine sees it: the device, channel operations, the
// volume categories, the delay queue, reconstruction mode and the save lines.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"

namespace tsumugi {

struct SoundChannel;

// The sound state, made on first use (no device yet).
SoundState& soundState(Engine& engine);
// sd_create: opens the device and initialises the channels (the Vorbis plug-in follows
// with the first Ogg file). Does nothing the second time.
void createSoundDevice(Engine& engine);
// Shutdown: stops every channel, finishes the --audio-out recording, closes the device.
void shutdownSound(Engine& engine);
// On the null device: mixes everything up to the clock's present time. Every sound
// command and the commit call it, so the output depends only on the engine clock.
void pumpSound(Engine& engine);

bool validChannel(int channel);

// Channel operations (each takes the sound lock itself).
bool soundLoad(Engine& engine, int channel, std::string_view file);
bool soundLoadPart(Engine& engine, int channel, std::string_view file, size_t offset,
                   size_t length);
void soundPlay(Engine& engine, int channel, int plays, int fadeInMs, uint32_t startSample);
void soundPause(Engine& engine, int channel, bool pause);
void soundSeekSample(Engine& engine, int channel, int64_t sample);
void soundSeekMilliseconds(Engine& engine, int channel, int64_t ms);
void soundStop(Engine& engine, int channel, int fadeOutMs);
void soundSetFadeLevel(Engine& engine, int channel, int level, int ms);
void soundSetChannelLevel(Engine& engine, int channel, int level, int ms);
void soundSetPan(Engine& engine, int channel, int pan, int ms);
void soundSetLoop(Engine& engine, int channel, uint32_t restart, uint32_t start, uint32_t end);
uint32_t soundNowSample(Engine& engine, int channel);
uint32_t soundNowMilliseconds(Engine& engine, int channel);
uint32_t soundTotalSamples(Engine& engine, int channel);
uint32_t soundTotalMilliseconds(Engine& engine, int channel);
uint32_t soundSampleRate(Engine& engine, int channel);
int soundStatus(Engine& engine, int channel);
EString soundName(Engine& engine, int channel);

// Category settings → every channel's mixLevel, applied at once.
void applySoundCategories(Engine& engine);

// The volume arithmetic: DirectSound volume of a gain, and of a pan -100..100.
int32_t volumeOfGain(double gain);
int32_t volumeOfPan(double pan);

// sd and sd_stop as the commands and the plug-in exports run them; sd returns 0 or -1.
int soundCommand(Engine& engine, int channel, std::string_view file, int fadeIn, int delay,
                 int level, int pan, int plays, int start);
void soundStopCommand(Engine& engine, int channel, int fadeOut, int delay);
// Carries out the channel's pending request now and removes it.
void runPendingSound(Engine& engine, int channel);
bool hasPendingSound(Engine& engine, int channel);
// The commit's part: carries out every request whose time has come.
void commitDelayedSounds(Engine& engine);

// Reconstruction mode (rebuilding a saved position or a jump target): while on, sound
// commands only record what should be heard. Switching it off starts the recorded music
// and effects. This is the one place that sets engine.jumpMode for the saves and modes.
void setReconstructionMode(Engine& engine, bool on);

// The "Sound%d" save lines of channels 1-9 (key and value, without line ends).
std::vector<EString> soundSaveLines(Engine& engine);
// Applies one "Sound%d" entry read from a save (the value after "=").
void readSoundSaveEntry(Engine& engine, int channel, std::string_view value);

void registerSoundCommands(Engine& engine);

}  // namespace tsumugi
