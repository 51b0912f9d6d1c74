// Secondary buffers and the software mixer shared by both audio backends.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio.h"

namespace tsumugi::platform {
namespace {

// Turns the byte rings of playing buffers into one 16-bit stereo stream. AudioDevice::mix holds
// the device lock, lets each active buffer add its scaled samples to a float block, then rounds,
// clamps and, if a recording is open, writes the result to it. A buffer already in the output
// format is read straight from its ring; others pass through an SDL audio stream, whose unheard
// contents are counted so that the play position stays true. The control calls take the same lock,
// while the private helpers expect it to be held already.
constexpr uint32_t kMaxBufferBytes = 256u << 20;
// Sets the size of the array advance() keeps on the stack: 1024 stereo frames of 16 bits are 4096
// bytes.
constexpr uint32_t kMixBlockFrames = 1024;

// A result of 0 means the sample size is not supported, and CreateSoundBuffer refuses the format
// on it.
SDL_AudioFormat sdlFormatOf(const WaveFormat& f) {
    switch (f.bitsPerSample) {
        case 8:
            return AUDIO_U8;
        case 16:
            return AUDIO_S16LSB;
        case 32:
            return AUDIO_S32LSB;
        default:
            return 0;
    }
}

// Buffers that pass this test get no converter. The direct path in mixInto counts on that, as it
// reads four bytes per frame as two 16-bit samples.
bool isOutputFormat(const WaveFormat& f) {
    return f.channels == kOutputChannels && f.samplesPerSec == kOutputRate && f.bitsPerSample == 16;
}

void putLe(std::string& out, uint32_t v, int bytes) {
    // The lowest byte goes first: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void writeWavHeader(std::FILE* f, uint64_t dataBytes) {
    // The header adds 36 to this size in 32 bits, so the limit keeps that sum from wrapping on a
    // very long recording.
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
    const std::string h = pcmWavHeader(kOutputChannels, kOutputRate, data);
    std::fwrite(h.data(), 1, h.size(), f);
}

}  // namespace

std::string pcmWavHeader(uint32_t channels, uint32_t rate, uint32_t dataBytes) {
    std::string h = "RIFF";
    // Counts what follows the first 8 bytes: 36 bytes of header plus the samples. One second of
    // 44100 Hz stereo has 176400 bytes of samples, so 176436 is written.
    putLe(h, 36 + dataBytes, 4);
    h += "WAVEfmt ";
    putLe(h, 16, 4);
    putLe(h, 1, 2);
    putLe(h, channels, 2);
    putLe(h, rate, 4);
    putLe(h, rate * channels * 2, 4);
    putLe(h, channels * 2, 2);
    putLe(h, 16, 2);
    h += "data";
    putLe(h, dataBytes, 4);
    return h;
}

float gainOfVolume(LONG volume) {
    // The lowest volume is true silence; the formula alone would still give 0.00001. Above it,
    // every 2000 steps change the gain tenfold, so -2000 gives 0.1.
    if (volume <= DSBVOLUME_MIN) return 0.0f;
    if (volume >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

AudioBuffer::AudioBuffer(AudioDevice& device, const BufferDesc& desc)
    : device_(device), format_(desc.format), ring_(desc.bufferBytes, 0) {
    // 8-bit samples are unsigned with silence at 0x80; a ring of zeros would be a constant full
    // negative level.
    if (format_.bitsPerSample == 8) std::fill(ring_.begin(), ring_.end(), 0x80);
}

AudioBuffer::~AudioBuffer() {
    if (converter_) SDL_FreeAudioStream(static_cast<SDL_AudioStream*>(converter_));
}

HRESULT AudioBuffer::Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second,
                          DWORD* secondBytes) {
    const DWORD size = this->size();
    if (!first || !firstBytes || offset >= size || bytes == 0 || bytes > size)
        return DSERR_INVALIDPARAM;
    // The first region ends at the ring's end and the rest starts at its beginning. In a ring of
    // 1000 bytes, 300 bytes from offset 900 become 100 and then 200.
    const DWORD head = std::min(bytes, size - offset);
    *first = ring_.data() + offset;
    *firstBytes = head;
    if (second) *second = bytes > head ? ring_.data() : nullptr;
    if (secondBytes) *secondBytes = bytes - head;
    // A caller that gives no second pointer can lock only a range that does not wrap. The first
    // region's outputs have already been set when this refusal is returned.
    if (bytes > head && !second) return DSERR_INVALIDPARAM;
    return DS_OK;
}

// Lock gave out the ring itself, so there is nothing to copy back.
HRESULT AudioBuffer::Unlock(void*, DWORD, void*, DWORD) {
    return DS_OK;
}

// The cursor is left alone, so play goes on from where it stands. On a buffer that is already
// playing, this only renews the looping choice.
HRESULT AudioBuffer::Play(DWORD flags) {
    std::lock_guard<std::mutex> hold(device_.lock_);
    playing_ = true;
    draining_ = false;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT AudioBuffer::Stop() {
    std::lock_guard<std::mutex> hold(device_.lock_);
    playing_ = false;
    draining_ = false;
    // Converted audio not heard yet is dropped along with the counts that measure it. The cursor
    // stays, and with no lag left the play position equals it.
    takenBytes_ = convertedFrames_ = 0;
    if (converter_) SDL_AudioStreamClear(static_cast<SDL_AudioStream*>(converter_));
    return DS_OK;
}

// The byte being heard: the mixer's cursor less what the converter still holds.
uint32_t AudioBuffer::audibleCursor() const {
    if (!converter_) return cursor_;
    // Converts output frames into source bytes. For 22050 Hz 16-bit mono, 2000 frames are 1000
    // source frames, or 2000 bytes. If 4000 bytes were taken, the lag is 2000, and a cursor at 500
    // in an 8000-byte ring gives 6500.
    const uint64_t heard =
        convertedFrames_ * format_.samplesPerSec / kOutputRate * format_.blockAlign;
    // The silent frame added at the end of a sound can bring out more than was taken from the
    // ring; the min keeps this unsigned subtraction from wrapping.
    const uint64_t lag = takenBytes_ - std::min(heard, takenBytes_);
    const uint64_t size = this->size();
    return static_cast<uint32_t>((cursor_ + size - lag % size) % size);
}

HRESULT AudioBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
    std::lock_guard<std::mutex> hold(device_.lock_);
    if (play) *play = audibleCursor();
    // Nothing is queued ahead of the mixer: the next byte it takes is the first free one.
    if (write) *write = cursor_;
    return DS_OK;
}

HRESULT AudioBuffer::SetCurrentPosition(DWORD position) {
    std::lock_guard<std::mutex> hold(device_.lock_);
    if (position >= size()) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame, so with 4-byte frames 1003 becomes 1000. A cursor inside a
    // frame would mix up the channels and the bytes of a sample.
    cursor_ = position - position % format_.blockAlign;
    takenBytes_ = convertedFrames_ = 0;
    // Without this, audio from the old position would be heard before the new.
    if (converter_) SDL_AudioStreamClear(static_cast<SDL_AudioStream*>(converter_));
    return DS_OK;
}

HRESULT AudioBuffer::SetVolume(LONG volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(device_.lock_);
    volume_ = volume;
    updateGains();
    return DS_OK;
}

HRESULT AudioBuffer::GetVolume(LONG* volume) {
    std::lock_guard<std::mutex> hold(device_.lock_);
    if (volume) *volume = volume_;
    return DS_OK;
}

HRESULT AudioBuffer::SetPan(LONG pan) {
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> hold(device_.lock_);
    pan_ = pan;
    updateGains();
    return DS_OK;
}

HRESULT AudioBuffer::GetPan(LONG* pan) {
    std::lock_guard<std::mutex> hold(device_.lock_);
    if (pan) *pan = pan_;
    return DS_OK;
}

// A one-shot whose converted tail is still sounding already counts as stopped, since playing_ went
// false when the ring ran out.
HRESULT AudioBuffer::GetStatus(DWORD* status) {
    std::lock_guard<std::mutex> hold(device_.lock_);
    if (status)
        *status =
            (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0);
    return DS_OK;
}

// Pan attenuates the far side only, as DirectSound does.
void AudioBuffer::updateGains() {
    const float g = gainOfVolume(volume_);
    // A pan of 2000 to the right leaves the right gain as it is and multiplies the left by 0.1; at
    // 10000 the left is silent.
    gainLeft_ = g * (pan_ > 0 ? gainOfVolume(-pan_) : 1.0f);
    gainRight_ = g * (pan_ < 0 ? gainOfVolume(pan_) : 1.0f);
}

uint32_t AudioBuffer::takeSource(uint8_t* out, uint32_t bytes) {
    uint32_t done = 0;
    const uint32_t size = this->size();
    // Goes round as often as needed, so a looping ring may be shorter than the request. With 1000
    // bytes, the cursor at 900 and 1200 wanted, it copies 100, 1000 and 100. A one-shot stops
    // after the first 100 and returns that count.
    while (done < bytes && playing_) {
        const uint32_t n = std::min(bytes - done, size - cursor_);
        std::memcpy(out + done, ring_.data() + cursor_, n);
        done += n;
        takenBytes_ += n;
        cursor_ += n;
        if (cursor_ >= size) {
            // The cursor also goes back for a one-shot, so the next Play starts from the
            // beginning.
            cursor_ = 0;
            if (!looping_) {
                playing_ = false;
                // Only a converter can hold audio past the ring's end; a direct buffer is finished
                // at once.
                draining_ = converter_ != nullptr;
            }
        }
    }
    return done;
}

void AudioBuffer::mixInto(float* mix, uint32_t frames) {
    const float gl = gainLeft_, gr = gainRight_;
    if (!converter_) {
        scratch_.resize(size_t(frames) * 4);
        // Fewer frames than asked come back when a one-shot ends. The rest of the block is left
        // untouched, so this buffer is silent there.
        const uint32_t got = takeSource(scratch_.data(), frames * 4) / 4;
        const uint8_t* p = scratch_.data();
        for (uint32_t i = 0; i < got; ++i, p += 4) {
            const int16_t l = static_cast<int16_t>(p[0] | p[1] << 8);
            const int16_t r = static_cast<int16_t>(p[2] | p[3] << 8);
            mix[2 * i] += l * gl;
            mix[2 * i + 1] += r * gr;
        }
        return;
    }
    auto* stream = static_cast<SDL_AudioStream*>(converter_);
    // The converter gives stereo floats, 8 bytes a frame, and SDL counts in bytes.
    const int want = static_cast<int>(frames * 2 * sizeof(float));
    const uint32_t block = format_.blockAlign;
    while (SDL_AudioStreamAvailable(stream) < want) {
        const int missing = want - SDL_AudioStreamAvailable(stream);
        // Estimates the source needed for the missing output. At 22050 Hz, 1024 missing frames
        // need 512, and 16 more cover the rounding and what the resampler holds back.
        const uint64_t srcFrames = uint64_t(missing / 8) * format_.samplesPerSec / kOutputRate + 16;
        // The cap is the ring size, which is a whole number of frames, so the converter is never
        // asked to take part of one from a full ring pass.
        const uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(srcFrames * block, size()));
        scratch_.resize(bytes);
        const uint32_t got = playing_ ? takeSource(scratch_.data(), bytes) : 0;
        // The source has ended, so the converter is flushed and the loop left; waiting for the
        // full amount would never finish.
        if (got == 0) {
            // SDL keeps the resampler's last samples back unless the final piece it was
            // given is a small one: one silent frame makes the flush release them.
            std::vector<uint8_t> frame(block, format_.bitsPerSample == 8 ? 0x80 : 0);
            SDL_AudioStreamPut(stream, frame.data(), static_cast<int>(frame.size()));
            SDL_AudioStreamFlush(stream);
            break;
        }
        if (SDL_AudioStreamPut(stream, scratch_.data(), static_cast<int>(got)) != 0) break;
    }
    std::vector<float> converted(size_t(frames) * 2);
    const int got = SDL_AudioStreamGet(stream, converted.data(), want);
    // SDL returns a negative number on failure, which counts here as no frames.
    const uint32_t n = got > 0 ? static_cast<uint32_t>(got) / 8 : 0;
    convertedFrames_ += n;
    // A short result after the source has ended means the tail is used up, and mix() then stops
    // calling this buffer.
    if (!playing_ && n < frames) draining_ = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The converter's floats run from -1 to 1. Multiplying by 32768 brings them to the 16-bit
        // scale the direct path adds in.
        mix[2 * i] += converted[2 * i] * 32768.0f * gl;
        mix[2 * i + 1] += converted[2 * i + 1] * 32768.0f * gr;
    }
}

