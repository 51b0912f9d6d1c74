// Layout of message lines: the margin with hanging punctuation, word wrap, forced breaks,
// indents, wait markers and their resume points, the end-of-line rules, inline tags, ruby
// and the backlog text.
#include <string>

#include "message_fixture.h"

namespace tsumugi::test {
namespace {

constexpr int kRow0 = 2;      // line spacing above the first row
constexpr int kRowStep = 28;  // font size + line spacing

struct Place {
    int x, y;
};

// Positions of every main-layer character.
std::vector<Place> places(const CString& layer) {
    std::vector<Place> out;
    for (int i = 0; i < layer.count; ++i) out.push_back({layer.characterX(i), layer.characterY(i)});
    return out;
}

TEST_F(MessageTest, MarginWrapsAndHangsOnlyLoneClosingMarks) {
    struct Case {
        const char* name;
        std::string line;
        int wrappedIndex;  // first character on the second row (-1: one row)
    };
    const Case cases[] = {
        {"exactly the width", cat({kA, kI, kU}), -1},
        {"one past the width", cat({kA, kI, kU, kE}), 3},
        {"comma hangs", cat({kA, kI, kU, kComma}), -1},
        {"period hangs", cat({kA, kI, kU, kPeriod}), -1},
        {"closing bracket before period does not hang", cat({kA, kI, kU, kClose, kPeriod}), 3},
        {"two commas do not hang", cat({kA, kI, kU, kComma, kComma}), 3},
    };
    createWindow(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("clearMess");
        ASSERT_TRUE(layout(c.line));
        const std::vector<Place> at = places(*main());
        for (int i = 0; i < int(at.size()); ++i) {
            const bool second = c.wrappedIndex >= 0 && i >= c.wrappedIndex;
            const int column = second ? i - c.wrappedIndex : i;
            EXPECT_EQ(at[size_t(i)].x, column * 26) << i;
            EXPECT_EQ(at[size_t(i)].y, second ? kRow0 + kRowStep : kRow0) << i;
        }
    }
}

TEST_F(MessageTest, SingleByteTextWrapsAtSpaces) {
    createWindow(5);  // 10 half-width columns
    ASSERT_TRUE(layout("aaaa bbbbb"));
    // The word after the space would reach the margin: it starts the next row at column 0.
    ASSERT_EQ(main()->count, 9);
    EXPECT_EQ(main()->characterY(3), kRow0);
    EXPECT_EQ(main()->characterX(4), 0);
    EXPECT_EQ(main()->characterY(4), kRow0 + kRowStep);
    EXPECT_EQ(logText(), "aaaa\fbbbbb\f");

    run("clearMess");
    ASSERT_TRUE(layout("aa bb"));
    EXPECT_EQ(main()->count, 5);
    EXPECT_EQ(main()->characterX(4), 4 * 13);
}

TEST_F(MessageTest, SlashBreaksOutsideBracesAndStartsRubyInside) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({kA, "/", kI, "\f", kU})));
    ASSERT_EQ(main()->count, 3);
    EXPECT_EQ(main()->characterX(1), 0);
    EXPECT_EQ(main()->characterY(1), kRow0 + kRowStep);
    EXPECT_EQ(main()->characterY(2), kRow0 + 2 * kRowStep);
    EXPECT_EQ(logText(), cat({kA, "\f", kI, "\f", kU, "\f"}));

    run("clearMess");
    ASSERT_TRUE(layout(cat({kA, "{", kI, kU, "/", kA, kI, kE, "}", kE})));
    EXPECT_EQ(main()->count, 4);  // あ いう え: the ruby is not on the main layer
    ASSERT_EQ(ruby()->count, 3);
    // Three ruby characters of 13 over two bases of 26 (x 26..78): evenly spread.
    EXPECT_EQ(ruby()->characterX(0), 26 + 3);
    EXPECT_EQ(ruby()->characterX(2), 26 + 3 + 2 * 16);
    EXPECT_EQ(main()->characterY(1), kRow0);  // no break
    EXPECT_EQ(engine.messages.rubyAppear, (std::vector<int>{1, 1, 2}));
}

TEST_F(MessageTest, RubyOfEqualLengthIsCentredOverEachBase) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({"{", kA, kI, "/", kU, kE, "}"})));
    ASSERT_EQ(ruby()->count, 2);
    EXPECT_EQ(ruby()->characterX(0), (26 - 13) / 2);
    EXPECT_EQ(ruby()->characterX(1), 26 + (26 - 13) / 2);
}

