// The sound device: the part of DirectSound 8 the sound channels use, mixed in software.
//
// Secondary buffers keep DirectSound's shape: a wave format, a byte ring the owner fills
// through Lock/Unlock, looping play, a play cursor, volume in hundredths of a decibel and
// pan. One mixer turns every playing buffer into 44100 Hz 16-bit stereo; a buffer of
// another rate or channel count is converted by SDL's audio streams.
//
// Two backends: SDL2 audio, whose own thread pulls the mix, and a null device that mixes
// only when the engine advances it (by the engine clock), so a headless run under the
// virtual clock gives the same samples every time. Either may record what it mixed into a
// WAV file.
//
// Buffer calls may come from any thread; one lock inside the device guards the buffers'
// control fields. Lock/Unlock hand out the ring itself: as with DirectSound, the owner
// writes only where the play cursor is not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tsumugi::platform {

using HRESULT = int32_t;
using DWORD = uint32_t;
using LONG = int32_t;

constexpr HRESULT makeDsError(uint32_t code) {
    return static_cast<HRESULT>(0x88780000u | code);
}

// Result codes with DirectSound's values.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DS_NO_VIRTUALIZATION = 0x0878000A;
constexpr HRESULT DSERR_ALLOCATED = makeDsError(10);
constexpr HRESULT DSERR_CONTROLUNAVAIL = makeDsError(30);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_INVALIDCALL = makeDsError(50);
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = makeDsError(70);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_BADFORMAT = makeDsError(100);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_NODRIVER = makeDsError(120);
constexpr HRESULT DSERR_ALREADYINITIALIZED = makeDsError(130);
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT DSERR_BUFFERLOST = makeDsError(150);
constexpr HRESULT DSERR_OTHERAPPHASPRIO = makeDsError(160);
constexpr HRESULT DSERR_UNINITIALIZED = makeDsError(170);
constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DSERR_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DSERR_BUFFERTOOSMALL = makeDsError(180);
constexpr HRESULT DSERR_DS8_REQUIRED = makeDsError(190);
constexpr HRESULT DSERR_SENDLOOP = makeDsError(200);
constexpr HRESULT DSERR_BADSENDBUFFERGUID = makeDsError(210);
constexpr HRESULT DSERR_FXUNAVAILABLE = makeDsError(220);
constexpr HRESULT DSERR_OBJECTNOTFOUND = makeDsError(4449);

// Buffer capability flags.
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x4;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;

// The 16-byte PCM wave format record of a WAV file.
struct WaveFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t samplesPerSec = 44100;
    uint32_t avgBytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
};

struct BufferDesc {
    DWORD flags = 0;
    DWORD bufferBytes = 0;
    WaveFormat format;
};

// The output of every device.
constexpr uint32_t kOutputRate = 44100;
constexpr uint32_t kOutputChannels = 2;

// The 44-byte header of a canonical 16-bit PCM WAV file holding `dataBytes` of samples.
std::string pcmWavHeader(uint32_t channels, uint32_t rate, uint32_t dataBytes);

class AudioDevice;

class AudioBuffer {
  public:
    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // One or two regions of the ring starting at offset (the second when it wraps).
    HRESULT Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                 DWORD* secondBytes);
    HRESULT Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes);
    HRESULT Play(DWORD flags);
    HRESULT Stop();
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write);
    HRESULT SetCurrentPosition(DWORD position);
    HRESULT SetVolume(LONG volume);  // hundredths of a decibel, -10000..0
    HRESULT GetVolume(LONG* volume);
    HRESULT SetPan(LONG pan);  // -10000 (left only) .. 10000 (right only)
    HRESULT GetPan(LONG* pan);
    HRESULT GetStatus(DWORD* status);

    const WaveFormat& format() const { return format_; }
    DWORD size() const { return static_cast<DWORD>(ring_.size()); }

  private:
    friend class AudioDevice;
    AudioBuffer(AudioDevice& device, const BufferDesc& desc);

    AudioDevice& device_;
    WaveFormat format_;
    std::vector<uint8_t> ring_;
    // Guarded by the device lock.
    bool playing_ = false;
    bool looping_ = false;
    bool draining_ = false;  // a one-shot has ended; its converted tail still plays
    DWORD cursor_ = 0;       // next byte the mixer takes
    LONG volume_ = 0;
    LONG pan_ = 0;
    float gainLeft_ = 1.0f, gainRight_ = 1.0f;
    void* converter_ = nullptr;  // SDL audio stream when the format is not the output's
    // Since the cursor was last set: source bytes given to the converter and output frames
    // taken from it. Their difference is what the converter holds and nobody heard yet.
    uint64_t takenBytes_ = 0;
    uint64_t convertedFrames_ = 0;
    uint32_t audibleCursor() const;
    std::vector<uint8_t> scratch_;

    void updateGains();
    // Appends the next `frames` output frames of this buffer, scaled, to mix (interleaved
    // stereo floats); stops a non-looping buffer at its end.
    void mixInto(float* mix, uint32_t frames);
    uint32_t takeSource(uint8_t* out, uint32_t bytes);
};

enum class AudioBackend { Sdl, Null };

class AudioDevice {
  public:
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // A secondary buffer; the device owns it until ReleaseBuffer.
    HRESULT CreateSoundBuffer(const BufferDesc& desc, AudioBuffer** out);
    void ReleaseBuffer(AudioBuffer* buffer);

    AudioBackend backend() const { return backend_; }
    // True when the engine must advance the device itself (the null backend).
    bool enginePaced() const { return backend_ == AudioBackend::Null; }
    // Null backend: mixes the next `frames` output frames now.
    void advance(uint32_t frames);
    // Output frames mixed since the device was made.
    uint64_t framesMixed();

    // Records everything mixed from now on into a 16-bit stereo 44100 Hz WAV file.
    bool recordTo(const std::string& osPath);
    // Finishes the recording's header (also done when the device goes).
    void finishRecording();

    // Mixes `frames` frames of 16-bit stereo into out (the SDL callback and advance).
    void mix(int16_t* out, uint32_t frames);

  protected:
    explicit AudioDevice(AudioBackend backend) : backend_(backend) {}

  private:
    friend class AudioBuffer;
    AudioBackend backend_;
    std::mutex lock_;
    std::vector<std::unique_ptr<AudioBuffer>> buffers_;
    std::vector<float> mixBlock_;
    uint64_t framesMixed_ = 0;
    std::FILE* record_ = nullptr;
    uint64_t recordedBytes_ = 0;
};

// Opens the device of the chosen backend; null with error set when it cannot.
std::unique_ptr<AudioDevice> createAudioDevice(AudioBackend backend, std::string& error);

// Gain of a DirectSound volume (hundredths of a decibel).
float gainOfVolume(LONG volume);

}  // namespace tsumugi::platform
