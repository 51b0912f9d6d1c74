// Sprite motions, shakes, the camera and the screen shake under the virtual clock, read
// from the sprite table and the placement the renderer would use.
#include "graphics/motion.h"

#include <string>
#include <vector>

#include "graphics/camera.h"
#include "render/renderer_state.h"
#include "render/transform.h"
#include "sprite_fixture.h"

namespace tsumugi::test {
namespace {

class MotionTest : public SpriteFixture {
  protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        engine.clock.reset(true);
        writeImage("a.png", 16, 10, 0xFFFFFFFF);
        run("sp", "1, \"a.png\"");
        run("draw3", "");
    }
    // Moves the clock and runs the frame start's update.
    void at(uint32_t ms) {
        engine.clock.sleep(ms - engine.clock.timeGetTime());
        updateMotions(engine);
    }
    float x(int n = 1) { return displayed(n).x; }
};

// One script, then the sprite's x at given times.
struct MotionCase {
    const char* name;
    std::vector<std::string> commands;  // each "command|arguments", run at time 0
    std::vector<std::pair<uint32_t, float>> expected;
};

TEST_F(MotionTest, XMotionsInTheFourModes) {
    const MotionCase cases[] = {
        {"linear",
         {"sp_ax|1, 100, 1000, 0, 0, 0x100"},
         {{0, 0}, {250, 25}, {500, 50}, {1000, 100}, {2000, 100}}},
        {"append continues from the first target",
         {"sp_ax|1, 100, 1000, 0, 0, 0x100", "sp_ax|1, 300, 1000, 0, 0, 0x101"},
         {{500, 50}, {1000, 100}, {1500, 200}, {2000, 300}, {2500, 300}}},
        {"offset starts half-way",
         {"sp_ax|1, 100, 1000, 500, 0, 0x100"},
         {{0, 50}, {250, 75}, {500, 100}}},
        {"loops twice",
         {"sp_ax|1, 100, 100, 0, 0, 0x200"},
         {{50, 50}, {100, 100}, {150, 50}, {200, 100}, {300, 100}}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        run("sp_ae", "1");
        run("sp_x", "1, 0");
        run("draw3", "");
        engine.clock.reset(true);
        for (const std::string& cmd : c.commands) {
            const size_t bar = cmd.find('|');
            run(cmd.substr(0, bar).c_str(), cmd.substr(bar + 1));
        }
        for (auto [t, want] : c.expected) {
            at(t);
            EXPECT_NEAR(x(), want, 0.01) << "at " << t;
        }
    }
}

TEST_F(MotionTest, ModeZeroJumpsToTheOldTargetAndModeTwoRedirects) {
    run("sp_ax", "1, 100, 1000, 0, 0, 0");
    at(500);
    run("sp_ax", "1, 0, 1000, 0, 0, 0");  // replace: first to 100, then back
    EXPECT_EQ(x(), 100);
    at(1000);
    EXPECT_NEAR(x(), 50, 0.01);

    run("sp_ax", "1, 100, 1000, 0, 0, 2");  // from 50 where it stands, no jump
    EXPECT_NEAR(x(), 50, 0.01);
    at(1500);
    EXPECT_NEAR(x(), 75, 0.01);
}

TEST_F(MotionTest, ForeverUntilEndThenLastTarget) {
    run("sp_ax", "1, 100, 100, 0, 0, 0");
    run("sp_ax", "1, 40, 100, 0, 0, 1");  // loops 0 (bits 8..15 clear): repeats for ever
    for (uint32_t t = 0; t <= 10000; t += 30) at(t);
    EXPECT_EQ(query("sp_alv", "0, 999"), kMotionX);
    run("sp_ae", "1");
    EXPECT_EQ(x(), 40);
    EXPECT_EQ(query("sp_alv", "0, 999"), 0);
    at(10100);
    EXPECT_EQ(x(), 40);
}

TEST_F(MotionTest, DeleteAtEndRemovesTheSpriteAtTheCommitAfterTheEnd) {
    run("sp_aa", "1, 0, 100, 0, 0, 0x120");  // node flags bit 1, play once
    at(50);
    EXPECT_EQ(displayed(1).alpha, 127);
    at(100);
    run("draw3", "");
    EXPECT_EQ(displayedState(table(), 1), nullptr);
    EXPECT_EQ(query("sp_alv", "0, 999"), 0);
}

TEST_F(MotionTest, ScaleRotationColourAndMaskEaseInTheirOwnUnits) {
    run("sp_aw", "1, 300, 100, 0, 0, 0");
    run("sp_arz", "1, 90, 100, 0, 0, 0");
    run("sp_ac", "1, 0x80FF00, 100, 0, 0, 0");
    at(50);
    EXPECT_NEAR(displayed(1).scaleX, 2.0f, 1e-4);
    EXPECT_NEAR(displayed(1).rotZ, -45.0f, 1e-4);
    // Each channel on its own (one eased 24-bit number would give 0x407F80).
    EXPECT_EQ(displayed(1).colourFactor, 0x407F00u);
}

TEST_F(MotionTest, DirectSetterRebasesTheRunningMotion) {
    run("sp_ax", "1, 100, 1000, 0, 0, 0");
    run("sp_x", "1, 60");
    at(500);
    EXPECT_NEAR(x(), 80, 0.01);
}

TEST_F(MotionTest, BadInputIsReportedAndChangesNothing) {
    const struct {
        const char* command;
        const char* args;
    } cases[] = {
        {"sp_ax", "1000, 10, 100, 0, 0, 0"},  // number outside 0..999
        {"sp_ax", "-1, 10, 100, 0, 0, 0"},
        {"sp_ax", "2, 10, 100, 0, 0, 0"},  // no image
        {"sp_ax", "1, 10, 100, 0, 0, 1"},  // append to nothing
        {"sp_ax", "1, 10, 100, 0, 0, 3"},
        {"sp_ax", "1, 10, 100, 0, 21, 0"},  // easing outside -20..20
        {"sp_ax", "1, 10, 100, 0, -21, 0"},
        {"sp_ax", "1, 10, 100, 0, 0, 7"},  // no such mode
        {"sp_qx", "2, 5, 100, 0, 0, 0, 0"},
        {"sp_ae", "1000"},
    };
    for (const auto& c : cases) {
        const std::string err = errors([&] { run(c.command, c.args); });
        EXPECT_FALSE(err.empty()) << c.command << " " << c.args;
    }
    EXPECT_EQ(table().records[1].motionBits, 0);
    EXPECT_EQ(query("sp_alv", "-5, 5000"), 0);
}

TEST_F(MotionTest, ZeroDurationsAndTinyPeriodsNeverHang) {
    run("sp_ax", "1, 10, 0, 0, 0, 0");
    run("sp_ax", "1, 20, 0, 0, 0, 1");  // two zero-length nodes repeating for ever
    at(1);
    at(2);
    run("sp_ae", "1");
    EXPECT_EQ(x(), 20);
    run("sp_qx", "1, 5, 9, 0, 0, 0, 0");  // period below 10: no shake
    at(5);
    EXPECT_EQ(table().records[1].shake[0].offset, 0.0f);
}

TEST_F(MotionTest, ShakeRunsItsPeriodsAndStops) {
    run("sp_qx", "1, 10, 100, 3, 0, 0, 0");  // one-sided, three periods
    at(50);
    EXPECT_NEAR(table().records[1].shake[0].offset, 10, 0.01);
    at(275);
    EXPECT_NEAR(table().records[1].shake[0].offset, 5, 0.01);
    at(299);
    EXPECT_NE(table().records[1].shake[0].amplitude, 0);
    at(300);
    EXPECT_EQ(table().records[1].shake[0].amplitude, 0);
    EXPECT_EQ(table().records[1].shake[0].offset, 0.0f);

    run("sp_qy", "1, 8, 100, 1, 0, 1, 0");  // two-sided: up, down, below zero, back
    at(325);
    EXPECT_NEAR(table().records[1].shake[1].offset, 8, 0.01);
    at(375);
    EXPECT_NEAR(table().records[1].shake[1].offset, -8, 0.01);

    // One channel ending leaves the other running.
    run("sp_qy", "1, 8, 100, 0, 0, 0, 0");
    run("sp_qx", "1, 10, 100, 1, 0, 0, 0");
    at(500);
    EXPECT_EQ(table().records[1].shake[0].amplitude, 0);
    EXPECT_NEAR(table().records[1].shake[1].offset, 4, 0.01);
    at(525);
    EXPECT_NEAR(table().records[1].shake[1].offset, 8, 0.01);
}

TEST_F(MotionTest, TimedSwitchWaitsFadesAndSwaps) {
    writeImage("b.png", 16, 10, 0xFF0000FF);
    run("sp_st", "1, \"b.png\", 0, 0, 0, 100, 50");  // fade 100 ms after 50 ms
    auto progress = [&] { return engine.renderer->switchProgress[1]; };
    at(40);
    run("draw3", "");  // the commit waits for the switch
    EXPECT_EQ(displayed(1).pixelCopy->pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(progress(), 0);
    at(50);
    at(100);
    EXPECT_EQ(progress(), 128);
    at(150);
    at(151);
    EXPECT_EQ(displayed(1).pixelCopy->pixels[0], 0xFF0000FFu);
    EXPECT_EQ(table().records[1].switchPending, 0);
    EXPECT_EQ(query("sp_alv", "1, 1"), 0);

    run("sp_st", "1, \"a.png\", 0, 0, 0, 1000, 0");  // sp_ae shows the new image at once
    run("sp_ae", "1");
    EXPECT_EQ(displayed(1).pixelCopy->pixels[0], 0xFFFFFFFFu);
}

// The camera and the screen shake, through the placement of a 640 x 480 screen.
class CameraTest : public MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        engine.renderer->screen.width = 640;
        engine.renderer->screen.height = 480;
        engine.renderer->screen.renderWidth = 640;
        engine.renderer->screen.renderScale = 1;
        engine.renderer->screen.hiresFactor = 1;
    }
    SpritePlacement place(int n = 1) {
        return placeSprite(engine, n, displayed(n), GroupContext{true, false});
    }
    // How far the camera and the shakes move the sprite.
    double moved(int n) { return place(n).x - displayed(n).x; }
};

TEST_F(CameraTest, ZoomIsAboutTheCentre) {
    run("sp_xy", "1, 320, 240");
    run("sp", "2, \"a.png\"");
    run("sp_xy", "2, 330, 240");
    run("draw3", "");
    run("sc_w", "200, 0, 0, 0");
    EXPECT_EQ(place(2).x, 330);  // shown from the next commit on
    // ... but already in a transition's new picture
    EXPECT_EQ(placeSprite(engine, 2, displayed(2), GroupContext{true, false, true}).x, 340);
    run("draw3", "");
    EXPECT_EQ(place(1).x, 320);
    EXPECT_EQ(place(1).scaleX, 2);
    EXPECT_EQ(place(2).x, 340);
    EXPECT_EQ(place(2).y, 240);
}

TEST_F(CameraTest, PanMotionAndItsRedirection) {
    run("sc_x", "100, 1000, 0, 0");
    at(500);
    EXPECT_EQ(place().x, 50);      // a running motion shows without a commit
    run("sc_x", "0, 1000, 0, 0");  // starts from the first one's target
    at(501);
    EXPECT_NEAR(place().x, 100, 0.2);
    at(1501);
    EXPECT_EQ(place().x, 0);
}

TEST_F(CameraTest, LoadFlagsChooseWhatMovesASprite) {
    writeImage("b.png", 4, 4, 0xFFFFFFFF);
    run("sp", "2, \"b.png\", 0x20");  // ignores the camera
    run("sp", "3, \"b.png\", 0x10");  // ignores the screen shake
    run("sp", "4, \"b.png\", 1");     // window sprite
    run("draw3", "");
    run("sc_x", "30, 0, 0, 0");
    run("draw3", "");
    EXPECT_EQ(moved(1), 30);
    EXPECT_EQ(moved(2), 0);
    EXPECT_EQ(moved(3), 30);
    EXPECT_EQ(moved(4), 0);
    run("sc_x", "0, 0, 0, 0");
    run("draw3", "");
    run("sc_qx", "3, 10, 100, 0, 0, 0, 0");  // scene and window sprites shake
    at(50);
    EXPECT_EQ(moved(1), 10);
    EXPECT_EQ(moved(2), 10);
    EXPECT_EQ(moved(3), 0);
    EXPECT_EQ(moved(4), 10);
}

TEST_F(CameraTest, ScreenShakeCountsPeriodsAndJumpModeStopsIt) {
    run("sc_qx", "1, 10, 100, 3, 0, 0, 0");
    at(250);
    EXPECT_NEAR(place().x, 10, 0.01);
    at(300);
    EXPECT_EQ(engine.renderer->camera.shake[0].hook, kShakeNone);
    EXPECT_EQ(place().x, 0);

    run("sc_qx", "1, 10, 100, 0, 0, 0, 0");  // for ever
    at(10050);
    EXPECT_NEAR(place().x, 10, 0.01);
    engine.jumpMode = true;
    run("sc_qx", "1, 10, 100, 2, 0, 0, 0");
    engine.jumpMode = false;
    EXPECT_EQ(engine.renderer->camera.shake[0].hook, kShakeNone);
    EXPECT_EQ(place().x, 0);
}

}  // namespace
}  // namespace tsumugi::test
