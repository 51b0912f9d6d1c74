// Buttons seen through the event wait: hover, press and release sequences, hit testing
// with alpha thresholds, the rectangle button, and the button commands' checks.
#include "input/buttons.h"

#include "input/tooltip.h"
#include "input_fixture.h"

namespace tsumugi::test {
namespace {

using namespace platform;
using Buttons = InputTest;

// A triple is target id, input code and event: event 1 is entering, 0 leaving, 2 a press and 3 a
// release.
constexpr Triple enter(int id) {
    return {id, 0, 1};
}
constexpr Triple leave(int id) {
    return {id, 0, 0};
}

TEST_F(Buttons, EnterPressReleaseLeave) {
    // Arguments are id, left, right, top, bottom, not corner by corner, so the button spans x 100
    // to 200 and y 50 to 80.
    run("setBtnRect", "7, 100, 200, 50, 80");
    move(150, 60);
    post(WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(150, 60));
    post(WM_LBUTTONUP, 0, makeLParam(150, 60));
    move(10, 10);
    // The release drops the hover, so the button is entered again before it is left.
    const std::vector<Triple> want = {enter(7), {7, 1, 2}, {7, 1, 3}, enter(7), leave(7)};
    EXPECT_EQ(drain(), want);
    EXPECT_EQ(engine.input.hoveredButton, -1);
}

// The press belongs to button 3, so letting go over button 4 yields its enter event but no {4, 1,
// 3}.
TEST_F(Buttons, PressOnOneAndReleaseOnAnotherIsNoClick) {
    spriteAt(1, 0, 0);
    spriteAt(2, 100, 0);
    run("setBtn", "3, 1, 0");
    run("setBtn", "4, 2, 0");
    move(20, 20);
    post(WM_LBUTTONDOWN, MK_LBUTTON, makeLParam(20, 20));
    move(120, 20);
    post(WM_LBUTTONUP, 0, makeLParam(120, 20));
    const std::vector<Triple> want = {enter(3), {3, 1, 2}, leave(3), enter(4)};
    EXPECT_EQ(drain(), want);
}

TEST_F(Buttons, MovingStraightFromOneButtonToAnotherLeavesFirst) {
    spriteAt(1, 0, 0);
    spriteAt(2, 40, 0);
    run("setBtn", "3, 1, 0");
    run("setBtn", "4, 2, 0");
    move(20, 20);
    EXPECT_EQ(drain(), std::vector<Triple>{enter(3)});
    // One move has two results, but a poll returns a single triple, so the leave is handed out
    // first and the enter waits for the next poll.
    move(60, 20);
    EXPECT_EQ(drain(), (std::vector<Triple>{leave(3), enter(4)}));
}

TEST_F(Buttons, AlphaThresholdDecidesOnTransparentPixels) {
    // 40 x 40 with an 8-pixel transparent border, at (100, 100).
    spriteAt(1, 100, 100, 40, 8);
    struct Case {
        int threshold, x, y;
        bool hit;
    } cases[] = {
        {128, 102, 102, false},  // transparent border
        {0, 102, 102, true},     // the rectangle alone
        {128, 120, 120, true},   // opaque middle
        {255, 120, 120, true},  {128, 139, 139, false},
        {0, 140, 140, false},  // right and bottom are outside
    };
    for (const Case& c : cases) {
        run("clearBtn");
        run("setBtn", "0, 1, " + std::to_string(c.threshold));
        EXPECT_EQ(buttonAt(engine, c.x, c.y), c.hit ? 0 : -1)
            << "threshold " << c.threshold << " at " << c.x << "," << c.y;
    }
}

// Screen positions are mapped back to the 40-pixel source before alpha is read: 15 becomes 7 and
// 79 becomes 39, both in the 10-pixel border, while 25 becomes 12, which is opaque.
TEST_F(Buttons, ScaledImagesSampleUnderTheCursor) {
    spriteAt(1, 0, 0, 40, 10);
    run("sp_wh", "1, 200, 200");  // 80 x 80 on screen, border 20 wide
    run("draw3");
    run("setBtn", "0, 1, 128");
    EXPECT_EQ(buttonAt(engine, 15, 40), -1);
    EXPECT_EQ(buttonAt(engine, 25, 40), 0);
    EXPECT_EQ(buttonAt(engine, 79, 40), -1);
}

// Rectangle buttons share one key, so setting another takes over the first one's place in hit
// testing.
TEST_F(Buttons, ASecondRectangleButtonReplacesTheFirst) {
    run("setBtnRect", "1, 0, 50, 0, 50");
    run("setBtnRect", "2, 100, 150, 0, 50");
    EXPECT_EQ(buttonAt(engine, 10, 10), -1);
    EXPECT_EQ(buttonAt(engine, 110, 10), 2);
    EXPECT_EQ(engine.input.buttons[1].right, 50);  // the old record stays in its slot
}

TEST_F(Buttons, MessageWindowButtonsAreOutOfReachWhileTheWindowIsHidden) {
    writeImage("w.png", 40);
    run("sp", "5, \"w.png\", 1, 0");  // flag 1: a message-window sprite
    run("sp_cxy", "5, 0, 0");
    run("sp_xy", "5, 0, 0");
    run("draw3");
    run("setBtn", "0, 5, 0");
    EXPECT_EQ(buttonAt(engine, 10, 10), 0);
    // The button is neither erased nor set again here: the window's visibility counts at the time
    // of the hit test.
    run("setWindowVisible", "0");
    EXPECT_EQ(buttonAt(engine, 10, 10), -1);
}

TEST_F(Buttons, TheRectangleFollowsTheSprite) {
    spriteAt(1, 10, 20);
    // The third argument packs three values: the low byte 0x08 is the alpha threshold, the next
    // hex digit 2 goes to noKeyFocus and the top digit 1 to arrowCapture.
    run("setBtn", "0, 1, 4616");  // 0x1208
    const Button& b = engine.input.buttons[0];
    EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom, b.centreX, b.centreY}),
              (std::vector<int>{10, 20, 50, 60, 30, 40}));
    EXPECT_EQ((std::vector<int>{b.alphaThreshold, b.noKeyFocus, b.arrowCapture}),
              (std::vector<int>{8, 2, 1}));
    run("sp_xy", "1, 200, 100");
    // The argument is the sprite's number, not the button's, which is 0.
    updateButtonRect(engine, 1);  // the sprite setters call this
    EXPECT_EQ(b.left, 200);
    EXPECT_EQ(b.bottom, 140);
}

