// findText in a real game: the find box is drawn over the window by the shell, so the
// frames the game presents (what saves and --frames capture) stay the game's own; the game
// ends cleanly with it open. The box itself is checked in the window by the shell tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game_runner.h"
#include "image/codec.h"
#include "image/image_buffer.h"

namespace tsumugi::test {
namespace {

TEST(FindBoxGame, TheBoxStaysOutOfTheFramesAndTheGameEndsCleanly) {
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
    EXPECT_EQ(pixel(6, 6), 0x000000u);  // where the box is in the window: the game's black
    EXPECT_EQ(pixel(300, 200), 0x000000u);
    freeImage(&image);
}

}  // namespace
}  // namespace tsumugi::test
