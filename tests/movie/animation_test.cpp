// sp_ani under the virtual clock: which frame is on screen at each time, loops, restart,
// play-once deletion, the frame-count override, the sound part on channel 0, jump mode,
// the bad-input reports, the decoder thread's end when the sprite changes, and the movie
// of a saved sprite playing again after a load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <chrono>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "input/modes.h"
#include "movie/animation.h"
#include "movie/movie_container.h"
#include "persist/save.h"
#include "movie_fixture.h"
#include "script/commands.h"
#include "sound/sound.h"

namespace tsumugi::test {
namespace {

class MovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::TempDir() + "movies-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        prepare(engine);
    }
    void TearDown() override {
        finish(engine);
        std::filesystem::remove_all(dir);
    }
    void prepare(Engine& e) {
        e.dialogs.headless = true;
        e.dataDirectory = dir;
        e.userFolder = dir;
        e.clock.reset(true);
        e.options.nullAudio = true;
        e.options.pluginDirectory = TSUMUGI_BINARY_DIR "/plugin/";
        registerCommands(e);
    }
    static void finish(Engine& e) {
        stopAllAnimations(e);
        shutdownSound(e);
    }

    void run(const char* command, const std::string& args) {
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }
    template <class Fn>
    std::string errors(Fn&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    // Ten numbered frames lasting 1000 ms: frame n is due from n * 100 ms.
    void writeTenFrames(const std::string& name, bool avi = false) {
        const auto frames = numberedFrames(dir, 10, 8, 4);
        writeBytes(dir + name, avi ? aviFile(frames, 10, 8, 4) : mjpgContainer(frames, 1000, 8, 4));
    }
    void spAni(const std::string& args) {
        run("sp_ani", args);
        commitSprites(engine);
    }
    void advance(uint32_t ms) {
        engine.clock.sleep(ms);
        updateAnimations(engine);
        commitSprites(engine);
    }
    // The number of the frame the sprite shows (-1 when it shows none).
    int onScreen(int n) { return onScreen(engine, n); }
    static int onScreen(Engine& e, int n) {
        SpriteState* s = queriedState(e.sprites, n);
        if (!s || !s->pixelCopy) return -1;
        return frameOfColour(s->pixelCopy->pixels[0]);
    }
    bool exists(int n) { return displayedState(engine.sprites, n) != nullptr; }

    Engine engine;
    std::string dir;
};

TEST_F(MovieTest, TheDueFrameIsOnScreenAtEachTime) {
    writeTenFrames("m.mjpg");
    writeTenFrames("m.avi", true);
    // (file, variant): preloaded, streamed, streamed from the file, and an AVI.
    const char* runs[][2] = {{"m.mjpg", "0"}, {"m.mjpg", "1"}, {"m.mjpg", "2"}, {"m.avi", "1"}};
    struct Step {
        uint32_t advanceMs;
        int frame;
    } steps[] = {{0, 0}, {99, 0}, {1, 1}, {350, 4}, {530, 9}, {50, 0}};  // loops 0: at 1000 ms frame 0 again
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r[0]) + " variant " + r[1]);
        spAni(std::string("5, \"") + r[0] + "\", 0, 0, " + r[1] + ", 0, 0, 0, 0, 0");
        ASSERT_TRUE(exists(5));
        uint32_t t = 0;
        for (const Step& s : steps) {
            advance(s.advanceMs);
            t += s.advanceMs;
            EXPECT_EQ(onScreen(5), s.frame) << "at " << t << " ms";
        }
        stopAnimation(engine, 5);
        engine.clock.reset(true);
    }
}