TEST_F(MessageTest, UnclosedRubyIsReported) {
    createWindow(20);
    EXPECT_TRUE(layout(cat({"{", kA, "/", kI})));
    EXPECT_NE(information().find("ルビの処理が不正です"), std::string::npos);
    EXPECT_EQ(main()->count, 1);
}

TEST_F(MessageTest, MidLineClickWaitResumesAfterTheMarker) {
    createWindow(20);
    engine.messageSuffixLabel = 1;  // someone comes back to the rest of the line
    const std::string line = cat({kA, "@", kI, "@"});
    ASSERT_TRUE(layout(line));
    EXPECT_EQ(engine.lastWaitKind, kWaitClick);
    EXPECT_EQ(engine.position.resumeOffset, 3);
    EXPECT_TRUE(engine.position.resumingMidLine);
    EXPECT_EQ(main()->count, 1);

    ASSERT_TRUE(layout(line));
    EXPECT_EQ(engine.lastWaitKind, kWaitClick);
    EXPECT_EQ(engine.position.resumeOffset, 0);  // the marker ended the line
    EXPECT_FALSE(engine.position.resumingMidLine);
    ASSERT_EQ(main()->count, 2);
    EXPECT_EQ(main()->characterX(1), 26);
    EXPECT_EQ(logText(), cat({kA, kI}));
}

TEST_F(MessageTest, MarkersWithoutSuffixSubroutineDoNotCutTheLine) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({kA, "&", kI})));
    EXPECT_EQ(main()->count, 2);
    EXPECT_EQ(engine.position.resumeOffset, 0);
}

TEST_F(MessageTest, PageWaitAtLineEndStartsANewPage) {
    createWindow(3);
    run("setMessIndent", "1, 2");
    ASSERT_TRUE(layout(cat({kA, kI, kU, kE, "\\"})));
    EXPECT_EQ(engine.lastWaitKind, kWaitPage);
    const LayoutCursor& c = engine.messages.cursor;
    EXPECT_EQ(c.column, 0);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.indent, 0);
    EXPECT_EQ(c.lineStart, 0);
    EXPECT_EQ(engine.messages.pageCount, 1);
}

TEST_F(MessageTest, EndOfLineRules) {
    struct Case {
        const char* name;
        const char* setMessLine;
        size_t next, afterNext;
        int kind;
    };
    const Case cases[] = {
        {"no rule", "0, 0", 0, 0, kWaitNone},
        {"end-of-line wait", "1, 0", 5, 5, kWaitClick},
        {"blank line wait", "0, 2", 0, 5, kWaitPage},
        {"blank line wait needs a blank line", "0, 2", 5, 0, kWaitNone},
        {"bit 4, one blank line", "0, 4", 0, 5, kWaitClick},
        {"bit 4, two blank lines", "0, 4", 0, 0, kWaitPage},
    };
    createWindow(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("setMessLine", c.setMessLine);
        ASSERT_TRUE(layout(kA, c.next, c.afterNext));
        EXPECT_EQ(engine.lastWaitKind, c.kind);
    }
}

TEST_F(MessageTest, LineWithoutWaitEndsTheRowAndLogsASeparator) {
    createWindow(20);
    ASSERT_TRUE(layout(kA));
    ASSERT_TRUE(layout(kI));
    EXPECT_EQ(main()->characterX(1), 0);
    EXPECT_EQ(main()->characterY(1), kRow0 + kRowStep);
    EXPECT_EQ(logText(), cat({kA, "\f", kI, "\f"}));
}

TEST_F(MessageTest, SizeTagLastsForOneLine) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({kA, "[p 40]", kI, kU})));
    EXPECT_EQ(main()->characterX(2), 26 + 40);  // い advanced by the new size
    EXPECT_EQ(engine.messages.window.fontSize, 26);
    EXPECT_EQ(main()->pixelSize(), 26);
    // The row held a 40-pixel character: the next row is that much lower.
    ASSERT_TRUE(layout(kE));
    EXPECT_EQ(main()->characterY(3), kRow0 + 40 + 2);
    EXPECT_EQ(logText(), cat({kA, "[p 40]", kI, kU, "\f", kE, "\f"}));
}

