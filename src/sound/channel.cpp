// The streaming channels: loading and recognising files, the two-half buffer refilled by a
// worker, loop points, slides of volume and pan, play, pause, seek and stop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/report.h"
#include "platform/clock.h"
#include "script/file_layer.h"
#include "sound/channel_internal.h"
#include "sound/sound.h"
#include "sound/sound_format.h"
#include "sound/sound_messages.h"

namespace tsumugi {
namespace {

using namespace platform;

// The worker's pause between two rounds, and also the spacing of the rounds that pumpSound makes.
// The minimum half length in loadChannelLocked is built on it, so the two must change together.
constexpr int kPollMs = 50;
// stopWorker counts this down in sleeps of 1 ms, so the real wait is at least ten seconds.
constexpr uint32_t kThreadWaitMs = 10000;

// True when the engine's clock drives the device: then no threads are started and pumpSound does
// the workers' rounds. It is false without a device.
bool stepped(const SoundState& s) {
    return s.device && s.device->enginePaced();
}

// --- the format operations ---

uint32_t tellSample(SoundState& s, SoundChannel& ch) {
    // The decoder's position, not the audible one: it runs ahead by whatever lies unplayed in the
    // buffer. nowSampleLocked gives the audible position.
    if (ch.kind == kKindWav)
        return ch.frameBytes ? static_cast<uint32_t>(ch.readCursor / ch.frameBytes) : 0;
    if (ch.kind == kKindVorbis && ch.decoderOpen) {
        const int64_t t = s.vorbis.pcm_tell(ch.decoderState);
        return t < 0 ? 0 : static_cast<uint32_t>(t);
    }
    return 0;
}

uint32_t tellMilliseconds(SoundState& s, SoundChannel& ch) {
    if (ch.kind == kKindWav)
        return ch.bytesPerSecond
                   ? static_cast<uint32_t>(uint64_t(ch.readCursor) * 1000 / ch.bytesPerSecond)
                   : 0;
    if (ch.kind == kKindVorbis && ch.decoderOpen) {
        const double t = s.vorbis.time_tell(ch.decoderState);
        return t > 0 ? static_cast<uint32_t>(t * 1000.0) : 0;
    }
    return 0;
}

// Moves the reading position only; sound already in the buffer stays. Callers that need to hear
// the jump at once restart the worker around it. Targets past the end are held to the end, where
// the next read gives 0.
void seekDecoder(SoundState& s, SoundChannel& ch, uint32_t sample) {
    if (ch.kind == kKindWav) {
        ch.readCursor = std::min<uint64_t>(uint64_t(sample) * ch.frameBytes, ch.pcmBytes);
    } else if (ch.kind == kKindVorbis && ch.decoderOpen) {
        s.vorbis.pcm_seek(ch.decoderState, std::min(sample, ch.totalSamples));
    }
}

// Bytes of 16-bit (or the WAV's own) PCM; 0 at the end, negative on a decoding error.
long readPcm(SoundState& s, SoundChannel& ch, uint8_t* dst, uint32_t bytes) {
    if (ch.kind == kKindWav) {
        // The cursor is held to the data's length before subtracting, so the unsigned difference
        // cannot wrap.
        const size_t left = ch.pcmBytes - std::min<size_t>(ch.readCursor, ch.pcmBytes);
        const size_t n = std::min<size_t>(bytes, left);
        std::memcpy(dst, ch.data + ch.pcmOffset + ch.readCursor, n);
        ch.readCursor += n;
        return static_cast<long>(n);
    }
    if (ch.kind == kKindVorbis && ch.decoderOpen) {
        int bitstream = 0;
        // The arguments 0, 2, 1 ask for little-endian, 2-byte, signed samples, which matches the
        // 16-bit format set at loading. One call may return fewer bytes than wanted, so fillHalf
        // has to loop.
        return s.vorbis.read(ch.decoderState, reinterpret_cast<char*>(dst),
                             static_cast<int>(std::min<uint32_t>(bytes, 1u << 20)), 0, 2, 1,
                             &bitstream);
    }
    return -1;
}

// The flag makes the call repeatable. The decoder reads through ch.stream out of ch.data, so it
// must be closed before that memory is freed.
void closeDecoder(SoundState& s, SoundChannel& ch) {
    if (ch.decoderOpen) s.vorbis.clear(ch.decoderState);
    ch.decoderOpen = false;
}

// 8-bit PCM is unsigned with its middle at 0x80; wider samples are signed and rest at 0.
uint8_t silenceByte(const SoundChannel& ch) {
    return ch.buffer && ch.buffer->format().bitsPerSample == 8 ? 0x80 : 0;
}

// --- filling the buffer ---

void fillHalf(SoundState& s, SoundChannel& ch, int half) {
    // Called with the lock held. It refills one half from the decoder's position, and also decides
    // when the channel ends. A half never wraps round the buffer's end, so the first of the two
    // locked regions holds all of it.
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(ch.buffer->Lock(half * ch.halfBytes, ch.halfBytes, &p1, &n1, &p2, &n2))) {
        // Clearing threadRun makes the worker, or pumpSound in its place, leave after this round.
        ch.threadRun = 0;
        return;
    }
    auto* dst = static_cast<uint8_t*>(p1);
    const uint32_t size = n1;
    // Must be noted before any read: nowSampleLocked adds the cursor's offset in the half to it.
    ch.halfStartSample[half] = tellSample(s, ch);
    // After the data's end two more fills write silence. If the tail went into half 0, the first
    // follows when the cursor enters half 0 and the second when it enters half 1; by then the tail
    // has been heard, and the channel may stop.
    if (ch.state != 0 || ch.endCountdown != 0) {
        std::memset(dst, silenceByte(ch), size);
        if (ch.endCountdown > 0 && --ch.endCountdown == 0) {
            ch.state = 2;
            ch.name.clear();
            ch.threadRun = 0;
        }
        ch.buffer->Unlock(p1, n1, p2, n2);
        return;
    }
    uint32_t filled = 0;
    int idleSeeks = 0;  // seeks without a byte read since: the loop points give no data
    while (filled < size) {
        uint32_t want = size - filled;
        // Stop exactly at the loop end so the seam joins the right samples.
        if (ch.loopsLeft != 0) {
            // With loopEnd 1000, a position of 900 and 4-byte frames, at most 400 bytes are read,
            // so the next read starts at the loop start. When loopsLeft is 0 this limit is off,
            // and the last pass plays on past loopEnd to the end of the data.
            const uint32_t at = tellSample(s, ch);
            if (at < ch.loopEnd)
                want = static_cast<uint32_t>(
                    std::min<uint64_t>(want, uint64_t(ch.loopEnd - at) * ch.frameBytes));
        }
        const long got = want ? readPcm(s, ch, dst + filled, want) : 0;
        // A decoding error ends the channel at once, without the two silent fills.
        if (got < 0) {
            std::memset(dst + filled, silenceByte(ch), size - filled);
            ch.state = 2;
            ch.threadRun = 0;
            break;
        }
        if (got > 0) {
            filled += static_cast<uint32_t>(got);
            idleSeeks = 0;
        }
        const bool atLoopEnd = ch.loopsLeft != 0 && tellSample(s, ch) >= ch.loopEnd;
        // The data ran out before the loop end. With passes left, playback goes back to
        // loopRestart, whereas reaching loopEnd goes back to loopStart.
        if (got == 0 && !atLoopEnd) {
            // Two seeks in a row without a byte mean that the loop points yield nothing. Without
            // this test the loop would spin forever with the lock held.
            if (ch.loopsLeft == 0 || idleSeeks >= 2) {
                std::memset(dst + filled, silenceByte(ch), size - filled);
                ch.endCountdown = 2;
                break;
            }
            // An endless loop has -1 here and is never counted down.
            if (ch.loopsLeft > 0) --ch.loopsLeft;
            seekDecoder(s, ch, ch.loopRestart);
            ++idleSeeks;
        } else if (atLoopEnd) {
            if (idleSeeks >= 2) {
                std::memset(dst + filled, silenceByte(ch), size - filled);
                ch.endCountdown = 2;
                break;
            }
            if (ch.loopsLeft > 0) --ch.loopsLeft;
            seekDecoder(s, ch, ch.loopStart);
            if (got == 0) ++idleSeeks;
        }
    }
    ch.buffer->Unlock(p1, n1, p2, n2);
}

// --- volume and pan ---

double slideValue(const Slide& slide, int level) {
    return slide.running ? slide.current : static_cast<double>(level);
}

// Advances a slide to `now`; true when it ended in this step.
bool advanceSlide(Slide& slide, uint32_t now) {
    if (!slide.running) return false;
    // Unsigned subtraction survives the wrap of the millisecond clock. `now` may lie a little
    // before the start, because pumpSound derives it from mixed frames while slides start at the
    // clock's time; that counts as no time elapsed.
    const uint32_t elapsed = now - slide.start;
    if (static_cast<int32_t>(elapsed) < 0 || elapsed < slide.duration) {
        const double e = static_cast<int32_t>(elapsed) < 0 ? 0.0 : elapsed;
        // From 100 to 0 over 1000 ms, 250 ms in, this gives 75. The callers here start slides of 2
        // ms or more, so the duration is not 0.
        slide.current = slide.from + (slide.target - slide.from) * e / slide.duration;
        return false;
    }
    slide.current = slide.target;
    slide.running = false;
    return true;
}

void startSlide(Slide& slide, double from, double target, uint32_t ms, uint32_t now) {
    slide.running = true;
    // A new slide drops a pending stop, so a fade level set during a fade-out keeps the channel
    // playing. stopLocked therefore sets the flag after this call.
    slide.stopWhenDone = false;
    slide.duration = ms;
    slide.start = now;
    slide.from = from;
    slide.target = target;
    slide.current = from;
}

void applyPan(SoundChannel& ch) {
    if (ch.buffer) ch.buffer->SetPan(volumeOfPan(slideValue(ch.panSlide, ch.pan)));
}

// One round of a worker: ducking, slides, volume, and refilling the half the cursor left.
// True when the worker must leave (a fade-out has ended).
bool pollChannel(Engine& engine, SoundChannel& ch, uint32_t now, bool withDucking) {
    // The caller holds the lock and has made sure of a buffer. pumpSound passes false because it
    // does the ducking itself, once a round for all channels.
    if (withDucking) duckingCheck(engine, now);
    advanceSlide(ch.panSlide, now);
    const bool fadeEnded = advanceSlide(ch.fadeSlide, now);
    advanceSlide(ch.channelSlide, now);
    applyPan(ch);
    applyVolume(ch);
    // The slide has reached silence by now and the volume is applied, so stopping here makes no
    // click.
    if (fadeEnded && ch.fadeSlide.stopWhenDone) return true;
    DWORD cursor = 0;
    ch.buffer->GetCurrentPosition(&cursor, nullptr);
    ch.playCursor = cursor;
    // A half is fresh from its refill until the cursor is found in it. While the cursor stays in
    // half 0, half 1 is filled once; when it moves into half 1, half 0 is no longer fresh and is
    // filled next. Filling the half being played would be audible.
    const int in = cursor < ch.halfBytes ? 0 : 1;
    const int other = 1 - in;
    if (!ch.halfFresh[other]) {
        fillHalf(*engine.sound, ch, other);
        ch.halfFresh[other] = true;
    }
    ch.halfFresh[in] = false;
    return false;
}

// The worker's last act.
void leaveWorker(SoundChannel& ch) {
    // Used where no thread does this itself: in engine-paced mode and when no thread can be
    // joined. A threadRun of 1 means running, 0 asked to leave and -1 gone.
    if (ch.buffer) ch.buffer->Stop();
    ch.state = 2;
    ch.threadRun = -1;
}

void workerMain(Engine* engine, int index) {
    SoundState& s = *engine->sound;
    SoundChannel& ch = s.channels[index];
    {
        // The first half must hold data before Play. The first round of the loop below fills the
        // second half, long before the cursor reaches it.
        std::lock_guard<std::mutex> hold(s.lock);
        fillHalf(s, ch, 0);
        ch.halfFresh[0] = true;
        ch.halfFresh[1] = false;
        ch.buffer->Play(DSBPLAY_LOOPING);
    }
    // The lock is held for one round at a time and released while sleeping, so that other threads
    // can change the channel in between.
    while (ch.threadRun == 1) {
        {
            std::lock_guard<std::mutex> hold(s.lock);
            if (pollChannel(*engine, ch, engine->clock.timeGetTime(), true)) break;
        }
        // Sleeping in steps of 1 ms lets stopWorker get an answer quickly instead of after a full
        // pause.
        for (int i = 0; i < kPollMs && ch.threadRun == 1; ++i) sleepRealMs(1);
    }
    std::lock_guard<std::mutex> hold(s.lock);
    if (ch.buffer) ch.buffer->Stop();
    ch.state = 2;
    // Must come last: stopWorker takes -1 as the sign that the worker is done with the channel.
    ch.threadRun.store(-1);
}

// Starts the channel's worker from the start of the buffer.
void startWorker(Engine& engine, SoundChannel& ch) {
    // Expects the lock held, the old worker gone, the decoder at the wanted position and state 0;
    // with another state fillHalf would write silence instead of data.
    SoundState& s = *engine.sound;
    if (ch.thread.joinable()) ch.thread.join();  // a worker that ended by itself
    ch.buffer->Stop();
    ch.buffer->SetCurrentPosition(0);
    ch.endCountdown = 0;
    // Set before the thread starts, because its loop runs only while this is 1.
    ch.threadRun = 1;
    if (stepped(s)) {
        // Without a thread, both halves are filled here, since pumpSound's next round may come
        // only after some of the buffer has been played.
        fillHalf(s, ch, 0);
        ch.halfFresh[0] = true;
        ch.halfFresh[1] = false;
        ch.buffer->Play(DSBPLAY_LOOPING);
        if (pollChannel(engine, ch, engine.clock.timeGetTime(), false) || ch.threadRun != 1)
            leaveWorker(ch);
        return;
    }
    try {
        // The thread's first act is to wait for the lock that the caller still holds, so it starts
        // once the caller is done.
        ch.thread = std::thread(workerMain, &engine, ch.index);
    } catch (const std::system_error&) {
        // No thread could be started: the channel counts as ended instead of staying in state 0
        // with nobody to refill it.
        ch.threadRun = -1;
        ch.state = 2;
    }
}

// Asks the worker to leave and waits for it (without the lock, which it needs).
void stopWorker(Engine& engine, SoundChannel& ch, SoundLock& lock) {
    // The worker ended by itself, but its thread still has to be joined before another can be
    // assigned.
    if (ch.threadRun == -1) {
        if (ch.thread.joinable()) {
            lock.unlock();
            ch.thread.join();
            lock.lock();
        }
        return;
    }
    // With any state but 0, a round that still gets the lock writes silence and leaves the decoder
    // and the loop count alone. The state is 2 on return from here on, so callers that go on
    // playing set it again.
    ch.state = 1;
    ch.endCountdown = 0;
    if (ch.threadRun > 0) ch.threadRun = 0;
    // Engine-paced channels have no thread, so there is nothing to wait for and the lock is not
    // released.
    if (!ch.thread.joinable()) {
        leaveWorker(ch);
        return;
    }
    // From here until the lock is taken again, other threads may work on the state, so callers
    // must not rely on values read before the call unless they saved them.
    lock.unlock();
    bool ended = false;
    for (uint32_t waited = 0; waited < kThreadWaitMs; ++waited) {
        if (ch.threadRun == -1) {
            ended = true;
            break;
        }
        sleepRealMs(1);
    }
    if (ended) {
        ch.thread.join();
    } else {
        ch.thread.detach();  // cannot be killed; it leaves at its next check
        errorBox(engine, soundmsg::kThreadDidNotEnd);
    }
    lock.lock();
    if (!ended) leaveWorker(ch);
}

// Back to a free channel: no worker, buffer, decoder or file.
void resetChannel(Engine& engine, SoundChannel& ch, SoundLock& lock) {
    SoundState& s = *engine.sound;
    // The order matters: the worker uses the buffer and decoder, and the decoder reads from
    // ch.data, so the memory goes after all of them. Levels, pan, loop points and the sample
    // totals are not touched.
    stopWorker(engine, ch, lock);
    if (ch.buffer) {
        ch.buffer->Stop();
        s.device->ReleaseBuffer(ch.buffer);
        ch.buffer = nullptr;
    }
    closeDecoder(s, ch);
    alignedFree(ch.data);
    ch.data = nullptr;
    ch.dataSize = 0;
    ch.readCursor = 0;
    ch.stream = MemoryStream{};
    ch.kind = kKindNone;
    ch.fadeSlide.running = ch.channelSlide.running = ch.panSlide.running = false;
    ch.fadeSlide.stopWhenDone = false;
    ch.resumePosition = 0;
    ch.endCountdown = 0;
    ch.name.clear();
    // stopWorker may return early without changing the state, so it is set here for every path.
    ch.state = 2;
}

// The plug-in is loaded with the first Ogg file, so a game that plays none never maps it.
// One attempt per run: a missing plug-in is reported once.
bool ensureVorbis(Engine& engine) {
    SoundState& s = *engine.sound;
    if (s.vorbis.loaded()) return true;
    if (s.vorbisTried) return false;
    s.vorbisTried = true;
    if (loadVorbisPlugin(engine, s.vorbis) != kVorbisLoaded) {
        errorBox(engine, soundmsg::kNoVorbisPlugin);
        return false;
    }
    s.vorbis.SetCPUType(vorbisCpuFlags(s.vorbis.DetectCPU(), engine.settings.MMX,
                                       engine.settings.SSE, engine.settings.SSE2));
    return true;
}

}  // namespace

