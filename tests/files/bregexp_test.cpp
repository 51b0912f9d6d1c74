// The bregexp plug-in through its exported entries: Perl-style operator texts, Shift-JIS
// text whose trail bytes look like ASCII, bad patterns and patterns that would backtrack
// without end.
#include <gtest/gtest.h>

#include <string>

#include "files/regexp_library.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// The library is loaded once for the suite and kept in a static member, so every test shares the
// same entries, either through the regexp wrappers or by casting the raw pointers.
class Bregexp : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(
            loadRegexpLibraryFile(std::string(TSUMUGI_BINARY_DIR) + "/plugin/bregexp.so", lib));
    }

    static RegexpLibrary lib;
};
RegexpLibrary Bregexp::lib;

struct SubstCase {
    const char* op;
    const char* text;
    // Replacements made, or characters translated for tr and y; 0 when nothing matched.
    int result;
    const char* out;  // expected text when result > 0
};

TEST_F(Bregexp, Substitutions) {
    // An empty match counts too: x* on "ab" matches before a, before b and at the end, giving 3
    // and "-a-b-". In Shift-JIS "表\ソ" is 95 5C 5C 83 5C, where just the middle 5C is a character
    // of its own, so the result with "k" is 1.
    const SubstCase cases[] = {
        {"s/a/b/", "aaa", 1, "baa"},
        {"s/a/b/g", "aaa", 3, "bbb"},
        {"s/A/b/gi", "aAa", 3, "bbb"},
        {"s/(\\w+)@(\\w+)/$2 at \\1/", "me@host", 1, "host at me"},
        {"s/x/[$&]/g", "axbx", 2, "a[x]b[x]"},
        {"s#/#\\\\#g", "a/b/c", 2, "a\\b\\c"},
        {"s/\\//|/g", "a/b", 1, "a|b"},
        {"s/^/> /gm", "a\nb", 2, "> a\n> b"},
        {"s/q/z/g", "abc", 0, ""},
        {"s/x*/-/g", "ab", 3, "-a-b-"},
        // Shift-JIS: "表" and "ソ" end in 0x5C, "ー" in 0x5B. With "k" no match starts or ends
        // inside them, and the operator text is read a character at a time.
        {"s/\\\\/!/kg", "表\\ソ", 1, "表!ソ"},
        {"s/\\\\n/\n/kg", "表n\\n", 1, "表n\n"},
        {"s/[\\[\\\\]/!/kg", "ー[ソ", 1, "ー!ソ"},
        {"s/ソ/そ/kg", "ソフト表ソ", 2, "そフト表そ"},
        {"s/表/[表]/kg", "表示", 1, "[表]示"},
        {"s/./x/kg", "あa", 2, "xx"},
        {"s/[ぁ-ん]+/H/kg", "カなかなカ", 1, "カHカ"},
    };
    for (const SubstCase& c : cases) {
        EString out, message;
        const int r = regexpSubstitute(lib, utf8ToSjis(c.op), utf8ToSjis(c.text), out, message);
        EXPECT_EQ(r, c.result) << c.op << " " << message;
        // The output is compared only after a replacement; for 0 the count alone is checked.
        if (r > 0) {
            EXPECT_EQ(sjisToUtf8(out), c.out) << c.op;
        }
    }
}

TEST_F(Bregexp, WithoutTheShiftJisFlagBytesAreCharacters) {
    EString out, message;
    // "表" = 95 5C: byte-wise, its trail byte is a backslash.
    EXPECT_EQ(regexpSubstitute(lib, "s/\\\\/!/g", utf8ToSjis("表"), out, message), 1);
}

TEST_F(Bregexp, Translations) {
    // A short replacement list repeats its last character, so abc to x turns all six letters of
    // "aabbcc" into x. With "d" and an empty list the matched letters are deleted but still
    // counted: "a1b2" gives 2 and "12". Ranges also run over double-byte characters when "k" is
    // set.
    const SubstCase cases[] = {
        {"tr/a-c/A-C/", "abcd", 3, "ABCd"}, {"tr/abc/x/", "aabbcc", 6, "xxxxxx"},
        {"tr/a-z//d", "a1b2", 2, "12"},     {"tr/ぁ-み/ァ-ミ/k", "ひがなソ", 3, "ヒガナソ"},
        {"y/\\-/_/", "a-b", 1, "a_b"},      {"tr/ソ/x/k", "表ソ", 1, "表x"},
    };
    for (const SubstCase& c : cases) {
        EString out, message;
        const int r = regexpTranslate(lib, utf8ToSjis(c.op), utf8ToSjis(c.text), out, message);
        EXPECT_EQ(r, c.result) << c.op << " " << message;
        EXPECT_EQ(sjisToUtf8(out), c.result > 0 ? c.out : c.text) << c.op;
    }
}

