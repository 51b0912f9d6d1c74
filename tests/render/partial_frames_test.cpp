// Redrawing only what changed must give the same frames as drawing every frame whole: two
// engines run the same commands, one redrawing changes only, and every frame of the two is
// compared pixel for pixel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/hash.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/capture.h"
#include "render/compose_partial.h"
#include "render/device.h"
#include "script/commands.h"
#include "text/font_state.h"
#include "text/layout.h"

namespace tsumugi::test {
namespace {

using platform::DrawRecord;
using platform::RECT;

// Runs the same script commands in two engines, one redrawing changed areas and one redrawing
// everything, and requires their captured frames to be identical. both() feeds a command to the
// two engines and drawnAlike() draws, captures and compares, so the engines must never be driven
// apart between comparisons. Steps build on the sprites left by the steps before them. A last
// test, which needs no engine, gives changedRects() hand-made draw records and checks the areas it
// returns.
constexpr int kW = 96, kH = 64;

std::unique_ptr<Engine> makeEngine(const std::string& dir) {
    auto engine = std::make_unique<Engine>();
    engine->dialogs.headless = true;
    engine->dataDirectory = dir;
    engine->userFolder = dir;
    engine->clock.reset(true);
    registerCommands(*engine);
    return engine;
}

void writeImage(const std::string& path, int w, int h,
                const std::function<uint32_t(int, int)>& pixel) {
    ImageBuffer* image = createImage(w, h, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->pixels[y * w + x] = pixel(x, y);
    ASSERT_EQ(saveImage(path.c_str(), image, kSavePng, 32, 1, 0), 1);
    freeImage(&image);
}

class PartialFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep test runs from sharing a folder. The trailing slash is
        // needed because file names are appended to dir directly.
        dir = (std::filesystem::temp_directory_path() /
               ("tsumugi_partial_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string() +
              "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // An opaque background whose every pixel differs, a character with soft alpha
        // edges in two cells, a translucent box, and a picture that is half transparent.
        writeImage(dir + "bg.png", kW, kH, [](int x, int y) {
            // Red stays at or below 210 and green at or below 199, so no channel spills over. A
            // shift of one pixel alters red by 2 or green by 3, which the exact comparison
            // notices.
            return 0xFF000000u | uint32_t(x * 2 + 20) << 16 | uint32_t(y * 3 + 10) << 8 | 0x40;
        });
        writeImage(dir + "ch.png", 40, 30, [](int x, int y) {
            const int cx = x % 20;
            // Distance to the nearest border of the 20 by 30 cell. Times 60 it gives alpha 0, 60,
            // 120, 180, 240 and then 255, a soft rim five pixels wide.
            const int edge = std::min({cx, 19 - cx, y, 29 - y});
            const uint32_t a = uint32_t(std::min(255, edge * 60));
            // The exclusive or binds tighter than the bitwise or, so it alters the colour before
            // alpha is joined on. y * 5 reaches 145 at most and therefore touches blue alone.
            return a << 24 | (x < 20 ? 0xE04020u : 0x20A0E0u) ^ uint32_t(y * 5);
        });
        writeImage(dir + "box.png", kW, 20, [](int x, int) {
            // At alpha 0x80 whatever lies below shows through, so leftovers under the box would
            // change the result.
            return 0x80000000u | 0x102040u | uint32_t(x);
        });
        writeImage(dir + "half.png", 32, 16, [](int x, int y) {
            return x < 16 ? 0u : 0xFF00FF00u | uint32_t(y * 8);
        });
        partial = makeEngine(dir);
        whole = makeEngine(dir);
        both("screen", std::to_string(kW) + "," + std::to_string(kH));
        ASSERT_FALSE(partial->quitRequested);
        // If partial redrawing were off here, both engines would draw whole frames and the
        // comparisons would pass without testing anything.
        ASSERT_TRUE(partial->renderer->partial.enabled);
        whole->renderer->partial.enabled = false;
    }
    void TearDown() override {
        for (auto* e : {&partial, &whole}) {
            // The renderer is released while its engine still exists, and the folder goes last,
            // after both engines are gone.
            releaseRenderer(**e);
            e->reset();
        }
        std::filesystem::remove_all(dir);
    }

    void both(const char* command, const std::string& args = "") {
        for (Engine* e : {partial.get(), whole.get()})
            runOwnCommand(*e, e->commandTable.at(crc32(command)), args);
    }
    static std::vector<uint32_t> capture(Engine& e) {
        ImageBuffer* image = nullptr;
        captureScreen(e, &image, 0, 0, false);
        std::vector<uint32_t> p;
        if (!image) return p;
        // The pixels are kept whole, top byte included, so the comparison covers all 32 bits and
        // allows no tolerance.
        p.assign(image->pixels, image->pixels + image->pixelCount);
        freeImage(&image);
        return p;
    }
    // Draws both and names the first pixel where they differ.
    ::testing::AssertionResult drawnAlike(const std::string& step) {
        both("draw");
        const auto a = capture(*partial), b = capture(*whole);
        // An empty capture counts as a failure, otherwise two engines that both gave no picture
        // would look alike. The size test also keeps b[i] in range.
        if (a.empty() || a.size() != b.size())
            return ::testing::AssertionFailure() << step << ": no frame";
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return ::testing::AssertionFailure()
                       << step << ": pixel (" << i % kW << "," << i / kW << ") " << std::hex
                       << a[i] << " vs " << b[i];
        return ::testing::AssertionSuccess();
    }

    std::string dir;
    std::unique_ptr<Engine> partial, whole;
};

TEST_F(PartialFrameTest, EveryFrameEqualsTheWholeRedraw) {
    struct Step {
        const char* name;
        std::vector<std::pair<const char*, const char*>> commands;
    };
    // The order matters, as each entry changes what the previous ones left on screen. Moving
    // sprite 20 from x = 20 to 21, for example, uncovers a column on its left where the partial
    // engine must bring the background back, and the empty step checks a frame with nothing to
    // redraw.
    const std::vector<Step> steps = {
        {"first frame",
         {{"sp", "900, \"bg.png\""}, {"sp", "20, \"ch.png\", 0, 16"},
          {"sp", "21, \"ch.png\", 0, 16"}, {"sp", "5, \"box.png\""}, {"sp", "30, \"half.png\""},
          {"sp_xy", "900, 48, 32"}, {"sp_xy", "20, 20, 30"}, {"sp_xy", "21, 70, 30"},
          {"sp_xy", "5, 48, 54"}, {"sp_xy", "30, 16, 8"}}},
        {"nothing changes", {}},
        {"one pixel to the right", {{"sp_xy", "20, 21, 30"}}},
        {"sub-pixel and back", {{"sp_xy", "20, 21.5, 30.25"}}},
        {"alpha", {{"sp_a", "21, 128"}}},
        {"cell", {{"sp_l", "20, 1"}}},
        {"scale and rotation", {{"sp_wh", "21, 150, 80"}, {"sp_rz", "21, 30"}}},
        {"order in front of the box", {{"sp_o", "20, -1"}}},
        {"blend mode add", {{"sp_b", "30, 2"}}},
        {"overlapping moves", {{"sp_xy", "20, 40, 40"}, {"sp_xy", "21, 44, 36"}}},
        {"deletion", {{"sp_d", "21"}}},
        {"render-texture group",
         {{"spg", "40, 48, 32"}, {"sp_xy", "40, 60, 20"}, {"sp_g", "30, 40"}}},
        {"member moves inside the group", {{"sp_xy", "30, 20, 12"}}},
        {"group sprite moves", {{"sp_xy", "40, 58, 24"}}},
        {"back to the screen", {{"sp_g", "30, 0"}}},
        {"background moves under everything", {{"sp_xy", "900, 47, 32"}}},
        {"background removed", {{"sp_d", "900"}}},
    };
    for (const Step& step : steps) {
        for (const auto& [command, args] : step.commands) both(command, args);
        // Stops at the first difference, because later steps start from this frame and would only
        // repeat the failure.
        ASSERT_TRUE(drawnAlike(step.name));
    }
}

TEST_F(PartialFrameTest, TextRevealFramesEqualTheWholeRedraw) {
    both("sp", "900, \"bg.png\"");
    both("sp_xy", "900, 48, 32");
    both("setWindowVisible", "3");
    both("setMessageFade", "1");
    both("setMessXY", "4, 4");
    both("setMessWH", "6, 2, 12, 12, 0, 2");
    both("setMessCreate", "40, 10");
    both("setMessSpeed", "20");
    // both() passes commands only, so the text is laid out by a direct call on each engine with
    // the same bytes.
    for (Engine* e : {partial.get(), whole.get()})
        ASSERT_TRUE(layoutText(*e, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9", 1, 1));
    both("formatMessDraw");
    // Comparing after each setMessDraw catches a difference midway through the reveal, even if the
    // finished text would look the same.
    for (int frame = 0; frame < 40; ++frame) {
        both("setMessDraw", "%0");
        ASSERT_TRUE(drawnAlike("reveal frame " + std::to_string(frame)));
    }
}

// The rectangles where two recorded frames may differ: how many, and what each must hold.
struct RectCase {
    const char* name;
    std::vector<DrawRecord> before, after;
    std::vector<RECT> mustCover;
    // The exact number of rectangles expected. It complements mustCover, which alone would accept
    // needless extra areas.
    size_t count;
};

// The hash stands for what is drawn, so records with equal hash and rectangle count as the same
// operation. The pointer field is left null.
DrawRecord op(uint64_t hash, int l, int t, int r, int b) {
    return DrawRecord{hash, nullptr, l, t, r, b};
}

// Shared edges count as inside, so a rectangle is inside itself.
bool inside(const RECT& a, const RECT& b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

TEST(ChangedRects, CoverTheOperationsNotCommonToBothFrames) {
    // Both frames start with this full-size record. Being common to them it must not count as a
    // change, or the two small separate areas would grow to the whole target.
    const DrawRecord clear = op(1, 0, 0, 100, 100);
    // A move needs the old and new places together: 10 to 20 and 11 to 21 join to 10 to 21. When
    // 90 * 90 of 100 * 100 pixels change, one rectangle for the whole target is expected instead.
    const std::vector<RectCase> cases = {
        {"same frame", {clear, op(2, 10, 10, 20, 20)}, {clear, op(2, 10, 10, 20, 20)}, {}, 0},
        {"one draw moved",
         {clear, op(2, 10, 10, 20, 20), op(3, 50, 50, 60, 60)},
         {clear, op(4, 11, 10, 21, 20), op(3, 50, 50, 60, 60)},
         {{10, 10, 21, 20}},
         1},
        {"appeared and vanished apart",
         {clear, op(2, 0, 0, 5, 5)},
         {clear, op(3, 90, 90, 95, 95)},
         {{0, 0, 5, 5}, {90, 90, 95, 95}},
         2},
        // Swapping two draws changes the picture where they overlap.
        {"order swapped",
         {clear, op(2, 10, 10, 30, 30), op(3, 20, 20, 40, 40)},
         {clear, op(3, 20, 20, 40, 40), op(2, 10, 10, 30, 30)},
         {{20, 20, 30, 30}},
         1},
        {"most of the target", {clear, op(2, 0, 0, 90, 90)}, {clear}, {{0, 0, 100, 100}}, 1},
    };
    for (const RectCase& c : cases) {
        const auto rects = changedRects(c.before, c.after, 100, 100);
        EXPECT_EQ(rects.size(), c.count) << c.name;
        // Each wanted area has to fit within a single returned rectangle; being covered piecewise
        // by two of them would not pass.
        for (const RECT& want : c.mustCover)
            EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                                    [&](const RECT& r) { return inside(want, r); }))
                << c.name;
    }
}

}  // namespace
}  // namespace tsumugi::test