// --- shared helpers ---

int32_t volumeOfGain(double gain) {
    // The result is in hundredths of a decibel, 2000 × log10 of the gain: 0.5 gives -602. The cut
    // at 0.005, about -4602, turns very small gains into full silence and keeps 0 away from the
    // logarithm; gains above 1 count as 1.
    if (gain < 0.005) return DSBVOLUME_MIN;
    return static_cast<int32_t>(std::trunc(2000.0 * std::log10(std::min(gain, 1.0))));
}

int32_t volumeOfPan(double p) {
    if (p < 0) {
        // The sign chooses the side and the size is the other side's attenuation: -50 gives -602,
        // 50 gives 602 and 0 gives 0. Near ±100 the logarithm would run to infinity, so the
        // extreme is returned directly.
        if (p < -99.995) return DSBPAN_LEFT;
        return static_cast<int32_t>(std::trunc(2000.0 * std::log10((p + 100.0) / 100.0)));
    }
    if (p > 99.995) return DSBPAN_RIGHT;
    return static_cast<int32_t>(std::trunc(-2000.0 * std::log10((100.0 - p) / 100.0)));
}

void applyVolume(SoundChannel& ch) {
    if (!ch.buffer) return;
    const double fade = slideValue(ch.fadeSlide, ch.fadeLevel);
    const double level = slideValue(ch.channelSlide, ch.channelLevel);
    // All three factors count to 100, which makes the divisor 100 × 100 × 100. Level 100, fade 50
    // and mix 100 give a gain of 0.5.
    const double gain = (level * fade / 100.0) * (ch.mixLevel / 10000.0);
    ch.buffer->SetVolume(volumeOfGain(gain));
}