TEST_F(MovieTest, UnderTheRealClockFramesAdvanceAndNeverRunAhead) {
    writeTenFrames("m.mjpg");
    engine.clock.reset(false);
    for (const char* variant : {"0", "1"}) {
        SCOPED_TRACE(std::string("variant ") + variant);
        spAni(std::string("5, \"m.mjpg\", 0, 1, ") + variant + ", 0, 0, 0, 0, 0");
        int highest = 0;
        AnimationInfo info;
        // Until the movie ends (1 s of it) or, on a very slow machine, 5 s have passed.
        for (int i = 0; i < 250 && animationInfo(engine, 5, info); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            updateAnimations(engine);
            commitSprites(engine);
            if (!animationInfo(engine, 5, info)) break;
            const int shown = onScreen(5);
            const int64_t due = dueFrame(int64_t(int32_t(engine.clock.timeGetTime() - info.start)),
                                         info.frames, info.durationMs);
            EXPECT_LE(shown, due);
            highest = std::max(highest, shown);
        }
        EXPECT_GE(highest, 1);  // frames were handed over and shown
        stopAnimation(engine, 5);
    }
}

TEST_F(MovieTest, DelayShowsTheFirstFrameUntilTheStart) {
    writeTenFrames("m.mjpg");
    spAni("5, \"m.mjpg\", 0, 0, 1, 0, 200, 3, 0, 0");  // first frame 3, 200 ms delay
    EXPECT_EQ(onScreen(5), 3);  // decoded at the start
    advance(150);  // frame 2 would be due: frames before the first one are never shown
    EXPECT_EQ(onScreen(5), 3);
    // The movie's clock started 300 ms early (frame 3 of 10 per second): at 200 ms after
    // the command frame 3 is due, at 400 ms frame 5.
    advance(250);
    EXPECT_EQ(onScreen(5), 5);
}

TEST_F(MovieTest, LoopsRestartAndPlayOnce) {
    writeTenFrames("m.mjpg");
    // Two plays; the second starts at frame 5.
    spAni("5, \"m.mjpg\", 0, 2, 1, 10, 0, 0, 0, 5");
    advance(950);
    EXPECT_EQ(onScreen(5), 9);
    advance(50);  // the end: back to frame 5
    EXPECT_EQ(onScreen(5), 5);
    AnimationInfo info;
    ASSERT_TRUE(animationInfo(engine, 5, info));
    EXPECT_EQ(info.loops, 1);
    advance(300);
    EXPECT_EQ(onScreen(5), 8);
    advance(200);  // the end of the last play deletes the sprite and stops the thread
    EXPECT_FALSE(exists(5));
    EXPECT_FALSE(animationInfo(engine, 5, info));

    // Loops 0 plays for ever.
    spAni("6, \"m.mjpg\", 0, 0, 0, 0, 0, 0, 0, 0");
    for (int i = 0; i < 3; ++i) {
        advance(420);
        EXPECT_EQ(onScreen(6), 4);
        advance(580);  // the end: the first frame again
        EXPECT_EQ(onScreen(6), 0);
    }
    EXPECT_TRUE(exists(6));
}

TEST_F(MovieTest, FrameCountOverride) {
    writeTenFrames("m.mjpg");
    spAni("5, \"m.mjpg\", 0, 0, 1, 10, 0, 0, 5, 0");  // five frames at 10 per second
    AnimationInfo info;
    ASSERT_TRUE(animationInfo(engine, 5, info));
    EXPECT_EQ(info.frames, 5u);
    EXPECT_EQ(info.durationMs, 500u);
    advance(450);
    EXPECT_EQ(onScreen(5), 4);
    advance(50);  // 500 ms: the loop begins again
    EXPECT_EQ(onScreen(5), 0);
}

TEST_F(MovieTest, ClaimedCountsBeyondTheFileShowItsLastPicture) {
    // The header claims 2^31 frames in 2^31 ms, the script then 100 at 10 per second; the
    // file holds three pictures. Nothing is sized by the claims.
    Bytes file = mjpgContainer(numberedFrames(dir, 3, 8, 4), 0x80000000u, 8, 4);
    put32(file, 24, 0x80000000u);
    writeBytes(dir + "huge.mjpg", file);
    for (const char* args : {"5, \"huge.mjpg\", 0, 0, 0, 0, 0, 0, 0, 0",
                             "5, \"huge.mjpg\", 0, 0, 0, 10, 0, 0, 100, 0",
                             "5, \"huge.mjpg\", 0, 0, 1, 10, 0, 0, 100, 0"}) {
        SCOPED_TRACE(args);
        engine.clock.reset(true);
        spAni(args);
        EXPECT_EQ(onScreen(5), 0);
        advance(5000);  // frame 5000 or 50 is due
        EXPECT_EQ(onScreen(5), 2);
    }
}

