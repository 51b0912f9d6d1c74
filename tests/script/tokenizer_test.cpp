/*
 * Pins down how script text is cut into lines, tokens, argument pieces and label names, and what
 * indexing a whole script records. Single lines go through a helper that runs the tokenizer and
 * hands back its one result, which a table of source and token pairs is compared with. Tokenizing
 * also has side effects, reached through the tables passed in: user commands land in a set and
 * bridge names go to a callback, both keyed by crc32 of the name. The indexing tests give an
 * Engine a small script, then read its tables and the ReadFlags filled alongside.
 */
#include "script/tokenizer.h"

#include <gtest/gtest.h>

#include "core/engine.h"
#include "script/script_index.h"

namespace tsumugi {
namespace {

ScriptLine tokenize(std::string_view text, TokenizerTables tables = {}) {
    std::vector<ScriptLine> out;
    tokenizeLine(text, out, tables);
    // EXPECT lets the run go on after a wrong count, so at() is used below: on an empty vector it
    // throws, where operator[] would be undefined.
    EXPECT_EQ(out.size(), 1u);
    return out.at(0);
}

struct LineCase {
    const char* source;
    // A line that is split alternates command and argument text, so a command without arguments is
    // followed by an empty string. Arguments keep their leading blank. Lines that are not split
    // hold their text as a single token.
    ScriptLine tokens;
};

class TokenizeLine : public testing::TestWithParam<LineCase> {};

TEST_P(TokenizeLine, GivesTokens) {
    EXPECT_EQ(tokenize(GetParam().source), GetParam().tokens) << GetParam().source;
}

// The last rows are the unsplit ones: an empty line, a leading blank, a label, a digit and
// two-byte text each come back whole, with even a trailing \r kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeLine,
    testing::Values(
        LineCase{"cal a=1:cal b=2 ;remark", {"cal", " a=1", "cal", " b=2"}},
        LineCase{"cal a=1:cal b=2 //remark", {"cal", " a=1", "cal", " b=2"}},
        LineCase{"cal a=1 : : cal b=2", {"cal", " a=1", "cal", " b=2"}},
        LineCase{"print \"a:b;c\"", {"print", " \"a:b;c\""}},
        LineCase{"print 'a:b'", {"print", " 'a:b'"}},
        // A lone quote protects nothing.
        LineCase{"print \"a:b", {"print", " \"a", "b", ""}},
        LineCase{"if (a==1) goto *x", {"if", " (a==1)", "goto", " *x"}},
        LineCase{"if ((a)==(1))  cal b=1", {"if", " ((a)==(1))", "cal", " b=1"}},
        // Without a blank after ")" the next command loses its first letter.
        LineCase{"if (a==1)goto *x", {"if", " (a==1)", "oto", " *x"}},
        // Without parentheses the condition is empty and the rest becomes a statement.
        LineCase{"if a==1 goto *x", {"if", "", "a", "==1 goto *x"}},
        LineCase{"elseif (b) return", {"elseif", " (b)", "return", ""}},
        LineCase{"else goto *x", {"else", "", "goto", " *x"}},
        LineCase{"else", {"else", ""}},
        LineCase{"sp_x.1 10", {"sp_x.1", " 10"}},
        // Two-byte characters are stepped over whole: 0x83 0x5C is one character.
        LineCase{"print \"\x83\x5c:\"", {"print", " \"\x83\x5c:\""}},
        LineCase{"", {""}},
        LineCase{" cal a=1", {" cal a=1"}},
        LineCase{"*label", {"*label"}},
        LineCase{"1 apple\r", {"1 apple\r"}},
        LineCase{"\x82\xa0\x82\xa2", {"\x82\xa0\x82\xa2"}}));

TEST(Tokenizer, RegistersUserCommandsAndBridgeNamesAtLoad) {
    std::unordered_set<uint32_t> defsubs;
    std::vector<uint32_t> bridges;
    TokenizerTables tables;
    // The tables point at locals of this test, so those must outlive the tokenize call.
    tables.defsubs = &defsubs;
    tables.declareBridge = [&](uint32_t h) { bridges.push_back(h); };
    tokenize("defsub  hello :funcLua greet, \"a,b\"", tables);
    EXPECT_TRUE(defsubs.count(crc32("hello")));
    // ASSERT stops the test here if nothing was declared, because the next line indexes element 0.
    ASSERT_EQ(bridges.size(), 1u);
    EXPECT_EQ(bridges[0], crc32("greet"));
}

TEST(Tokenizer, SplitLinesDropsAOneByteFinalLine) {
    struct Case {
        std::string_view text;
        std::vector<std::string> lines;
    };
    // Only an unterminated last line of one byte is lost: "a\nb\nc" drops c, while "a\nbc" keeps
    // bc and "a\n" keeps a. A \r before the newline stays part of the line.
    const Case cases[] = {
        {"a\nb\nc", {"a", "b"}},
        {"a\nbc", {"a", "bc"}},
        {"a\n", {"a"}},
        {"\n\n", {"", ""}},
        {"ab", {"ab"}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        splitLines(c.text, [&](std::string_view line, int) { got.emplace_back(line); });
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(Tokenizer, ArgumentPiecesKeepEmptiesAndQuotedCommas) {
    using Pieces = std::vector<std::string_view>;
    // Outer blanks are trimmed and the quotes stay in the piece. The closed pair shields its
    // comma, but the unclosed quote in the last check does not.
    EXPECT_EQ(splitPieces(" 1, \"a,b\" ,x", ',', false), (Pieces{"1", "\"a,b\"", "x"}));
    EXPECT_EQ(splitPieces("a,,b", ',', false), (Pieces{"a", "", "b"}));
    // Empty input gives no pieces at all, unlike the gap in "a,,b", which gives an empty one.
    EXPECT_EQ(splitPieces("", ',', false), Pieces{});
    EXPECT_EQ(splitPieces("'a,b", ',', false), (Pieces{"'a", "b"}));
}

TEST(Tokenizer, LabelNameEndsAtTerminators) {
    EXPECT_EQ(labelNameOf("*start"), "start");
    EXPECT_EQ(labelNameOf("*start ; remark"), "start");
    // Dot, underscore, digits and @ belong to the name; a blank, a colon, a \r or the start of a
    // remark ends it.
    EXPECT_EQ(labelNameOf("*a.b_c@1//x"), "a.b_c@1");
    EXPECT_EQ(labelNameOf("*go:on"), "go");
    EXPECT_EQ(labelNameOf("*crlf\r"), "crlf");
    EXPECT_EQ(labelNameOf("*"), "");
}

TEST(ScriptIndex, IndexesLabelsAndTheFirstLineOfEachTextBlock) {
    Engine engine;
    const std::string_view text = ("*start\n"      // 0
                                   "\x82\xa0 one\n"  // 1: block start
                                   "*inside\n"     // 2: inside the block, not a label
                                   "\n"            // 3: ends the block
                                   "cal a=1\n"     // 4
                                   "\x82\xa0 two\n"  // 5: block start
                                   "cal b=2\n"     // 6: inside the block
                                   "\n"            // 7
                                   "*start\n"      // 8: the later definition wins
                                   "defsub shout\n"  // 9: declared while indexing
                                   "*\x82\xa0\xb1 end\n");  // 10: two-byte and kana label
    ReadFlags flags;
    ASSERT_TRUE(indexScript(engine, 42, text, flags));
    EXPECT_EQ(flags.lines, (std::vector<int>{1, 5}));
    EXPECT_EQ(flags.flags, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(engine.labelTable.at(crc32("start")).line, 8);
    EXPECT_EQ(engine.labelTable.at(crc32("start")).file, 42u);
    EXPECT_FALSE(engine.labelTable.count(crc32("inside")));
    EXPECT_EQ(engine.labelTable.at(crc32("\x82\xa0\xb1")).line, 10);
    EXPECT_TRUE(engine.defsubTable.count(crc32("shout")));
    EXPECT_EQ(engine.fileNameTable.at(42), fileIdText(42));
}

TEST(ScriptIndex, ReportsAnInvalidLabelName) {
    Engine engine;
    engine.dialogs.headless = true;
    engine.userFolder = testing::TempDir();
    ReadFlags flags;
    testing::internal::CaptureStderr();
    // File 32 shows as 10 in the message, its base-32 form, and the bracketed line number counts
    // from 1, so the label at index 1 is reported as 2.
    EXPECT_FALSE(indexScript(engine, 32, "cal a=1\n*bad-name here\n", flags));
    // Ends the capture begun above; gtest allows one stderr capture at a time, so the two calls
    // must stay paired.
    const std::string err = testing::internal::GetCapturedStderr();
    // "10[2] *bad-name here ※ラベル名が不正です" as UTF-8
    EXPECT_NE(err.find("10[2] *bad-name here \xe2\x80\xbb\xe3\x83\xa9\xe3\x83\x99\xe3\x83\xab"
                       "\xe5\x90\x8d\xe3\x81\x8c\xe4\xb8\x8d\xe6\xad\xa3\xe3\x81\xa7\xe3\x81\x99"),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace tsumugi