TEST_F(MessageTest, InlineNewLineAndColumnTags) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({kA, "[n]", kI, "[i 6]", kU})));
    EXPECT_EQ(main()->characterY(1), kRow0 + kRowStep);
    EXPECT_EQ(main()->characterX(1), 0);
    EXPECT_EQ(main()->characterX(2), 6 * 13);
    // `n` tags leave only their separator in the log; other commands keep their text.
    EXPECT_EQ(logText(), cat({kA, "\f", kI, "[i 6]", kU, "\f"}));
}

TEST_F(MessageTest, UnknownInlineCommandIsReportedAndLayoutGoesOn) {
    createWindow(20);
    EXPECT_TRUE(layout(cat({kA, "[nosuch 1]", kI})));
    EXPECT_NE(information().find("未対応の命令です"), std::string::npos);
    EXPECT_EQ(main()->count, 2);
}

TEST_F(MessageTest, IndentRules) {
    struct Case {
        const char* name;
        const char* setMessIndent;
        std::string line;
        int firstX;      // x of the first character
        int secondRowX;  // x of the first character on the second row
        bool loggedSpace;
    };
    const std::string four = cat({kA, kI, kU, kE});
    const Case cases[] = {
        {"none", "0, 0", four, 0, 0, false},
        {"quote hangs", "1, 0", cat({kOpen, kA, kI, kU}), 0, 26, false},
        {"quote without quote indent", "0, 1", cat({kOpen, kA, kI, kU}), 0, 0, false},
        {"message indent 1", "0, 1", cat({kA, kI, kU}), 26, 26, true},
        {"message indent 2", "0, 2", four, 0, 26, false},
    };
    createWindow(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("formatMess");
        run("setMessIndent", c.setMessIndent);
        ASSERT_TRUE(layout(c.line));
        EXPECT_EQ(main()->characterX(0), c.firstX);
        const int second = c.firstX ? 2 : 3;  // the indent space takes one place
        EXPECT_EQ(main()->characterX(second), c.secondRowX);
        EXPECT_EQ(main()->characterY(second), kRow0 + kRowStep);
        EXPECT_EQ(logText().rfind("\x81\x40", 0) == 0, c.loggedSpace);
    }
}

TEST_F(MessageTest, WithoutWindowTextIsLoggedAndTheBlockEndsTheMessage) {
    ASSERT_TRUE(layout(kA, 3));
    EXPECT_EQ(logText(), cat({kA, "\f"}));
    ASSERT_TRUE(layout(kI, 0));
    EXPECT_TRUE(logText().empty());
}

TEST_F(MessageTest, JumpModeLogsButPlacesNothing) {
    createWindow(20);
    engine.jumpMode = true;
    ASSERT_TRUE(layout(cat({kA, "{", kI, "/", kU, "}"})));
    EXPECT_EQ(main()->count, 0);
    EXPECT_EQ(ruby()->count, 0);
    EXPECT_EQ(logText(), cat({kA, "{", kI, "/", kU, "}", "\f"}));
}

TEST_F(MessageTest, TrailByteThatLooksLikeAMarkerIsText) {
    createWindow(20);
    engine.messageSuffixLabel = 1;
    // ソ is 0x83 0x5C: its trail byte is a backslash.
    ASSERT_TRUE(layout("\x83\x5c\x82\xa0"));
    EXPECT_EQ(main()->count, 2);
    EXPECT_EQ(engine.lastWaitKind, kWaitNone);
}

// A proportional font: advances come from the glyphs, and an opening bracket that starts
// the window is moved to end where a full-width character would.
TEST_F(MessageTest, ProportionalFontAdvancesByGlyphWidthAndAlignsTheOpeningBracket) {
    engine.fonts->fontName =
        "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ Ｐゴシック
    ASSERT_GT(fillFontList(*engine.fonts, 0), 0);
    createWindow(20);
    ASSERT_FALSE(main()->fixedPitch());
    run("setMessWH", "20, 16, 26, 26, 4, 2");
    ASSERT_TRUE(layout(std::string(kOpen) + "il"));
    ASSERT_EQ(main()->count, 3);
    EXPECT_EQ(main()->characterX(0), 26 - main()->advance(0));
    EXPECT_EQ(main()->characterX(1), 4 + main()->advance(0));
    EXPECT_EQ(main()->characterX(2), main()->characterX(1) + 2 + main()->advance(1));
    EXPECT_LT(main()->advance(1), 13);  // "i" is narrower than half the size
}

}  // namespace
}  // namespace tsumugi::test
