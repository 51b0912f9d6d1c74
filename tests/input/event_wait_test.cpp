// The poll's outcomes besides buttons: keys, the mouse buttons, the wheel, the modes, the
// special sources, and one frame per call.
#include <algorithm>

#include "input/modes.h"
#include "input_fixture.h"
#include "platform/events.h"

namespace tsumugi::test {
namespace {

using namespace platform;
using EventWait = InputTest;

TEST_F(EventWait, NothingPendingGivesTheIdleTriple) {
    EXPECT_EQ(poll(), kIdle);
    EXPECT_EQ(poll(true), kIdle);
}

// With no button under the cursor the id is -1 and the code is the virtual-key code; the mouse
// buttons use 1, 2 and 4 in the same place.
TEST_F(EventWait, KeysAndButtonsWithoutAButton) {
    struct Case {
        uint32_t message;
        int wParam;
        Triple want;
    } cases[] = {
        {WM_KEYDOWN, VK_RETURN, {-1, 13, 2}},        {WM_KEYUP, VK_RETURN, {-1, 13, 3}},
        {WM_KEYDOWN, VK_ESCAPE, {-1, VK_ESCAPE, 2}}, {WM_KEYUP, VK_ESCAPE, {-1, VK_ESCAPE, 3}},
        {WM_SYSKEYDOWN, VK_F10, {-1, 121, 2}},       {WM_SYSKEYUP, VK_F10, {-1, 121, 3}},
        {WM_LBUTTONDOWN, MK_LBUTTON, {-1, 1, 2}},    {WM_LBUTTONUP, 0, {-1, 1, 3}},
        {WM_RBUTTONDOWN, MK_RBUTTON, {-1, 2, 2}},    {WM_RBUTTONUP, 0, {-1, 2, 3}},
        {WM_MBUTTONDOWN, MK_MBUTTON, {-1, 4, 2}},    {WM_MBUTTONUP, 0, {-1, 4, 3}},
    };
    for (const Case& c : cases) {
        post(c.message, uintptr_t(c.wParam));
        EXPECT_EQ(poll(), c.want) << std::hex << c.message;
    }
}

// Enter over a button gives code 1, the left mouse button's, instead of 13, so a script sees a
// plain click. The release drops the hover as it does with the mouse, hence the second enter
// event.
TEST_F(EventWait, EnterOverAButtonIsAClickOnIt) {
    run("setBtnRect", "5, 0, 100, 0, 100");
    move(50, 50);
    key(WM_KEYDOWN, VK_RETURN);
    key(WM_KEYUP, VK_RETURN);
    const std::vector<Triple> want = {{5, 0, 1}, {5, 1, 2}, {5, 1, 3}, {5, 0, 1}};
    EXPECT_EQ(drain(), want);
}

// The middle value of the notice is a sum, 1 for auto and 2 for skip, so both together give 3. The
// click itself is swallowed, and the notice comes one poll later, once.
TEST_F(EventWait, RightClickDuringAutoOrSkipStopsThemAndNotifiesNextPoll) {
    struct Case {
        bool autoOn, skipOn;
        Triple notice;
    } cases[] = {
        {true, false, {257, 1, 0}},
        {false, true, {257, 2, 0}},
        {true, true, {257, 3, 0}},
    };
    for (const Case& c : cases) {
        engine.input.modes.autoMode = c.autoOn;
        engine.input.modes.skipMode = c.skipOn;
        post(WM_RBUTTONUP);
        const Triple first = poll();
        EXPECT_NE(first, (Triple{-1, 2, 3}));
        EXPECT_EQ(poll(), c.notice);
        EXPECT_EQ(poll(), kIdle);
        EXPECT_FALSE(engine.input.modes.autoMode || engine.input.modes.skipMode);
        EXPECT_FALSE(engine.messages.skipHold);
    }
}

// Skip mode and jumpMode each make a poll report a left button release with no message in the
// queue.
TEST_F(EventWait, SkipModeClicksOnEveryPoll) {
    engine.input.modes.skipMode = true;
    EXPECT_EQ(poll(), (Triple{-1, 1, 3}));
    EXPECT_TRUE(engine.messages.skipHold);
    engine.input.modes.skipMode = false;
    engine.jumpMode = true;
    EXPECT_EQ(poll(), (Triple{-1, 1, 3}));
}

TEST_F(EventWait, SkipKeysTurnCtrlAndTheMiddleButtonIntoClicks) {
    key(WM_KEYDOWN, VK_CONTROL);
    EXPECT_EQ(poll(true), (Triple{-1, 1, 3}));
    EXPECT_TRUE(engine.messages.skipHold);
    key(WM_KEYUP, VK_CONTROL);
    EXPECT_EQ(poll(true), kIdle);
    EXPECT_FALSE(engine.messages.skipHold);

    // Held down, the middle button keeps clicking until it is released.
    post(WM_MBUTTONDOWN, MK_MBUTTON);
    EXPECT_EQ(poll(true), (Triple{-1, 1, 3}));
    EXPECT_EQ(poll(true), (Triple{-1, 1, 3}));
    post(WM_MBUTTONUP);
    // The release is reported as itself, code 4, rather than as another click, and it ends the
    // hold.
    EXPECT_EQ(poll(true), (Triple{-1, 4, 3}));
    EXPECT_FALSE(engine.messages.skipHold);
    EXPECT_EQ(poll(true), kIdle);

    key(WM_KEYDOWN, VK_CONTROL);  // without skip keys Ctrl is a key like any other
    EXPECT_EQ(poll(), (Triple{-1, VK_CONTROL, 2}));
}

// Deltas are summed until they reach 40 either way; 30 is not enough. A step clears the sum
// instead of keeping the rest: 120 gives one step, and the following -30 and -10 reach -40 from
// zero. In the same way 30 - 70 = -40 gives the last step.
TEST_F(EventWait, WheelDeltasAddUpToSteps) {
    struct Case {
        int delta;
        Triple want;
    } cases[] = {
        {20, kIdle},       {20, {-1, 0, 5}}, {120, {-1, 0, 5}}, {-30, kIdle},
        {-10, {-1, 0, 4}}, {30, kIdle},      {-70, {-1, 0, 4}},
    };
    for (const Case& c : cases) {
        // The delta sits in the high word. Going through uint16_t keeps a negative one from
        // filling the bits above it: -30 becomes 0xFFE2, then 0xFFE20000.
        post(WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(c.delta))) << 16);
        EXPECT_EQ(poll(), c.want) << c.delta;
    }
}