TEST_F(MovieTest, TheSoundPartPlaysOnChannelZeroWithTheMovie) {
    const auto frames = numberedFrames(dir, 4, 8, 4);
    writeBytes(dir + "s.mjpg", mjpgContainer(frames, 400, 8, 4, silentWav(300)));
    createSoundDevice(engine);
    spAni("5, \"s.mjpg\", 0, 0, 1, 0, 0, 0, 0, 0");
    EXPECT_EQ(soundStatus(engine, 0), 0);  // playing
    EXPECT_EQ(soundName(engine, 0), "s.mjpg");
    EXPECT_EQ(soundTotalMilliseconds(engine, 0), 300u);
    // The frames come after the sound part.
    advance(300);
    EXPECT_EQ(onScreen(5), 3);
}

TEST_F(MovieTest, JumpModeLeavesAPlaceholder) {
    writeTenFrames("m.mjpg");
    engine.jumpMode = true;
    spAni("5, \"m.mjpg\", 0, 0, 1, 0, 0, 0, 0, 0");
    engine.jumpMode = false;
    ASSERT_TRUE(exists(5));
    EXPECT_EQ(displayedState(engine.sprites, 5)->imageWidth, 1);
    EXPECT_STREQ(engine.sprites.records[5].fileName, "m.mjpg");
    AnimationInfo info;
    ASSERT_TRUE(animationInfo(engine, 5, info));
    EXPECT_FALSE(info.threadRunning);
    engine.variables.ints[0] = 0;
    run("sp_alv", "5, 5, %0");
    EXPECT_EQ(engine.variables.ints[0], 1);
}

TEST_F(MovieTest, ChangingOrDeletingTheSpriteStopsItsThread) {
    writeTenFrames("m.mjpg");
    const Bytes still = encodePicture(dir, 4, 4, 0xFF0000FF);
    writeBytes(dir + "still.png", still);
    spAni("5, \"m.mjpg\", 0, 0, 1, 0, 0, 0, 0, 0");
    AnimationInfo info;
    ASSERT_TRUE(animationInfo(engine, 5, info));
    EXPECT_TRUE(info.threadRunning);
    run("sp", "5, \"still.png\", 0");
    EXPECT_FALSE(animationInfo(engine, 5, info));
    commitSprites(engine);
    advance(300);
    EXPECT_EQ(queriedState(engine.sprites, 5)->pixelCopy->pixels[0], 0xFF0000FFu);

    spAni("5, \"m.mjpg\", 0, 0, 1, 0, 0, 0, 0, 0");
    ASSERT_TRUE(animationInfo(engine, 5, info));
    run("sp_d", "5");
    commitSprites(engine);
    EXPECT_FALSE(animationInfo(engine, 5, info));
    EXPECT_FALSE(exists(5));
}