AudioDevice::~AudioDevice() {
    // Has to run before the lock is taken, because it takes the same lock itself and std::mutex
    // cannot be locked twice by one thread.
    finishRecording();
    std::lock_guard<std::mutex> hold(lock_);
    buffers_.clear();
}

HRESULT AudioDevice::CreateSoundBuffer(const BufferDesc& desc, AudioBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // Every buffer is mixed in software.
    if (desc.flags & DSBCAPS_LOCHARDWARE) return DSERR_UNSUPPORTED;
    const WaveFormat& f = desc.format;
    // The block size must agree with the channels and bits, such as 2 * 16 / 8 = 4, because all
    // cursor and position sums count in blocks.
    if (f.formatTag != 1 || f.channels == 0 || f.channels > 8 || f.samplesPerSec == 0 ||
        f.samplesPerSec > 768000 || sdlFormatOf(f) == 0 ||
        f.blockAlign != f.channels * f.bitsPerSample / 8)
        return DSERR_BADFORMAT;
    // The ring holds at least one frame and no partial one. takeSource needs this, as an empty
    // ring would keep it looping and a partial frame would shift the samples after a wrap.
    if (desc.bufferBytes < f.blockAlign || desc.bufferBytes > kMaxBufferBytes ||
        desc.bufferBytes % f.blockAlign != 0)
        return DSERR_INVALIDPARAM;
    std::unique_ptr<AudioBuffer> buffer;
    try {
        buffer.reset(new AudioBuffer(*this, desc));
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    if (!isOutputFormat(f)) {
        SDL_AudioStream* stream = SDL_NewAudioStream(sdlFormatOf(f), static_cast<Uint8>(f.channels),
                                                     static_cast<int>(f.samplesPerSec),
                                                     AUDIO_F32SYS, kOutputChannels, kOutputRate);
        // The buffer is not in the device's list yet, so returning here simply frees it.
        if (!stream) return DSERR_BADFORMAT;
        buffer->converter_ = stream;
    }
    // The lock is taken only once the buffer is complete, so the mixer cannot meet one that lacks
    // its converter.
    std::lock_guard<std::mutex> hold(lock_);
    *out = buffer.get();
    buffers_.push_back(std::move(buffer));
    return DS_OK;
}

void AudioDevice::ReleaseBuffer(AudioBuffer* buffer) {
    // Declared before the lock so that it is destroyed after it: the buffer is freed once the
    // mutex has been released. A pointer not found in the list is ignored.
    std::unique_ptr<AudioBuffer> gone;
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        if (it->get() == buffer) {
            gone = std::move(*it);
            buffers_.erase(it);
            break;
        }
    }
}

