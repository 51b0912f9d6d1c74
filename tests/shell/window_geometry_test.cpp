// The window's size arithmetic: presets, fitting, the aspect-keeping resize and friends.
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

namespace tsumugi {
namespace {

// Checks the window's size functions on plain numbers; no window, engine or fixture is created, so
// a result depends only on the arguments beside it. Presets come first, then the fits and limits
// taken from a work area, the drag correction that runs inside such limits, and the full-screen
// placement, file name and frame interval. The longer groups are tables run by a loop, with a
// trace or message naming the failing row. Rounding differs between functions: a derived side may
// go to the nearest pixel or be cut down, and the expected numbers pin which.
TEST(WindowPresets, GameSizeAtTenScalesAscending) {
    const auto wide = windowPresets(1280, 720);
    EXPECT_EQ(wide[0], (ClientSize{640, 360}));
    // Index 4 is the game size itself. Index 0 is half of it and index 9 is 2.5 times it, 1280 x
    // 2.5 = 3200.
    EXPECT_EQ(wide[4], (ClientSize{1280, 720}));
    EXPECT_EQ(wide[6], (ClientSize{1920, 1080}));
    EXPECT_EQ(wide[9], (ClientSize{3200, 1800}));
    for (int i = 1; i < kWindowPresetCount; ++i) {
        EXPECT_GT(wide[i].width, wide[i - 1].width);
        EXPECT_GT(wide[i].height, wide[i - 1].height);
    }
    // An odd size rounds its derived side to the nearest pixel.
    EXPECT_EQ(windowPresets(801, 601)[0], (ClientSize{401, 301}));
}

TEST(WindowPresets, OnlyThoseThatFitWithTheFrameAreOffered) {
    // 1920x1040 work area with a 2x30 frame: 1920x1080 does not fit, 1600x900 does.
    EXPECT_EQ(fittingPresetCount(1280, 720, 1920, 1040, 2, 30), 6);
    // The frame leaves 1356x688 for the client, so 1280x720 at index 4 is 32 pixels too tall and
    // the four smaller presets remain. As the sizes ascend, the count is also the index of the
    // first preset that does not fit.
    EXPECT_EQ(fittingPresetCount(1280, 720, 1366, 728, 10, 40), 4);
    EXPECT_EQ(fittingPresetCount(1280, 720, 600, 400, 0, 0), 0);
}

// frameW and frameH are the total the frame takes on each axis, not the thickness of one edge: the
// loop adds them once to the client size.
struct FitCase {
    int areaW, areaH, frameW, frameH;
    ClientSize expected;
};

TEST(WindowFit, LargestClientOfTheAspectInsideTheArea) {
    const FitCase cases[] = {
        {1920, 1080, 0, 0, {1920, 1080}},    // exact
        {1920, 1040, 16, 39, {1779, 1001}},  // height limits
        {1000, 2000, 0, 0, {1000, 563}},     // width limits; 562.5 rounds up
        {1001, 563, 1, 0, {1000, 563}},      // the rounded height still fits
        {10, 10, 20, 20, {0, 0}},            // frame larger than the area
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.areaW << "x" << c.areaH);
        const ClientSize got = largestFitting(1280, 720, c.areaW, c.areaH, c.frameW, c.frameH);
        EXPECT_EQ(got, c.expected);
        // With a frame larger than the area the client is 0x0 and the frame alone overshoots, so 0
        // + 20 is held against max(10, 20) and not against 10. In the other rows the maximum is
        // simply the area.
        EXPECT_LE(got.width + c.frameW, std::max(c.areaW, c.frameW));
        EXPECT_LE(got.height + c.frameH, std::max(c.areaH, c.frameH));
    }
}

TEST(WindowFit, LimitsNeverFallBelowTheSmallestPreset) {
    // An area of 600x300 has room for only 533x300, which is under the half-size preset. The
    // maximum is then raised to the minimum, so the range never turns upside down.
    const SizeLimits tiny = resizeLimits(1280, 720, 600, 300, 0, 0);
    EXPECT_EQ(tiny.min, (ClientSize{640, 360}));
    EXPECT_EQ(tiny.max, tiny.min);
    const SizeLimits hd = resizeLimits(1280, 720, 1920, 1080, 0, 0);
    EXPECT_EQ(hd.max, (ClientSize{1920, 1080}));
}

// The leading side is found from how far requested has moved from previous, so the same request
// can give another result after a different previous size.
struct DragCase {
    const char* what;
    ClientSize previous, requested, expected;
};

TEST(KeepAspect, TheDraggedSideLeadsAndTheRangeHolds) {
    // Both ends are 16:9, so a clamped size keeps the aspect too. For 1400x730 the width moved 120
    // and the height 10: the width leads, and 1400 x 9 / 16 = 787.5 becomes 788. For 1290x800 the
    // height moved 80 against 10, and 800 x 16 / 9 = 1422.2 becomes 1422.
    const SizeLimits limits{{640, 360}, {1600, 900}};
    const DragCase cases[] = {
        {"right edge wider", {1280, 720}, {1440, 720}, {1440, 810}},
        {"bottom edge taller", {1280, 720}, {1280, 810}, {1440, 810}},
        {"corner, width moved more", {1280, 720}, {1400, 730}, {1400, 788}},
        {"corner, height moved more", {1280, 720}, {1290, 800}, {1422, 800}},
        {"past the largest", {1280, 720}, {2000, 720}, {1600, 900}},
        {"below the smallest", {1280, 720}, {300, 720}, {640, 360}},
        {"height below the smallest", {1280, 720}, {1280, 100}, {640, 360}},
        {"already right", {1280, 720}, {960, 540}, {960, 540}},
    };
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keepAspect(c.previous, c.requested, 1280, 720, limits), c.expected);
    }
}

