// The file and regular-expression commands from Lua and Squirrel, run by the real
// executable: results come back as values and lists, print substitutes only in the own
// language, and names found only in a resource archive count as files and folders.
#include <gtest/gtest.h>

#include "game_runner.h"
#include "util/encoding.h"

namespace tsumugi::test {
namespace {

TEST(FilesAndRegexpFromBridges, ListsValuesAndArchiveNames) {
    const std::string root = makeTempDir("files-bridges");
    writeFiles(root + "/src", {{"script/0.txt",
                                "string nl = \" \"\n"
                                "cal *$nl = 10\n"
                                "regexp_create\n"
                                "loadLua \"code/t.lua\"\n"
                                "loadSqu \"code/t.nut\"\n"
                                "existFile \"code/t.lua\", %0\n"
                                "existFolder \"code/t.lua\", %1\n"
                                "print %0, %1, \"\\n\"\n"}});
    const std::string lua =
        // (Lua reads its source as bytes: no 0x5C trail bytes such as those of 表 or ソ here.)
        "print(regexp_replace('カタカナ', 's/カ/か/kg'), '\\n')\n"
        "local m = regexp_match('abc123', 'm/\\\\d+/')\n"
        "print(m[1], ' ', m[2], ' ', m[3], '\\n')\n"
        "print(tostring(regexp_match('abc', 'm/z/')), '\\n')\n"
        "local p = regexp_split('a,b;c', '/[,;]/')\n"
        "print(#p, p[3], '\\n')\n"
        "saveFile('out/二.txt', 0, 'y')\n"
        "saveFile('out/一.txt', 0, 'x')\n"
        "local f = getFileList('out', '*.txt', 0)\n"
        "print(#f, ' ', f[1], '\\n')\n"
        "print(getFolderList('.', 'ou*', 0)[1], ' ', getBaseName('a/b.txt'), '\\n')\n"
        "print('a\\\\nb', '\\n')\n";
    const std::string squirrel =
        "print(regexp_trans(\"abc\", \"tr/a-c/A-C/\") + \"\\n\");\n"
        "local m = regexp_match(\"xyz\", \"m/y/\");\n"
        "print(m[0] + \" \" + m[1] + \" \" + m[2] + \"\\n\");\n";
    writeFiles(root + "/data", {{"code/t.lua", utf8ToSjis(lua)}, {"code/t.nut", utf8ToSjis(squirrel)}});
    ASSERT_EQ(runCommand(binaryPath("tsumugi-pack") + " script '" + root + "/script.dat' '" + root +
                         "/src' --from-utf8")
                  .status,
              0);
    ASSERT_EQ(runCommand(binaryPath("tsumugi-pack") + " archive '" + root + "/arc0.dat' '" + root + "/data'")
                  .status,
              0);
    const RunResult r = runCommand(binaryPath("tsumugi") + " '" + root + "' --headless --virtual-clock");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "かタかナ\n"
              "3 3 123\n"
              "nil\n"
              "3c\n"
              "2 out/一.txt\n"
              "./out b\n"
              "a\\nb\n"
              "ABC\n"
              "1 1 y\n"
              "11\n")
        << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tsumugi::test