void AudioDevice::advance(uint32_t frames) {
    int16_t block[kMixBlockFrames * kOutputChannels];
    while (frames > 0) {
        // Works in blocks that fit the array: 2500 frames are mixed as 1024, 1024 and 452. The
        // samples are dropped afterwards unless mix() records them.
        const uint32_t n = std::min(frames, kMixBlockFrames);
        mix(block, n);
        frames -= n;
    }
}

uint64_t AudioDevice::framesMixed() {
    std::lock_guard<std::mutex> hold(lock_);
    return framesMixed_;
}

void AudioDevice::mix(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> hold(lock_);
    mixBlock_.assign(size_t(frames) * kOutputChannels, 0.0f);
    // Draining buffers are included, or the end of a converted one-shot would be cut off.
    for (const auto& buffer : buffers_)
        if (buffer->playing_ || buffer->draining_) buffer->mixInto(mixBlock_.data(), frames);
    for (size_t i = 0; i < mixBlock_.size(); ++i) {
        const float v = std::nearbyint(mixBlock_[i]);
        // The sum may pass the 16-bit range, and it is limited only here, after all buffers are
        // in: 30000 and 10000 give 32767 and do not wrap to a negative sample.
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    framesMixed_ += frames;
    if (record_) {
        // The file is little-endian like the machines we run on.
        recordedBytes_ += std::fwrite(out, 1, size_t(frames) * kOutputChannels * 2, record_);
    }
}

bool AudioDevice::recordTo(const std::string& osPath) {
    std::lock_guard<std::mutex> hold(lock_);
    if (record_) return false;
    record_ = std::fopen(osPath.c_str(), "wb");
    if (!record_) return false;
    recordedBytes_ = 0;
    // Reserves the 44 bytes with a size of 0, since the length is not known until finishRecording
    // writes the header again.
    writeWavHeader(record_, 0);
    return true;
}

void AudioDevice::finishRecording() {
    std::lock_guard<std::mutex> hold(lock_);
    // With no recording open this does nothing, so the destructor may call it after an explicit
    // finish.
    if (!record_) return;
    // The new header has the same length as the first, so it replaces that one exactly and leaves
    // the samples behind it alone.
    std::fseek(record_, 0, SEEK_SET);
    writeWavHeader(record_, recordedBytes_);
    std::fclose(record_);
    record_ = nullptr;
}

}  // namespace tsumugi::platform