TEST_F(MovieTest, BadMoviesAreReportedAndLeaveNoFrames) {
    const auto frames = numberedFrames(dir, 2, 8, 4);
    const Bytes good = mjpgContainer(frames, 200, 8, 4);
    struct Case {
        const char* name;
        Bytes file;
        const char* message;  // UTF-8 of the report's distinctive part
    } cases[] = {
        {"divx.avi", aviFile(frames, 10, 8, 4, "DIVX"),
         "5 \xe9\x9d\x9e\xe5\xaf\xbe\xe5\xbf\x9c\xe3\x81\xae" "AVI"},
        {"what.mjpg", Bytes("WXYZ") + Bytes(80, '\0'), "5 \xe5\x8b\x95\xe7\x94\xbb"},
        {"short.mjpg", good.substr(0, 30), "HEADER FORMAT ERROR short.mjpg"},
        {"none.mjpg", engineHeader("MJPG", 0, 100, 0, 8, 4, 0), "HEADER FORMAT ERROR none.mjpg"},
        {"cut.mjpg", good.substr(0, 44 + 20), "CHUNK READ ERROR"},
        {"garbage.mjpg", engineHeader("MJPG", 0, 100, 2, 8, 4, 0) + Bytes(64, 'g'),
         "CHUNK READ ERROR JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir + c.name, c.file);
        const std::string err =
            errors([&] { spAni(std::string("5, \"") + c.name + "\", 0, 0, 1, 0, 0, 0, 0, 0"); });
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(exists(5));
        AnimationInfo info;
        EXPECT_FALSE(animationInfo(engine, 5, info));
    }
    // The unsupported AVI's fourcc is printed in hexadecimal.
    const std::string err = errors([&] { spAni("5, \"divx.avi\", 0, 0, 1, 0, 0, 0, 0, 0"); });
    EXPECT_NE(err.find("58564944"), std::string::npos) << err;
}

TEST_F(MovieTest, AnAnimatedSpriteComesBackFromASaveAndPlaysOn) {
    writeTenFrames("m.mjpg");
    writeBytes(dir + "still.png", encodePicture(dir, 4, 4, 0xFF0000FF));
    run("sp", "1, \"still.png\", 0");
    spAni("5, \"m.mjpg\", 0, 0, 0, 10, 0, 0, 0, 3");  // for ever, restarting at frame 3
    run("sp_xy", "5, 40, 30");
    advance(450);
    ASSERT_EQ(onScreen(5), 4);
    const EString text = buildSnapshot(engine, 0);
    // loops, variant, frames, duration, sound part, fps, restart frame
    EXPECT_NE(text.find("\nImageF5=0,0,10,1000,0,10,3\n"), EString::npos) << text;

    auto load = [&](Engine& e, std::string_view save) {
        EString problem;
        std::string err = errors([&] {
            EXPECT_TRUE(applySaveText(e, save, ApplyMode::Load, problem)) << problem;
        });
        return err;
    };
    {
        // The movie opens again at its restart frame and plays on under the clock.
        Engine b;
        prepare(b);
        EXPECT_EQ(load(b, text), "");
        EXPECT_EQ(onScreen(b, 5), 3);
        EXPECT_FLOAT_EQ(displayedState(b.sprites, 5)->x, 40);
        AnimationInfo info;
        ASSERT_TRUE(animationInfo(b, 5, info));
        b.clock.sleep(250);
        updateAnimations(b);
        EXPECT_EQ(onScreen(b, 5), 5);
        const EString again = buildSnapshot(b, 0);
        EXPECT_NE(again.find("\nImageF5=0,0,10,1000,0,10,3\n"), EString::npos) << again;
        finish(b);
    }
    {
        // A return to an earlier message replays in jump mode with a stand-in; at the end
        // of the replay the movie opens and plays.
        Engine c;
        prepare(c);
        startJumpMode(c, 2);
        c.persist.saves.replaying = true;
        EXPECT_EQ(load(c, text), "");
        EXPECT_EQ(displayedState(c.sprites, 5)->imageWidth, 1);
        EXPECT_EQ(errors([&] { endJumpMode(c); }), "");
        EXPECT_EQ(displayedState(c.sprites, 5)->imageWidth, 8);
        EXPECT_EQ(onScreen(c, 5), 3);
        EXPECT_EQ(displayedState(c.sprites, 1)->imageWidth, 4);
        finish(c);
    }
    {
        // The movie gone: reported as a missing picture is; the sprite is not made at all
        // and the rest of the save applies.
        std::filesystem::remove(dir + "m.mjpg");
        Engine g;
        prepare(g);
        const std::string err = load(g, text);
        EXPECT_NE(err.find("m.mjpg"), std::string::npos) << err;
        EXPECT_EQ(displayedState(g.sprites, 5), nullptr);
        AnimationInfo info;
        EXPECT_FALSE(animationInfo(g, 5, info));
        EXPECT_NE(displayedState(g.sprites, 1), nullptr);
        g.clock.sleep(100);
        EXPECT_EQ(errors([&] { updateAnimations(g); }), "");
        finish(g);
    }
}

}  // namespace
}  // namespace tsumugi::test
