// Effects composed through the real commands and compared with pictures blended here from
// the two scenes: the cross-fade, wipes, irises, slides, shutters, the mosaic, the mask on
// both paths, every named transition's ends, the cutting rules, bad input and cancelling.
#include "render/effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/engine.h"
#include "core/hash.h"
#include "frame_fixture.h"
#include "graphics/easing.h"
#include "graphics/sprite.h"
#include "image/codec.h"
#include "image/image_buffer.h"
#include "render/capture.h"
#include "render/compose.h"
#include "render/device.h"
#include "render/transitions.h"
#include "script/commands.h"
#include "shell/message_pump.h"

namespace tsumugi::test {
namespace {

// Two scenes whose every pixel differs from its neighbours and from the other scene.
uint32_t sceneA(int x, int y) {
    return rgb(40 + x * 3, 30 + y * 4, 0x80);
}
uint32_t sceneB(int x, int y) {
    return rgb(230 - x * 2, 20 + y * 3, 200 - x - y);
}
// a * over + (1 - a) * under, a in 0..1.
uint32_t blend(uint32_t over, uint32_t under, double a) {
    auto mix = [&](int s) { return int(std::lround(ch(over, s) * a + ch(under, s) * (1 - a))); };
    return rgb(mix(16), mix(8), mix(0));
}

Picture compose(const PixelFn& pixel) {
    Picture p(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[size_t(y) * kW + x] = pixel(x, y);
    return p;
}

class EffectTest : public FrameFixture {
  protected:
    void SetUp() override {
        FrameFixture::SetUp();
        engine->clock.reset(true);
        writeImage("a.png", kW, kH, [](int x, int y) { return 0xFF000000u | sceneA(x, y); });
        writeImage("b.png", kW, kH, [](int x, int y) { return 0xFF000000u | sceneB(x, y); });
        screen();
    }

    // Scene A shown, scene B pending: what every effect starts from.
    void stage() {
        run("sp", "1, \"a.png\"");
        run("draw3", "");
        run("sp", "1, \"b.png\"");
    }
    // One frame of the prepared kind at e of d with curve k, as presented.
    Picture frameAt(int kind, int e, int d, int k) {
        presentEffectFrame(*engine, kind, e, d, k);
        return captured();
    }
    template <class Fn>
    std::string errors(Fn&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
    RendererState& renderer() { return *engine->renderer; }
};

const Picture& pictureA() {
    static const Picture p = compose(sceneA);
    return p;
}
const Picture& pictureB() {
    static const Picture p = compose(sceneB);
    return p;
}

TEST_F(EffectTest, CrossFadeFollowsTheEasedAlpha) {
    stage();
    // Drawn every frame, and with the before picture kept (laid over the after picture).
    for (bool kept : {false, true}) {
        keepBeforePicture(*engine, kept);
        for (int k : {0, 3, -3}) {
            for (int e : {0, 250, 700, 1000}) {
                SCOPED_TRACE(::testing::Message() << "kept " << kept << " k " << k << " e " << e);
                const double a = E(k, 255, e, 1000) / 255.0;
                const Picture expected =
                    compose([&](int x, int y) { return blend(sceneB(x, y), sceneA(x, y), a); });
                EXPECT_TRUE(samePicture(frameAt(kEffectFade, e, 1000, k), expected));
            }
        }
    }
    keepBeforePicture(*engine, false);
}

// A named transition's frame against the picture built from its rectangles: which scene
// each pixel shows, and from where.
TEST_F(EffectTest, NamedTransitionFramesCopyTheirRectangles) {
    struct Case {
        const char* name;
        int e;
        PixelFn expected;
    } cases[] = {
        // eW = 64 * 300 / 1000 = 19: the new picture from the left edge.
        {"DirectionRight", 300, [](int x, int y) { return x < 19 ? sceneB(x, y) : sceneA(x, y); }},
        // The new picture's corner rectangle eW x eH = 32 x 24 at the top-left.
        {"IrisInRightDown", 500,
         [](int x, int y) { return x < 32 && y < 24 ? sceneB(x, y) : sceneA(x, y); }},
        // The old picture's centred band of width rW = 48 (from 8 to 56).
        {"IrisInLeftRight", 250,
         [](int x, int y) { return x >= 8 && x < 56 ? sceneA(x, y) : sceneB(x, y); }},
        // The new picture's left 16 columns enter at the right edge.
        {"SlideInLeft", 250,
         [](int x, int y) { return x >= 48 ? sceneB(x - 48, y) : sceneA(x, y); }},
        // The old picture leaves downward by eH = 12, the new one shows behind it.
        {"SlideOutDown", 250,
         [](int x, int y) { return y >= 12 ? sceneA(x, y - 12) : sceneB(x, y); }},
        // Both move right by eW = 32: the new picture's right half, then the old one's left.
        {"ScrollRight", 500,
         [](int x, int y) { return x < 32 ? sceneB(x + 32, y) : sceneA(x - 32, y); }},
        // 24 strips of h = 2 rows, each half open: every even row shows the new picture.
        {"ShutterDown", 500, [](int x, int y) { return y % 2 == 0 ? sceneB(x, y) : sceneA(x, y); }},
        // The new picture as a centred rectangle eW x eH = 32 x 24.
        {"SquareOut", 500,
         [](int x, int y) {
             return x >= 16 && x < 48 && y >= 12 && y < 36 ? sceneB(x, y) : sceneA(x, y);
         }},
        // Triangle from the top-left: F = 64, G = 48; row y reaches 64 - 64 * y / 48.
        {"DirectionRightDown", 500,
         [](int x, int y) { return x < 64 - 64 * y / 48 ? sceneB(x, y) : sceneA(x, y); }},
    };
    // Drawn afresh each frame, and from the before picture kept for the effect.
    for (bool kept : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (kept ? " kept" : ""));
            stage();
            keepBeforePicture(*engine, kept);
            ASSERT_TRUE(prepareEffect(*engine, kEffectStretch, c.name));
            EXPECT_TRUE(samePicture(frameAt(kEffectStretch, c.e, 1000, 0), compose(c.expected), 0));
            // A second frame copies the kept picture instead of drawing it.
            EXPECT_TRUE(samePicture(frameAt(kEffectStretch, c.e, 1000, 0), compose(c.expected), 0));
            keepBeforePicture(*engine, false);
        }
}

TEST_F(EffectTest, FadeSlideMovesAndFadesTheNewPicture) {
    stage();
    ASSERT_TRUE(prepareEffect(*engine, kEffectStretch, "FadeSlideInRight"));
    // Half way: 32 pixels to go from the left, alpha 127.
    const double a = 127 / 255.0;
    const Picture expected = compose([&](int x, int y) {
        return x < 32 ? blend(sceneB(x + 32, y), sceneA(x, y), a) : sceneA(x, y);
    });
    EXPECT_TRUE(samePicture(frameAt(kEffectStretch, 500, 1000, 0), expected));
}

// Every name: the first frame shows the old picture, the last the new one, for a linear
// and an overshooting curve; the command then leaves exactly the new picture.
TEST_F(EffectTest, EveryNamedTransitionRunsFromBeforeToAfter) {
    for (int i = 0; i < kTransitionCount; ++i) {
        const std::string name = transitionName(i);
        SCOPED_TRACE(name);
        int found = 0;
        run("existStretch", "\"" + name + "\", %0");
        found = engine->variables.ints[0];
        EXPECT_EQ(found, 1);
        stage();
        ASSERT_TRUE(prepareEffect(*engine, kEffectStretch, name));
        keepBeforePicture(*engine, i % 2 == 0);  // both ways of drawing the old picture
        for (int k : {0, 9}) {
            EXPECT_TRUE(samePicture(frameAt(kEffectStretch, 0, 400, k), pictureA(), 1)) << k;
            EXPECT_TRUE(samePicture(frameAt(kEffectStretch, 400, 400, k), pictureB(), 1)) << k;
        }
        keepBeforePicture(*engine, false);
        run("effect", "2, 100, 0, \"" + name + "\"");
        EXPECT_TRUE(samePicture(captured(), pictureB(), 0));
    }
    run("existStretch", "\"NoSuchTransition\", %0");
    EXPECT_EQ(engine->variables.ints[0], 0);
}

TEST_F(EffectTest, MosaicReachesItsLargestBlocksAtTheMidpoint) {
    stage();
    renderer().effect.extra = 7;  // the fifth argument 8: blocks of 8 pixels
    const bool linear = renderer().stretchFilter == platform::D3DTEXF_LINEAR;
    // Each block shows the old picture sampled at its centre (between four pixels under a
    // linear filter).
    auto block = [&](const PixelFn& scene) {
        return compose([&](int x, int y) {
            const int cx = x / 8 * 8 + 4, cy = y / 8 * 8 + 4;
            if (!linear) return scene(cx, cy);
            const uint32_t top = blend(scene(cx - 1, cy - 1), scene(cx, cy - 1), 0.5);
            const uint32_t bottom = blend(scene(cx - 1, cy), scene(cx, cy), 0.5);
            return blend(top, bottom, 0.5);
        });
    };
    keepBeforePicture(*engine, true);
    EXPECT_TRUE(samePicture(frameAt(kEffectMosaic, 500, 1000, 0), block(sceneA)));
    EXPECT_TRUE(samePicture(frameAt(kEffectMosaic, 501, 1000, 0), block(sceneB)));
    EXPECT_TRUE(samePicture(frameAt(kEffectMosaic, 1000, 1000, 0), pictureB(), 0));
    EXPECT_TRUE(samePicture(frameAt(kEffectMosaic, 0, 1000, 0), pictureA(), 0));
}

TEST_F(EffectTest, MaskTurnsLowValuesFirstWithASoftEdgeOnBothPaths) {
    // A horizontal ramp: m = 4x.
    writeImage("mask.png", kW, kH,
               [](int x, int) { return 0xFF000000u | uint32_t(4 * x) * 0x010101u; });
    const int s = 64;  // the fifth argument 65
    // Both paths also with the before picture kept (laid over the after picture).
    for (int path : {0, 1, 2, 3}) {
        const bool shader = path < 2, kept = path & 1;
        SCOPED_TRACE(::testing::Message() << (shader ? "shader" : "cpu") << (kept ? ", kept" : ""));
        if (shader) {
            ASSERT_TRUE(renderer().shaderTransitions);  // llvmpipe runs them
        } else {
            renderer().shaderTransitions = false;
        }
        stage();
        keepBeforePicture(*engine, kept);
        ASSERT_TRUE(prepareEffect(*engine, kEffectMask, "mask.png"));
        renderer().effect.extra = s;
        const int P = E(0, s + 255, 500, 1000);  // 159
        const Picture expected = compose([&](int x, int y) {
            const double a = std::clamp(255 * (P - 4 * x) / s, 0, 255) / 255.0;
            return blend(sceneB(x, y), sceneA(x, y), a);
        });
        EXPECT_TRUE(samePicture(frameAt(kEffectMask, 500, 1000, 0), expected, 4));
        EXPECT_TRUE(samePicture(frameAt(kEffectMask, 0, 1000, 0), pictureA(), 0));
        EXPECT_TRUE(samePicture(frameAt(kEffectMask, 1000, 1000, 0), pictureB(), 0));
    }
    keepBeforePicture(*engine, false);
}

// With the before picture kept, the frames draw the after picture straight into the frame
// and lay the kept picture over it (or copy it around the new one): every pixel must come
// out as when both pictures are drawn each frame.
TEST_F(EffectTest, KeptBeforePictureGivesTheSameFrames) {
    // An irregular mask, so that every alpha of the soft edge occurs.
    writeImage("mask.png", kW, kH,
               [](int x, int y) { return 0xFF000000u | uint32_t((x * 37 + y * 11) & 255) * 0x010101u; });
    struct Case {
        int kind;
        std::string name;
        bool shader;
    };
    std::vector<Case> cases = {{kEffectFade, "", true}, {kEffectMask, "mask.png", true},
                               {kEffectMask, "mask.png", false}};
    for (int i = 0; i < kTransitionCount; ++i) cases.push_back({kEffectStretch, transitionName(i), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.name << (c.shader ? "" : " cpu"));
        renderer().shaderTransitions = c.shader;
        stage();
        ASSERT_TRUE(prepareEffect(*engine, c.kind, c.name));
        renderer().effect.extra = 40;
        for (int k : {0, 9})
            for (int e : {250, 500, 750}) {
                keepBeforePicture(*engine, false);
                const Picture drawn = frameAt(c.kind, e, 1000, k);
                keepBeforePicture(*engine, true);
                EXPECT_TRUE(samePicture(frameAt(c.kind, e, 1000, k), drawn, 0)) << "k " << k << " e " << e;
            }
        keepBeforePicture(*engine, false);
    }
}

TEST_F(EffectTest, MaskOfAnotherSizeIsFittedToTheScreen) {
    writeImage("small.png", 16, 12, [](int, int) { return 0xFF000000u; });
    stage();
    ASSERT_TRUE(prepareEffect(*engine, kEffectMask, "small.png"));
    renderer().effect.extra = 1;
    // All mask values 0: everything has turned once P passes 1.
    EXPECT_TRUE(samePicture(frameAt(kEffectMask, 100, 1000, 0), pictureB(), 0));
}

// Bad arguments are reported and cut: the new scene at once, no time spent.
TEST_F(EffectTest, BadInputIsReportedAndCuts) {
    std::FILE* f = std::fopen((dir + "broken.png").c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"7, 1000, 0", "Effect Kind Error 7"},
        {"-1, 1000, 0", "Effect Kind Error -1"},
        {"1, -5, 0", "Effect Time Error -5"},
        {"1, 1000, 21", "Effect Easing Error 21"},
        {"2, 1000, -21, \"DirectionUp\"", "Effect Easing Error -21"},
        {"2, 1000, 0, \"NoSuchName\"", "NoSuchName 存在しないエフェクトです"},
        {"3, 1000, 0, \"missing.png\"", "missing.png"},
        {"3, 1000, 0, \"broken.png\"", "broken.png"},
        {"3, 1000, 0", "mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        stage();
        const uint32_t before = engine->clock.timeGetTime();
        const std::string text = errors([&] { run("effect", c.args); });
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_LT(engine->clock.timeGetTime() - before, 100u);
        EXPECT_TRUE(samePicture(captured(), pictureB(), 0));
    }
}

TEST_F(EffectTest, SkipJumpAndSkipEffectsOnlyCommit) {
    struct Case {
        const char* name;
        std::function<void(Engine&, bool)> set;
    } cases[] = {
        {"skip mode", [](Engine& e, bool on) { e.input.modes.skipMode = on; }},
        {"jump mode", [](Engine& e, bool on) { e.jumpMode = on; }},
        {"EffectSkip", [](Engine& e, bool on) { e.settings.EffectSkip = on ? 1 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stage();
        c.set(*engine, true);
        EXPECT_TRUE(effectCuts(*engine));
        const uint32_t before = engine->clock.timeGetTime(), frames = renderer().frameNumber;
        const std::string text = errors([&] { run("effect", "1, 1000, 0"); });
        c.set(*engine, false);
        EXPECT_EQ(text, "");
        EXPECT_EQ(engine->clock.timeGetTime(), before);
        EXPECT_EQ(renderer().frameNumber, frames);
        run("draw", "");
        EXPECT_TRUE(samePicture(captured(), pictureB(), 0));
    }
    EXPECT_FALSE(effectCuts(*engine));
}

TEST_F(EffectTest, LoopRunsItsDurationAndInputCancelsOnlyUnderEffectCancel) {
    using namespace platform;
    struct Case {
        const char* name;
        std::vector<Message> input;
    } cases[] = {
        {"Enter", {{WM_KEYDOWN, VK_RETURN, 0}}},
        {"Ctrl", {{WM_KEYDOWN, VK_CONTROL, 0}}},
        {"click", {{WM_LBUTTONDOWN, 0, 0}, {WM_LBUTTONUP, 0, 0}}},
        {"wheel toward the player", {{WM_MOUSEWHEEL, uintptr_t(uint32_t(-120) << 16), 0}}},
    };
    for (int cancel : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " EffectCancel " << cancel);
            engine->settings.EffectCancel = cancel;
            stage();
            for (const Message& m : c.input) postMessage(*engine, m.message, m.wParam, m.lParam);
            const uint32_t before = engine->clock.timeGetTime();
            run("effect", "1, 1000, 0");
            const uint32_t spent = engine->clock.timeGetTime() - before;
            if (cancel)
                EXPECT_LT(spent, 100u);
            else
                EXPECT_GE(spent, 1000u);
            EXPECT_TRUE(samePicture(captured(), pictureB(), 0));
        }
    }
    // A key that is not Enter or Ctrl, and the wheel away from the player, do not cancel.
    engine->settings.EffectCancel = 1;
    stage();
    postMessage(*engine, WM_KEYDOWN, 'A');
    postMessage(*engine, WM_MOUSEWHEEL, uintptr_t(120u << 16));
    const uint32_t before = engine->clock.timeGetTime();
    run("effect", "1, 1000, 0");
    EXPECT_GE(engine->clock.timeGetTime() - before, 1000u);
}

TEST_F(EffectTest, ZeroDurationStillRunsTwoMilliseconds) {
    stage();
    const uint32_t frames = renderer().frameNumber, before = engine->clock.timeGetTime();
    run("effect", "1, 0, 0");
    EXPECT_GE(engine->clock.timeGetTime() - before, 2u);
    EXPECT_GE(renderer().frameNumber - frames, 2u);  // one effect frame and the final one
    EXPECT_TRUE(samePicture(captured(), pictureB(), 0));
}

TEST_F(EffectTest, MotionBlurLeavesATrailUntilTurnedOff) {
    run("sp", "1, \"a.png\"");
    run("draw", "");
    run("sc_mb", "1, 128");
    run("sp", "1, \"b.png\"");
    run("draw", "");
    const double a = 128 / 255.0;
    EXPECT_TRUE(samePicture(
        captured(), compose([&](int x, int y) { return blend(sceneB(x, y), sceneA(x, y), a); })));
    run("sc_mb", "0");
    EXPECT_EQ(renderer().effect.motionBlurLevel, 128);  // kept for the next sc_mb 1
    run("draw", "");
    EXPECT_TRUE(samePicture(captured(), pictureB(), 0));
}

}  // namespace
}  // namespace tsumugi::test
