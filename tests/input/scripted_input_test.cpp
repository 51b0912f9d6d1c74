// Scripted input: the file format (good and bad lines) and when the actions reach the
// game.
#include "input/scripted_input.h"

#include "input_fixture.h"
#include "shell/overlay.h"

namespace tsumugi::test {
namespace {

using namespace platform;
using Kind = ScriptedAction::Kind;

struct GoodLine {
    const char* text;
    Kind kind;
    // button is 0 for left, 1 for right, 2 for middle. amount holds the single number an action
    // takes: wheel steps, a duration, a button number or a menu id. Fields that a line does not
    // set must come out 0.
    int x, y, button, key, amount;
};

TEST(ScriptedInputFormat, GoodLines) {
    const GoodLine cases[] = {
        {"move 10 20", Kind::Move, 10, 20, 0, 0, 0},
        {"click 5 -6", Kind::Click, 5, -6, 0, 0, 0},
        {"click 5 6 right", Kind::Click, 5, 6, 1, 0, 0},
        {"  click 5 6 middle  ", Kind::Click, 5, 6, 2, 0, 0},
        {"key 13", Kind::Key, 0, 0, 0, VK_RETURN, 0},
        {"key 0x20", Kind::Key, 0, 0, 0, VK_SPACE, 0},
        {"down VK_RETURN", Kind::Down, 0, 0, 0, VK_RETURN, 0},
        {"up escape", Kind::Up, 0, 0, 0, VK_ESCAPE, 0},
        {"key F10", Kind::Key, 0, 0, 0, VK_F10, 0},
        {"key a", Kind::Key, 0, 0, 0, 'A', 0},
        {"key ENTER", Kind::Key, 0, 0, 0, VK_RETURN, 0},
        {"key UP", Kind::Key, 0, 0, 0, VK_UP, 0},
        {"wheel -3", Kind::Wheel, 0, 0, 0, 0, -3},
        {"auto 500", Kind::Auto, 0, 0, 0, 0, 500},
        {"auto 500 7 8", Kind::Auto, 7, 8, 0, 0, 500},
        {"auto off", Kind::AutoOff, 0, 0, 0, 0, 0},
        {"quit", Kind::Quit, 0, 0, 0, 0, 0},
        {"wait button 12", Kind::WaitButton, 0, 0, 0, 0, 12},
        {"click button 3 right", Kind::ClickButton, 0, 0, 1, 0, 3},
        {"shot title", Kind::Shot, 0, 0, 0, 0, 0},
        {"shot window", Kind::Shot, 0, 0, 0, 0, 0},  // a frame named "window"
        {"shot window full", Kind::WindowShot, 0, 0, 0, 0, 0},
        {"move menu screen", Kind::MoveMenu, 0, 0, 0, 0, kMenuTitleItem},
        {"click menu bar", Kind::ClickMenu, 0, 0, 0, 0, kMenuBarTitleItem},
        {"move menu size", Kind::MoveMenu, 0, 0, 0, 0, kMenuSubmenuItem + 1},
        {"move menu vsync", Kind::MoveMenu, 0, 0, 0, 0, kMenuSubmenuItem + 5},
        {"click menu 42", Kind::ClickMenu, 0, 0, 0, 0, 42},
    };
    for (const GoodLine& c : cases) {
        ScriptedInput in;
        std::string error;
        // ASSERT and not EXPECT, here and for the size: actions[0] below would otherwise be read
        // from an empty list.
        ASSERT_TRUE(parseScriptedInput(c.text, in, error)) << c.text << ": " << error;
        ASSERT_EQ(in.actions.size(), 1u) << c.text;
        const ScriptedAction& a = in.actions[0];
        EXPECT_EQ(a.kind, c.kind) << c.text;
        EXPECT_EQ((std::vector<int>{a.x, a.y, a.button, a.key, a.amount}),
                  (std::vector<int>{c.x, c.y, c.button, c.key, c.amount}))
            << c.text;
    }
}

// A wait makes no action but adds to the time of what follows: the move is due at 100, and 100 +
// 50 makes both the drop and the key due at 150. Blank lines, comments and a CR before the line
// end add nothing, and a drop path runs to the end of its line, spaces included.
TEST(ScriptedInputFormat, WaitsCommentsAndDrops) {
    ScriptedInput in;
    std::string error;
    ASSERT_TRUE(
        parseScriptedInput("# start\n\nwait 100\r\nmove 1 1\n  # indented\nwait 50\n"
                           "drop /tmp/a b.txt\nkey SPACE",
                           in, error))
        << error;
    ASSERT_EQ(in.actions.size(), 3u);
    EXPECT_EQ(in.actions[0].due, 100u);
    EXPECT_EQ(in.actions[1].due, 150u);
    EXPECT_EQ(in.actions[1].path, "/tmp/a b.txt");
    EXPECT_EQ(in.actions[2].due, 150u);
}

TEST(ScriptedInputFormat, BadLinesAreReportedWithTheirNumber) {
    // Zero is refused as a wheel step, an auto duration and a menu id; a key code of 256 and a
    // picture name with a path in it are refused as well.
    const std::pair<const char*, const char*> cases[] = {
        {"jump 1 2", "line 2: unknown action"},       {"move 1", "line 2: expected X Y"},
        {"move 1 two", "line 2: expected X Y"},       {"move 1 2 3", "line 2: unexpected \"3\""},
        {"click 1 2 side", "line 2: expected left"},  {"key NOSUCHKEY", "line 2: unknown key"},
        {"key 256", "line 2: unknown key"},           {"key", "line 2: unknown key"},
        {"wait -5", "line 2: expected a duration"},   {"wait soon", "line 2: expected a duration"},
        {"wheel 0", "line 2: expected a step count"}, {"drop", "line 2: expected a path"},
        {"auto 0", "line 2: expected a duration"},    {"auto 10 5", "line 2: expected X Y"},
        {"quit now", "line 2: unexpected"},
        {"wait button 400", "line 2: expected a button number"},
        {"click button x", "line 2: expected a button number"},
        {"shot ../up", "line 2: expected a picture name"},
        {"shot", "line 2: expected a picture name"},
        {"shot window ../up", "line 2: expected a picture name"},
        {"click menu", "line 2: expected a menu command id"},
        {"click menu 0", "line 2: expected a menu command id"},
        {"move menu sizes", "line 2: expected a menu command id"},
        {"click menu 42 right", "line 2: unexpected"},
    };
    for (const auto& [line, want] : cases) {
        ScriptedInput in;
        std::string error;
        EXPECT_FALSE(parseScriptedInput(std::string("wait 1\n") + line + "\nquit\n", in, error))
            << line;
        // rfind from position 0 can match only at the start, so want is a prefix and the rest of
        // the message is free.
        EXPECT_EQ(error.rfind(want, 0), 0u) << line << " -> " << error;
    }
}

class ScriptedRun : public InputTest {
  protected:
    void script(const char* text) {
        auto in = std::make_unique<ScriptedInput>();
        std::string error;
        // A failed ASSERT returns from this helper only: the test would run on with whatever
        // script the engine had before.
        ASSERT_TRUE(parseScriptedInput(text, *in, error)) << error;
        engine.input.scripted = std::move(in);
    }
    // Polls until an event that is not idle; its time on the engine clock.
    std::pair<Triple, uint32_t> nextEvent(int most = 1000) {
        // No test here sleeps: the polls themselves move the virtual clock, which is how a due
        // time is ever reached. most ends the search when nothing comes.
        for (int i = 0; i < most; ++i) {
            const Triple t = poll();
            if (!(t == kIdle)) return {t, engine.clock.timeGetTime()};
        }
        return {kIdle, engine.clock.timeGetTime()};
    }
};

// The waits add up: the key is due at 30, the click at 50. Each gives two events, state 2 for the
// press and 3 for the release; code 2 is the right button.
TEST_F(ScriptedRun, ActionsArriveWhenTheirTimeHasCome) {
    script("wait 30\nkey SPACE\nwait 20\nclick 5 5 right\n");
    const auto [down, at] = nextEvent();
    EXPECT_EQ(down, (Triple{-1, VK_SPACE, 2}));
    EXPECT_GE(at, 30u);
    EXPECT_LE(at, 32u);
    EXPECT_EQ(nextEvent().first, (Triple{-1, VK_SPACE, 3}));
    const auto [press, pressedAt] = nextEvent();
    EXPECT_EQ(press, (Triple{-1, 2, 2}));
    EXPECT_GE(pressedAt, 50u);
    EXPECT_EQ(nextEvent().first, (Triple{-1, 2, 3}));
    EXPECT_EQ(nextEvent(200).first, kIdle);
}

TEST_F(ScriptedRun, AutoClicksWhenTheGameWaitsLongEnough) {
    run("setBtnRect", "3, 10, 20, 10, 20");
    // The point 15, 15 lies inside button 3, so the clicks show as button events: code 0 with
    // state 1 for entering, then code 1 for the press and the release.
    script("auto 40 15 15\n");
    std::vector<std::pair<Triple, uint32_t>> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(nextEvent());
    EXPECT_EQ(seen[0].first, (Triple{3, 0, 1}));
    EXPECT_GE(seen[0].second, 40u);
    EXPECT_EQ(seen[1].first, (Triple{3, 1, 2}));
    EXPECT_EQ(seen[2].first, (Triple{3, 1, 3}));
    EXPECT_EQ(seen[3].first, (Triple{3, 0, 1}));  // entered again after the release
    EXPECT_EQ(seen[4].first, (Triple{3, 1, 2}));  // the next click after another wait
    // The second wait counts anew: at least 40 ms pass after the cursor has entered again.
    EXPECT_GE(seen[4].second - seen[3].second, 40u);
}

TEST_F(ScriptedRun, ButtonGateHoldsLaterActionsAndTheirTimesCountFromIt) {
    script("wait button 3\nwait 20\nclick button 3\n");
    EXPECT_EQ(nextEvent(100).first, kIdle);  // no button 3 yet: nothing happens
    // The opening of the gate is the base for later times. If the idle polls had brought the clock
    // to 100, the click would be due at 120; counted from the start of the script it would be due
    // at 20, long past.
    const uint32_t declared = engine.clock.timeGetTime();
    run("setBtnRect", "3, 10, 20, 10, 20");
    const auto [entered, at] = nextEvent();
    EXPECT_EQ(entered, (Triple{3, 0, 1}));  // the click moved the cursor onto its centre
    EXPECT_GE(at, declared + 20);
    EXPECT_EQ(nextEvent().first, (Triple{3, 1, 2}));
    EXPECT_EQ(nextEvent().first, (Triple{3, 1, 3}));
}

TEST_F(ScriptedRun, QuitClosesTheWindow) {
    script("wait 5\nquit\n");
    // The polls only carry the clock past 5; the event they return does not matter, the flag does.
    nextEvent(50);
    EXPECT_TRUE(engine.quitRequested);
}

}  // namespace
}  // namespace tsumugi::test
