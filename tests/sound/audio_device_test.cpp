// The audio device: buffer regions, looping and one-shot play, conversion of other
// formats, volume and pan; the SDL backend (on SDL's dummy driver) with channel threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/audio.h"
#include "sound_fixture.h"

namespace tsumugi::test {
namespace {

using namespace platform;

// Exercises the audio device through its DirectSound-style buffer calls. Most tests use the Null
// backend, where nothing plays by itself: a buffer is created, filled through Lock and Unlock and
// started, and then mix or advance pulls frames and moves the play cursors. Results therefore do
// not depend on timing and can be compared with levels worked out by hand. The last test switches
// to SDL, works through the sound commands and runs on real time, so it polls the channel state
// instead of counting frames.
std::unique_ptr<AudioDevice> nullDevice() {
    std::string error;
    return createAudioDevice(AudioBackend::Null, error);
}

// EXPECT is used because GoogleTest's ASSERT macros need a function that returns void. A failed
// creation is reported, but the test carries on with whatever pointer is returned.
AudioBuffer* makeBuffer(AudioDevice& d, WaveFormat f, DWORD bytes) {
    BufferDesc desc;
    desc.format = f;
    desc.bufferBytes = bytes;
    desc.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_LOCSOFTWARE;
    AudioBuffer* b = nullptr;
    EXPECT_EQ(d.CreateSoundBuffer(desc, &b), DS_OK);
    return b;
}

// The output is interleaved stereo: frame i has its left sample at out[2 * i] and its right one at
// out[2 * i + 1]. Each call continues where the last one ended.
std::vector<int16_t> mixFrames(AudioDevice& d, uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    d.mix(out.data(), frames);
    return out;
}

void fill(AudioBuffer* b, int16_t value) {
    void* p1;
    void* p2;
    DWORD n1, n2;
    // A lock of the whole buffer from offset 0 cannot wrap, so the first region covers everything
    // and the second needs no writing. n1 is in bytes, hence the division by 2 for 16-bit samples.
    ASSERT_EQ(b->Lock(0, b->size(), &p1, &n1, &p2, &n2), DS_OK);
    auto* s = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < n1 / 2; ++i) s[i] = value;
    b->Unlock(p1, n1, p2, n2);
}

TEST(AudioDevice, LockHandsOutTwoRegionsWhenItWraps) {
    auto d = nullDevice();
    AudioBuffer* b = makeBuffer(*d, WaveFormat{}, 400);
    void* p1;
    void* p2;
    DWORD n1, n2;
    // From byte 300 of 400 there are 100 bytes to the end, and the other 100 start again at byte
    // 0.
    ASSERT_EQ(b->Lock(300, 200, &p1, &n1, &p2, &n2), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 100u);
    EXPECT_NE(p2, nullptr);
    // An offset equal to the size is already out of range, and a length above the size is refused
    // even from offset 0.
    EXPECT_EQ(b->Lock(400, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 800, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
}

TEST(AudioDevice, RefusesFormatsItCannotPlay) {
    auto d = nullDevice();
    // One fault per row, in order: no channels, rate 0, 24 bits, a format tag other than 1 (PCM),
    // and a block size of 3 where two 16-bit channels need 4. The last row has a good format and
    // is refused for its hardware flag alone.
    const struct {
        WaveFormat f;
        DWORD flags;
        HRESULT result;
    } cases[] = {
        {WaveFormat{1, 0, 44100, 0, 0, 16}, 0, DSERR_BADFORMAT},
        {WaveFormat{1, 2, 0, 0, 4, 16}, 0, DSERR_BADFORMAT},
        {WaveFormat{1, 2, 44100, 0, 6, 24}, 0, DSERR_BADFORMAT},
        {WaveFormat{2, 2, 44100, 0, 4, 16}, 0, DSERR_BADFORMAT},
        {WaveFormat{1, 2, 44100, 0, 3, 16}, 0, DSERR_BADFORMAT},
        {WaveFormat{}, DSBCAPS_LOCHARDWARE, DSERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        BufferDesc desc;
        desc.format = c.f;
        desc.bufferBytes = 4096;
        desc.flags = c.flags;
        AudioBuffer* b = nullptr;
        EXPECT_EQ(d->CreateSoundBuffer(desc, &b), c.result)
            << c.f.channels << " " << c.f.bitsPerSample;
        EXPECT_EQ(b, nullptr);
    }
}

TEST(AudioDevice, LoopingAndOneShotPlay) {
    auto d = nullDevice();
    AudioBuffer* loop = makeBuffer(*d, WaveFormat{}, 400);  // 100 frames
    AudioBuffer* once = makeBuffer(*d, WaveFormat{}, 400);
    fill(loop, 1000);
    fill(once, 10);
    loop->Play(DSBPLAY_LOOPING);
    once->Play(0);
    const auto out = mixFrames(*d, 250);
    // The two buffers add up, 1000 + 10. Frame 99 is the last one of the one-shot.
    EXPECT_EQ(out[0], 1010);
    EXPECT_EQ(out[2 * 99], 1010);
    EXPECT_EQ(out[2 * 100], 1000);  // the one-shot has ended
    EXPECT_EQ(out[2 * 249], 1000);
    DWORD status = 0, play = 0;
    once->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    loop->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    loop->GetCurrentPosition(&play, nullptr);
    // 250 frames are two and a half passes of 100, so the cursor stands at frame 50, or byte 200
    // with 4 bytes to a frame.
    EXPECT_EQ(play, 50u * 4);
    loop->Stop();
    const auto silent = mixFrames(*d, 10);
    EXPECT_EQ(silent[0], 0);
}

TEST(AudioDevice, VolumeAndPanScaleEachSide) {
    auto d = nullDevice();
    AudioBuffer* b = makeBuffer(*d, WaveFormat{}, 4000);
    fill(b, 10000);
    b->Play(DSBPLAY_LOOPING);
    // Volume and pan are in hundredths of a decibel, and -602 is a factor of 10^(-602 / 2000),
    // about 0.5. A positive pan lowers the left side only: 10000 becomes 2500 on the left and 5000
    // on the right.
    b->SetVolume(-602);
    b->SetPan(602);
    auto out = mixFrames(*d, 4);
    EXPECT_NEAR(out[0], 2500, 3);  // volume and pan each halve the left side
    EXPECT_NEAR(out[1], 5000, 3);
    b->SetVolume(DSBVOLUME_MIN);
    out = mixFrames(*d, 4);
    EXPECT_EQ(out[0], 0);
    // 0 is full volume and nothing above it is accepted; pan ends at 10000 to either side.
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(-10001), DSERR_INVALIDPARAM);
}

TEST(AudioDevice, OtherRatesAndChannelCountsAreConverted) {
    auto d = nullDevice();
    // Mono 22050 Hz 8-bit: one second becomes one second of 44100 Hz stereo.
    AudioBuffer* b = makeBuffer(*d, WaveFormat{1, 1, 22050, 22050, 1, 8}, 22050);
    void* p1;
    void* p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, 22050, &p1, &n1, &p2, &n2), DS_OK);
    // 8-bit samples are unsigned with silence at 0x80, so this is a level of +64, or 64 x 256 =
    // 16384 in 16 bits.
    std::memset(p1, 0x80 + 64, n1);  // a constant half-scale level
    b->Play(0);
    // A tenth of a second more than the sound lasts, so the count of loud frames also shows that
    // it stops.
    const auto out = mixFrames(*d, 44100 + 4410);
    size_t loud = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        if (out[i] != 0) ++loud;
        EXPECT_EQ(out[i], out[i + 1]);
    }
    EXPECT_NEAR(static_cast<double>(loud), 44100.0, 300.0);
    EXPECT_NEAR(out[2 * 20000], 64 * 256, 64);
}

