// The window commands, with and without a window.
#include "shell_fixture.h"

namespace tsumugi::test {
namespace {

using ShellCommands = ShellFixture;

// Runs the window commands by name through the engine's command table and compares their results
// with the shell state, the settings and the real client size. Getters write to integer variable
// 0, which resultOf fills with a marker first, so a command that writes nothing is noticed. Some
// setters act differently once a window exists, so the order of openWindow and the command matters
// in these tests.
struct ScreenCase {
    int gameW, gameH;
    bool dual;
    int aspect;
    int width, height, aspectResult, dualResult;
};

// With both aspects on offer the height comes from the width and the game's own height is ignored:
// 1000 wide at 16:9 gives 562.5, cut to 562, not 700, and 1280 at 4:3 gives 960. With one aspect
// the game's size stands, though the stored aspect is still reported.
TEST_F(ShellCommands, ScreenSizeFollowsTheAspectOnlyWhenTheGameOffersBoth) {
    const ScreenCase cases[] = {
        {1280, 720, true, 0, 1280, 720, 0, 1},
        {1280, 720, true, 1, 1280, 960, 1, 1},
        {1000, 700, true, 0, 1000, 562, 0, 1},
        {800, 600, false, 1, 800, 600, 1, 0},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gameW << "x" << c.gameH << " aspect " << c.aspect);
        shell().gameWidth = c.gameW;
        shell().gameHeight = c.gameH;
        shell().dualAspect = c.dual;
        engine.settings.ScreenAspect = c.aspect;
        EXPECT_EQ(resultOf("getScreenWidth"), c.width);
        EXPECT_EQ(resultOf("getScreenHeight"), c.height);
        EXPECT_EQ(resultOf("getScreenAspect"), c.aspectResult);
        EXPECT_EQ(resultOf("getScreenAspect2"), c.dualResult);
    }
}

TEST_F(ShellCommands, ScreenRateIsTheRenderScaleInPercent) {
    EXPECT_EQ(resultOf("getScreenRate"), 100);
    shell().renderScale = 1.5;
    EXPECT_EQ(resultOf("getScreenRate"), 150);
    // 66.67 percent must come out as 67, so the rate is rounded, not cut off.
    shell().renderScale = 0.6667;
    EXPECT_EQ(resultOf("getScreenRate"), 67);
}

TEST_F(ShellCommands, BeforeTheWindowTheSettersChangeWhatItWillBe) {
    EXPECT_EQ(shell().windowClass, "Script Engine");
    run("setWindowText", "\"My Game\"");
    EXPECT_EQ(shell().windowClass, "My Game");

    EXPECT_EQ(resultOf("getFullScreen"), 0);
    // Values other than 0 are stored as 1, here 5 and below 7 for the aspect, so the settings hold
    // only 0 or 1.
    run("setFullScreen", "5");
    EXPECT_EQ(engine.settings.FullScreen, 1);
    EXPECT_EQ(resultOf("getFullScreen"), 1);
    run("setFullScreen", "0");
    EXPECT_EQ(resultOf("getFullScreen"), 0);

    run("setScreenAspect", "7");
    EXPECT_EQ(engine.settings.ScreenAspect, 1);
    run("setScreenAspect", "0");
    EXPECT_EQ(engine.settings.ScreenAspect, 0);
}

TEST_F(ShellCommands, WrongArgumentCountChangesNothing) {
    run("setFullScreen", "1, 2");
    EXPECT_EQ(engine.settings.FullScreen, 0);
    // The 7 is a marker: a getter called with one argument too many must leave the variable alone.
    engine.variables.ints[0] = 7;
    run("getScreenWidth", "%0, %1");
    EXPECT_EQ(engine.variables.ints[0], 7);
}

// A window class is fixed once its window exists, so from then on the text goes to the title
// instead.
TEST_F(ShellCommands, WithAWindowTheTextIsTheTitleAndTheClassStays) {
    openWindow();
    run("setWindowText", "\"Title\"");
    EXPECT_EQ(shell().windowClass, "Script Engine");
}

TEST_F(ShellCommands, FullScreenInAndOutKeepsTheStateAndSetting) {
    openWindow(640, 360);
    // Counts the notices, so a repeated switch that does nothing can be told from one that resizes
    // again.
    int resized = 0;
    shell().onClientResized = [&](Engine&) { ++resized; };
    run("setFullScreen", "1");
    EXPECT_EQ(resultOf("getFullScreen"), 1);
    EXPECT_EQ(engine.settings.FullScreen, 1);
    EXPECT_EQ(shell().pendingFullScreen, -1);  // a script's own switch is no event for it
    const platform::Rect monitor = shell().window->displayBounds();
    EXPECT_EQ(mainClientWidth(engine), monitor.width);
    EXPECT_EQ(mainClientHeight(engine), monitor.height);
    EXPECT_EQ(resized, 1);
    run("setFullScreen", "1");  // already there: nothing
    EXPECT_EQ(resized, 1);
    run("setFullScreen", "0");
    pumpAllMessages(engine);
    EXPECT_EQ(resultOf("getFullScreen"), 0);
    EXPECT_EQ(engine.settings.FullScreen, 0);
    EXPECT_EQ(mainClientWidth(engine), 640);
    EXPECT_EQ(mainClientHeight(engine), 360);
    EXPECT_EQ(resized, 2);
}

TEST_F(ShellCommands, AspectSwitchResizesTheWindowKeepingItsWidth) {
    // The game's size is set before the window opens so that both start at 640x360; at 4:3 the
    // kept width of 640 then gives a height of 480 for the window and for getScreenHeight alike.
    shell().gameWidth = 640;
    shell().gameHeight = 360;
    shell().dualAspect = true;
    openWindow(640, 360);
    int aspectChanges = 0;
    shell().onAspectChanged = [&](Engine&) { ++aspectChanges; };
    run("setScreenAspect", "1");
    pumpAllMessages(engine);
    EXPECT_EQ(mainClientWidth(engine), 640);
    EXPECT_EQ(mainClientHeight(engine), 480);
    EXPECT_EQ(resultOf("getScreenHeight"), 480);
    EXPECT_EQ(aspectChanges, 1);
    run("setScreenAspect", "1");  // unchanged: no second notice
    EXPECT_EQ(aspectChanges, 1);
}

}  // namespace
}  // namespace tsumugi::test
