// The mode commands: when auto and skip may start, what each start and stop reports
// through the next poll, stopMode at a choice, and the jump commands.
#include "input/modes.h"

#include "input_fixture.h"
#include "persist/read_record.h"

namespace tsumugi::test {
namespace {

class ModeTest : public InputTest {
  protected:
    // The result comes back through script variable %0, so each call overwrites variable 0; a test
    // that needs another result keeps it elsewhere, as the choice test does with %1. The value is
    // a set of bits: 1 while auto runs, 6 while skip runs, 16 while jumping.
    int mode() {
        run("getMode", "%0");
        return intVar(0);
    }
};

TEST_F(ModeTest, StartAndStopWithTheirNotifications) {
    struct Case {
        const char* name;
        bool autoOn, skipOn, visible, lineRead, readSkip;
        const char* command;
        const char* argument;
        int wantMode;     // getMode afterwards
        // A mode change polls as target 257, with the mode left as the code and the mode entered
        // as the state: 0 none, 1 auto, 2 skip, and 4 for jump further down. So {257, 1, 2} is
        // auto giving way to skip.
        Triple wantPoll;  // the next poll
    };
    // What a poll gives while skip runs and no notification waits.
    constexpr Triple kClick{-1, 1, 3};
    const Case cases[] = {
        {"auto starts", false, false, true, false, false, "setAuto", "1", 1, {257, 0, 1}},
        {"auto needs the window", false, false, false, false, false, "setAuto", "1", 0, kIdle},
        {"auto replaces skip", false, true, true, true, false, "setAuto", "1", 1, {257, 2, 1}},
        {"auto toggled off", true, false, true, false, false, "setAuto", "2", 0, {257, 1, 0}},
        {"auto toggled on", false, false, true, false, false, "setAuto", "2", 1, {257, 0, 1}},
        {"stop with nothing on", false, false, true, false, false, "setAuto", "0", 0, {257, 0, 0}},
        {"skip over read text", false, false, true, true, false, "setSkip", "1", 6, {257, 0, 2}},
        {"skip not over unread text", false, false, true, false, false, "setSkip", "1", 0, kIdle},
        {"skip over unread text when allowed",
         false,
         false,
         true,
         false,
         true,
         "setSkip",
         "1",
         6,
         {257, 0, 2}},
        {"skip needs the window", false, false, false, true, false, "setSkip", "1", 0, kIdle},
        {"skip replaces auto", true, false, true, true, false, "setSkip", "1", 6, {257, 1, 2}},
        {"skip toggled off", false, true, true, true, false, "setSkip", "2", 0, {257, 2, 0}},
        {"skip stopped", false, true, true, true, false, "setSkip", "0", 0, {257, 2, 0}},
        {"skip again changes nothing", false, true, true, true, false, "setSkip", "1", 6, kClick},
    };
    for (const Case& c : cases) {
        ModeRecord& m = engine.input.modes;
        m = ModeRecord{};
        // The start state is written directly and not reached through commands, which would leave
        // a notification of their own waiting; the poll below would then return that one instead
        // of the one under test.
        m.autoMode = c.autoOn;
        m.skipMode = c.skipOn;
        engine.messages.skipHold = c.skipOn;
        engine.messages.windowVisible = c.visible ? 3 : 0;
        engine.messages.lineAlreadyRead = c.lineRead;
        engine.settings.AlreadyReadSkip = c.readSkip;
        run(c.command, c.argument);
        // The mode is read before the poll: it changes with the command, while the notification
        // waits for the next poll.
        EXPECT_EQ(mode(), c.wantMode) << c.name;
        EXPECT_EQ(poll(), c.wantPoll) << c.name;
    }
}

TEST_F(ModeTest, ANotificationIsNotOverwrittenByAStop) {
    run("setAuto", "1");
    run("setAuto", "0");  // the start is still unreported: it stays, auto stays on
    EXPECT_EQ(poll(), (Triple{257, 0, 1}));
    EXPECT_EQ(mode(), 1);
}

TEST_F(ModeTest, RightClickWhileSkippingStopsIt) {
    // Over unread text setSkip would be refused, and there would be nothing to stop.
    engine.messages.lineAlreadyRead = true;
    run("setSkip", "1");
    EXPECT_EQ(poll(), (Triple{257, 0, 2}));
    post(platform::WM_RBUTTONDOWN);
    post(platform::WM_RBUTTONUP);
    EXPECT_EQ(poll(), (Triple{-1, 2, 2}));
    EXPECT_EQ(poll(), kIdle);                // the release is not reported as a click ...
    EXPECT_EQ(poll(), (Triple{257, 2, 0}));  // ... but as the stop, on the next poll
    EXPECT_EQ(mode(), 0);
}

TEST_F(ModeTest, StopModeAtAChoice) {
    engine.messages.lineAlreadyRead = true;
    run("setSkip", "1");
    // Takes the start notification, which would otherwise stand in front of the stop checked
    // below.
    poll();
    run("stopMode");  // SelectSkipMode off: skip runs on through the choice
    EXPECT_EQ(mode() & 2, 2);
    // The 5 reads back as plain on, 1.
    run("setSelectSkipMode", "5");
    run("getSelectSkipMode", "%1");
    EXPECT_EQ(intVar(1), 1);
    run("stopMode");
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(poll(), (Triple{257, 2, 0}));

    run("setJump");
    EXPECT_EQ(mode(), 16);
    EXPECT_TRUE(engine.jumpMode);
    run("stopMode");
    EXPECT_FALSE(engine.jumpMode);
    // The start of a jump left no notification, so the first poll after both commands already
    // gives its end.
    EXPECT_EQ(poll(), (Triple{257, 4, 0}));
}

TEST_F(ModeTest, SetJumpEndsAtTheFirstUnreadMessage) {
    ReadFlags flags;
    for (int line : {0, 2, 4}) flags.add(line);
    flags.flags = {1, 1, 0};
    engine.input.modes.autoMode = true;
    run("setJump");
    EXPECT_EQ(mode(), 16);  // auto stopped, without a notification
    checkAlreadyRead(engine, 0, flags);
    checkAlreadyRead(engine, 2, flags);
    EXPECT_TRUE(engine.jumpMode);
    EXPECT_EQ(poll(), (Triple{-1, 1, 3}));  // jumping: every poll is a click
    checkAlreadyRead(engine, 4, flags);
    EXPECT_FALSE(engine.jumpMode);
    EXPECT_EQ(flags.flags[2], 1);
    EXPECT_EQ(poll(), (Triple{257, 4, 0}));
    EXPECT_EQ(poll(), kIdle);
}

TEST_F(ModeTest, ALineWithoutAReadFlagIsReported) {
    ReadFlags flags;
    flags.add(3);
    const std::string reported = errors([&] { checkAlreadyRead(engine, 7, flags); });
    EXPECT_NE(reported.find("既読チェックミス 7/1"), std::string::npos) << reported;
    EXPECT_FALSE(engine.messages.lineAlreadyRead);
}

}  // namespace
}  // namespace tsumugi::test