TEST(AudioDevice, RecordingIsAWavOfEverythingMixed) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("tsumugi_rec_" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    {
        // The recording is read only after this block, once the device is destroyed and the file
        // is complete.
        auto d = nullDevice();
        ASSERT_TRUE(d->recordTo(file));
        AudioBuffer* b = makeBuffer(*d, WaveFormat{}, 400);
        fill(b, 7);
        b->Play(DSBPLAY_LOOPING);
        // Counted in frames: 1000 frames of 4 bytes are the 4000 data bytes expected behind the
        // 44-byte header.
        d->advance(1000);
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    ASSERT_EQ(bytes.size(), 44u + 4000u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // The data size is stored low byte first. The casts are needed because 4000 is 0x0FA0, and
    // 0xA0 would be negative in a signed char.
    EXPECT_EQ(static_cast<uint8_t>(bytes[40]) | static_cast<uint8_t>(bytes[41]) << 8, 4000);
    EXPECT_EQ(bytes[44], 7);
}

// SDL's own audio thread pulls the mix; channel workers are threads on the real clock.
TEST_F(SoundTest, ThreadedChannelsOnTheSdlBackend) {
    // The driver has to be chosen before create() opens the device, since SDL reads this variable
    // when its audio starts.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine.options.nullAudio = false;
    engine.options.audioOut.clear();
    engine.clock.reset(false);
    write("a.wav", wavBytes(sine(0.2, 8000), 2, 44100));
    write("b.wav", wavBytes(sine(5.0, 8000), 1, 22050));
    create();
    ASSERT_NE(soundState(engine).device, nullptr);
    ASSERT_EQ(soundState(engine).device->backend(), AudioBackend::Sdl);
    // The seventh number after the engine is the play count: 1 here for a single pass, 0 below for
    // an endless loop.
    ASSERT_EQ(soundCommand(engine, 3, "a.wav", 0, 0, 100, 0, 1, 0), 0);
    ASSERT_EQ(soundCommand(engine, 4, "b.wav", 0, 0, 100, 0, 0, 0), 0);
    EXPECT_EQ(soundStatus(engine, 3), 0);
    // The one-shot ends by itself (its worker leaves), the loop keeps playing.
    for (int i = 0; i < 300 && soundStatus(engine, 3) == 0; ++i) platform::sleepRealMs(10);
    // Status 2 is stopped, 0 playing and 1 paused. The wait above gives up after about 3 seconds,
    // so a worker that never leaves fails here instead of hanging the test.
    EXPECT_EQ(soundStatus(engine, 3), 2);
    EXPECT_EQ(soundName(engine, 3), "");
    EXPECT_EQ(soundStatus(engine, 4), 0);
    EXPECT_GT(soundNowSample(engine, 4), 0u);
    soundPause(engine, 4, true);
    EXPECT_EQ(soundStatus(engine, 4), 1);
    soundPause(engine, 4, false);
    soundStopCommand(engine, 4, 100, 0);
    // The stop fades over 100 ms and the channel may still count as playing meanwhile, so the end
    // is polled for. threadRun is back at -1 once the worker has finished.
    for (int i = 0; i < 300 && soundStatus(engine, 4) == 0; ++i) platform::sleepRealMs(10);
    EXPECT_EQ(soundStatus(engine, 4), 2);
    EXPECT_EQ(channel(4).threadRun, -1);
}

}  // namespace
}  // namespace tsumugi::test
