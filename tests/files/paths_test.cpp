// Path splitting, the wildcard match and the folder search, on names with Japanese
// characters whose trail bytes look like separators.
#include "files/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "files_fixture.h"
#include "platform/fs.h"
#include "util/encoding.h"

namespace tsumugi {
namespace {

// Checks path splitting, separator choice, wildcard matching, the folder search and the refusal of
// paths that cannot be converted. Table entries are written in UTF-8, turned into Shift-JIS for
// the call and turned back for comparison, because the trail bytes that resemble "\" exist only in
// the Shift-JIS form. A path goes through pathSeparatorFor first, and splitPath then cuts it at
// the separator chosen there. The search tests work on real files in the temporary folder that
// FilesTest makes.
TEST(SplitPath, PartsOfEachKindOfPath) {
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* extension;
    };
    const Case cases[] = {
        {"a/b.c/d", "a/b.c/", "d", ""},
        {"dir\\file.txt", "dir\\", "file", ".txt"},
        {"a//b/c.txt", "a/b/", "c", ".txt"},
        {"/abs/x.tar.gz", "/abs/", "x.tar", ".gz"},
        {".hidden", "", ".hidden", ""},
        {"noext", "", "noext", ""},
        {"folder/", "folder/", "", ""},
        // "表" and "ソ" end in 0x5C: no separator, the name stays whole.
        {"表示/ソフト.txt", "表示/", "ソフト", ".txt"},
        {"データ\\表.png", "データ\\", "表", ".png"},
    };
    for (const Case& c : cases) {
        const EString path = utf8ToSjis(c.path);
        PathParts parts;
        ASSERT_TRUE(splitPath(path, pathSeparatorFor(path), parts)) << c.path;
        EXPECT_EQ(sjisToUtf8(parts.folder), c.folder) << c.path;
        EXPECT_EQ(sjisToUtf8(parts.baseName), c.base) << c.path;
        EXPECT_EQ(sjisToUtf8(parts.extension), c.extension) << c.path;
        EXPECT_EQ(parts.fileName, parts.baseName + parts.extension);
    }
    PathParts parts;
    EXPECT_FALSE(splitPath("", '/', parts));
}

// The separator that occurs more often wins: "a/b\c/d" has two "/" against one "\". Bytes inside a
// two-byte character must not be counted.
TEST(SplitPath, SeparatorFollowsTheMajorityIgnoringTrailBytes) {
    EXPECT_EQ(pathSeparatorFor("a/b\\c/d"), '/');
    EXPECT_EQ(pathSeparatorFor("a\\b\\c/d"), '\\');
    // Three 0x5C trail bytes, one real "/".
    EXPECT_EQ(pathSeparatorFor(utf8ToSjis("表ソ表/x")), '/');
}

TEST(WildcardMatch, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "?" stands for one character, not one byte, so it covers the two bytes of 表. "*.*" also
    // takes names without a dot, and letter case is ignored. The long row of "a" makes a matcher
    // that retries each "*" recursively take practically forever.
    const Case cases[] = {
        {"*.*", "noext", true},
        {"*.txt", "a.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"?.png", "表.png", true},
        {"*表*", "図表データ", true},
        {"*表*", "ソフト", false},
        {"save*.dat", "save001.dat", true},
        {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        {"", "", true},
        {"*", "", true},
        {"a*", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(utf8ToSjis(c.pattern), utf8ToSjis(c.name)), c.match)
            << c.pattern << " " << c.name;
}

class FindFiles : public FilesTest {
  protected:
    void SetUp() override {
        // This has to come first, since it changes into the temporary folder; the relative names
        // below would otherwise be created in the directory the tests were started from.
        FilesTest::SetUp();
        for (const char* f : {"d/a.txt", "d/表.txt", "d/b.png", "d/.hidden.txt", "d/sub/c.txt",
                              "d/sub/deep/e.txt", "d/.git/x.txt", "d/ソフト/f.txt"})
            write(f, "x");
    }
    // Keeps the order findFiles returns, so the comparisons below check order as well as content.
    // Flag 1 asks for subfolders, and folders selects folder names instead of file names.
    std::vector<std::string> found(const char* folder, const char* pattern, int flags,
                                   bool folders) {
        std::vector<std::string> out;
        for (const EString& e : findFiles(utf8ToSjis(folder), utf8ToSjis(pattern), flags, folders))
            out.push_back(sjisToUtf8(e));
        return out;
    }
};

TEST_F(FindFiles, FilesFoldersAndSubfolders) {
    using V = std::vector<std::string>;
    // .hidden.txt fits the pattern too, but names starting with a dot are left out; the same goes
    // for the .git folder in the searches below.
    EXPECT_EQ(found("d", "*.txt", 0, false), (V{"d/a.txt", "d/表.txt"}));
    // The "/" already at the end is not doubled, and a folder's own files come before those of its
    // subfolders.
    EXPECT_EQ(found("d/", "*.txt", 1, false),
              (V{"d/a.txt", "d/表.txt", "d/sub/c.txt", "d/sub/deep/e.txt", "d/ソフト/f.txt"}));
    // Results carry on with the separator used in the argument, here "\".
    EXPECT_EQ(found("d\\", "*", 0, true), (V{"d\\sub", "d\\ソフト"}));
    // Without a wildcard the subfolder flag is ignored.
    EXPECT_EQ(found("d", "a.txt", 1, false), (V{"d/a.txt"}));
    EXPECT_TRUE(found("missing", "*", 1, false).empty());
    EXPECT_TRUE(found("d/a.txt", "*", 0, false).empty());
}

TEST_F(FindFiles, NamesWithoutShiftJisAreLeftOut) {
    write("d/\xF0\x9F\x98\x80.txt", "x");  // an emoji: no Shift-JIS form to name it back by
    const auto files = found("d", "*.txt", 0, false);
    // The two are a.txt and 表.txt; a third would mean the emoji name came through in some altered
    // form.
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(FilesTest, PathsThatCannotBeConvertedAreRefused) {
    // This file is the bait: if the bad path were cut short, the delete or the write below would
    // hit it, and the final read would show that.
    write("abc", "x");
    // 0x85 0x40 has no character: converting it must not cut the path to "abc".
    const EString bad = std::string("abc\x85\x40", 5);
    EXPECT_FALSE(platform::pathConvertible(bad));
    EXPECT_FALSE(platform::fileExists(bad));
    EXPECT_FALSE(platform::deleteFile(bad));
    EXPECT_FALSE(platform::writeFileAtomic(bad, "y"));
    EXPECT_EQ(read("abc"), "x");
    EXPECT_EQ(platform::pathKind(bad), -1);
}

}  // namespace
}  // namespace tsumugi
