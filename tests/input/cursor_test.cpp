// The cursor in design pixels: taken from client positions of a scaled window, moved by
// setCursorPos (at once or gliding), hidden when idle.
#include "input/cursor.h"

#include "input/buttons.h"
#include "input/scripted_input.h"
#include "input_fixture.h"
#include "platform/clock.h"
#include "shell/main_window.h"

namespace tsumugi::test {
namespace {

using namespace platform;
using Cursor = InputTest;

class WindowedCursor : public InputTest {
  protected:
    // A 1280 x 720 game in a 640 x 360 window: one client pixel is two design pixels.
    void SetUp() override {
        InputTest::SetUp();
        engine.shell->gameWidth = 1280;
        engine.shell->gameHeight = 720;
        ASSERT_TRUE(createMainWindow(engine, 640, 360));
        showMainWindow(engine);
        pumpAllMessages(engine);
        ASSERT_EQ(engine.shell->window->clientWidth(), 640);
    }
    std::pair<int, int> cursor() {
        run("getCursorPos", "%0, %1");
        return {intVar(0), intVar(1)};
    }
};

TEST_F(WindowedCursor, ClientPositionsAreScaledToTheDesignScreen) {
    move(100, 50);
    poll();
    EXPECT_EQ(cursor(), (std::pair{200, 100}));
    post(WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(320, 180));
    poll();
    EXPECT_EQ(cursor(), (std::pair{640, 360}));
}

TEST_F(WindowedCursor, ScriptedMovesLandOnTheirDesignPoint) {
    auto scripted = std::make_unique<ScriptedInput>();
    std::string error;
    ASSERT_TRUE(parseScriptedInput("move 300 200\nclick 1001 601\n", *scripted, error)) << error;
    engine.input.scripted = std::move(scripted);
    poll();
    EXPECT_EQ(cursor(), (std::pair{300, 200}));
    drain();
    // Half the design resolution cannot tell 1000 from 1001.
    EXPECT_EQ(cursor(), (std::pair{1000, 600}));
}

TEST_F(WindowedCursor, TheIdleCursorHidesAndComesBackOnMovement) {
    engine.settings.CursorClear = 50;
    move(10, 10);
    poll();
    for (int i = 0; i < 40; ++i) poll();
    EXPECT_FALSE(engine.input.cursorHidden);
    for (int i = 0; i < 20; ++i) poll();
    EXPECT_TRUE(engine.input.cursorHidden);
    move(11, 10);
    poll();
    EXPECT_FALSE(engine.input.cursorHidden);
    engine.settings.CursorClear = 0;  // never
    for (int i = 0; i < 100; ++i) poll();
    EXPECT_FALSE(engine.input.cursorHidden);
}

TEST_F(Cursor, SetCursorPosJumpsOnlyWhenAllowed) {
    run("setCursorPos", "30, 40, 0");
    run("getCursorPos", "%0, %1");
    EXPECT_EQ((std::pair{intVar(0), intVar(1)}), (std::pair{30, 40}));
    engine.settings.CursorMove = 0;
    run("setCursorPos", "300, 400, 0");
    run("getCursorPos", "%0, %1");
    EXPECT_EQ((std::pair{intVar(0), intVar(1)}), (std::pair{30, 40}));
}

TEST_F(Cursor, NoHitTestingWhileTheCursorGlides) {
    run("setCursorPos", "0, 0, 0");
    run("setBtnRect", "1, 40, 60, 40, 60");  // on the way
    run("setCursorPos", "100, 100, 100");    // 141 px: 141 ms
    const uint32_t end = engine.clock.timeGetTime() + 141;
    // A fifth of the time is half the way on the eased path: the cursor is on the button
    // once the worker has seen the clock.
    engine.clock.sleep(30);
    for (int i = 0; i < 2000 && buttonAt(engine, engine.input.cursorX, engine.input.cursorY) != 1;
         ++i) {
        platform::sleepRealMs(1);
        EXPECT_TRUE(glideInProgress(engine));
    }
    ASSERT_EQ(buttonAt(engine, engine.input.cursorX, engine.input.cursorY), 1);
    std::vector<Triple> seen;
    while (engine.clock.timeGetTime() < end + 5) {
        const Triple t = poll();
        if (!(t == kIdle)) seen.push_back(t);
    }
    EXPECT_TRUE(seen.empty()) << seen.front();
    EXPECT_FALSE(glideInProgress(engine));
    EXPECT_EQ((std::pair{engine.input.cursorX, engine.input.cursorY}), (std::pair{100, 100}));
}

TEST_F(Cursor, AButtonAtTheGlidesEndIsEnteredWhenItEnds) {
    run("setCursorPos", "0, 0, 0");
    run("setBtnRect", "1, 90, 110, 90, 110");
    run("setCursorPos", "100, 100, 100");
    const uint32_t end = engine.clock.timeGetTime() + 141;
    Triple t = kIdle;
    while (t == kIdle && engine.clock.timeGetTime() < end + 50) t = poll();
    EXPECT_EQ(t, (Triple{1, 0, 1}));
    EXPECT_GE(engine.clock.timeGetTime(), end);
    // A second glide first waits for the one before to end.
    run("setCursorPos", "0, 0, 100");
    run("setCursorPos", "10, 0, 0");
    EXPECT_FALSE(glideInProgress(engine));
    EXPECT_EQ(engine.input.cursorX, 10);
}

}  // namespace
}  // namespace tsumugi::test
