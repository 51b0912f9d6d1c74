// The engine's own screens over a headless window: the menu bar and find box show in the
// window but never in the frames saves capture, the bar pops up and is used with the mouse
// as a player would, and the wallpaper fills the full-screen margins.
#include "shell/overlay.h"

#include <SDL2/SDL.h>

#include "platform/cursor.h"
#include "platform/events.h"
#include "render/compose.h"
#include "render/frame_fixture.h"
#include "render/renderer_state.h"
#include "shell/find_box.h"
#include "shell/main_window.h"
#include "shell/message_pump.h"
#include "shell/screen_menu.h"
#include "shell/shell_extras.h"
#include "shell/shell_state.h"

namespace tsumugi::test {
namespace {

using namespace platform;

constexpr int kGameW = 320, kGameH = 240;

class Overlay : public FrameFixture {
  protected:
    void open() {
        // Under xvfb-run with TSUMUGI_REAL_WINDOW (tests/e2e): a real X window.
        const bool real = std::getenv("TSUMUGI_REAL_WINDOW") && std::getenv("DISPLAY");
        if (real) engine->dialogs.headless = false;
        run("screen", std::to_string(kGameW) + "," + std::to_string(kGameH));
        ASSERT_FALSE(engine->quitRequested);
        pumpAllMessages(*engine);
        // The real pointer rests where the tests point first, so that no motion of its own
        // takes the bar away (an X server without a window manager gives no focus either).
        if (real) warpCursor(*engine->shell->window, 100, 5);
        pumpAllMessages(*engine);
    }
    // One frame as the game presents it, after the waiting messages.
    void frame() {
        pumpAllMessages(*engine);
        presentSpriteFrame(*engine);
        pumpAllMessages(*engine);
    }
    Picture window(int& w, int& h) {
        captureNextWindowPicture(*engine);
        frame();
        Picture p;
        EXPECT_TRUE(windowPicture(*engine, p, w, h));
        return p;
    }
    // Lit pixels (not the black game) in rows [top, bottom) of a picture w wide.
    int litIn(const Picture& p, int w, int top, int bottom) {
        int lit = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x) lit += p[size_t(y) * w + x] != 0;
        return lit;
    }
    void post(uint32_t message, int x, int y) {
        postMessage(*engine, message, 0, makeLParam(x, y));
    }
    // Moves to an item the last frame drew and clicks it, a frame between each step.
    void click(int item) {
        int x = 0, y = 0;
        ASSERT_TRUE(menuItemCentre(*engine, item, x, y)) << "item " << item << " not drawn";
        post(WM_MOUSEMOVE, x, y);
        frame();
        post(WM_LBUTTONDOWN, x, y);
        post(WM_LBUTTONUP, x, y);
        frame();
        frame();
    }
    void hover(int item) {
        int x = 0, y = 0;
        ASSERT_TRUE(menuItemCentre(*engine, item, x, y)) << "item " << item << " not drawn";
        post(WM_MOUSEMOVE, x, y);
        frame();
        frame();
    }
};

TEST_F(Overlay, TheBarIsInTheWindowButNeverInTheCapturedFrame) {
    open();
    post(WM_MOUSEMOVE, 100, 5);
    int w = 0, h = 0;
    const Picture shown = window(w, h);
    ASSERT_EQ(w, kGameW);
    EXPECT_GT(litIn(shown, w, 0, 10), w * 8);            // the bar across the top
    EXPECT_EQ(litIn(shown, w, 40, kGameH), 0);           // the black game below it
    EXPECT_EQ(litIn(captured(), kGameW, 0, kGameH), 0);  // the frame has nothing of it
}

TEST_F(Overlay, ThePopUpBarFollowsThePointerAndAlt) {
    open();
    int w = 0, h = 0;
    EXPECT_EQ(litIn(window(w, h), w, 0, 10), 0);
    post(WM_MOUSEMOVE, 100, 5);
    frame();
    EXPECT_TRUE(menuBarVisible(*engine));
    EXPECT_GT(litIn(window(w, h), w, 0, 10), w * 8);
    post(WM_MOUSEMOVE, 100, 120);
    frame();
    EXPECT_FALSE(menuBarVisible(*engine));
    postMessage(*engine, WM_SYSKEYDOWN, VK_MENU);
    postMessage(*engine, WM_SYSKEYUP, VK_MENU);
    frame();
    EXPECT_TRUE(menuBarVisible(*engine));
    postMessage(*engine, WM_SYSKEYDOWN, VK_MENU);
    postMessage(*engine, WM_SYSKEYUP, VK_MENU);
    frame();
    EXPECT_FALSE(menuBarVisible(*engine));
}

TEST_F(Overlay, APlayerChoosesFullScreenThroughTheMenusWithTheMouse) {
    open();
    post(WM_MOUSEMOVE, 100, 5);  // the bar comes down
    frame();
    click(kMenuTitleItem);
    hover(kMenuSubmenuItem + 0);  // スクリーンモード
    click(kMenuFullScreen);
    EXPECT_TRUE(isMainFullScreen(*engine));
    EXPECT_EQ(engine->settings.FullScreen, 1);
}

TEST_F(Overlay, AClickOnTheBarIsNotTheGames) {
    open();
    // Without the bar the top edge is the game's.
    post(WM_LBUTTONDOWN, 2, 2);
    Message first;
    ASSERT_TRUE(pumpMessage(*engine, first));
    EXPECT_EQ(first.message, WM_LBUTTONDOWN);
    post(WM_LBUTTONUP, 2, 2);
    post(WM_MOUSEMOVE, 100, 5);
    frame();
    int x = 0, y = 0;
    ASSERT_TRUE(menuItemCentre(*engine, kMenuTitleItem, x, y));
    post(WM_LBUTTONDOWN, x, y);
    Message m;
    ASSERT_TRUE(pumpMessage(*engine, m));
    EXPECT_EQ(m.message, WM_NULL);
    post(WM_LBUTTONUP, x, y);
    ASSERT_TRUE(pumpMessage(*engine, m));
    EXPECT_EQ(m.message, WM_NULL);
    frame();
    // With the menu open, a click elsewhere closes it and is swallowed too.
    post(WM_LBUTTONDOWN, 200, 200);
    ASSERT_TRUE(pumpMessage(*engine, m));
    EXPECT_EQ(m.message, WM_NULL);
    post(WM_LBUTTONUP, 200, 200);
    for (int i = 0; i < 3; ++i) frame();  // one button change reaches the menus per frame
    // Closed: the next click below the bar is the game's.
    post(WM_LBUTTONDOWN, 200, 200);
    ASSERT_TRUE(pumpMessage(*engine, m));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
}

TEST_F(Overlay, TheFindBoxShowsInTheWindowOnly) {
    open();
    openFindBox(*engine);
    frame();  // a box that sizes itself to its text shows from its second frame
    int w = 0, h = 0;
    const Picture shown = window(w, h);
    EXPECT_GT(litIn(shown, w, 4, 30), 100);
    EXPECT_EQ(litIn(captured(), kGameW, 0, kGameH), 0);
}

TEST_F(Overlay, TheWallpaperFillsTheFullScreenMarginsOutsideTheFrame) {
    // A 16x16 pattern: its pixel (x, y) is a colour made of x and y.
    writeImage("wall.png", 16, 16, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16);
    });
    open();
    setMainFullScreen(*engine, true);  // Normal: a 4:3 picture on the 16:9 virtual display
    setWallPaper(*engine, "wall.png");
    EXPECT_EQ(engine->settings.WallPaper, "wall.png");
    int w = 0, h = 0;
    const Picture shown = window(w, h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1080);
    const RendererState& r = *engine->renderer;
    EXPECT_EQ(r.presentDest.left, 240);
    EXPECT_EQ(r.presentDest.right, 1680);
    auto at = [&](int x, int y) { return shown[size_t(y) * w + x]; };
    for (const auto& [x, y] : {std::pair{0, 500}, {17, 33}, {239, 1079}, {1680, 700}, {1919, 0}})
        EXPECT_EQ(at(x, y), uint32_t((x % 16) * 16) << 16 | uint32_t((y % 16) * 16))
            << x << "," << y;
    EXPECT_EQ(at(960, 540), 0u);  // the black game in its place
    EXPECT_EQ(litIn(captured(), kGameW, 0, kGameH), 0);
    // Back to a plain margin.
    setWallPaper(*engine, "");
    EXPECT_EQ(window(w, h)[500 * size_t(w)], 0u);
}

