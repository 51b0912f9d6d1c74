// The TheoraLib plug-in and THOR movies: the plug-in's entries and load order, frames of a
// Theora stream made by libtheora's encoder on screen at each time, the frame image size,
// the row order, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/hash.h"
#include "graphics/sprite.h"
#include "movie/animation.h"
#include "movie/theora_plugin.h"
#include "movie_fixture.h"
#include "script/commands.h"
#include "theora_generator.h"

namespace tsumugi::test {
namespace {

// Each test gets its own engine and data folder. Tests write a movie with writeThor, start it
// through a script command with run, move time on with advance and then read the displayed pixels
// through onScreen.
class TheoraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::TempDir() + "theora-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Errors must arrive as text on stderr, where errors() collects them, and not wait in a
        // dialog for a click.
        engine.dialogs.headless = true;
        engine.dataDirectory = dir;
        engine.userFolder = dir;
        engine.clock.reset(true);
        engine.options.pluginDirectory = TSUMUGI_BINARY_DIR "/plugin/";
        // Must come before the first run(), which looks commands up in this table.
        registerCommands(engine);
    }
    void TearDown() override {
        // Animations may have decoder threads running, so they are stopped while the engine and
        // the movie files still exist.
        stopAllAnimations(engine);
        std::filesystem::remove_all(dir);
    }
    void run(const char* command, const std::string& args) {
        // The table is keyed by the CRC-32 of the command name. at() throws for a name that was
        // not registered, so a typing error fails the test at once.
        runOwnCommand(engine, engine.commandTable.at(crc32(command)), args);
    }
    // Returns what body wrote to stderr. Calls must not be nested, because GoogleTest allows one
    // stderr capture at a time.
    template <class Fn>
    std::string errors(Fn&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    // Frame count, duration and size go into the header as given and are not checked against the
    // stream. Tests use this to describe a movie that its stream cannot deliver.
    void writeThor(const std::string& name, const std::string& stream, uint32_t frames,
                   uint32_t durationMs, int width, int height) {
        writeBytes(dir + name, engineHeader("THOR", uint32_t(stream.size()), durationMs, frames,
                                            uint32_t(width), uint32_t(height), 0) +
                                   stream);
    }
    // The order matters: the clock moves first, the animations then choose the frame for the new
    // time, and the commit makes it the displayed state. An advance of 0 still does the last two
    // steps.
    void advance(uint32_t ms) {
        engine.clock.sleep(ms);
        updateAnimations(engine);
        commitSprites(engine);
    }
    // The picture belongs to the sprite's state, so fetch it again after each advance instead of
    // keeping the pointer.
    const ImageBuffer* shown(int n) {
        SpriteState* s = queriedState(engine.sprites, n);
        return s && s->pixelCopy ? s->pixelCopy.get() : nullptr;
    }
    // Reads the top left pixel, which lies in the half whose grey carries the frame number. For
    // frame 2 the luma is 48 and the grey about 37, which frameOfGrey turns back into 2. Without a
    // picture the result is -1.
    int onScreen(int n) {
        const ImageBuffer* image = shown(n);
        return image ? frameOfGrey(int(image->pixels[0] & 0xFF)) : -1;
    }

    Engine engine;
    std::string dir;
};

TEST_F(TheoraTest, PluginEntriesAndLoadOrder) {
    TheoraPlugin plugin;
    ASSERT_TRUE(loadTheoraLibrary(TSUMUGI_BINARY_DIR "/plugin/TheoraLib.so", plugin));
    EXPECT_TRUE(plugin.create && plugin.load && plugin.setvrevers && plugin.decodeframe &&
                plugin.free);
    // A library without the entries is refused (the Vorbis plug-in is one).
    TheoraPlugin other;
    EXPECT_FALSE(loadTheoraLibrary(TSUMUGI_BINARY_DIR "/plugin/wuvorbis.so", other));
    // A failed load must leave the structure counting as not loaded, even though the library file
    // itself exists.
    EXPECT_FALSE(other.loaded());

    // This folder need not exist, since only the candidate names are built here. The 64-bit
    // sibling folder comes first, then the configured folder, then the bare name for the system's
    // own search; an empty string ends the list.
    engine.options.pluginDirectory = "/game/plugin/";
    EXPECT_EQ(theoraLibraryCandidate(engine, 0), "/game/plugin64/TheoraLib.so");
    EXPECT_EQ(theoraLibraryCandidate(engine, 1), "/game/plugin/TheoraLib.so");
    EXPECT_EQ(theoraLibraryCandidate(engine, 2), "TheoraLib.so");
    EXPECT_EQ(theoraLibraryCandidate(engine, 3), "");

    // Missing everywhere: the error box, and a THOR movie then leaves no sprite.
    engine.options.pluginDirectory = dir;
    const std::string err = errors([&] { run("theora_create", ""); });
    EXPECT_NE(err.find("TheoraLib.dll \xe3\x81\xae\xe8\xaa\xad\xe3\x81\xbf\xe8\xbe\xbc\xe3\x81\xbf"
                       "\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97"),
              std::string::npos)
        << err;
    writeThor("t.thor", theoraStream(2, 32, 16), 2, 200, 32, 16);
    errors([&] { run("sp_ani", "5, \"t.thor\", 0, 0, 4, 0, 0, 0, 0, 0"); });
    commitSprites(engine);
    EXPECT_EQ(displayedState(engine.sprites, 5), nullptr);

    engine.options.pluginDirectory = TSUMUGI_BINARY_DIR "/plugin/";
    // The same engine can try again after a failure: with the right folder the command is silent
    // and the plug-in is loaded.
    EXPECT_EQ(errors([&] { run("theora_create", ""); }), "");
    EXPECT_TRUE(movieState(engine).plugin.loaded());
}

TEST_F(TheoraTest, FramesOnScreenAtEachTime) {
    // 10 frames in 1000 ms, 100 x 50: the frame image is 128 x 64.
    const std::string stream = theoraStream(10, 100, 50);
    ASSERT_FALSE(stream.empty());
    writeThor("t.thor", stream, 10, 1000, 100, 50);
    run("theora_create", "");
    run("sp_ani", "5, \"t.thor\", 0, 0, 0, 0, 0, 0, 0, 0");  // the container asks for the plug-in
    commitSprites(engine);
    AnimationInfo info;
    ASSERT_TRUE(animationInfo(engine, 5, info));
    EXPECT_EQ(info.variant & kVariantPlugin, kVariantPlugin);
    EXPECT_EQ(info.frameImageWidth, 128);
    EXPECT_EQ(info.frameImageHeight, 64);
    // The sprite keeps the movie's own width of 100, although the decoder's image is 128 wide.
    EXPECT_EQ(displayedState(engine.sprites, 5)->imageWidth, 100);

    // Times add up to 0, 150, 250, 730, 750, 950 and 1010 ms at 100 ms a frame. The step to 750
    // stays within frame 7, and 1010 is past the end, where the movie starts again at frame 0.
    struct Step {
        uint32_t advanceMs;
        int frame;
    } steps[] = {{0, 0}, {150, 1}, {100, 2}, {480, 7}, {20, 7}, {200, 9}, {60, 0}};
    uint32_t t = 0;
    for (const Step& s : steps) {
        advance(s.advanceMs);
        t += s.advanceMs;
        EXPECT_EQ(onScreen(5), s.frame) << "at " << t << " ms";
    }
    // Top half the frame's grey, bottom half white: the rows arrive in order.
    const ImageBuffer* image = shown(5);
    ASSERT_NE(image, nullptr);
    // Column 50 of the last row, with rows 100 pixels apart. White has luma 235, and (235 - 16) *
    // 74.496 / 64 = 254.9 is cut to 0xFE.
    EXPECT_EQ(image->pixels[49 * 100 + 50], 0xFFFEFEFEu);
    // Frame 0 is dark at the top, with a grey of about 9. An upside-down image would have white
    // here.
    EXPECT_LT(image->pixels[0] & 0xFF, 0xF0u);
    EXPECT_EQ(image->pixels[0] >> 24, 0xFFu);
}

TEST_F(TheoraTest, StreamsTheDecoderRefuses) {
    run("theora_create", "");
    struct Case {
        const char* name;
        std::string stream;
    } cases[] = {
        {"garbage", std::string(4000, 'x')},
        {"empty", std::string()},
        {"headers only", theoraStream(3, 32, 16).substr(0, 60)},
    };
    // The headers are alike in all rows and only the stream differs. The last row cuts a real
    // stream at 60 bytes, which leaves the start of an Ogg page but no frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeThor("bad.thor", c.stream, 3, 300, 32, 16);
        // The error has to come out during the command itself, because only that call is captured.
        const std::string err =
            errors([&] { run("sp_ani", "5, \"bad.thor\", 0, 0, 4, 0, 0, 0, 0, 0"); });
        commitSprites(engine);
        // The final 2 is a literal of its own because a \x escape takes in every hex digit that
        // follows it, and \x9f2 would not fit in a char.
        EXPECT_NE(err.find("bad.thor\xe3\x81\x8c\xe9\x96\x8b\xe3\x81\x91\xe3\x81\xbe\xe3\x81\x9b"
                           "\xe3\x82\x93\xe3\x81\xa7\xe3\x81\x97\xe3\x81\x9f" "2"),
                  std::string::npos)
            << err;
        EXPECT_EQ(displayedState(engine.sprites, 5), nullptr);
        AnimationInfo info;
        EXPECT_FALSE(animationInfo(engine, 5, info));
    }
    // A stream that ends early: frames past its end are reported, never shown, no hang.
    writeThor("short.thor", theoraStream(3, 32, 16), 30, 1000, 32, 16);
    run("sp_ani", "6, \"short.thor\", 0, 0, 4, 0, 0, 0, 0, 0");
    commitSprites(engine);
    // 30 frames in 1000 ms make 33.3 ms each, so 50 ms falls in frame 1, which the stream still
    // has.
    advance(50);
    EXPECT_EQ(onScreen(6), 1);
    // At 550 ms frame 16 is due, but the stream holds only frames 0 to 2. Both updates are inside
    // the capture, so it does not matter which of them reports the failure.
    const std::string err = errors([&] { advance(500); advance(10); });
    EXPECT_NE(err.find("uTheoraLib::decodeframe"), std::string::npos) << err;
}