TEST_F(Buttons, CommandsRefuseBadIdsAndChangeNothing) {
    spriteAt(1, 0, 0);
    std::string err = errors([&] {
        run("setBtnRect", "400, 0, 10, 0, 10");
        run("setBtn", "-1, 1, 0");
        run("setBtnNow", "400");
    });
    EXPECT_NE(err.find("400 \xe3\x83\x9c\xe3\x82\xbf\xe3\x83\xb3\xe7\x95\xaa\xe5\x8f\xb7"),
              std::string::npos)
        << err;  // 400 ボタン番号...
    EXPECT_NE(err.find("-1 "), std::string::npos) << err;
    EXPECT_TRUE(engine.input.ActiveButtonMap.empty());
    EXPECT_EQ(engine.input.hoveredButton, -1);

    err = errors([&] { run("setBtn", "0, 2, 0"); });  // sprite 2 has no picture
    EXPECT_NE(err.find("2 \xe7\x94\xbb\xe5\x83\x8f"), std::string::npos) << err;  // 2 画像...
    // A refused setBtn must not leave an entry behind, or hit testing would reach a button that
    // has no picture.
    EXPECT_TRUE(engine.input.ActiveButtonMap.empty());

    err = errors([&] { run("setBtnTool", "3, \"tip\""); });  // not a reachable button
    EXPECT_NE(err.find("\xe3\x83\x9c\xe3\x82\xbf\xe3\x83\xb3\xe7\x95\xaa\xe5\x8f\xb7\xe3\x81\x8c"
                       "\xe4\xb8\x8d\xe6\xad\xa3"),
              std::string::npos)
        << err;  // ボタン番号が不正
    EXPECT_EQ(engine.input.buttons[3].toolTip[0], '\0');
}

