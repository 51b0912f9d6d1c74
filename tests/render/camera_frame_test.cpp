// A scene seen through the camera (zoom and pan), drawn through the real commands and
// compared with the picture the camera's rule gives, composed here: an anchor at X lands at
// centre + (X - centre) * zoom + pan, and the sprite is zoom times as large.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame_fixture.h"

namespace tsumugi::test {
namespace {

class CameraFrameTest : public FrameFixture {
  protected:
    void solid(const std::string& name, int w, int h, uint32_t argb) {
        writeImage(name, w, h, [argb](int, int) { return argb; });
    }
    // A solid sprite with its anchor at its top-left pixel.
    void place(int n, const std::string& file, int x, int y, int loadFlags = 0) {
        run("sp", std::to_string(n) + ", \"" + file + "\", " + std::to_string(loadFlags));
        run("sp_cxy", std::to_string(n) + ", 0, 0");
        run("sp_xy", std::to_string(n) + ", " + std::to_string(x) + ", " + std::to_string(y));
    }
};

void fill(Picture& p, int left, int top, int size, uint32_t colour) {
    for (int y = std::max(top, 0); y < std::min(top + size, kH); ++y)
        for (int x = std::max(left, 0); x < std::min(left + size, kW); ++x)
            p[size_t(y) * kW + x] = colour;
}

TEST_F(CameraFrameTest, ZoomedPannedSceneHalfWayAndAtTheEnd) {
    constexpr uint32_t kSky = 0x182848, kRed = 0xE03020, kGreen = 0x30C050, kGold = 0xF0C040,
                       kWhite = 0xFFFFFF;
    solid("bg.png", kW, kH, 0xFF000000 | kSky);
    solid("r.png", 4, 4, 0xFF000000 | kRed);
    solid("g.png", 4, 4, 0xFF000000 | kGreen);
    solid("o.png", 4, 4, 0xFF000000 | kGold);
    solid("w.png", 4, 4, 0xFF000000 | kWhite);
    engine->clock.reset(true);
    screen();
    place(10, "bg.png", 0, 0);
    place(1, "r.png", 34, 26);       // right of and below the centre (32, 24)
    place(2, "g.png", 22, 14);       // left of and above it
    place(3, "o.png", 50, 4, 0x20);  // ignores the camera
    place(4, "w.png", 50, 38, 1);    // a window sprite: never follows the camera
    run("draw", "");
    const uint32_t start = engine->clock.timeGetTime();
    run("sc_wh", "200, 200, 1000, 0, 0");  // linear, from the next frame on
    run("sc_xy", "-8, 4, 1000, 0, 0");

    struct Case {
        uint32_t at;
        double zoom;
        int panX, panY;
    } cases[] = {{500, 1.5, -4, 2}, {1000, 2.0, -8, 4}, {1500, 2.0, -8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << " ms");
        engine->clock.sleep(start + c.at - engine->clock.timeGetTime());
        Picture expected(size_t(kW) * kH, kSky);
        auto lands = [&](int x, int centre, int pan) {
            return int(std::lround(centre + (x - centre) * c.zoom + pan));
        };
        const int size = int(std::lround(4 * c.zoom));
        fill(expected, lands(34, 32, c.panX), lands(26, 24, c.panY), size, kRed);
        fill(expected, lands(22, 32, c.panX), lands(14, 24, c.panY), size, kGreen);
        fill(expected, 50, 4, 4, kGold);
        fill(expected, 50, 38, 4, kWhite);
        run("draw", "");
        EXPECT_TRUE(samePicture(captured(), expected));
    }
}

}  // namespace
}  // namespace tsumugi::test
