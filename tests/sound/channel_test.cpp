// The channels on the null device: what the mixer produced, measured in the recording.
#include <gtest/gtest.h>

#include "sound/channel_internal.h"
#include "sound_fixture.h"

namespace tsumugi::test {
namespace {

// Full scale for the tests that compare samples: master 100 and channel 0 (no category).
void unityGain(Engine& engine) {
    engine.settings.MasterVolume = 100;
}

// A stereo ramp whose left sample is the frame number (mod 30000), right its negation.
std::vector<int16_t> ramp(size_t frames) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(i % 30000 + 1));
        s.push_back(static_cast<int16_t>(-static_cast<int>(i % 30000 + 1)));
    }
    return s;
}

size_t firstNonZero(const std::vector<int16_t>& rec) {
    for (size_t i = 0; i < rec.size(); ++i)
        if (rec[i] != 0) return i / 2;
    return rec.size();
}

TEST_F(SoundTest, VorbisDecodeEqualsAnIndependentDecoder) {
    unityGain(engine);
    write("src.wav", wavBytes(sine(1.5, 12000, 330), 2, 44100));
    oggFrom("src.wav", "a.ogg");
    const std::vector<int16_t> expected = oggdec("a.ogg");
    ASSERT_GT(expected.size(), 100000u);
    create();
    ASSERT_EQ(soundCommand(engine, 0, "a.ogg", 0, 0, 100, 0, 1, 0), 0);
    ASSERT_TRUE(soundState(engine).vorbis.loaded());
    advance(3000);
    const std::vector<int16_t> rec = recording();
    ASSERT_GE(rec.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(rec[i], expected[i]) << "sample " << i;
    for (size_t i = expected.size(); i < rec.size(); ++i)
        ASSERT_EQ(rec[i], 0) << "after the end, " << i;
}

TEST_F(SoundTest, LoopTagSeamJoinsTheRightSamples) {
    unityGain(engine);
    write("src.wav", wavBytes(sine(1.0, 12000, 250), 2, 44100));
    // Plays 0..22050, then from 4410 again: setTime in milliseconds.
    oggFrom("src.wav", "loop.ogg", "COMMENT=setTime,0,100,500");
    const std::vector<int16_t> dec = oggdec("loop.ogg");
    create();
    soundCommand(engine, 0, "loop.ogg", 0, 0, 100, 0, 0, 0);
    EXPECT_EQ(channel(0).loopStart, 4410u);
    EXPECT_EQ(channel(0).loopEnd, 22050u);
    advance(1800);
    const std::vector<int16_t> rec = recording();
    std::vector<int16_t> expected(dec.begin(), dec.begin() + 2 * 22050);
    for (int pass = 0; pass < 3; ++pass)
        expected.insert(expected.end(), dec.begin() + 2 * 4410, dec.begin() + 2 * 22050);
    ASSERT_GE(rec.size(), expected.size());
    // Vorbis's sample-exact seek may differ from a straight decode by rounding at most.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(rec[i], expected[i], 2) << "frame " << i / 2;
}

TEST_F(SoundTest, LoopTagWithTwoNumbersIsReportedAndIgnored) {
    write("src.wav", wavBytes(sine(0.3, 8000), 2, 44100));
    oggFrom("src.wav", "bad.ogg", "COMMENT=setSample,100,200");
    create();
    const std::string err = errors([&] { soundCommand(engine, 1, "bad.ogg", 0, 0, 100, 0, 0, 0); });
    EXPECT_NE(err.find("bad.ogg: 再生情報の引数の数が不正です"), std::string::npos) << err;
    EXPECT_EQ(channel(1).loopStart, 0u);
    EXPECT_EQ(channel(1).loopEnd, channel(1).totalSamples);
    EXPECT_EQ(soundStatus(engine, 1), 0);
}

TEST_F(SoundTest, OneShotEndsStoppedWithNoName) {
    write("a.wav", wavBytes(sine(0.2, 8000), 2, 44100));
    create();
    ASSERT_EQ(soundCommand(engine, 3, "a.wav", 0, 0, 100, 0, 1, 0), 0);
    EXPECT_EQ(soundStatus(engine, 3), 0);
    EXPECT_EQ(soundName(engine, 3), "a.wav");
    // The data ends inside the first half; silence fills the rest and one more half, and
    // the channel ends when the cursor has left the first half (64 KiB, 371 ms).
    advance(300);
    EXPECT_EQ(soundStatus(engine, 3), 0);
    advance(200);
    EXPECT_EQ(soundStatus(engine, 3), 2);
    EXPECT_EQ(soundName(engine, 3), "");
    EXPECT_EQ(channel(3).threadRun, -1);
}

TEST_F(SoundTest, PlaysStartAtTheRequestAndCountPasses) {
    unityGain(engine);
    write("r.wav", wavBytes(ramp(4410), 2, 44100));  // 100 ms
    create();
    advance(250);
    soundCommand(engine, 0, "r.wav", 0, 0, 100, 0, 3, 0);
    advance(2000);
    const std::vector<int16_t> rec = recording();
    const size_t start = firstNonZero(rec);
    EXPECT_EQ(start, 250u * 441 / 10);
    // Three passes back to back, then silence.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < 4410; ++i)
            ASSERT_EQ(rec[2 * (start + pass * 4410 + i)], static_cast<int16_t>(i + 1))
                << pass << " " << i;
    EXPECT_EQ(rec[2 * (start + 3 * 4410)], 0);
}

TEST_F(SoundTest, PauseResumesAtTheAudiblePosition) {
    unityGain(engine);
    write("r.wav", wavBytes(ramp(44100), 2, 44100));
    create();
    soundCommand(engine, 0, "r.wav", 0, 0, 100, 0, 1, 0);
    advance(300);
    soundPause(engine, 0, true);
    EXPECT_EQ(soundStatus(engine, 0), 1);
    const uint32_t at = channel(0).resumePosition;
    EXPECT_EQ(at, 300u * 441 / 10);
    advance(100);
    soundPause(engine, 0, true);  // a second pause keeps the first position
    EXPECT_EQ(channel(0).resumePosition, at);
    advance(100);
    soundPause(engine, 0, false);
    EXPECT_EQ(soundStatus(engine, 0), 0);
    advance(100);
    const std::vector<int16_t> rec = recording();
    const size_t resumedAt = 500 * 441 / 10;
    EXPECT_EQ(rec[2 * (at - 1)], static_cast<int16_t>(at));  // the last sample heard
    for (size_t i = at; i < resumedAt; ++i) ASSERT_EQ(rec[2 * i], 0) << i;
    EXPECT_EQ(rec[2 * resumedAt], static_cast<int16_t>(at + 1));  // continues after it
}

TEST_F(SoundTest, SeekingAPausedChannelToZeroResumesAtSampleOne) {
    write("r.wav", wavBytes(ramp(44100), 2, 44100));
    create();
    soundCommand(engine, 0, "r.wav", 0, 0, 100, 0, 1, 0);
    advance(100);
    soundPause(engine, 0, true);
    soundSeekSample(engine, 0, 0);
    EXPECT_EQ(channel(0).resumePosition, 1u);
    soundPause(engine, 0, false);
    EXPECT_EQ(soundNowSample(engine, 0), 1u);
}

TEST_F(SoundTest, FadeInAndFadeOutReachTheirLevelsInTime) {
    unityGain(engine);
    write("s.wav", wavBytes(sine(5.0, 10000, 1000), 2, 44100));
    create();
    soundCommand(engine, 0, "s.wav", 1000, 0, 100, 0, 1, 0);
    advance(2000);
    soundStopCommand(engine, 0, 500, 0);
    EXPECT_EQ(soundName(engine, 0), "");
    advance(1000);
    EXPECT_EQ(soundStatus(engine, 0), 2);
    const std::vector<int16_t> rec = recording();
    const double full = 10000 / std::sqrt(2.0);
    EXPECT_LT(rmsAt(rec, 0), 0.06 * full);
    EXPECT_NEAR(rmsAt(rec, 500), 0.5 * full, 0.08 * full);  // linear in amplitude
    EXPECT_NEAR(rmsAt(rec, 1060), full, 0.02 * full);       // reached within its time
    EXPECT_NEAR(rmsAt(rec, 2260), 0.5 * full, 0.1 * full);  // half way out
    EXPECT_LT(rmsAt(rec, 2560), 1.0);                       // silent after 500 ms and a poll
}

TEST_F(SoundTest, MusicGainFollowsCategoriesAndDucksUnderTheVoice) {
    write("bgm.wav", wavBytes(sine(1.0, 20000, 1000), 2, 44100));
    write("voice.wav", wavBytes(std::vector<int16_t>(2 * 22050, 0), 2, 44100));  // 0.5 s, silent
    create();
    soundCommand(engine, 1, "bgm.wav", 0, 0, 100, 0, 0, 0);
    EXPECT_EQ(channel(1).channelLevel, 30);
    // (30 x 100 / 100) x (80 x 80 / 100) / 10000, as DirectSound volume.
    EXPECT_EQ(channel(1).mixLevel, 64);
    advance(1000);
    soundCommand(engine, 20, "voice.wav", 0, 0, 100, 0, 1, 0);
    uint32_t voiceEnd = 1000;
    while (soundStatus(engine, 20) == 0 && voiceEnd < 5000) {
        advance(10);
        voiceEnd += 10;
    }
    ASSERT_LT(voiceEnd, 5000u);
    EXPECT_EQ(channel(1).state, 0);
    advance(1500);
    const std::vector<int16_t> rec = recording();
    const double gain30 = std::pow(10.0, volumeOfGain(0.3 * 0.64) / 2000.0);
    const double gain15 = std::pow(10.0, volumeOfGain(0.15 * 0.64) / 2000.0);
    const double unit = 20000 / std::sqrt(2.0);
    EXPECT_NEAR(rmsAt(rec, 900), gain30 * unit, 0.02 * gain30 * unit);
    // Lowered to 15 within 250 ms (and one poll), up to the voice's end.
    EXPECT_NEAR(rmsAt(rec, 1000 + 300), gain15 * unit, 0.02 * gain15 * unit);
    EXPECT_NEAR(rmsAt(rec, voiceEnd - 20), gain15 * unit, 0.02 * gain15 * unit);
    // Back at 30 within 1000 ms of the voice's end (and one poll).
    EXPECT_LT(rmsAt(rec, voiceEnd + 500), 0.9 * gain30 * unit);
    EXPECT_NEAR(rmsAt(rec, voiceEnd + 1000 + 60), gain30 * unit, 0.02 * gain30 * unit);
}

TEST_F(SoundTest, VolumeSlidesAndPan) {
    unityGain(engine);
    write("s.wav", wavBytes(sine(3.0, 10000, 1000), 2, 44100));
    create();
    soundCommand(engine, 0, "s.wav", 0, 0, 100, 50, 1, 0);
    advance(500);
    soundSetChannelLevel(engine, 0, 50, 400);
    advance(1000);
    const std::vector<int16_t> rec = recording();
    const double full = 10000 / std::sqrt(2.0);
    // Pan 50 leaves the right side whole and lowers the left by 6.02 dB.
    EXPECT_NEAR(rmsAt(rec, 200), full * std::pow(10.0, -602 / 2000.0), 0.01 * full);
    EXPECT_NEAR(rmsAt(rec, 1000), 0.5 * full * std::pow(10.0, -602 / 2000.0), 0.02 * full);
}

}  // namespace
}  // namespace tsumugi::test