void recomputeMix(Engine& engine, SoundChannel& ch) {
    const Settings& set = engine.settings;
    // The two volumes are percentages; the mute and the switch multiply, so a 0 in either silences
    // the channel. Levels of 80 and 50 with both at 1 give 40.
    ch.mixLevel = ch.categoryLevel * set.MasterMute * set.MasterVolume * ch.categoryOn / 100;
    applyVolume(ch);
}

EString dsErrorName(HRESULT code) {
    struct Name {
        HRESULT code;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {DS_OK, "DS_OK"},
        {DS_NO_VIRTUALIZATION, "DS_NO_VIRTUALIZATION"},
        {DSERR_UNSUPPORTED, "DSERR_UNSUPPORTED"},
        {DSERR_NOINTERFACE, "DSERR_NOINTERFACE"},
        {DSERR_GENERIC, "DSERR_GENERIC"},
        {DSERR_NOAGGREGATION, "DSERR_NOAGGREGATION"},
        {DSERR_ACCESSDENIED, "DSERR_ACCESSDENIED"},
        {DSERR_OUTOFMEMORY, "DSERR_OUTOFMEMORY"},
        {DSERR_INVALIDPARAM, "DSERR_INVALIDPARAM"},
        {DSERR_ALLOCATED, "DSERR_ALLOCATED"},
        {DSERR_CONTROLUNAVAIL, "DSERR_CONTROLUNAVAIL"},
        {DSERR_INVALIDCALL, "DSERR_INVALIDCALL"},
        {DSERR_PRIOLEVELNEEDED, "DSERR_PRIOLEVELNEEDED"},
        {DSERR_BADFORMAT, "DSERR_BADFORMAT"},
        {DSERR_NODRIVER, "DSERR_NODRIVER"},
        {DSERR_ALREADYINITIALIZED, "DSERR_ALREADYINITIALIZED"},
        {DSERR_BUFFERLOST, "DSERR_BUFFERLOST"},
        {DSERR_OTHERAPPHASPRIO, "DSERR_OTHERAPPHASPRIO"},
        {DSERR_UNINITIALIZED, "DSERR_UNINITIALIZED"},
        {DSERR_BUFFERTOOSMALL, "DSERR_BUFFERTOOSMALL"},
        {DSERR_DS8_REQUIRED, "DSERR_DS8_REQUIRED"},
        {DSERR_SENDLOOP, "DSERR_SENDLOOP"},
        {DSERR_BADSENDBUFFERGUID, "DSERR_BADSENDBUFFERGUID"},
        {DSERR_FXUNAVAILABLE, "DSERR_FXUNAVAILABLE"},
        {DSERR_OBJECTNOTFOUND, "DSERR_OBJECTNOTFOUND"},
    };
    for (const Name& n : kNames)
        if (n.code == code) return n.name;
    char hex[16];
    // A code that is not in the table is shown in hexadecimal: -1 ends in FFFFFFFF.
    std::snprintf(hex, sizeof hex, "%X", static_cast<uint32_t>(code));
    return EString("DSERR_NOTFAUND ") + hex;
}