TEST(KeepAspect, NarrowAspectUsesItsOwnRatio) {
    const SizeLimits limits{{400, 300}, {1600, 1200}};
    // The ratio comes from the game size passed in: 1000 x 600 / 800 = 750, where a fixed 16:9
    // would give 563.
    EXPECT_EQ(keepAspect({800, 600}, {1000, 600}, 800, 600, limits), (ClientSize{1000, 750}));
}

TEST(ScreenAspect, LogicalHeightAndWindowSizeFollowTheAspect) {
    EXPECT_EQ(logicalScreenHeight(1280, 720, true, 0), 720);
    // Aspect 1 is 4:3 on an unchanged width, 1280 x 3 / 4 = 960; aspect 0 is 16:9.
    EXPECT_EQ(logicalScreenHeight(1280, 720, true, 1), 960);
    EXPECT_EQ(logicalScreenHeight(1000, 700, true, 0), 562);   // integer division
    EXPECT_EQ(logicalScreenHeight(1000, 700, false, 1), 700);  // one aspect only
    EXPECT_EQ(sizeForAspect({1280, 720}, 1, false), (ClientSize{1280, 960}));
    EXPECT_EQ(sizeForAspect({1280, 960}, 0, false), (ClientSize{1280, 720}));
    // With the last argument true the height is held and the width derived, 1017 x 4 / 3 = 1356.
    // With false, as above, the width is held.
    EXPECT_EQ(sizeForAspect({1920, 1017}, 1, true), (ClientSize{1356, 1017}));
}

// The expected x and y may be negative, when the picture is larger than the display. Mode 4 on
// 1280x1024 scales 1280x720 to the full height, 1024 x 16 / 9 = 1820 wide, so x is (1280 - 1820) /
// 2 = -270.
struct PlacementCase {
    int mode, displayW, displayH, pictureW, pictureH;
    PictureRect expected;
};

TEST(FullScreenPlacement, EachModePlacesThePictureOnDisplaysOfSeveralSizes) {
    const PlacementCase cases[] = {
        // Normal: the largest fit, centred, margins on the sides that do not limit.
        {3, 1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
        {3, 1920, 1080, 800, 600, {240, 0, 1440, 1080}},
        {3, 1366, 768, 1280, 720, {0, 0, 1365, 768}},  // 1365.3 rounds down
        {3, 1280, 1024, 1280, 720, {0, 152, 1280, 720}},
        {3, 1024, 768, 320, 240, {0, 0, 1024, 768}},
        // Original: its own size centred, fitted only when it is larger than the display.
        {2, 1920, 1080, 1280, 720, {320, 180, 1280, 720}},
        {2, 1366, 768, 800, 600, {283, 84, 800, 600}},
        {2, 1024, 768, 1280, 720, {0, 96, 1024, 576}},
        // Full2: the whole display whatever the aspect.
        {1, 1920, 1080, 800, 600, {0, 0, 1920, 1080}},
        {1, 1280, 1024, 1280, 720, {0, 0, 1280, 1024}},
        // Zoom: covers the display, cut evenly on the long side.
        {4, 1920, 1080, 800, 600, {0, -180, 1920, 1440}},
        {4, 1280, 1024, 1280, 720, {-270, 0, 1820, 1024}},
        {4, 1920, 1080, 1280, 720, {0, 0, 1920, 1080}},
        // Full1 whose mode switch was refused: as Normal on the desktop's mode.
        {0, 1920, 1200, 1280, 720, {0, 60, 1920, 1080}},
        {0, 1280, 720, 1280, 720, {0, 0, 1280, 720}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " on " << c.displayW << "x" << c.displayH
                     << " picture " << c.pictureW << "x" << c.pictureH);
        const PictureRect got =
            fullScreenPicture(c.mode, c.displayW, c.displayH, c.pictureW, c.pictureH);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

TEST(FullScreenPlacement, AnEmptyDisplayOrPictureGivesTheDisplay) {
    // A 0x0 picture has no aspect to scale by, so the answer falls back to the display's
    // rectangle.
    EXPECT_EQ(fullScreenPicture(3, 1920, 1080, 0, 0), (PictureRect{0, 0, 1920, 1080}));
    EXPECT_EQ(fullScreenPicture(4, 0, 0, 640, 480), (PictureRect{0, 0, 0, 0}));
}

TEST(ScreenshotName, FileNameFromTheLocalTime) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so month 1 is February and appears as 02. Each
    // part is padded with zeros to a fixed width.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 21;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(screenshotFileName(t), "image20240203210509.png");
}

TEST(FrameInterval, RefreshRateReducedByTheCommonDivisor) {
    // A row reads as "so many frames last so many milliseconds". 144 frames in 1000 ms share the
    // divisor 8, giving 18 in 125; 59 shares none and stays whole. Rate 0 is answered with 60 in
    // 1000, left unreduced.
    const struct {
        int rate, frames, ms;
    } cases[] = {{60, 3, 50}, {144, 18, 125}, {59, 59, 1000}, {75, 3, 40}, {0, 60, 1000}};
    for (const auto& c : cases) {
        const FrameInterval f = frameIntervalFor(c.rate);
        EXPECT_EQ(f.frames, c.frames) << c.rate;
        EXPECT_EQ(f.milliseconds, c.ms) << c.rate;
    }
}

}  // namespace
}  // namespace tsumugi
