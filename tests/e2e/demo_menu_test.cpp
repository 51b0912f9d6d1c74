// The demo played with the engine's Screen menu as a player uses it (demo/input/menu.txt):
// the window pictures, menu and wallpaper included, are checked against the game's own
// frames, which must never show any of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "game_runner.h"
#include "golden_picture.h"
#include "image/image_buffer.h"

namespace tsumugi::test {
namespace {

struct Freed {
    void operator()(ImageBuffer* p) const { freeImage(&p); }
};
using Image = std::unique_ptr<ImageBuffer, Freed>;

Image picture(const std::string& path) {
    return Image(readPicture(path));
}

uint32_t at(const ImageBuffer& p, int x, int y) {
    return uint32_t(p.pixels[size_t(y) * p.width + x]) & 0xFFFFFF;
}

int channelGap(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s : {0, 8, 16})
        worst = std::max(worst, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
    return worst;
}

// The share (0..1) of pixels in a box of `shown` that differ by more than `tolerance` from
// the frame pixel at the same spot, the frame drawn at `scale` (2: halved) and offset.
struct Box {
    int x0, y0, x1, y1;
};
double differing(const ImageBuffer& shown, const ImageBuffer& frame, Box b, int scale, int offsetX,
                 int offsetY, int tolerance) {
    int differ = 0, all = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            const int fx = (x - offsetX) * scale, fy = (y - offsetY) * scale;
            uint32_t expected = at(frame, fx, fy);
            if (scale == 2) {  // the average of the 2 x 2 block the window shows as one
                int sum[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += int(at(frame, fx + dx, fy + dy) >> (c * 8) & 0xFF);
                expected =
                    uint32_t(sum[2] / 4) << 16 | uint32_t(sum[1] / 4) << 8 | uint32_t(sum[0] / 4);
            }
            differ += channelGap(at(shown, x, y), expected) > tolerance;
            ++all;
        }
    return all ? double(differ) / all : 0.0;
}

TEST(DemoGame, ThePlayerUsesTheScreenMenu) {
    const std::string shots = makeTempDir("demo-menu");
    const std::string user = makeTempDir("demo-menu-user");
    const RunResult r =
        runCommand(binaryPath("tsumugi") + " '" + binaryPath("demo-game") +
                   "' --headless --virtual-clock --transcript --max-ms 600000 --input '" +
                   TSUMUGI_TEST_SOURCE_DIR + "/../demo/input/menu.txt' --shots '" + shots +
                   "' --user-dir '" + user + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("=== またいつか ===\n"), std::string::npos) << r.out;

    const Image title = picture(shots + "/title.png");
    const Image frame = picture(shots + "/menu_frame.png");
    const Image open = picture(shots + "/menu_open.png");
    const Image small = picture(shots + "/small.png");
    const Image full = picture(shots + "/full.png");
    const Image fullFrame = picture(shots + "/full_frame.png");
    const Image back = picture(shots + "/back.png");
    for (const ImageBuffer* p : {title.get(), frame.get(), open.get(), small.get(), full.get(),
                                 fullFrame.get(), back.get()})
        ASSERT_NE(p, nullptr);

    // The game's frames keep the game's size and never show the menu: the top edge of the
    // frame taken while the menu was open is the title's own.
    for (const ImageBuffer* p : {title.get(), frame.get(), fullFrame.get()}) {
        EXPECT_EQ(p->width, 1280);
        EXPECT_EQ(p->height, 720);
    }
    EXPECT_LT(differing(*frame, *title, {0, 0, 1280, 40}, 1, 0, 0, 4), 0.001);

    // The window shows the bar across its top and the picture elsewhere.
    ASSERT_EQ(open->width, 1280);
    ASSERT_EQ(open->height, 720);
    EXPECT_GT(differing(*open, *frame, {0, 0, 1280, 16}, 1, 0, 0, 24), 0.8);
    EXPECT_LT(differing(*open, *frame, {900, 600, 1280, 720}, 1, 0, 0, 4), 0.001);

    // The first size preset: half the game's size, the whole picture scaled into it.
    ASSERT_EQ(small->width, 640);
    ASSERT_EQ(small->height, 360);
    EXPECT_LT(differing(*small, *title, {400, 260, 640, 360}, 2, 0, 0, 24), 0.02);

    // "Original" in full screen on the 1920x1080 display: the picture at its own size in
    // the middle, the wallpaper tiled from the display's corner in the margins.
    ASSERT_EQ(full->width, 1920);
    ASSERT_EQ(full->height, 1080);
    EXPECT_LT(differing(*full, *fullFrame, {320 + 900, 180 + 600, 1600, 900}, 1, 320, 180, 4),
              0.001);
    EXPECT_LT(differing(*full, *fullFrame, {320, 180 + 600, 320 + 300, 900}, 1, 320, 180, 4),
              0.001);
    const Image wall = picture(std::string(TSUMUGI_BINARY_DIR) + "/demo-art/image/wallpaper.png");
    ASSERT_NE(wall, nullptr);
    const int tw = wall->width, th = wall->height;
    for (const Box& margin : {Box{0, 0, 1920, 180}, Box{0, 900, 1920, 1080}, Box{0, 180, 320, 900},
                              Box{1600, 180, 1920, 900}}) {
        SCOPED_TRACE(testing::Message() << "margin at " << margin.x0 << "," << margin.y0);
        int wrong = 0;
        for (int y = margin.y0; y < margin.y1; y += 7)
            for (int x = margin.x0; x < margin.x1; x += 5)
                wrong += channelGap(at(*full, x, y), at(*wall, x % tw, y % th)) > 2;
        EXPECT_EQ(wrong, 0);
    }

    // Back in a window of the chosen size.
    EXPECT_EQ(back->width, 640);
    EXPECT_EQ(back->height, 360);
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

// With --launcher a headless run shows the launcher for the scripted input to answer; an
// input that never answers must not hold the run past --max-ms.
TEST(DemoGame, AnUnansweredLauncherEndsTheRunAtItsTimeLimit) {
    const std::string dir = makeTempDir("demo-launcher");
    writeFiles(dir, {{"in.txt", "wait 300\nshot window launcher\n"}});
    const RunResult r =
        runCommand(binaryPath("tsumugi") + " '" + binaryPath("demo-game") +
                   "' --headless --virtual-clock --transcript --launcher "
                   "--max-ms 3000 --input '" +
                   dir + "/in.txt' --shots '" + dir + "' --user-dir '" + dir + "/user'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // the story never started
    const Image shown = picture(dir + "/launcher.png");
    ASSERT_NE(shown, nullptr);
    // The dialog in the middle of the black window.
    EXPECT_EQ(at(*shown, 5, 5), 0u);
    EXPECT_GT(channelGap(at(*shown, 640, 360), 0), 128);
}

}  // namespace
}  // namespace tsumugi::test