bool readSoundFile(Engine& engine, std::string_view name, size_t offset, size_t length,
                   SoundFileData& out) {
    out = SoundFileData{};
    uint8_t* buffer = nullptr;
    // For a range, the size asked for reaches from the file's start to the range's end, so the
    // offset still counts from the start of the buffer. A length of 0 stands for the whole file,
    // and the offset is then ignored.
    size_t size = length ? offset + length : 0;
    size_t capacity = 0;
    if (!loadFile(engine, name, buffer, size, capacity)) {
        alignedFree(buffer);
        return false;
    }
    // Keeps size - offset from wrapping in loadChannelLocked: with offset 1000 and 800 bytes read,
    // the size becomes 1000 and the range is empty.
    if (length && size < offset) size = offset;  // a range past the end gives nothing
    // The caller now owns the buffer and must hand it to loadChannelLocked or free it.
    out.data = buffer;
    out.size = size;
    out.offset = length ? offset : 0;
    return true;
}

void freeSoundFile(SoundFileData& file) {
    // The struct is cleared as well, so no pointer to the freed memory stays behind.
    alignedFree(file.data);
    file = SoundFileData{};
}

bool loadChannelLocked(Engine& engine, SoundChannel& ch, std::string_view name, SoundFileData file,
                       SoundLock& lock) {
    SoundState& s = *engine.sound;
    // Comes first, because it also clears the name and frees the old data that the next lines
    // replace.
    resetChannel(engine, ch, lock);
    ch.name.assign(name.substr(0, 255));
    // From here the channel owns the memory, so every failure path frees it through resetChannel
    // and the caller must not.
    ch.data = file.data;
    ch.dataSize = file.size;
    const uint8_t* d = file.data + file.offset;
    const size_t n = file.size - file.offset;
    WaveFormat format;
    // Reports, if there is something to say, then empties the channel. An empty message is for
    // errors already shown.
    auto fail = [&](std::string_view message) {
        if (!message.empty()) errorc(engine, EString(name) + EString(message), true);
        resetChannel(engine, ch, lock);
        return false;
    };
    const int kind = detectSoundKind(d, n);
    if (kind == kKindVorbis) {
        if (!ensureVorbis(engine)) return fail(soundmsg::kUnsupported);
        ch.kind = kKindVorbis;
        // The decoder keeps the address of ch.stream, so the channel must stay in place while the
        // decoder is open.
        ch.stream = MemoryStream{d, n, 0};
        if (s.vorbis.open_callbacks(&ch.stream, ch.decoderState, nullptr, 0,
                                    memoryStreamCallbacks()) < 0)
            return fail(soundmsg::kNoCallbacks);
        // Set after the open has succeeded, since closeDecoder clears whatever is marked open.
        ch.decoderOpen = true;
        const VorbisInfoView* info = s.vorbis.info(ch.decoderState, -1);
        if (!info) return fail(soundmsg::kNoInfo);
        // These bounds keep the products below in range: 768000 × 8 × 2 is 12288000 bytes per
        // second. Stereo at 44100 gives 4 bytes per frame and 176400 per second.
        if (info->channels <= 0 || info->channels > 8 || info->rate <= 0 || info->rate > 768000)
            return fail(soundmsg::kUnsupported);
        const auto channels = static_cast<uint16_t>(info->channels);
        const auto rate = static_cast<uint32_t>(info->rate);
        format = WaveFormat{
            1, channels, rate, rate * channels * 2u, static_cast<uint16_t>(channels * 2), 16};
        const int64_t total = s.vorbis.pcm_total(ch.decoderState, -1);
        ch.totalSamples =
            total < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
        ch.sampleRate = rate;
        const VorbisCommentView* comment = s.vorbis.comment(ch.decoderState, -1);
        uint32_t a = 0, b = 0, c = 0;
        const LoopTag tag = parseLoopTag(comment ? comment->userComments : nullptr, rate, a, b, c);
        // A bad count is reported but does not stop the load; the loop then covers the whole file.
        if (tag == LoopTag::BadCount)
            errorc(engine, EString(name) + EString(soundmsg::kBadLoopArguments), true);
        if (tag == LoopTag::Found) {
            ch.loopRestart = a;
            ch.loopStart = b;
            ch.loopEnd = c;
        } else {
            ch.loopRestart = ch.loopStart = 0;
            ch.loopEnd = ch.totalSamples;
        }
    } else if (kind == kKindWav) {
        WavLayout wav;
        if (!readWavLayout(d, n, wav)) return fail(soundmsg::kUnsupported);
        ch.kind = kKindWav;
        format = wav.format;
        // The layout counts from the start of the range while readPcm counts from ch.data, so the
        // range's offset is added.
        ch.pcmOffset = file.offset + wav.pcmOffset;
        ch.pcmBytes = wav.pcmBytes;
        ch.sampleRate = format.samplesPerSec;
        ch.totalSamples = wav.pcmBytes / format.blockAlign;
        ch.loopRestart = ch.loopStart = 0;
        ch.loopEnd = ch.totalSamples;
    } else {
        return fail(soundmsg::kUnsupported);
    }
    ch.frameBytes = format.blockAlign;
    ch.bytesPerSecond = format.avgBytesPerSec;
    ch.readCursor = 0;
    // A load puts the fade level and pan back to their defaults; the channel level stays as it was
    // set.
    ch.fadeLevel = 100;
    ch.fadeSlide.current = 100.0;
    ch.pan = 0;
    ch.panSlide.current = 0.0;
    if (!s.device) return true;  // before sd_create: nothing to hear

    // Halves of whole frames, each lasting at least two polls (100 ms): a shorter half
    // would be played again before its refill.
    const uint32_t kib =
        static_cast<uint32_t>(std::clamp(engine.settings.StreamBufferSize, 1, 16384));
    // For 16-bit stereo at 44100, a setting of 64 gives 16384 frames, about 371 ms per half. A
    // setting of 1 would give 256 frames, so the minimum of 4411 applies.
    const uint32_t frames = std::max(kib * 1024 / ch.frameBytes, format.samplesPerSec / 10 + 1);
    ch.halfBytes = frames * ch.frameBytes;
    ch.bufferBytes = ch.halfBytes * 2;
    BufferDesc desc;
    desc.bufferBytes = ch.bufferBytes;
    desc.format = format;
    desc.flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME |
                 DSBCAPS_CTRLPAN;
    if (engine.settings.GlobalFocus) desc.flags |= DSBCAPS_GLOBALFOCUS;
    HRESULT hr;
    if (engine.settings.HardwareSound) {
        BufferDesc hardware = desc;
        hardware.flags |= DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE;
        hr = s.device->CreateSoundBuffer(hardware, &ch.buffer);
        if (FAILED(hr)) {
            errorBox(engine, soundmsg::kNoHardwareBuffer);
            // Switched off for the rest of the run, so later loads do not repeat the message; this
            // load goes on with a software buffer.
            engine.settings.HardwareSound = 0;
        }
    }
    if (!ch.buffer) {
        desc.flags |= DSBCAPS_LOCSOFTWARE;
        hr = s.device->CreateSoundBuffer(desc, &ch.buffer);
        if (FAILED(hr)) {
            errorBox(engine, EString(name) + " CreateSoundBuffer SoftWare " + dsErrorName(hr));
            return fail({});
        }
    }
    ch.buffer->SetVolume(0);
    ch.buffer->SetPan(0);
    // Replaces the full volume set just above with the channel's real one before anything plays.
    applyVolume(ch);
    return true;
}