TEST_F(Buttons, GetBtnSeesOnlyAVisibleSprite) {
    spriteAt(1, 0, 0);
    run("setBtn", "0, 1, 0");
    run("setBtnRect", "1, 0, 10, 0, 10");
    run("getBtn", "0, %0");
    // A rectangle button has no sprite whose visibility could be asked, so getBtn gives -1 even
    // though the button is active.
    run("getBtn", "1, %1");
    EXPECT_EQ(intVar(0), 1);
    EXPECT_EQ(intVar(1), -1);
    run("sp_a", "1, 0");
    run("draw3");
    run("getBtn", "0, %0");
    EXPECT_EQ(intVar(0), -1);
}

TEST_F(Buttons, EraseAndClear) {
    spriteAt(1, 0, 0);
    spriteAt(2, 50, 0);
    run("setBtn", "0, 1, 0");
    run("setBtn", "1, 2, 0");
    // eraseBtn takes the sprite number: 1 removes button 0, which uses sprite 1, while button 1 on
    // sprite 2 stays.
    run("eraseBtn", "1");
    EXPECT_EQ(buttonAt(engine, 10, 10), -1);
    EXPECT_EQ(engine.input.buttons[0].sprite, -1);
    EXPECT_EQ(buttonAt(engine, 60, 10), 1);
    run("setBtnRect", "2, 200, 210, 0, 10");
    run("eraseBtn", "-1");  // the rectangle button's key
    EXPECT_EQ(buttonAt(engine, 205, 5), -1);
    // Set by hand to show that clearBtn resets it along with the buttons.
    engine.input.arrowNavigation = true;
    run("clearBtn");
    EXPECT_EQ(buttonAt(engine, 60, 10), -1);
    EXPECT_FALSE(engine.input.arrowNavigation);
    EXPECT_EQ(engine.input.buttons[1].sprite, -1);
}

TEST_F(Buttons, ToolTipShowsWhileHovered) {
    run("setBtnRect", "2, 100, 200, 50, 80");
    // The text is Shift_JIS and must stay so in toolTip.text, unlike the error messages above,
    // which are checked as UTF-8.
    run("setBtnTool", "2, \"\x8c\x88\x92\xe8\"");  // 決定
    move(150, 60);
    // Hover changes while polling, so the queued move has to be drained before the tooltip can
    // appear.
    drain();
    ToolTipBox box;
    ASSERT_TRUE(toolTipBox(engine, box));
    EXPECT_EQ(engine.input.toolTip.text, "\x8c\x88\x92\xe8");
    EXPECT_EQ(box.left, 100);
    EXPECT_GE(box.top, 80);  // below the button
    run("setWindowVisible", "0");
    EXPECT_FALSE(toolTipBox(engine, box));
    run("setWindowVisible", "1");
    move(10, 10);
    drain();
    EXPECT_FALSE(toolTipBox(engine, box));
}

TEST_F(Buttons, HoverAndPressReachTheScriptAsResults) {
    run("setBtnRect", "9, 0, 10, 0, 10");
    run("setBtnNow", "9");
    run("getBtnNow", "%0");
    EXPECT_EQ(intVar(0), 9);
    // The hover is dropped again first; with button 9 still hovered, moving onto it would be no
    // change to report.
    run("setBtnNow", "-1");
    move(5, 5);
    run("eventWait", "%0, %1, %2");  // the move
    run("eventWait", "%0, %1, %2");
    EXPECT_EQ((Triple{intVar(0), intVar(1), intVar(2)}), enter(9));
}

}  // namespace
}  // namespace tsumugi::test
