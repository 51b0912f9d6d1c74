// The sound commands: the delay queue and sd_stop, reconstruction mode, the save lines,
// the category settings, and bad input of every kind.
#include <gtest/gtest.h>

#include "sound/channel_internal.h"
#include "sound/vorbis_plugin.h"
#include "sound_fixture.h"

namespace tsumugi::test {
namespace {

// Plays short generated sine files through the sound functions and script commands on a null
// device, then checks status codes, channel fields and the recorded mix. The virtual clock stands
// still between calls to advance, which mixes up to the new moment; a delayed request also needs
// commitDelayedSounds before it takes effect. Files are written before they are played, create
// opens the device before the first sound call, and recording closes it, so channel state is read
// beforehand. Status 0 means playing and 2 stopped, with 1 as the paused channel state. Three
// loader and stream tests work without an engine.
TEST_F(SoundTest, DelayedPlayStartsAtItsCommit) {
    write("a.wav", wavBytes(sine(2.0, 8000), 2, 44100));
    create();
    // The 500 is a delay in milliseconds. Until a commit at or after that time, soundStatus reads
    // 2 because the channel itself has not started, although the sd_status command already answers
    // 0.
    soundCommand(engine, 3, "a.wav", 0, 500, 100, 0, 1, 0);
    EXPECT_EQ(soundStatus(engine, 3), 2);
    engine.variables.ints[0] = 9;
    run("sd_status", "3, %0");
    EXPECT_EQ(engine.variables.ints[0], 0);  // a pending request counts as playing
    advance(400);
    commitDelayedSounds(engine);
    EXPECT_TRUE(hasPendingSound(engine, 3));
    advance(100);
    commitDelayedSounds(engine);
    EXPECT_FALSE(hasPendingSound(engine, 3));
    EXPECT_EQ(soundStatus(engine, 3), 0);
    EXPECT_EQ(soundName(engine, 3), "a.wav");
}

TEST_F(SoundTest, StopRunsThePendingPlayFirst) {
    write("a.wav", wavBytes(sine(2.0, 8000, 1000), 2, 44100));
    create();
    // This silent lead puts the sound at 100 ms in the recording, so the 200 ms fade spans 100 to
    // 300 ms. The probe at 120 ms falls inside it and the one at 360 ms after it.
    advance(100);
    soundCommand(engine, 3, "a.wav", 0, 500, 100, 0, 1, 0);
    soundStopCommand(engine, 3, 200, 0);
    EXPECT_FALSE(hasPendingSound(engine, 3));
    EXPECT_EQ(soundName(engine, 3), "");
    advance(400);
    EXPECT_EQ(soundStatus(engine, 3), 2);
    const std::vector<int16_t> rec = recording();
    // The delayed sound was heard at once, fading out over 200 ms.
    EXPECT_GT(rmsAt(rec, 120), 100.0);
    EXPECT_LT(rmsAt(rec, 360), 1.0);
}

// Channel 4 keeps playing until its delayed stop is committed. On channel 5 both requests wait
// 1000 ms, yet a.wav starts as soon as b.wav is queued, so a replaced request is brought forward
// rather than lost.
TEST_F(SoundTest, DelayedStopAndARequestReplacingAnother) {
    write("a.wav", wavBytes(sine(2.0, 8000), 2, 44100));
    write("b.wav", wavBytes(sine(2.0, 8000), 2, 44100));
    create();
    soundCommand(engine, 4, "a.wav", 0, 0, 100, 0, 0, 0);
    soundStopCommand(engine, 4, 0, 300);
    EXPECT_EQ(soundStatus(engine, 4), 0);
    advance(300);
    commitDelayedSounds(engine);
    EXPECT_EQ(soundStatus(engine, 4), 2);
    // A second delayed sd first carries out the first one.
    soundCommand(engine, 5, "a.wav", 0, 1000, 100, 0, 0, 0);
    soundCommand(engine, 5, "b.wav", 0, 1000, 100, 0, 0, 0);
    EXPECT_EQ(soundName(engine, 5), "a.wav");
    advance(1000);
    commitDelayedSounds(engine);
    EXPECT_EQ(soundName(engine, 5), "b.wav");
}

TEST_F(SoundTest, ReconstructionRecordsMusicAndStartsItAfterwards) {
    write("bgm.wav", wavBytes(sine(1.0, 10000, 1000), 2, 44100));
    write("se.wav", wavBytes(sine(1.0, 10000, 1000), 2, 44100));
    create();
    setReconstructionMode(engine, true);
    EXPECT_TRUE(engine.jumpMode);
    // A loop count of 0 repeats without end. In this mode the call succeeds and keeps the name,
    // level and pan, but no playback begins, hence status 2 below.
    EXPECT_EQ(soundCommand(engine, 1, "bgm.wav", 0, 0, 70, -20, 0, 0), 0);
    EXPECT_EQ(soundCommand(engine, 3, "se.wav", 0, 0, 100, 0, 1, 0), 0);
    // The volume change reaches the recorded entry too, so the music later starts with level 60
    // instead of 70.
    run("sd_volume", "1, 60, 500");
    EXPECT_EQ(soundStatus(engine, 1), 2);
    EXPECT_EQ(soundName(engine, 1), "bgm.wav");
    EXPECT_EQ(soundName(engine, 3), "");
    advance(500);
    setReconstructionMode(engine, false);
    EXPECT_FALSE(engine.jumpMode);
    EXPECT_EQ(soundStatus(engine, 1), 0);
    // fadeLevel holds the level the channel is heading for, so it reads 60 although the fade-in
    // has only just begun.
    EXPECT_EQ(channel(1).fadeLevel, 60);
    EXPECT_EQ(channel(1).pan, -20);
    EXPECT_EQ(soundStatus(engine, 3), 2);
    advance(1500);
    const std::vector<int16_t> rec = recording();
    EXPECT_LT(rmsAt(rec, 400), 1.0);  // nothing heard while rebuilding
    // The music starts at 500 ms, so 1800 ms lies 1300 ms into it, past the fade and in the second
    // pass of the one-second loop. The probe at 1000 ms is 500 ms into the fade, where half the
    // level is due.
    const double full = rmsAt(rec, 1800);
    EXPECT_GT(full, 100.0);
    EXPECT_NEAR(rmsAt(rec, 1000), 0.5 * full, 0.1 * full);  // a one-second fade-in
}

// A line holds name, loop count, level, pan and start position, then a resume position for a
// channel that has started. A playing channel fills the fifth field and leaves the sixth 0; a
// paused one does the reverse. A play still waiting in the queue is written from its request and
// has no sixth field.
TEST_F(SoundTest, SaveLinesAndReadingThemBack) {
    write("bgm.wav", wavBytes(sine(3.0, 8000), 2, 44100));
    write("se.wav", wavBytes(sine(3.0, 8000), 2, 44100));
    create();
    soundCommand(engine, 1, "bgm.wav", 0, 0, 70, -20, 0, 0);
    soundCommand(engine, 2, "bgm.wav", 0, 5000, 50, 10, 0, 123);
    soundCommand(engine, 3, "se.wav", 0, 0, 100, 0, 1, 0);  // last play: not saved
    soundCommand(engine, 4, "se.wav", 0, 0, 90, 0, 3, 0);
    soundStopCommand(engine, 4, 0, 1000);  // pending stop: dropped
    soundCommand(engine, 5, "se.wav", 0, 0, 80, 5, 0, 0);
    advance(100);
    soundPause(engine, 5, true);
    soundSetFadeLevel(engine, 1, 40, 1000);  // the slide's target is saved
    const uint32_t now1 = soundNowSample(engine, 1);
    // Building the lines also changes the queue: the pending stop on channel 4 is gone afterwards,
    // and that channel is saved as still playing.
    const std::vector<EString> lines = soundSaveLines(engine);
    EXPECT_FALSE(hasPendingSound(engine, 4));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Sound1=bgm.wav,0,40,-20," + std::to_string(now1) + ",0");
    EXPECT_EQ(lines[1], "Sound2=bgm.wav,0,50,10,123");
    EXPECT_EQ(lines[2], "Sound4=se.wav,3,90,0," + std::to_string(soundNowSample(engine, 4)) + ",0");
    EXPECT_EQ(lines[3], "Sound5=se.wav,0,80,5,0," + std::to_string(channel(5).resumePosition));

    // A second engine shows that the lines alone carry the state. It is set up by hand, with its
    // options in place before the device is created, and must be shut down here because the
    // fixture closes only its own engine.
    Engine other;
    other.dialogs.headless = true;
    other.dataDirectory = engine.dataDirectory;
    other.clock.reset(true);
    other.options.nullAudio = true;
    other.options.pluginDirectory = engine.options.pluginDirectory;
    createSoundDevice(other);
    // The reader takes the value without its key; "Sound1=" is seven characters long, which holds
    // for single-digit channels.
    readSoundSaveEntry(other, 1, lines[0].substr(7));
    readSoundSaveEntry(other, 5, lines[3].substr(7));
    readSoundSaveEntry(other, 12, lines[3].substr(7));  // not a saved channel
    SoundChannel& one = other.sound->channels[1];
    EXPECT_EQ(one.state, 0);
    EXPECT_EQ(one.fadeLevel, 40);
    EXPECT_EQ(one.pan, -20);
    // The saved loop count 0 becomes -1 in the channel, the mark for endless looping.
    EXPECT_EQ(one.loopsLeft, -1);
    EXPECT_TRUE(one.fadeSlide.running);  // a one-second fade-in
    SoundChannel& five = other.sound->channels[5];
    EXPECT_EQ(five.state, 1);
    EXPECT_EQ(five.resumePosition, channel(5).resumePosition);
    EXPECT_EQ(other.sound->channels[12].name, "");
    shutdownSound(other);
}

// A channel's mixLevel is its category volume times the master volume over 100. With master at 80,
// a music setting of 50 gives 40 and the untouched voice setting of 80 gives 64.
TEST_F(SoundTest, CategorySettingsApplyToTheirChannels) {
    write("a.wav", wavBytes(sine(1.0, 8000), 2, 44100));
    create();
    soundCommand(engine, 1, "a.wav", 0, 0, 100, 0, 0, 0);
    soundCommand(engine, 25, "a.wav", 0, 0, 100, 0, 0, 0);
    run("setBgmVolume", "50");
    EXPECT_EQ(channel(1).mixLevel, 50 * 80 / 100);
    EXPECT_EQ(channel(25).mixLevel, 64);
    // Switches are stored as 0 or 1, so 5 becomes 1. For the mute settings 0 is the silent state,
    // as the zero mix levels below show.
    run("setBgmMute", "5");
    EXPECT_EQ(engine.settings.BgmMute, 1);
    run("setVoMute", "0");
    EXPECT_EQ(channel(25).mixLevel, 0);
    run("setMasterVolume", "100");
    EXPECT_EQ(channel(1).mixLevel, 50);
    EXPECT_EQ(channel(0).mixLevel, 100);
    run("setMasterMute", "0");
    EXPECT_EQ(channel(1).mixLevel, 0);
    // The limits are stored without touching the volume: getBgmVolume still answers 50 although
    // the maximum is now 40.
    run("setBgmMinMax", "10, 40");
    EXPECT_EQ(engine.settings.BgmMin, 10);
    EXPECT_EQ(engine.settings.BgmMax, 40);
    engine.variables.ints[1] = -1;
    run("getBgmVolume", "%1");
    EXPECT_EQ(engine.variables.ints[1], 50);
    run("setSeVolDown", "7");
    run("getSeVolDown", "%1");
    EXPECT_EQ(engine.variables.ints[1], 1);
}

TEST_F(SoundTest, BadInputIsReportedWithoutHarm) {
    write("src.wav", wavBytes(sine(1.0, 8000), 2, 44100));
    oggFrom("src.wav", "good.ogg");
    std::ifstream in(path("good.ogg"), std::ios::binary);
    const std::string ogg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first half stays intact so that the file is still recognised as Ogg; from the middle on,
    // one byte in 97 is altered.
    std::string flipped = ogg;
    for (size_t i = flipped.size() / 2; i < flipped.size(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    std::string opus = "OggS";
    opus.append(22, '\0');
    // One segment of 0x13 = 19 bytes follows, matching the 8 characters of OpusHead plus 11 filler
    // bytes.
    opus += std::string("\x01\x13", 2) + "OpusHead" + std::string(11, '\x01');
    std::string noChannels = wavBytes(sine(0.1, 8000), 2, 44100);
    // Bytes 22 and 23 of the header hold the channel count, and bytes 24 to 27 the sample rate. A
    // zero in either would make the frame or time arithmetic meaningless, so such files are
    // refused.
    noChannels[22] = noChannels[23] = 0;
    std::string noRate = wavBytes(sine(0.1, 8000), 2, 44100);
    noRate[24] = noRate[25] = noRate[26] = noRate[27] = 0;
    const struct {
        const char* file;
        std::string bytes;
        int loads;            // 1 plays, 0 is refused, -1 either (the decoder decides)
        const char* message;  // in the report (UTF-8), when it is refused
    } cases[] = {
        {"text.wav", "abcdefgh", 0, "text.wav 未対応の形式です"},
        {"opus.ogg", opus, 0, "opus.ogg 未対応の形式です"},
        {"cut.ogg", ogg.substr(0, 120), 0, "cut.ogg コールバックが作成出来ませんでした"},
        {"half.ogg", ogg.substr(0, ogg.size() / 2), -1, "half.ogg "},
        {"flipped.ogg", flipped, -1, "flipped.ogg "},
        {"cut.wav", wavBytes(sine(0.5, 8000), 2, 44100).substr(0, 5000), 1, nullptr},
        {"long.wav", wavBytes(sine(0.1, 8000), 2, 44100, 0x7FFFFFF0), 1, nullptr},
        {"nochannels.wav", noChannels, 0, "nochannels.wav 未対応の形式です"},
        {"norate.wav", noRate, 0, "norate.wav 未対応の形式です"},
        {"empty.wav", "", 0, "empty.wav 未対応の形式です"},
    };
    create();
    // The cases share channel 3, so a refused file must also clear what the previous case left
    // playing there. The cut WAV keeps 4956 sample bytes, or 1239 frames, and still plays.
    for (const auto& c : cases) {
        write(c.file, c.bytes);
        int result = 0;
        const std::string err =
            errors([&] { result = soundCommand(engine, 3, c.file, 0, 0, 100, 0, 0, 0); });
        if (c.loads >= 0) {
            EXPECT_EQ(result, c.loads ? 0 : -1) << c.file << ": " << err;
        }
        // For the two files whose outcome is left to the decoder, the text is compared only if
        // loading failed.
        if (c.message && result != 0) {
            EXPECT_NE(err.find(c.message), std::string::npos) << c.file << ": " << err;
        }
        if (result != 0) {
            EXPECT_EQ(soundName(engine, 3), "") << c.file;  // the channel is free
            EXPECT_EQ(channel(3).buffer, nullptr) << c.file;
        }
        advance(1500);  // plays whatever decodes, ends or loops without a crash
    }
    // A missing file is reported by the file layer; channels outside 0..29 do nothing.
    const std::string err =
        errors([&] { EXPECT_EQ(soundCommand(engine, 3, "none.wav", 0, 0, 100, 0, 1, 0), -1); });
    EXPECT_NE(err.find("none.wav"), std::string::npos);
    EXPECT_EQ(soundCommand(engine, 30, "src.wav", 0, 0, 100, 0, 1, 0), -1);
    EXPECT_EQ(soundCommand(engine, -1, "src.wav", 0, 0, 100, 0, 1, 0), -1);
    run("sd", "30, \"src.wav\"");
    run("sd_stop", "-5");
    run("sd_volume", "99, 10, 0");
    // The 7 must survive: for a channel out of range the command leaves its output variable
    // unwritten.
    engine.variables.ints[1] = 7;
    run("sd_status", "30, %1");
    EXPECT_EQ(engine.variables.ints[1], 7);
}

// The refused hardware buffer is reported, but the play call still returns 0, and the setting
// drops to 0 once the software buffer is used.
TEST_F(SoundTest, HardwareBuffersFallBackToSoftware) {
    write("a.wav", wavBytes(sine(0.2, 8000), 2, 44100));
    engine.settings.HardwareSound = 1;
    create();
    const std::string err =
        errors([&] { EXPECT_EQ(soundCommand(engine, 3, "a.wav", 0, 0, 100, 0, 1, 0), 0); });
    EXPECT_NE(err.find("DirectSoundBuffer を HardWare で作成出来ませんでした"), std::string::npos)
        << err;
    EXPECT_EQ(engine.settings.HardwareSound, 0);
    EXPECT_EQ(soundStatus(engine, 3), 0);
}

TEST_F(SoundTest, MissingPluginLeavesWavPlaying) {
    // This folder is not created, and the path must be set before the first Ogg file because the
    // plugin is looked up at that point. Playing a WAV leaves vorbisTried false.
    engine.options.pluginDirectory = path("noplugins") + "/";
    write("a.wav", wavBytes(sine(0.5, 8000), 2, 44100));
    write("src.wav", wavBytes(sine(0.5, 8000), 2, 44100));
    oggFrom("src.wav", "a.ogg");
    create();
    EXPECT_FALSE(soundState(engine).vorbis.loaded());  // not before the first Ogg file
    EXPECT_EQ(soundCommand(engine, 3, "a.wav", 0, 0, 100, 0, 1, 0), 0);
    EXPECT_FALSE(soundState(engine).vorbisTried);
    int result = 0;
    const std::string err =
        errors([&] { result = soundCommand(engine, 4, "a.ogg", 0, 0, 100, 0, 1, 0); });
    // The system search path might still hold a copy; only judge when it does not.
    if (soundState(engine).vorbis.loaded()) GTEST_SKIP() << "wuvorbis found on the library path";
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("wuvorbis.dll の読み込みに失敗しました"), std::string::npos) << err;
    EXPECT_EQ(soundStatus(engine, 3), 0);  // WAV goes on playing
    EXPECT_EQ(soundCommand(engine, 5, "a.wav", 0, 0, 100, 0, 1, 0), 0);
}

// A failed load leaves the plugin object empty and reusable, so one object can go through the
// failures and then load properly.
TEST(VorbisPluginLoader, ResultCodes) {
    VorbisPlugin p;
    EXPECT_EQ(loadVorbisLibrary("/nonexistent/wuvorbis.so", p), kVorbisNoLibrary);
    EXPECT_FALSE(p.loaded());
    // A real library without the entries.
    EXPECT_EQ(loadVorbisLibrary("libvorbisfile.so.3", p), kVorbisMissingEntry);
    EXPECT_FALSE(p.loaded());
    EXPECT_EQ(loadVorbisLibrary(TSUMUGI_BINARY_DIR "/plugin/wuvorbis.so", p), kVorbisLoaded);
    ASSERT_TRUE(p.loaded());
    // The library reports how large its decoder state is, and that must fit the fixed space of
    // kVorbisStateBytes.
    EXPECT_LE(static_cast<size_t>(p.Query_sizeof_OggVorbis_File()), kVorbisStateBytes);
    // The bad path does no damage here, since a loaded plugin answers before the path matters.
    EXPECT_EQ(loadVorbisLibrary("/nonexistent/wuvorbis.so", p), kVorbisLoaded);  // already loaded
    unloadVorbisPlugin(p);
    EXPECT_FALSE(p.loaded());
}

// Each setting that is 0 removes its own bits from the mask: 0x020000 for the first, 0x4C0000 for
// the second and 0xA00000 for the third. Together these make up 0xEE0000, with no bit shared.
TEST(VorbisPluginLoader, ProcessorFlagsFollowTheSettings) {
    EXPECT_EQ(vorbisCpuFlags(0xEE0000, 1, 1, 1), 0xEE0000u);
    EXPECT_EQ(vorbisCpuFlags(0xEE0000, 0, 1, 1), 0xEC0000u);
    EXPECT_EQ(vorbisCpuFlags(0xEE0000, 1, 0, 1), 0xA20000u);
    EXPECT_EQ(vorbisCpuFlags(0xEE0000, 1, 1, 0), 0x4E0000u);
}

// Reads count whole items, as fread does, and the seek origins 0, 1 and 2 mean start, current
// position and end.
TEST(MemoryStream, CallbacksStayInsideTheFile) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryStream s{bytes, sizeof bytes, 0};
    const VorbisCallbacks cb = memoryStreamCallbacks();
    uint8_t out[16] = {};
    EXPECT_EQ(cb.read(out, 4, 2, &s), 2u);
    EXPECT_EQ(cb.tell(&s), 8);
    EXPECT_EQ(cb.read(out, 4, 2, &s), 0u);  // two bytes left: no whole item
    EXPECT_EQ(cb.tell(&s), 10);
    EXPECT_EQ(cb.seek(&s, -3, 2), 0);
    EXPECT_EQ(cb.tell(&s), 7);
    // From 7, five forward would be 12, past the 10-byte end. The seek fails but still moves to
    // the nearest bound, 10; the seek to -20 likewise ends at 0.
    EXPECT_EQ(cb.seek(&s, 5, 1), -1);
    EXPECT_EQ(cb.tell(&s), 10);
    EXPECT_EQ(cb.seek(&s, -20, 0), -1);
    EXPECT_EQ(cb.tell(&s), 0);
    EXPECT_EQ(cb.seek(&s, INT64_MAX, 1), -1);
    EXPECT_EQ(cb.seek(&s, 0, 3), -1);
    EXPECT_EQ(cb.read(out, 1, 16, nullptr), 0u);
    EXPECT_EQ(cb.tell(nullptr), -1);
    EXPECT_EQ(cb.close(nullptr), -1);
    EXPECT_EQ(cb.close(&s), 0);
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

TEST_F(SoundTest, PositionQueriesAndLoopPointsThroughTheCommands) {
    write("m.wav", wavBytes(sine(1.0, 8000, 440, 22050, 1), 1, 22050));
    create();
    run("sd", "2, \"m.wav\", 0, 0, 100, 0, 0");
    advance(250);
    // After 250 ms, 22050 / 4 truncates to 5512 frames. At two bytes per mono frame that is the
    // 11024 bytes from which the time is computed, giving 249 rather than 250.
    const struct {
        const char* command;
        int32_t expected;
    } cases[] = {
        {"sd_totalSample", 22050}, {"sd_totalTime", 1000}, {"sd_nowSample", 22050 / 4},
        {"sd_nowTime", 249},  // 11024 bytes x 1000 / 44100, truncated
        {"sd_status", 0},
    };
    for (const auto& c : cases) {
        // No case expects -7, so a command that failed to write its result would show up.
        engine.variables.ints[2] = -7;
        run(c.command, "2, %2");
        EXPECT_EQ(engine.variables.ints[2], c.expected) << c.command;
    }
    run("sd_getFile", "2, $3");
    EXPECT_EQ(engine.variables.strings[3], "m.wav");
    // The times are milliseconds converted at 22050 Hz and truncated: 10 ms is 220.5 samples and
    // becomes 220. sd_loopSample stores its numbers unscaled.
    run("sd_loopTime", "2, 10, 100, 900");
    EXPECT_EQ(channel(2).loopRestart, 220u);
    EXPECT_EQ(channel(2).loopStart, 2205u);
    EXPECT_EQ(channel(2).loopEnd, 19845u);
    run("sd_loopSample", "2, 1, 2, 3");
    EXPECT_EQ(channel(2).loopEnd, 3u);
}

TEST_F(SoundTest, PlayAgainAfterAOneShotStartsFromTheBeginning) {
    write("a.wav", wavBytes(sine(0.2, 8000), 2, 44100));
    create();
    run("sd_load", "3, \"a.wav\"");
    run("sd_play", "3, 0, 100, 0, 1");
    advance(1000);
    EXPECT_EQ(soundStatus(engine, 3), 2);
    // There is no second sd_load, so the loaded buffer must outlive the end of the one-shot.
    run("sd_play", "3, 0, 100, 0, 1");
    EXPECT_EQ(soundStatus(engine, 3), 0);
    advance(100);
    // 100 ms at 44100 Hz is 4410 samples, which proves that the position went back to 0.
    EXPECT_EQ(soundNowSample(engine, 3), 4410u);
}

}  // namespace
}  // namespace tsumugi::test