void playLocked(Engine& engine, SoundChannel& ch, int plays, int fadeInMs, uint32_t start,
                SoundLock& lock) {
    SoundState& s = *engine.sound;
    // Counts the jumps back, not the passes: 1 play gives 0 and 3 plays give 2. Zero or fewer
    // plays loop without end.
    ch.loopsLeft = plays - 1;
    if (plays <= 0) ch.loopsLeft = -1;
    if (fadeInMs < 2) {
        ch.fadeSlide.running = false;
        applyVolume(ch);
    } else {
        startSlide(ch.fadeSlide, 0.0, ch.fadeLevel, static_cast<uint32_t>(fadeInMs),
                   engine.clock.timeGetTime());
        // Applied at once, so that a fade-in starts from silence instead of sounding at the old
        // volume until the first round.
        applyVolume(ch);
    }
    if (!ch.buffer) return;
    if (ch.resumePosition != 0 && ch.state == 0) {
        resumeLocked(engine, ch, lock);
        return;
    }
    // Playing again restarts the worker from the chosen position.
    const int loops = ch.loopsLeft;
    stopWorker(engine, ch, lock);
    ch.loopsLeft = loops;
    // An explicit start wins over loopRestart. With both 0 no seek is made, and reading goes on
    // where the decoder stands.
    if (start != 0)
        seekDecoder(s, ch, start);
    else if (ch.loopRestart != 0)
        seekDecoder(s, ch, ch.loopRestart);
    ch.resumePosition = 0;
    // Must precede startWorker, whose first fill writes silence in any other state; stopWorker
    // left 2 here.
    ch.state = 0;
    startWorker(engine, ch);
}