// A stand-in plug-in whose decoder hangs in its first frame until released.
std::atomic<bool> hangReleased{false};
// A count and not a flag, so that freeing the decoder twice would show as 2. These variables are
// atomic because the test and the movie thread both use them.
std::atomic<int> hangFreed{0};
std::atomic<bool> hangEntered{false};
void* hangCreate() {
    // The address only serves as a handle that is not null; static storage keeps it valid for a
    // thread that outlives the stop.
    static int decoder;
    return &decoder;
}
int32_t hangLoad(void*, void*, TheoraLibRead, TheoraLibSize, void*, TheoraLibRowAddress,
                 TheoraLibRelease, TheoraLibFrameCallback) {
    // Reports success without reading the stream, so the 64 filler bytes of the test's movie get
    // as far as decoding.
    return 1;
}
void hangSetVRevers(void*, int32_t) {}
int32_t hangDecode(void*, int32_t) {
    // Set before the wait, so the test can see that the thread is now stuck in here.
    hangEntered.store(true);
    while (!hangReleased.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}
void hangFree(void*) {
    hangFreed.fetch_add(1);
}

TEST_F(TheoraTest, AThreadThatDoesNotStopInTimeIsReportedAndLeftToEnd) {
    TheoraPlugin& plugin = movieState(engine).plugin;
    static int library;
    // Fills the engine's plug-in directly, without theora_create. The values go by position and
    // must follow the order of the structure's members.
    plugin = {&library, hangCreate, hangLoad, hangSetVRevers, hangDecode, hangFree};
    // The flags are globals, so a repeated run in the same process would otherwise start with the
    // old values.
    hangReleased.store(false), hangFreed.store(0), hangEntered.store(false);
    writeThor("t.thor", std::string(64, 'o'), 10, 1000, 32, 16);
    run("sp_ani", "5, \"t.thor\", 0, 0, 4, 0, 0, 0, 0, 0");
    // Stop only once the thread is inside the decoder: a loaded machine may start it late.
    for (int i = 0; i < 5000 && !hangEntered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(hangEntered.load());
    const auto before = std::chrono::steady_clock::now();
    const std::string err = errors([&] { stopAnimation(engine, 5); });
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_NE(err.find("\xe5\x8b\x95\xe7\x94\xbb\xe3\x82\xb9\xe3\x83\xac\xe3\x83\x83"
                       "\xe3\x83\x89"),  // 動画スレッド
              std::string::npos)
        << err;
    // The stop has to give the thread at least a second to end before it gives up.
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    AnimationInfo info;
    // The engine has dropped the animation even though its thread is still running.
    EXPECT_FALSE(animationInfo(engine, 5, info));
    EXPECT_EQ(hangFreed.load(), 0);  // still in use by the hung thread
    // Lets the decoder return. The loop below then gives the thread about 5 seconds or more to
    // free it, so that it is done before the test ends.
    hangReleased.store(true);
    for (int i = 0; i < 5000 && hangFreed.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(hangFreed.load(), 1);  // the thread released its decoder when it ended
    // Only after the thread has called hangFree. It takes the fake handle and functions out of the
    // engine before the fixture is torn down.
    plugin = TheoraPlugin{};
}

}  // namespace
}  // namespace tsumugi::test