TEST_F(EventWait, DroppedFileComesWithItsPathInTheDVariants) {
    Message drop;
    drop.message = WM_DROPFILES;
    drop.files = {"C:/game/a.png", "b.png"};
    engine.shell->messages.postMessage(drop);
    engine.variables.strings[0] = "old";
    run("eventWaitDD", "%0, %1, %2, $0");
    EXPECT_EQ((Triple{intVar(0), intVar(1), intVar(2)}), (Triple{259, 259, 259}));
    // Two files were dropped, but just the first path is delivered, and the next wait does not
    // bring the second.
    EXPECT_EQ(engine.variables.strings[0], "C:/game/a.png");
    run("eventWaitPD", "%0, %1, %2, $0");
    EXPECT_EQ(intVar(0), 256);
    // The string is emptied when there is no drop, so an earlier path cannot linger.
    EXPECT_EQ(engine.variables.strings[0], "");
}

// The poll's own order counts, not the order in which the requests were made: find is set after
// the screen changes yet comes out first. Posted shell values come last, one triple each and in
// posting order.
TEST_F(EventWait, SpecialSourcesInTheirOrder) {
    ShellState& s = *engine.shell;
    s.pendingFullScreen = 1;
    s.pendingAspect = 1;
    engine.input.requests.menuRequest = 4;
    engine.input.requests.find = true;
    engine.input.requests.findFlags = 9;
    engine.input.requests.findText = "abc";
    post(kMsgShellValue, 77);
    post(kMsgShellValue, 78);
    const std::vector<Triple> want = {
        {263, 9, 0}, {261, 261, 3}, {262, 262, 1}, {258, 1, 0}, {264, 77, 0}, {264, 78, 0},
    };
    EXPECT_EQ(drain(), want);
}

TEST_F(EventWait, AutoAdvanceWhenTheDeadlinePassed) {
    engine.input.modes.autoMode = true;
    engine.messages.autoDeadline = engine.clock.timeGetTime() + 5;
    std::vector<Triple> seen;
    // Each poll takes 1 ms without a renderer, so 12 polls pass the 5 ms deadline with room to
    // spare, even when every second one does the check.
    for (int i = 0; i < 12; ++i) seen.push_back(poll());
    const auto first = std::find(seen.begin(), seen.end(), Triple{260, 260, 3});
    ASSERT_NE(first, seen.end());
    EXPECT_GE(engine.clock.timeGetTime(), engine.messages.autoDeadline);
    // Checked on every second poll only.
    EXPECT_EQ(std::next(first) == seen.end() ? kIdle : *std::next(first), kIdle);
    engine.input.modes.skipMode = true;  // skipping: the timer does not count
    EXPECT_EQ(poll(), (Triple{-1, 1, 3}));
}

TEST_F(EventWait, ClosingTheWindowEndsTheRun) {
    post(WM_CLOSE);
    poll();
    EXPECT_TRUE(engine.quitRequested);
}

TEST_F(EventWait, WithoutARendererEachPollSleepsOneMillisecond) {
    const uint32_t start = engine.clock.timeGetTime();
    for (int i = 0; i < 10; ++i) poll();
    EXPECT_EQ(engine.clock.timeGetTime() - start, 10u);
}

TEST_F(EventWait, EachPollCommitsThePendingSpriteChanges) {
    writeImage("a.png", 8);
    run("sp", "1, \"a.png\", 0, 0");
    run("sp_x", "1, 33");
    poll();
    run("sp_exist", "1, %0");
    EXPECT_EQ(intVar(0), 2);
    // Committing clears the record's flags, so no change is left to apply.
    EXPECT_EQ(engine.sprites.records[1].flags, 0);
}

TEST_F(EventWait, HeldKeysAreSeenByGetPushKey) {
    key(WM_KEYDOWN, 'A');
    // The key state changes while messages are polled, so getPushKey would not see the key before
    // this call.
    poll();
    run("getPushKey", "65, %0");
    run("getPushKey", "66, %1");
    // 321 is 0x141; its low byte 0x41 is 65, the key being held.
    run("getPushKey", "321, %2");  // only the low byte counts
    EXPECT_EQ((std::vector<int>{intVar(0), intVar(1), intVar(2)}), (std::vector<int>{1, 0, 1}));
    key(WM_KEYUP, 'A');
    poll();
    run("getPushKey", "65, %0");
    EXPECT_EQ(intVar(0), 0);
}

}  // namespace
}  // namespace tsumugi::test