void pauseLocked(Engine& engine, SoundChannel& ch, SoundLock& lock) {
    if (!ch.buffer || ch.state != 0) return;
    // The audible position: the decoder runs up to a whole buffer ahead of it.
    const uint32_t at = nowSampleLocked(*engine.sound, ch);
    stopWorker(engine, ch, lock);
    ch.state = 1;
    // 0 means that nothing is waiting to resume, so a pause at the very start is stored as sample
    // 1.
    ch.resumePosition = std::max<uint32_t>(at, 1);
}

void resumeLocked(Engine& engine, SoundChannel& ch, SoundLock& lock) {
    // loopsLeft is left alone, so the remaining passes go on after a pause.
    if (!ch.buffer || ch.resumePosition == 0) return;
    stopWorker(engine, ch, lock);
    seekDecoder(*engine.sound, ch, ch.resumePosition);
    ch.resumePosition = 0;
    ch.state = 0;
    startWorker(engine, ch);
}

void seekSampleLocked(Engine& engine, SoundChannel& ch, int64_t sample, SoundLock& lock) {
    const auto to = static_cast<uint32_t>(std::clamp<int64_t>(sample, 0, UINT32_MAX));
    // While playing, the buffer holds up to its whole length of the old passage. Restarting the
    // worker throws that away, so the jump is heard at once.
    if (ch.buffer && ch.state == 0 && ch.threadRun == 1) {
        const int loops = ch.loopsLeft;
        stopWorker(engine, ch, lock);
        ch.loopsLeft = loops;
        seekDecoder(*engine.sound, ch, to);
        ch.state = 0;
        startWorker(engine, ch);
        return;
    }
    // When nothing runs, the target is kept for resumeLocked, which performs the seek; the decoder
    // is not moved here.
    ch.resumePosition = std::max<uint32_t>(to, 1);
}

void stopLocked(Engine& engine, SoundChannel& ch, int fadeOutMs, SoundLock& lock) {
    if (!ch.buffer) {
        ch.name.clear();
        return;
    }
    if (fadeOutMs < 2 || ch.state != 0 || ch.threadRun != 1) {
        // Silenced first, because resetChannel may have to wait for the worker while the buffer
        // still plays.
        ch.buffer->SetVolume(DSBVOLUME_MIN);
        resetChannel(engine, ch, lock);
        return;
    }
    // Starts from the value heard now, so stopping in the middle of a fade-in makes no jump. When
    // the slide ends the worker leaves, but the buffer and file stay loaded.
    const double from = slideValue(ch.fadeSlide, ch.fadeLevel);
    startSlide(ch.fadeSlide, from, 0.0, static_cast<uint32_t>(fadeOutMs),
               engine.clock.timeGetTime());
    ch.fadeSlide.stopWhenDone = true;
}

namespace {

void setLevel(SoundChannel& ch, int& level, Slide& slide, int value, int ms, bool skipEqual,
              uint32_t now) {
    // An equal value still matters while a slide runs, because it ends or redirects the slide.
    if (skipEqual && value == level && !slide.running) return;
    // Slides advance in pollChannel, which runs for playing channels; for the others the value is
    // set directly, or it would never arrive.
    if (ms < 2 || ch.state != 0) {
        level = value;
        slide.running = false;
        slide.stopWhenDone = false;
        slide.current = value;
    } else {
        // The old level must be read before it is overwritten below, as it is the starting point
        // when no slide is running.
        startSlide(slide, slideValue(slide, level), value, static_cast<uint32_t>(ms), now);
        level = value;
    }
}

}  // namespace

void setFadeLevelLocked(Engine& engine, SoundChannel& ch, int level, int ms) {
    setLevel(ch, ch.fadeLevel, ch.fadeSlide, std::clamp(level, 0, 100), ms, true,
             engine.clock.timeGetTime());
    applyVolume(ch);
}