TEST_F(Overlay, ABrokenWallpaperLeavesThePlainMargin) {
    std::FILE* f = std::fopen((dir + "cut.png").c_str(), "wb");
    std::fwrite("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 1, 16, f);
    std::fclose(f);
    open();
    setMainFullScreen(*engine, true);
    setWallPaper(*engine, "cut.png");
    setWallPaper(*engine, "absent.png");
    int w = 0, h = 0;
    EXPECT_EQ(window(w, h)[500 * size_t(w)], 0u);
}

TEST_F(Overlay, CursorFilesAndPicturesBecomeTheCursorAndBadOnesTheArrow) {
    writeImage("hand.png", 8, 8, [](int x, int) { return x < 4 ? 0xFFFF0000u : 0u; });
    // A 1x1 32-bit cursor file, hot spot (0, 0).
    std::string cur("\0\0\2\0\1\0\1\1\0\0\0\0\0\0\x30\0\0\0\x16\0\0\0", 22);
    std::string header(40, '\0');
    header[0] = 40, header[4] = 1, header[8] = 2, header[12] = 1, header[14] = 32;
    cur += header + std::string("\x10\x20\x30\xff", 4) + std::string(4, '\0');
    std::FILE* f = std::fopen((dir + "arrow.cur").c_str(), "wb");
    std::fwrite(cur.data(), 1, cur.size(), f);
    std::fclose(f);
    f = std::fopen((dir + "cut.cur").c_str(), "wb");
    std::fwrite(cur.data(), 1, 30, f);
    std::fclose(f);
    open();
    const struct {
        const char* name;
        bool made;
    } cases[] = {{"arrow.cur", true},
                 {"cut.cur", false},
                 {"hand.png", true},
                 {"absent.ani", false},
                 {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setGameCursor(*engine, c.name);
        EXPECT_EQ(engine->settings.CursorFile, c.name);
        EXPECT_EQ(engine->shell->extras->cursor != nullptr, c.made);
    }
}

// The fixed menu bar (WindowMenu and MenuLock1, the defaults) is a band of its own above
// the picture in a real window; a test asks for it headless. The picture, the frames and
// the game's coordinates stay as they were without it.
TEST_F(Overlay, TheFixedBarIsABandAboveThePicture) {
    const PixelFn scene = [](int x, int y) {
        return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x40u;
    };
    writeImage("scene.png", kGameW, kGameH, scene);
    engine->shell->fixedBarHeadless = true;
    open();
    run("sp", "1, \"scene.png\"");
    run("draw", "");
    EXPECT_EQ(mainClientWidth(*engine), kGameW);
    EXPECT_EQ(mainClientHeight(*engine), kGameH);
    EXPECT_TRUE(menuBarVisible(*engine));
    const auto pictureBelow = [&](const Picture& shown, int w, int top) {
        for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {160, 120}, {0, 239}, {319, 239}})
            EXPECT_EQ(shown[size_t(y + top) * w + x], scene(x, y) & 0xFFFFFFu)
                << x << "," << y << " below " << top;
    };
    int w = 0, h = 0;
    Picture shown = window(w, h);
    ASSERT_EQ(w, kGameW);
    ASSERT_EQ(h, kGameH + kMenuBandHeight);
    EXPECT_GT(litIn(shown, w, 0, kMenuBandHeight), w * 8);  // the bar fills the band
    pictureBelow(shown, w, kMenuBandHeight);
    Picture frameAsDrawn;
    for (int y = 0; y < kGameH; ++y)
        for (int x = 0; x < kGameW; ++x) frameAsDrawn.push_back(scene(x, y) & 0xFFFFFFu);
    EXPECT_TRUE(samePicture(captured(), frameAsDrawn, 0, kGameW));

    // The pointer over the picture is where the game sees it; a click in the band is the bar's.
    SDL_Window* sdlWindow = static_cast<SDL_Window*>(engine->shell->window->nativeHandle());
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(sdlWindow);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 100;
    e.button.y = kMenuBandHeight + 50;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Message m;
    while (pumpMessage(*engine, m) && m.message != WM_LBUTTONDOWN) {
    }
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    EXPECT_EQ(highSigned(uintptr_t(m.lParam)), 50);
    EXPECT_EQ(engine->input.cursorX, 100);
    EXPECT_EQ(engine->input.cursorY, 50);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    frame();
    int x = 0, y = 0;
    ASSERT_TRUE(menuItemCentre(*engine, kMenuTitleItem, x, y));
    EXPECT_LT(y, 0);  // in the band, above the picture
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.state = SDL_PRESSED;
    e.button.x = x;
    e.button.y = y + kMenuBandHeight;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    while (pumpMessage(*engine, m) && m.message != WM_NULL && m.message != WM_LBUTTONDOWN) {
    }
    EXPECT_EQ(m.message, WM_NULL);

    // Not fixed any more: no band, the bar pops up over the picture again.
    postMessage(*engine, WM_COMMAND, kMenuBarFixed);
    post(WM_MOUSEMOVE, 100, 120);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(engine->settings.MenuLock1, 0);
    EXPECT_EQ(mainClientHeight(*engine), kGameH);
    shown = window(w, h);
    ASSERT_EQ(h, kGameH);
    pictureBelow(shown, w, 0);
    // Fixed again, then full screen: the band is only for the window.
    postMessage(*engine, WM_COMMAND, kMenuBarFixed);
    frame();
    EXPECT_EQ(engine->shell->window->topBand(), kMenuBandHeight);
    setMainFullScreen(*engine, true);
    EXPECT_EQ(engine->shell->window->topBand(), 0);
    setMainFullScreen(*engine, false);
    EXPECT_EQ(engine->shell->window->topBand(), kMenuBandHeight);
    EXPECT_EQ(mainClientHeight(*engine), kGameH);
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

// The README's picture of the menu bar: `make menu-shot` runs this under Xvfb (a real X
// window) with TSUMUGI_MENU_SHOT naming the PNG to write; skipped otherwise.
TEST_F(Overlay, MenuBarPictureForTheReadme) {
    const char* out = std::getenv("TSUMUGI_MENU_SHOT");
    if (!out || !*out) GTEST_SKIP() << "TSUMUGI_MENU_SHOT names the picture to write";
    engine->dialogs.headless = std::getenv("DISPLAY") == nullptr;
    // A quiet scene under the menus: a soft diagonal gradient.
    writeImage("scene.png", 640, 360, [](int x, int y) {
        return 0xFF000000u | uint32_t(60 + x / 8) << 16 | uint32_t(90 + y / 6) << 8 |
               uint32_t(150 + (x + y) / 12);
    });
    run("screen", "640,360");
    ASSERT_FALSE(engine->quitRequested);
    run("sp", "1, \"scene.png\"");
    run("draw", "");
    // The real pointer goes to the top edge, where it brings the bar down (the window
    // counts as active: an X server without a window manager gives no focus).
    postMessage(*engine, WM_ACTIVATE, WA_ACTIVE);
    warpCursor(*engine->shell->window, 100, 5);
    post(WM_MOUSEMOVE, 100, 5);
    frame();
    click(kMenuTitleItem);
    hover(kMenuSubmenuItem + 1);  // ウィンドウサイズ
    int w = 0, h = 0;
    const Picture shown = window(w, h);
    ASSERT_GT(w, 0);
    ImageBuffer* image = createImage(w, h, 24);
    for (int i = 0; i < w * h; ++i) image->pixels[i] = shown[size_t(i)] | 0xFF000000u;
    EXPECT_EQ(saveImage(out, image, kSavePng, 24, 9, 0), 1);
    freeImage(&image);
}

}  // namespace
}  // namespace tsumugi::test
