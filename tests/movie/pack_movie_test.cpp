// tsumugi-pack movie: containers made from a folder of numbered frames and from an Ogg
// Theora file read back with the engine's reader, in frame order, with the sound part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "movie/movie_container.h"
#include "movie_fixture.h"
#include "theora_generator.h"

namespace tsumugi::test {
namespace {

class PackMovieTest : public ::testing::Test {
  protected:
    // The process id and test name in the path keep parallel runs apart. Clearing the folder first
    // removes what an earlier run with the same id may have left.
    void SetUp() override {
        dir = testing::TempDir() + "pack-movie-" + std::to_string(::getpid()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "frames");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Runs the built tool through the shell, which splits args at spaces, so no path in them may
    // contain one. The result is the status from std::system: callers compare it only with 0.
    int pack(const std::string& args) {
        return std::system((std::string(TSUMUGI_BINARY_DIR "/tsumugi-pack movie ") + args +
                            " > /dev/null 2>&1")
                               .c_str());
    }
    // Ends with a slash, so file names are appended directly.
    std::string dir;
};

// The folder mixes PNG and JPEG, and as text f10 would come before f2. encodePicture puts its
// scratch file in dir rather than in frames, so the tool does not see it as a frame.
TEST_F(PackMovieTest, NumberedFramesBecomeAnMjpgContainer) {
    // Names sort as text in another order than their numbers; one frame is a JPEG.
    for (int n : {1, 2, 10})
        writeBytes(dir + "frames/f" + std::to_string(n) + (n == 2 ? ".jpg" : ".png"),
                   encodePicture(dir, 16, 8, frameColour(n), n == 2 ? kSaveJpeg : kSavePng));
    const Bytes sound = silentWav(100);
    writeBytes(dir + "s.wav", sound);
    ASSERT_EQ(pack(dir + "m.mjpg " + dir + "frames --fps 12 --sound " + dir + "s.wav"), 0);
    const Bytes file = readBytes(dir + "m.mjpg");
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    MovieHeader h;
    ASSERT_EQ(parseMovieHeader(bytes, file.size(), 0, h), MovieHeaderResult::Ok);
    EXPECT_EQ(h.kind, MovieKind::MotionJpeg);
    EXPECT_EQ(h.frames, 3u);
    // 3 frames at 12 per second last 3 * 1000 / 12 = 250 ms.
    EXPECT_EQ(h.durationMs, 250u);
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.height, 8u);
    // The WAV file is stored byte for byte, headers included, straight after the 44-byte header.
    EXPECT_EQ(file.substr(44, h.soundLength), sound);
    const FrameTable t = buildFrameTable(bytes, h);
    ASSERT_EQ(t.frames.size(), 3u);
    const int expected[] = {1, 2, 10};
    for (int i = 0; i < 3; ++i) {
        ImageBuffer* image = loadImage(bytes + t.frames[i].offset, t.frames[i].size);
        ASSERT_NE(image, nullptr);
        // JPEG may shift the colour a little. Frame 2 has red 16, and frameOfColour reads any red
        // from 12 to 19 as 2.
        EXPECT_EQ(frameOfColour(image->pixels[0]), expected[i]);
        freeImage(&image);
    }
}

TEST_F(PackMovieTest, AnOggTheoraFileBecomesAThorContainer) {
    const std::string ogg = theoraStream(12, 40, 24, 24);
    writeBytes(dir + "in.ogv", ogg);
    ASSERT_EQ(pack(dir + "t.thor " + dir + "in.ogv"), 0);
    const Bytes file = readBytes(dir + "t.thor");
    MovieHeader h;
    ASSERT_EQ(parseMovieHeader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), 0, h),
              MovieHeaderResult::Ok);
    EXPECT_EQ(h.kind, MovieKind::Theora);
    EXPECT_EQ(h.frames, 12u);
    EXPECT_EQ(h.durationMs, 500u);  // 12 frames at 24 per second
    // The container must state the picture size, 40 x 24. Theora codes whole 16 x 16 blocks, so
    // the coded frame is larger.
    EXPECT_EQ(h.width, 40u);
    EXPECT_EQ(h.height, 24u);
    // The Ogg file is copied unchanged, and the reader finds it again through the header.
    EXPECT_EQ(file.substr(h.firstFrame, h.streamLength), ogg);
}

TEST_F(PackMovieTest, Refusals) {
    // The two pictures differ in width, 16 against 8, so the folder cannot become one movie with a
    // single size in its header.
    writeBytes(dir + "frames/a1.png", encodePicture(dir, 16, 8, 0xFF000000));
    writeBytes(dir + "frames/a2.png", encodePicture(dir, 8, 8, 0xFF000000));
    writeBytes(dir + "junk.ogv", std::string(300, 'j'));
    std::filesystem::create_directories(dir + "empty");
    for (const std::string& args : {dir + "o " + dir + "frames", dir + "o " + dir + "junk.ogv",
                                   dir + "o " + dir + "empty", dir + "o " + dir + "missing.ogv",
                                   dir + "o " + dir + "empty --fps 0"}) {
        EXPECT_NE(pack(args), 0) << args;
        // Refusing also means leaving no output behind. All rows share the output name, so a
        // leftover file would fail the later rows too.
        EXPECT_FALSE(std::filesystem::exists(dir + "o")) << args;
    }
}

}  // namespace
}  // namespace tsumugi::test