void setChannelLevelAt(SoundChannel& ch, int level, int ms, uint32_t now) {
    // The time is a parameter so that a caller working on mixed time can pass its own;
    // setChannelLevelLocked passes the clock's.
    setLevel(ch, ch.channelLevel, ch.channelSlide, std::clamp(level, 0, 100), ms, false, now);
    applyVolume(ch);
}

void setChannelLevelLocked(Engine& engine, SoundChannel& ch, int level, int ms) {
    setChannelLevelAt(ch, level, ms, engine.clock.timeGetTime());
}

void setPanLocked(Engine& engine, SoundChannel& ch, int pan, int ms) {
    setLevel(ch, ch.pan, ch.panSlide, std::clamp(pan, -100, 100), ms, false,
             engine.clock.timeGetTime());
    applyPan(ch);
}

void rewindLocked(Engine& engine, SoundChannel& ch, SoundLock& lock) {
    if (ch.state == 0 && ch.threadRun == 1) {
        seekSampleLocked(engine, ch, 0, lock);
        return;
    }
    // A paused channel also loses its resume position, so resumeLocked then does nothing and a
    // play is needed to start it.
    seekDecoder(*engine.sound, ch, 0);
    ch.resumePosition = 0;
}

void resetChannelLocked(Engine& engine, SoundChannel& ch, SoundLock& lock) {
    resetChannel(engine, ch, lock);
}

uint32_t nowSampleLocked(SoundState& s, SoundChannel& ch) {
    if (!ch.buffer || ch.frameBytes == 0) return tellSample(s, ch);
    DWORD cursor = 0;
    ch.buffer->GetCurrentPosition(&cursor, nullptr);
    ch.playCursor = cursor;
    const int half = cursor < ch.halfBytes ? 0 : 1;
    // With halves of 65536 bytes, 4-byte frames and a cursor of 70000, the offset in half 1 is
    // 4464 bytes or 1116 frames. If that half began at sample 16384, the result is 17500.
    return (cursor - half * ch.halfBytes) / ch.frameBytes + ch.halfStartSample[half];
}

// --- the state and the device ---

SoundState::SoundState() {
    // The index is what a worker thread receives to find its channel again.
    for (int i = 0; i < kSoundChannels; ++i) channels[i].index = i;
}

SoundState::~SoundState() {
    for (SoundChannel& ch : channels) {
        // The lock must not be held here: a worker takes it to finish, and the join would wait for
        // ever.
        ch.threadRun = 0;
        if (ch.thread.joinable()) ch.thread.join();
        if (ch.decoderOpen) vorbis.clear(ch.decoderState);
        alignedFree(ch.data);
    }
    // The device goes after the workers, which stop their buffers as they leave, and the plug-in
    // after the decoders, which are cleared through it.
    device.reset();
    unloadVorbisPlugin(vorbis);
}

SoundState& soundState(Engine& engine) {
    if (!engine.sound) engine.sound = std::make_unique<SoundState>();
    return *engine.sound;
}

bool validChannel(int channel) {
    return channel >= 0 && channel < kSoundChannels;
}

void createSoundDevice(Engine& engine) {
    SoundState& s = soundState(engine);
    if (s.created) return;
    // Set before the attempt, so a failure is reported once and not tried again.
    s.created = true;
    std::string error;
    s.device =
        createAudioDevice(engine.options.nullAudio ? AudioBackend::Null : AudioBackend::Sdl, error);
    if (!s.device && !engine.options.nullAudio) {
        // No output on this machine: keep time with the null device instead of going silent
        // in a way the script could notice.
        s.device = createAudioDevice(AudioBackend::Null, error);
    }
    if (!s.device) {
        errorBox(engine, "DirectSoundCreate8 " + dsErrorName(DSERR_NODRIVER));
        return;
    }
    // pumpSound measures elapsed time from here, so this origin must match the device's first
    // frame.
    s.deviceStartMs = engine.clock.timeGetTime();
    s.nextPollFrame = 0;
    if (!engine.options.audioOut.empty() && !s.device->recordTo(engine.options.audioOut))
        errorBox(engine, "--audio-out " + engine.options.audioOut);
    applySoundCategories(engine);
}

void pumpSound(Engine& engine) {
    if (!engine.sound || !stepped(*engine.sound)) return;
    SoundState& s = *engine.sound;
    SoundLock lock(s.lock);
    // The cast keeps the difference in 32 bits, so a wrap of the clock does not disturb it.
    const uint64_t elapsed = static_cast<uint32_t>(engine.clock.timeGetTime() - s.deviceStartMs);
    const uint64_t target = elapsed * kOutputRate / 1000;
    uint64_t mixed = s.device->framesMixed();
    constexpr uint64_t kPollFrames = uint64_t(kPollMs) * kOutputRate / 1000;
    while (mixed < target) {
        // Rounds are tied to mixed frames, not to calls, so slides and refills fall at the same
        // points however often this is called.
        if (mixed >= s.nextPollFrame) {
            const uint32_t now =
                s.deviceStartMs + static_cast<uint32_t>(mixed * 1000 / kOutputRate);
            duckingCheck(engine, now);
            for (SoundChannel& ch : s.channels) {
                if (ch.threadRun != 1 || !ch.buffer) continue;
                // fillHalf cannot end a channel itself; it clears threadRun, which is picked up
                // here as in the worker's loop.
                if (pollChannel(engine, ch, now, false) || ch.threadRun != 1) leaveWorker(ch);
            }
            // Goes to the next multiple of the step. If the step were 2400 frames, a count of 2500
            // would give 4800.
            s.nextPollFrame = mixed - mixed % kPollFrames + kPollFrames;
        }
        const uint64_t until = std::min(target, s.nextPollFrame);
        s.device->advance(static_cast<uint32_t>(until - mixed));
        mixed = until;
    }
}

