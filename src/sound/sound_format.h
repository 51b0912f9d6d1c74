// Recognising sound files and reading what the channels need from them: the kind from
// the first bytes, the PCM WAV layout, and the loop tag of a Vorbis comment list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio.h"

namespace tsumugi {

// 0 PCM WAV, 1 Ogg Vorbis, 2 Ogg Opus, -1 anything else.
int detectSoundKind(const uint8_t* data, size_t size);

struct WavLayout {
    platform::WaveFormat format;
    size_t pcmOffset = 0;
    uint32_t pcmBytes = 0;   // whole frames only, never past the end of the file
    bool truncated = false;  // the data chunk claimed more than the file holds
};

// Reads the fmt and data chunks of a RIFF WAVE file whose format tag is PCM. False when
// they are missing or make no sense (no channels, no rate, a block size that does not
// match).
bool readWavLayout(const uint8_t* data, size_t size, WavLayout& out);

enum class LoopTag { None, Found, BadCount };

// The loop points of the first comment that contains "COMMENT": "setTime,A,B,C" in
// milliseconds or "setSample,A,B,C" in samples, after its first "=".
LoopTag parseLoopTag(char* const* comments, uint32_t sampleRate, uint32_t& restart, uint32_t& start,
                     uint32_t& end);

}  // namespace tsumugi
