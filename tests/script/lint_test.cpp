// The author's checks: each small script must give exactly the findings listed (by line
// and a telling part of the message); a correct script gives none.
#include "script/lint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hash.h"
#include "script/commands.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// A finding matches when its line is equal and its message contains this text, so wording around
// it may change freely.
struct Expected {
    int line;
    const char* says;
};

struct LintCase {
    const char* what;
    const char* script;  // UTF-8; becomes script/0.txt
    // Must be in the order the checker reports, since the test compares the two lists index by
    // index.
    std::vector<Expected> findings;
    const char* second = nullptr;  // script/1.txt when set
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LintCase. Failures then show the case's description instead of a dump of its bytes.
void PrintTo(const LintCase& c, std::ostream* os) { *os << c.what; }

class Lint : public testing::TestWithParam<LintCase> {
protected:
    // Runs once for the whole suite. The cases share this engine, so anything a case left
    // registered on it would be visible to the cases after it.
    static void SetUpTestSuite() {
        engine = new Engine;
        registerCommands(*engine);
        // The bridge's declaring command, in case this build has no Lua bridge.
        if (!engine->commandTable.count(crc32("funcLua")))
            registerRawCommand(*engine, "funcLua", [](Engine&, std::string_view) {});
    }
    static void TearDownTestSuite() { delete engine; }
    static Engine* engine;
};
Engine* Lint::engine = nullptr;

TEST_P(Lint, FindsWhatTheEngineWouldTrip) {
    const LintCase& c = GetParam();
    // The literals are UTF-8 but the checker is given Shift-JIS, which matters for the case where
    // the second byte of ゼ equals a bracket.
    std::vector<LintScript> scripts{{"script/0.txt", utf8ToSjis(c.script)}};
    if (c.second) scripts.push_back({"script/1.txt", utf8ToSjis(c.second)});
    // Stands in for the archives: image/bg.png is the one file that exists, so a case naming
    // another file literally expects a finding.
    const auto exists = [](std::string_view name) { return name == "image/bg.png"; };
    const std::vector<LintFinding> found = lintScripts(*engine, scripts, exists);
    // Every finding is joined into one text and attached to each check, so a failure shows the
    // full report. This is also the only place the file name appears; it is not compared.
    std::string all;
    for (const LintFinding& f : found)
        all += f.file + ":" + std::to_string(f.line) + ": " + f.message + "\n";
    // Has to be fatal: the loop below indexes c.findings by the position in found and would run
    // past its end if the checker reported more than expected.
    ASSERT_EQ(found.size(), c.findings.size()) << all;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].line, c.findings[i].line) << all;
        EXPECT_THAT(found[i].message, testing::HasSubstr(c.findings[i].says)) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Lint,
    testing::Values(
        LintCase{"a correct script",
                 "int a\n"
                 "preMessGosub \"*pre\"\n"
                 "sp 1, \"image/bg.png\" ; a file that exists\n"
                 "for %a, 1, 3\n"
                 "if (%a == 2) goto *two\n"
                 "elseif (%a >= 3 && %a != 4) gosub *three\n"
                 "else print \"a=b; <> \" // quoted text is not checked\n"
                 "next\n"
                 "【名前】{織/お}り[p 36]上げる。@\n"
                 "\n"
                 "*two\n*three\n*pre\nreturn\n",
                 {}},
        LintCase{"missing label, in every jump form",
                 "goto *nowhere\ngosub \"*nowhere\"\nsufMessGosub \"*gone\"\ngoto $computed\n",
                 {{1, "*nowhere does not exist"},
                  {2, "*nowhere does not exist"},
                  {3, "*gone does not exist"}}},
        LintCase{"a label inside a text block is never found",
                 "goto *x\nあ\ngoto *y\n*x\n\n*y\n",
                 {{1, "part of a text block"}, {4, "directly follows the text at line 2"}}},
        LintCase{"CRLF line ends keep a text block open past its blank line",
                 "goto *b\r\nあ\r\n\r\n*b\r\n",
                 {{1, "CRLF line ends"}, {1, "part of a text block"}, {4, "directly follows"}}},
        LintCase{"duplicate label across files", "*a\n", {{1, "defined again (first at script/0.txt:1)"}},
                 "*a\n"},
        LintCase{"unknown command, and the letter lost after if",
                 "int a\nfrobnicate 1\nif (%a == 1)goto *x\n*x\n",
                 {{2, "unknown command frobnicate"}, {3, "no blank after the )"}}},
        LintCase{"user commands and bridge functions are known",
                 "defsub mine\nmine 1\nfuncLua luafn, \"f\"\nluafn\ndefsub nolabel\n*mine\nreturn\n",
                 {{5, "defsub nolabel has no label"}}},
        LintCase{"quotes and brackets",
                 "print \"open\n"
                 "print 'fine' ; a lone \" in a comment\n"
                 "cal %0 = (1 + 2\n"
                 "開いた[p 36のまま\n"
                 "{ルビ/るび\n"
                 "{ルビなし}\n",
                 {{1, "unclosed \" quote"},
                  {3, "unbalanced parentheses"},
                  {4, "[ without ]"},
                  {5, "{ without }"},
                  {6, "without its /"}}},
        LintCase{"a two-byte character whose second byte is [ is not a bracket",
                 // ソ is 0x83 0x5C and ゼ is 0x83 0x5B in Shift-JIS.
                 "ソゼ\n", {}},
        LintCase{"for without next, next without for",
                 "for %0, 1, 2\nfor %1, 1, 2\nnext\nnext\nnext\nfor %2, 1, 2\n"
                 "for %3 = 1, 2\nnext\n",
                 {{5, "next without a for"},
                  {6, "for without a matching next"},
                  {7, "separated by commas"}}},
        LintCase{"if and else forms",
                 "if (%0) print \"a\" : else print \"b\"\n"
                 "print \"c\"\n"
                 "else print \"d\"\n"
                 "if %0 == 1 print \"e\"\n",
                 {{1, "else on the same line as its if never runs"},
                  {3, "does not follow a line that starts with if"},
                  {4, "needs its condition in parentheses"},
                  // Without parentheses the rest becomes a command named by its first bytes.
                  {4, "unknown command"}}},
        LintCase{"operator spellings the grammar does not have",
                 "if (%0 <> 3) print \"x\"\n"
                 "if (%0 =< 3 &&& %0 => 1) print \"y\"\n"
                 "if (%0 = 3) print \"z\"\n",
                 {{1, "\"<>\" is not an operator"},
                  {2, "\"=<\""},
                  {2, "\"&&&\""},
                  {2, "\"=>\""},
                  {3, "single = in the condition"}}},
        LintCase{"files named by literals must exist",
                 "sp 1, \"image/missing.png\"\nsp 2, \"image/bg.png\"\nsp 3, $name\n",
                 {{1, "\"image/missing.png\" is in no archive"}}}));

}  // namespace
}  // namespace tsumugi