TEST_F(Bregexp, MatchesAndSplits) {
    // Starting at 99 makes the checks below fail if a successful match leaves either value unset.
    size_t position = 99, length = 99;
    EString message;
    EXPECT_EQ(regexpMatch(lib, "m/b+/", "aabbbc", position, length, message), 1);
    // Positions are zero-based: the run of b in "aabbbc" starts after two letters.
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(length, 3u);
    // The leading m may be left out when the delimiter is a slash. Positions count bytes, not
    // characters: 表 and ソ fill bytes 0 to 3, so the backslash is at 4 rather than 2.
    EXPECT_EQ(
        regexpMatch(lib, utf8ToSjis("/\\\\/k"), utf8ToSjis("表ソ\\"), position, length, message),
        1);
    EXPECT_EQ(position, 4u);  // the real backslash, not a trail byte
    EXPECT_EQ(regexpMatch(lib, "/z/", "abc", position, length, message), 0);

    struct SplitCase {
        const char* op;
        const char* text;
        std::vector<std::string> pieces;
    };
    // Empty pieces inside the text are kept, as between the two commas of "a,b,,c". An empty
    // pattern splits between characters, and "k" keeps the two bytes of each kana together.
    const SplitCase cases[] = {
        {"m/,/", "a,b,,c", {"a", "b", "", "c"}},
        {"/,/", "a,b,,", {"a", "b"}},  // trailing empty pieces dropped, as in Perl
        {"/\\s*;\\s*/", "x ; y;z", {"x", "y", "z"}},
        {"//k", "あい", {"あ", "い"}},
        {"/、/k", "表、ソ、ー", {"表", "ソ", "ー"}},
        {"/\\\\/k", "表\\ソ", {"表", "ソ"}},
    };
    for (const SplitCase& c : cases) {
        std::vector<EString> pieces;
        // A negative result is an error, and the pieces would then mean nothing, so the test stops
        // here.
        ASSERT_GE(regexpSplit(lib, utf8ToSjis(c.op), utf8ToSjis(c.text), pieces, message), 0)
            << c.op << message;
        std::vector<std::string> utf8;
        for (const EString& p : pieces) utf8.push_back(sjisToUtf8(p));
        EXPECT_EQ(utf8, c.pieces) << c.op;
    }
}

TEST_F(Bregexp, BadOperatorTextsAreReportedWithAMessage) {
    // Covers unclosed groups, a missing last delimiter, reversed ranges, unknown operators and
    // flags, text after the end, and an empty operator. Match and translation texts go through the
    // substitution entry as well, and must fail there with -1.
    for (const char* op : {"s/(/x/", "s/a/b", "m/[z-a]/", "s/a/b/q", "q/a/", "s/a/b/c/", "",
                           "m/a/g x", "tr/z-a//"}) {
        EString out, message;
        EXPECT_EQ(regexpSubstitute(lib, op, "abc", out, message), -1) << op;
        EXPECT_FALSE(message.empty()) << op;
        // The raw entries take a message buffer, 80 bytes in the tests below, so 79 characters
        // plus the terminator must be enough.
        EXPECT_LT(message.size(), 80u) << op;
    }
}

TEST_F(Bregexp, CatastrophicPatternsGiveUpInsteadOfHanging) {
    // The final "!" stops the first, second and fourth patterns from reaching $, and the third
    // finds no b. A backtracking matcher would then retry the ways to divide the run of a: (a|a)*
    // alone has two choices per letter, so 2 to the power 30000 paths.
    const std::string text = std::string(30000, 'a') + "!";
    for (const char* op :
         {"s/^(a|a)*$/x/", "s/^(\\w+\\s?)*$/x/", "s/(a*)*b/x/", "s/^(a|aa)+$/x/g"}) {
        EString out, message;
        const int r = regexpSubstitute(lib, op, text, out, message);
        // Either Oniguruma sees through it (no match) or the search is abandoned; it returns.
        EXPECT_LE(r, 0) << op;
        if (r < 0) {
            EXPECT_FALSE(message.empty());
        }
    }
}

// Calls the raw entry to check who holds the record: the caller passes a pointer that starts null,
// hands it back on later calls and frees it at the end.
TEST_F(Bregexp, RecordsAreReusedForTheSameTextAndFreed) {
    auto subst = reinterpret_cast<BSubstFn>(lib.subst);
    BREGEXP* record = nullptr;
    char message[80];
    const char text[] = "abab";
    ASSERT_EQ(subst("s/a/x/g", text, text + 4, &record, message), 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->outp, record->outendp), "xbxb");
    BREGEXP* first = record;
    // The same operator over only the first two bytes, "ab", must reuse the record and replace its
    // output, so nothing of the earlier "xbxb" may remain.
    ASSERT_EQ(subst("s/a/x/g", text, text + 2, &record, message), 1);
    EXPECT_EQ(record, first);
    EXPECT_EQ(std::string(record->outp, record->outendp), "xb");
    // With a new operator only the output is checked, not the record's address; the call may
    // change the pointer, so the one freed below is the latest.
    ASSERT_EQ(subst("s/b/y/", text, text + 4, &record, message), 1);
    EXPECT_EQ(std::string(record->outp, record->outendp), "ayab");
    lib.regfree(record);
}

TEST_F(Bregexp, WideEntriesWorkOnUtf16) {
    // The entry is cast to its UTF-16 signature; the message buffer stays plain char.
    auto substW = reinterpret_cast<int (*)(const uint16_t*, const uint16_t*, const uint16_t*,
                                           BREGEXPW**, char*)>(lib.substW);
    auto regfreeW = reinterpret_cast<BRegfreeWFn>(lib.regfreeW);
    ASSERT_NE(substW, nullptr);
    const std::u16string op = u"s/ソ/そ/g";
    const std::u16string text = u"ソフトソ";
    BREGEXPW* record = nullptr;
    char message[80];
    const auto* t = reinterpret_cast<const uint16_t*>(text.data());
    // The operator is passed without a length, so it must end in a zero unit, while the text is
    // given by its start and end. Each kana here is one 16-bit unit, so no "k" flag is needed, and
    // both ソ are replaced.
    ASSERT_EQ(
        substW(reinterpret_cast<const uint16_t*>(op.c_str()), t, t + text.size(), &record, message),
        2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record->outp),
                             reinterpret_cast<const char16_t*>(record->outendp)),
              u"そフトそ");
    // A wide record goes back through the wide free entry, not the one used for byte records.
    regfreeW(record);
}

}  // namespace
}  // namespace tsumugi
