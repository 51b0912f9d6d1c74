// findText in a real game: the find box shows over the game's picture at the top-left
// corner, and the game ends cleanly with it open.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game_runner.h"
#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi::test {
namespace {

TEST(FindBoxGame, TheBoxShowsOverTheGameAndTheGameEndsCleanly) {
    const std::string root = makeTempDir("findbox");
    writeFiles(root + "/src", {{"script/0.txt", "screen 320, 240\nfindText\ndraw\n"}});
    const RunResult pack = runCommand(binaryPath("tsumugi-pack") + " script '" + root +
                                      "/script.dat' '" + root + "/src' --from-utf8");
    ASSERT_EQ(pack.status, 0) << pack.err;
    const RunResult r = runCommand(binaryPath("tsumugi") + " '" + root +
                                   "' --headless --virtual-clock --max-ms 5000 --frames '" + root +
                                   "/frames/'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::ifstream in(root + "/frames/frame000001.png", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string png = bytes.str();
    ImageBuffer* image = loadImage(png.data(), uint32_t(png.size()));
    ASSERT_NE(image, nullptr);
    auto pixel = [&](int x, int y) { return image->pixels[y * image->width + x] & 0xFFFFFF; };
    EXPECT_EQ(pixel(6, 6), 0xFFFFE1u);    // the box's fill
    EXPECT_EQ(pixel(300, 200), 0x000000u);  // the game's (black) screen beside it
    freeImage(&image);
}

}  // namespace
}  // namespace tsumugi::test