void shutdownSound(Engine& engine) {
    if (!engine.sound) return;
    // Mixes what is still due before the channels go. It takes the lock itself, so it must run
    // before the lock is taken here.
    pumpSound(engine);
    SoundState& s = *engine.sound;
    SoundLock lock(s.lock);
    // Buffers are released through the device, so all channels are reset before it is destroyed.
    for (SoundChannel& ch : s.channels) resetChannel(engine, ch, lock);
    s.queue.clear();
    if (s.device) s.device->finishRecording();
    s.device.reset();
    lock.unlock();
    unloadVorbisPlugin(s.vorbis);
}

// --- the channel operations for other subsystems ---

namespace {

template <typename F>
void withChannel(Engine& engine, int channel, F f) {
    if (!validChannel(channel)) return;
    // Brings the mix up to the present before the change, so the change takes effect at the right
    // moment. It must stay outside the lock, which is not recursive. For an invalid channel f is
    // not called, and the getters below return their initial values.
    pumpSound(engine);
    SoundState& s = soundState(engine);
    SoundLock lock(s.lock);
    f(s, s.channels[channel], lock);
}

}  // namespace

bool soundLoadPart(Engine& engine, int channel, std::string_view file, size_t offset,
                   size_t length) {
    if (!validChannel(channel)) return false;
    SoundFileData data;
    // Read without the lock, so workers can go on refilling other channels during a slow read.
    if (!readSoundFile(engine, file, offset, length, data)) {
        withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
            // A failed read also empties the channel, so the previous sound does not go on under a
            // failed load.
            resetChannel(engine, ch, lock);
        });
        return false;
    }
    bool ok = false;
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
        ok = loadChannelLocked(engine, ch, file, data, lock);
    });
    return ok;
}

bool soundLoad(Engine& engine, int channel, std::string_view file) {
    return soundLoadPart(engine, channel, file, 0, 0);
}

void soundPlay(Engine& engine, int channel, int plays, int fadeInMs, uint32_t startSample) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
        playLocked(engine, ch, plays, fadeInMs, startSample, lock);
    });
}

void soundPause(Engine& engine, int channel, bool pause) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
        if (pause)
            pauseLocked(engine, ch, lock);
        else
            resumeLocked(engine, ch, lock);
    });
}

void soundSeekSample(Engine& engine, int channel, int64_t sample) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
        seekSampleLocked(engine, ch, sample, lock);
    });
}

void soundSeekMilliseconds(Engine& engine, int channel, int64_t ms) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
        // The bound keeps the product within 64 bits: at 768000 Hz it stays below 2^60. At 44100
        // Hz, 1500 ms gives sample 66150.
        const int64_t clamped = std::clamp<int64_t>(ms, 0, int64_t(1) << 40);
        seekSampleLocked(engine, ch, clamped * ch.sampleRate / 1000, lock);
    });
}

void soundStop(Engine& engine, int channel, int fadeOutMs) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock& lock) {
        stopLocked(engine, ch, fadeOutMs, lock);
    });
}

void soundSetFadeLevel(Engine& engine, int channel, int level, int ms) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) {
        setFadeLevelLocked(engine, ch, level, ms);
    });
}

void soundSetChannelLevel(Engine& engine, int channel, int level, int ms) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) {
        setChannelLevelLocked(engine, ch, level, ms);
    });
}

void soundSetPan(Engine& engine, int channel, int pan, int ms) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) {
        setPanLocked(engine, ch, pan, ms);
    });
}

void soundSetLoop(Engine& engine, int channel, uint32_t restart, uint32_t start, uint32_t end) {
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) {
        // fillHalf reads these at each refill, so sound already in the buffer still follows the
        // old points.
        ch.loopRestart = restart;
        ch.loopStart = start;
        ch.loopEnd = end;
    });
}

uint32_t soundNowSample(Engine& engine, int channel) {
    uint32_t v = 0;
    withChannel(engine, channel,
                [&](SoundState& s, SoundChannel& ch, SoundLock&) { v = nowSampleLocked(s, ch); });
    return v;
}

uint32_t soundNowMilliseconds(Engine& engine, int channel) {
    uint32_t v = 0;
    withChannel(engine, channel, [&](SoundState& s, SoundChannel& ch, SoundLock&) {
        if (!ch.buffer || ch.sampleRate == 0 || ch.bytesPerSecond == 0) {
            v = tellMilliseconds(s, ch);
            return;
        }
        DWORD cursor = 0;
        ch.buffer->GetCurrentPosition(&cursor, nullptr);
        const int half = cursor < ch.halfBytes ? 0 : 1;
        // Both parts are cut to whole milliseconds: sample 16384 at 44100 gives 371, and 4464
        // bytes at 176400 per second give 25, together 396.
        v = static_cast<uint32_t>(uint64_t(ch.halfStartSample[half]) * 1000 / ch.sampleRate +
                                  uint64_t(cursor - half * ch.halfBytes) * 1000 /
                                      ch.bytesPerSecond);
    });
    return v;
}

uint32_t soundTotalSamples(Engine& engine, int channel) {
    uint32_t v = 0;
    withChannel(engine, channel,
                [&](SoundState&, SoundChannel& ch, SoundLock&) { v = ch.totalSamples; });
    return v;
}

uint32_t soundTotalMilliseconds(Engine& engine, int channel) {
    uint32_t v = 0;
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) {
        if (ch.sampleRate)
            v = static_cast<uint32_t>(uint64_t(ch.totalSamples) * 1000 / ch.sampleRate);
    });
    return v;
}

uint32_t soundSampleRate(Engine& engine, int channel) {
    uint32_t v = 0;
    withChannel(engine, channel,
                [&](SoundState&, SoundChannel& ch, SoundLock&) { v = ch.sampleRate; });
    return v;
}

int soundStatus(Engine& engine, int channel) {
    // An invalid channel reports 2, the same as a stopped one.
    int v = 2;
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) { v = ch.state; });
    return v;
}

EString soundName(Engine& engine, int channel) {
    EString v;
    withChannel(engine, channel, [&](SoundState&, SoundChannel& ch, SoundLock&) { v = ch.name; });
    return v;
}

}  // namespace tsumugi
