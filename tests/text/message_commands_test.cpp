// The message commands and the reveal: timing per character, pauses after 、, the fade,
// the instant reveal, finishing a reveal, clearing and rebuilding the window, the current
// values against their settings and the message subroutine labels.
#include <string>

#include "message_fixture.h"
#include "persist/settings.h"

namespace tsumugi::test {
namespace {

// Drives the reveal and the message commands on a headless engine and checks the counters, glyph
// positions and backlog text they leave behind. A reveal test lays out a line, calls startReveal,
// then alternates clock steps with advanceReveal, which returns 1 while work remains and 0 when
// the loop may end. The shared state is the engine: commands change its settings and current
// values, layout fills the main and ruby layers, and the reveal moves `visible` through them. The
// later tests use the plain message fixture, so they create a window themselves when they need
// one.
class RevealTest : public MessageTest {
  protected:
    void SetUp() override {
        MessageTest::SetUp();
        createWindow(20);
        // Fade and comma pauses are off here, so `visible` depends on the speed alone; tests that
        // need either one switch it on before layout.
        engine.settings.MessageFade = 0;
        engine.settings.PointWait = 0;
    }
    int step(uint32_t ms) {
        engine.clock.sleep(ms);
        return advanceReveal(engine);
    }
    // The alpha is the top byte of the colour at the quad's first corner, from 0 (hidden) to 255
    // (opaque).
    uint32_t alpha(int i) { return main()->quad(i).v[0].diffuse >> 24; }
};

TEST_F(RevealTest, OneCharacterPerSpeedPeriod) {
    ASSERT_TRUE(layout(std::string(kA) + kI + kU));
    startReveal(engine);
    EXPECT_EQ(step(0), 1);
    EXPECT_EQ(main()->visible, 0);
    // At the starting speed of 20 ms per character, 45 ms pays for two characters (45 / 20 = 2)
    // and leaves 5 ms over.
    EXPECT_EQ(step(45), 1);
    EXPECT_EQ(main()->visible, 2);
    // The call that shows the last character still returns 1; the 0 comes from the next call,
    // which finds nothing left to do.
    EXPECT_EQ(step(100), 1);
    EXPECT_EQ(main()->visible, 3);
    EXPECT_EQ(step(0), 0);  // all shown
}

TEST_F(RevealTest, SpeedZeroShowsThePageAtOnce) {
    run("setMessSpeed", "0");
    ASSERT_TRUE(layout(std::string(kA) + kI));
    startReveal(engine);
    EXPECT_EQ(advanceReveal(engine), 0);
    EXPECT_EQ(main()->visible, 2);
}

TEST_F(RevealTest, PauseMarkersHoldTheRevealAfterAComma) {
    engine.settings.PointWait = 2;
    ASSERT_TRUE(layout(std::string(kA) + kComma + kI + kU));
    startReveal(engine);
    // Time enough for every character, but each marker holds one more period.
    engine.clock.sleep(200);
    // The marker position is copied first because advanceReveal removes markers as it passes them.
    // With PointWait 2, two calls stop at this position and empty the list, and the third runs to
    // the end.
    const int held = main()->pauses.front();
    EXPECT_EQ(advanceReveal(engine), 1);
    EXPECT_EQ(main()->visible, held);
    EXPECT_EQ(advanceReveal(engine), 1);
    EXPECT_EQ(main()->visible, held);
    EXPECT_TRUE(main()->pauses.empty());
    EXPECT_EQ(advanceReveal(engine), 1);
    EXPECT_EQ(main()->visible, 4);
}

TEST_F(RevealTest, PausesLongerThanTheElapsedTimeWaitInsteadOfJumping) {
    engine.settings.PointWait = 4;
    ASSERT_TRUE(layout(std::string(kComma) + kI + kU));
    startReveal(engine);
    engine.clock.sleep(20);
    // The test adds 20 ms, one period, while the pause asks for four. Calling four times without
    // sleeping must not use up the pause, so at most the comma itself may show.
    for (int k = 0; k < 4; ++k) advanceReveal(engine);
    EXPECT_LE(main()->visible, 1);
}

TEST_F(RevealTest, FadeRaisesAlphaOverAQuarterSecond) {
    engine.settings.MessageFade = 1;
    ASSERT_TRUE(layout(kA));
    startReveal(engine);
    EXPECT_EQ(alpha(0), 0u);
    EXPECT_EQ(step(20), 1);  // appears now
    EXPECT_EQ(step(100), 1);
    // Alpha grows by one per millisecond since the character appeared: 100 after 100 ms, then 300
    // ms in total is capped at 255.
    EXPECT_EQ(alpha(0), 100u);
    EXPECT_EQ(step(200), 1);
    EXPECT_EQ(alpha(0), 255u);
    EXPECT_EQ(step(0), 0);
}

TEST_F(RevealTest, SkipHoldEndsTheWaitLoop) {
    engine.messages.skipHold = true;
    ASSERT_TRUE(layout(std::string(kA) + kI));
    startReveal(engine);
    // One of the two characters is due after 20 ms, yet the result is already 0 because skipHold
    // is set.
    EXPECT_EQ(step(20), 0);
}

TEST_F(RevealTest, FinishingAtAClickWaitStartsTheNextRevealAfterTheShownText) {
    engine.messageSuffixLabel = 1;
    const std::string line = std::string(kA) + "@" + kI;
    ASSERT_TRUE(layout(line));
    startReveal(engine);
    finishReveal(engine);
    EXPECT_EQ(main()->visible, 1);
    // revealStart remembers how much text was already shown at the click wait. The next
    // startReveal begins from there, so the player does not see the first part typed again.
    EXPECT_EQ(main()->revealStart, 1);
    ASSERT_TRUE(layout(line));
    startReveal(engine);
    EXPECT_EQ(main()->visible, 1);  // the first part stays shown
    EXPECT_EQ(step(20), 1);
    EXPECT_EQ(main()->visible, 2);

    // A page wait ends the page, so finishing there puts the start back to 0 instead of keeping
    // the shown count.
    engine.lastWaitKind = kWaitPage;
    finishReveal(engine);
    EXPECT_EQ(main()->revealStart, 0);
}

TEST_F(MessageTest, CurrentValuesAndTheirSettings) {
    // The first argument is the current value and the second the setting. With -1 the current
    // value is taken from the setting before the new one is stored, hence 20 and not 50.
    run("setMessSpeed", "-1, 50");
    EXPECT_EQ(engine.messages.speed, 20);  // the setting before the call
    EXPECT_EQ(engine.settings.TextSpeed, 50);
    run("setMessSpeed", "7");
    EXPECT_EQ(engine.messages.speed, 7);
    EXPECT_EQ(engine.settings.TextSpeed, 50);
    // The getter reads the setting (50), not the current value (7) that the previous command left.
    run("getMessSpeed", "%0");
    EXPECT_EQ(engine.variables.ints[0], 50);

    run("setAutoWait", "300, 900");
    EXPECT_EQ(engine.messages.autoWait, 300);
    run("getAutoWait", "%0");
    EXPECT_EQ(engine.variables.ints[0], 900);

    run("setPointWait", "2");
    run("setMessageFade", "0");
    run("setMessageClick", "3");
    run("getPointWait", "%0");
    run("getMessageFade", "%1");
    run("getMessageClick", "%2");
    EXPECT_EQ(engine.variables.ints[0], 2);
    EXPECT_EQ(engine.variables.ints[1], 0);
    EXPECT_EQ(engine.variables.ints[2], 3);
}

TEST_F(MessageTest, GetPageReportsTheWaitKind) {
    // No wait and a click wait both report 0, so a script cannot tell those two apart by this
    // command.
    const std::pair<int, int> cases[] = {
        {kWaitNone, 0}, {kWaitClick, 0}, {kWaitPage, 1}, {kWaitClickNoPage, 2}};
    for (auto [kind, page] : cases) {
        engine.lastWaitKind = kind;
        run("getPage", "%0");
        EXPECT_EQ(engine.variables.ints[0], page) << kind;
    }
}

TEST_F(MessageTest, WindowPositionMovesLaidOutGlyphs) {
    createWindow(20);
    ASSERT_TRUE(layout(kA));
    const float before = main()->quad(0).v[0].x;
    run("setMessXY", "108, 16");
    // Glyphs already laid out move with the window by the difference between the old and new
    // position, without a new layout.
    EXPECT_FLOAT_EQ(main()->quad(0).v[0].x, before + 100);
    run("getMessLast", "%0, %1");
    // The result is relative to the window: one 26-pixel cell gives 26 even though the window now
    // stands at 108.
    EXPECT_EQ(engine.variables.ints[0], 26);  // right edge of あ
    EXPECT_EQ(engine.variables.ints[1], 2);
}

TEST_F(MessageTest, NewFontSizeEmptiesTheWindow) {
    createWindow(20);
    ASSERT_TRUE(layout(kA));
    run("setMessWH", "20, 16, 26, 26, 4, 2");
    EXPECT_EQ(main()->count, 1);  // same size: kept
    run("setMessWH", "20, 16, 30, 30, 0, 2");
    // Glyphs made at 26 pixels cannot stay in a window of 30, so the layer is emptied. The ruby
    // size follows at half the main size, 30 / 2 = 15.
    EXPECT_EQ(main()->count, 0);
    EXPECT_EQ(main()->pixelSize(), 30);
    EXPECT_EQ(ruby()->pixelSize(), 15);
}

TEST_F(MessageTest, ClearMess2DependsOnTheWaitAndTheBlankLineRule) {
    struct Case {
        const char* name;
        int lastWait;
        const char* setMessLine;
        bool windowEmptied, entryCommitted;
    };
    // Window and backlog entry are decided separately: a page wait ends both, a plain click wait
    // ends neither, and bit 4 of the second setMessLine argument ends the entry while the glyphs
    // stay.
    const Case cases[] = {
        {"page wait", kWaitPage, "0, 0", true, true},
        {"click wait", kWaitClick, "0, 0", false, false},
        {"click wait under bit 4", kWaitClick, "0, 4", false, true},
    };
    createWindow(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("formatMess");
        run("setMessLine", c.setMessLine);
        ASSERT_TRUE(layout(kA));
        engine.lastWaitKind = c.lastWait;
        // A non-zero marker value, so that the check below can see clearMess2 reset it in the case
        // that keeps both window and entry.
        engine.messages.autoDeadline = 1234;
        run("clearMess2");
        EXPECT_EQ(main()->count == 0, c.windowEmptied);
        EXPECT_EQ(logText().empty(), c.entryCommitted);
        if (!c.windowEmptied && !c.entryCommitted) {
            EXPECT_EQ(engine.messages.autoDeadline, 0u);
        }
    }
}

TEST_F(MessageTest, ClearMessKeepsTheEntryWhenAsked) {
    createWindow(20);
    ASSERT_TRUE(layout(kA));
    // With 1 the window is emptied but the entry's text survives; the call without an argument
    // drops the text as well.
    run("clearMess", "1");
    EXPECT_EQ(main()->count, 0);
    EXPECT_FALSE(logText().empty());
    run("clearMess");
    EXPECT_TRUE(logText().empty());
}

TEST_F(MessageTest, ResetMessRebuildsTheWindowFromTheEntry) {
    createWindow(3);
    // Five main characters in three columns force a line break, and the tag and ruby must also be
    // replayed for the positions to match.
    ASSERT_TRUE(layout(std::string(kA) + "[p 30]" + kI + kU + "{" + kE + kE + "/" + kA + "}"));
    // Each position is packed into one number, x * 1000 + y, so x 26 and y 2 give 26002. The list
    // is taken before resetMess replaces the glyphs.
    const std::vector<int> xs = [&] {
        std::vector<int> v;
        for (int i = 0; i < main()->count; ++i)
            v.push_back(main()->characterX(i) * 1000 + main()->characterY(i));
        return v;
    }();
    const EString log = logText();
    const int rubyCount = ruby()->count;

    run("resetMess");
    // Replaying the entry must not write it to the backlog a second time.
    EXPECT_EQ(logText(), log);
    ASSERT_EQ(main()->count, int(xs.size()));
    for (int i = 0; i < main()->count; ++i)
        EXPECT_EQ(main()->characterX(i) * 1000 + main()->characterY(i), xs[size_t(i)]) << i;
    EXPECT_EQ(ruby()->count, rubyCount);
    // Rebuilt text is shown at once, with no new reveal.
    EXPECT_EQ(main()->visible, main()->count);
}

TEST_F(MessageTest, SetMessStrLaysOutAStringWithTags) {
    createWindow(20);
    run("setMessStr", "\"a[i 4]b\"");
    ASSERT_EQ(main()->count, 2);
    // The tag places b four half-width cells of 13 pixels from the left, at 52.
    EXPECT_EQ(main()->characterX(1), 4 * 13);
}

TEST_F(MessageTest, MessageSubroutineLabelsMustExist) {
    // The table is keyed by the hash of the name without the leading asterisk that the script
    // argument carries.
    engine.labelTable[crc32("pre")] = LabelRecord{"pre", 3, 0};
    run("preMessGosub", "\"*pre\"");
    EXPECT_EQ(engine.messagePrefixLabel, crc32("pre"));
    run("preMessGosub", "\"*missing\"");
    EXPECT_EQ(engine.messagePrefixLabel, crc32("pre"));  // unchanged
    EXPECT_NE(information().find("ラベルが存在しません"), std::string::npos);
    run("sufMessGosub", "\"*pre\"");
    EXPECT_EQ(engine.messageSuffixLabel, crc32("pre"));
    run("sufMessGosub", "\"\"");
    EXPECT_EQ(engine.messageSuffixLabel, 0u);
}

TEST_F(MessageTest, WindowVisibleAndSpeakerTag) {
    run("setWindowVisible", "0");
    run("getWindowVisible", "%0");
    EXPECT_EQ(engine.variables.ints[0], 0);
    setBacklogName(engine, "\x83\x7e\x83\x4a");  // ミカ
    run("getTag", "$0");
    EXPECT_EQ(engine.variables.strings[0], "\x83\x7e\x83\x4a");
}

}  // namespace
}  // namespace tsumugi::test
