// The sound system's state: the device, 30 streaming channels, the Vorbis plug-in, the
// delay queue and the ducking flag. Made on the first sound command, so a game without
// sound pays nothing; the device when the game runs sd_create, the plug-in with the first
// Ogg file.
//
// Concurrency: a playing channel's worker (a thread, or on the null device the engine
// advancing the mix) shares the channel records with the script thread. One lock, `lock`,
// guards every field below that both sides touch; threadRun is the atomic hand-over that
// tells a worker to leave, and the script side waits for it without holding the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/estring.h"
#include "platform/audio.h"
#include "sound/vorbis_plugin.h"

namespace tsumugi {

constexpr int kSoundChannels = 30;

// Kinds of sound file.
enum SoundKind : int { kKindNone = -1, kKindWav = 0, kKindVorbis = 1, kKindOpus = 2 };

// A linear change of a value over time.
struct Slide {
    bool running = false;
    bool stopWhenDone = false;  // fade slides: the channel ends with the slide
    uint32_t duration = 0;
    uint32_t start = 0;
    double from = 0.0;
    double target = 0.0;
    double current = 100.0;
};

struct SoundChannel {
    int index = 0;
    // The whole file in memory; the decoders read from readCursor.
    uint8_t* data = nullptr;
    size_t dataSize = 0;
    size_t readCursor = 0;
    MemoryStream stream;   // the Vorbis decoder's source over data
    size_t pcmOffset = 0;  // WAV: where the PCM data starts; readCursor counts from here
    uint32_t bytesPerSecond = 0, frameBytes = 0, pcmBytes = 0;
    int kind = kKindNone;
    alignas(16) uint8_t decoderState[kVorbisStateBytes] = {};
    bool decoderOpen = false;
    uint32_t totalSamples = 0;

    uint32_t halfBytes = 0, bufferBytes = 0;
    uint32_t halfStartSample[2] = {0, 0};
    bool halfFresh[2] = {false, false};  // refilled since the cursor last entered it
    std::thread thread;
    std::atomic<int> threadRun{-1};  // 1 may run, 0 asked to stop, -1 ended or none
    uint32_t playCursor = 0;
    platform::AudioBuffer* buffer = nullptr;

    uint32_t loopRestart = 0, loopStart = 0, loopEnd = 0, sampleRate = 0;
    int pan = 0;
    Slide panSlide{false, false, 0, 0, 0.0, 0.0, 0.0};
    int fadeLevel = 100;
    Slide fadeSlide;
    int channelLevel = 100;
    Slide channelSlide;
    int categoryLevel = 100, categoryOn = 1, mixLevel = 100;

    int state = 2;  // 0 playing, 1 paused or being stopped, 2 stopped
    int endCountdown = 0;
    int loopsLeft = 0;
    uint32_t resumePosition = 0;
    EString name;
};

// A delayed sd or sd_stop: an empty name means a stop.
struct SoundRequest {
    EString name;
    uint32_t due = 0;
    int fadeMs = 0;
    int level = 100, pan = 0, plays = 1, start = 0;
};

struct SoundState {
    SoundState();
    ~SoundState();

    std::mutex lock;
    std::unique_ptr<platform::AudioDevice> device;
    VorbisPlugin vorbis;
    SoundChannel channels[kSoundChannels];
    std::map<int, SoundRequest> queue;  // at most one pending request per channel
    bool lowered = false;               // music and effects ducked under a voice
    bool created = false;               // sd_create ran (even if the device failed)
    bool vorbisTried = false;           // the plug-in was looked for (on the first Ogg file)

    // On the null device the engine paces the mix: output frames are tied to the clock.
    uint32_t deviceStartMs = 0;
    uint64_t nextPollFrame = 0;
};

}  // namespace tsumugi
