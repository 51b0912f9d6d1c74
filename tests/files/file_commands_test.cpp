// The file and text-list commands as scripts call them: results, folders made on the way,
// range errors, and text files in the three encodings.
#include <gtest/gtest.h>

#include "files/text_list.h"
#include "files_fixture.h"

namespace tsumugi {
namespace {

// Drives the file and text-list commands through the fixture's run and errors, so each call goes
// through command lookup and argument parsing in Shift-JIS, then checks script variables, files on
// disk and the list in engine.scriptFiles.text. Each test gets a new engine and an empty folder,
// but inside a test the steps build on one another: files, list lines and variables left by one
// command feed the next. Where a command must fail, its output variable first gets a marker, so
// that a stray write shows. The SortLines test needs no engine and calls sortLines directly.
const std::string kLineRange = "行数の指定が範囲を超えています";

TEST_F(FilesTest, PathCommands) {
    // The doubled "/" has to come back as a single one in the folder, while the trailing "/"
    // stays. The extension keeps its dot, so base name and extension joined give the file name
    // again.
    run("getParentFolderName", "\"a//b/表.txt\", $0");
    run("getBaseName", "\"a//b/表.txt\", $1");
    run("getExtensionName", "\"a//b/表.txt\", $2");
    run("getFileName", "\"a//b/表.txt\", $3");
    EXPECT_EQ(str(0), "a/b/");
    EXPECT_EQ(str(1), "表");
    EXPECT_EQ(str(2), ".txt");
    EXPECT_EQ(str(3), "表.txt");
    // An empty path is an error, not an empty result: the message goes to standard error and $4
    // must still hold its old bytes.
    raw(4) = "keep";
    EXPECT_NE(errors("getBaseName", "\"\", $4").find("正常にパスが読み込めませんでした"),
              std::string::npos);
    EXPECT_EQ(raw(4), "keep");
}

TEST_F(FilesTest, CopyMoveDeleteMakeFoldersAndReport) {
    write("データ/元.txt", "one");
    run("existFile", "\"データ/元.txt\", %0");
    run("existFolder", "\"データ\", %1");
    run("existFile", "\"データ\", %2");
    EXPECT_EQ(num(0), 1);
    EXPECT_EQ(num(1), 1);
    EXPECT_EQ(num(2), 0);

    // Neither level of 新/表 exists yet, so the copy has to make both. 表 ends in the byte 0x5C in
    // Shift-JIS, and code that looked for separators byte by byte would cut the folder name in
    // half.
    run("copyFile", "\"データ/元.txt\", \"新/表/写.txt\", %3");
    EXPECT_EQ(num(3), 1);
    EXPECT_EQ(read("新/表/写.txt"), "one");
    write("新/表/写.txt", "old");
    run("copyFile", "\"データ/元.txt\", \"新/表/写.txt\", %3");
    EXPECT_EQ(read("新/表/写.txt"), "one");  // an existing destination is overwritten

    run("moveFile", "\"データ/元.txt\", \"移/ソ.txt\", %4");
    EXPECT_EQ(num(4), 1);
    EXPECT_EQ(read("移/ソ.txt"), "one");
    EXPECT_FALSE(std::filesystem::exists("データ/元.txt"));
    // A move never replaces a file that is there.
    write("データ/二.txt", "two");
    run("moveFile", "\"データ/二.txt\", \"移/ソ.txt\", %4");
    // %4 still held 1 from the first move, so the 0 shows that a refused move does store its
    // result.
    EXPECT_EQ(num(4), 0);
    EXPECT_EQ(read("移/ソ.txt"), "one");

    run("deleteFile", "\"移/ソ.txt\", %5");
    EXPECT_EQ(num(5), 1);
    run("deleteFile", "\"移/ソ.txt\", %5");
    EXPECT_EQ(num(5), 0);
    // The folder is empty by now, so the 0 cannot come from files still inside it.
    run("deleteFile", "\"移\", %5");  // never a folder
    EXPECT_EQ(num(5), 0);

    write("plain", "x");  // a file where a folder is needed
    // A folder that cannot be made is handled differently from a refused move: it is reported as
    // an error and the result variable is not written, so the 7 stays.
    num(6) = 7;
    EXPECT_NE(errors("copyFile", "\"データ/二.txt\", \"plain/x.txt\", %6")
                  .find("フォルダを作成出来ませんでした"),
              std::string::npos);
    EXPECT_EQ(num(6), 7);
}

TEST_F(FilesTest, SaveFileAndLoadFileRoundTripPackedAndPlain) {
    run("saveFile", "\"セーブ/p.dat\", 1, \"圧縮する本文\"");
    run("saveFile", "\"セーブ/r.dat\", 0, \"そのまま\"");
    // With flag 0 the file holds just the Shift-JIS bytes of the text. The packed file is checked
    // by its round trip alone, which needs the same flag on loading as on saving.
    EXPECT_EQ(read("セーブ/r.dat"), utf8ToSjis("そのまま"));
    run("loadFile", "\"セーブ/p.dat\", 1, $0");
    run("loadFile", "\"セーブ/r.dat\", 0, $1");
    EXPECT_EQ(str(0), "圧縮する本文");
    EXPECT_EQ(str(1), "そのまま");
    // No temporary file is left beside the saved one.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("セーブ")) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(FilesTest, FileListOwnLanguage) {
    write("d/a.txt", "");
    write("d/b.txt", "");
    write("d/s/c.txt", "");
    run("setFileList", "\"d\", \"*.txt\", 0, %0");
    EXPECT_EQ(num(0), 2);
    // The variable receives the length of the whole list, 2 + 1 = 3, not the number of files added
    // by this call.
    run("setFileList", "\"d/s\", \"*.txt\", 8, %0");  // appends
    EXPECT_EQ(num(0), 3);
    // Indexes into the file list start at 0, unlike the line numbers of the text commands. With
    // three entries, 2 is the last and 3 is the first one out of range.
    run("getFileList", "$0, 2");
    EXPECT_EQ(str(0), "d/s/c.txt");
    raw(1) = "keep";
    EXPECT_NE(errors("getFileList", "$1, 3").find("リストの範囲を超えています"), std::string::npos);
    EXPECT_EQ(raw(1), "keep");
}

TEST_F(FilesTest, TextListEditsAndRanges) {
    // The two numbers ask for a line end before and after the text. Here each line gets one after
    // it; the later setText passes 0, so the list becomes "one\r\n", "two\r\n", "THREE".
    run("addText", "\"one\", 0, 1");
    run("addText", "\"three\", 0, 1");
    run("insertText", "\"two\", 2, 1");
    run("setText", "\"THREE\", 3, 0");
    run("getText", "$0, 2");
    // The third argument 1 keeps the stored line end, which getText otherwise strips.
    run("getText", "$1, 2, 1");
    run("getText", "$2, 3");
    EXPECT_EQ(str(0), "two");
    EXPECT_EQ(str(1), "two\r\n");
    EXPECT_EQ(str(2), "THREE");
    raw(3) = "keep";
    // Three lines are numbered 1 to 3, so 0 and 4 are the nearest values outside on either side.
    for (const char* args : {"$3, 0", "$3, 4"})
        EXPECT_NE(errors("getText", args).find(kLineRange), std::string::npos) << args;
    EXPECT_EQ(raw(3), "keep");
    EXPECT_NE(errors("setText", "\"x\", 4, 0").find(kLineRange), std::string::npos);
    EXPECT_NE(errors("sortText", "0, 4, 0").find(kLineRange), std::string::npos);

    run("saveText", "\"out/a.txt\"");
    EXPECT_EQ(read("out/a.txt"), "one\r\ntwo\r\nTHREE");
    // The range counts from 0 and excludes its end: 1, 2 is the second line alone, and 0, 1 below
    // is the first.
    run("saveText", "\"out/b.txt\", 1, 2");
    EXPECT_EQ(read("out/b.txt"), "two\r\n");
    // Mode "ab" adds to the file, so the first line lands behind the second one saved just before.
    run("saveText", "\"out/b.txt\", 0, 1, \"ab\"");
    EXPECT_EQ(read("out/b.txt"), "two\r\none\r\n");
    EXPECT_NE(
        errors("saveText", "\"out/c.txt\", 0, 1, \"wbxx\"").find("ファイルを開くモードが不正です"),
        std::string::npos);
    // The mode has to be rejected before the file is opened, or an empty out/c.txt would remain.
    EXPECT_FALSE(std::filesystem::exists("out/c.txt"));
    run("clearText", "");
    EXPECT_TRUE(engine.scriptFiles.text.lines.empty());
}

TEST_F(FilesTest, LoadTextInEachEncodingAndWriteItBack) {
    struct Case {
        const char* name;
        // The UTF-16 bytes contain zeros, so these strings are built with an explicit length; a
        // plain literal would end at the first zero. The leading two-byte mark selects the mode
        // and is not kept in the list, which is why 8 bytes loaded give 6 saved.
        std::string bytes;
        uint16_t mode;
        std::vector<std::string> texts;  // getText without line ends, as Shift-JIS
        std::string saved;               // saveText of every line
    };
    // Mixed line ends on purpose: each line keeps the one it had, so saving gives back the same
    // bytes.
    const std::string sjis = utf8ToSjis("表示\r\nソ\nend");
    const Case cases[] = {
        {"sjis.txt", sjis, kTextShiftJis, {utf8ToSjis("表示"), utf8ToSjis("ソ"), "end"}, sjis},
        {"le.txt",
         std::string("\xFF\xFE"
                     "a\0\n\0b\0",
                     8),
         kTextUtf16Le,
         {std::string("a\0", 2), std::string("b\0", 2)},
         std::string("a\0\n\0b\0", 6)},
        {"be.txt",
         std::string("\xFE\xFF\0a\0\n\0b", 8),
         kTextUtf16Be,
         {std::string("\0a", 2), std::string("\0b", 2)},
         std::string("\0a\0\n\0b", 6)},
        // An odd byte count: the last byte stays in the last line, nothing is read past it.
        {"odd.txt",
         std::string("\xFF\xFE"
                     "a\0\n\0b",
                     7),
         kTextUtf16Le,
         {std::string("a\0", 2), std::string("b", 1)},
         std::string("a\0\n\0b", 5)},
    };
    for (const Case& c : cases) {
        write(c.name, c.bytes);
        // No line count can be -1, so a loadText that stored nothing is noticed.
        num(0) = -1;
        run("loadText", std::string("\"") + c.name + "\", %0");
        ASSERT_EQ(num(0), static_cast<int32_t>(c.texts.size())) << c.name;
        EXPECT_EQ(engine.scriptFiles.text.mode, c.mode) << c.name;
        for (size_t i = 0; i < c.texts.size(); ++i) {
            run("getText", "$0, " + std::to_string(i + 1));
            EXPECT_EQ(raw(0), c.texts[i]) << c.name << " line " << i + 1;
        }
        // Each case saves to the same name, so the default mode must replace the earlier content.
        run("saveText", "\"saved.txt\"");
        EXPECT_EQ(read("saved.txt"), c.saved) << c.name;
    }
    // New lines take the line end of the list's encoding.
    run("addText", "\"x\", 1, 0");
    EXPECT_EQ(engine.scriptFiles.text.lines.back(), std::string("\n\0x", 3));
    // A missing file leaves list and count alone.
    num(0) = 9;
    (void)errors("loadText", "\"missing.txt\", %0");
    EXPECT_EQ(num(0), 9);
    EXPECT_EQ(engine.scriptFiles.text.lines.size(), 3u);
}

TEST_F(FilesTest, LoadTextOfAHugeFileIsRefusedWithoutTouchingTheList) {
    run("addText", "\"kept\", 0, 1");
    {
        // The block closes the stream, so the full 100 x 1,048,576 bytes are on disk before
        // loadText looks at the file.
        std::ofstream big("big.txt", std::ios::binary);
        const std::string chunk(1 << 20, '\n');
        for (int i = 0; i < 100; ++i) big << chunk;  // 100 MB of empty lines
    }
    num(0) = 5;
    EXPECT_NE(errors("loadText", "\"big.txt\", %0").find("大きすぎます"), std::string::npos);
    EXPECT_EQ(num(0), 5);
    ASSERT_EQ(engine.scriptFiles.text.lines.size(), 1u);
}

TEST(SortLines, FlagsAndStability) {
    auto lines = [](std::vector<const char*> in) {
        std::vector<EString> out;
        for (const char* s : in) out.push_back(utf8ToSjis(s));
        return out;
    };
    // The flags add up: 1 drops adjacent equal lines after sorting, 2 sorts downwards, 4 ignores
    // case and kana kind. With 5, the first line of each equal run survives, so "b" stays and "B"
    // goes.
    struct Case {
        std::vector<const char*> in;
        int flags;
        std::vector<const char*> out;
    };
    const Case cases[] = {
        {{"b", "a", "B", "c"}, 0, {"B", "a", "b", "c"}},
        {{"b", "a", "B", "c"}, 2, {"c", "b", "a", "B"}},
        // Case- and kana-insensitive, equal lines keep their order, then adjacent equals go.
        {{"アイウ", "b", "あいう", "B", "Ａ", "ａ"}, 4, {"b", "B", "Ａ", "ａ", "アイウ", "あいう"}},
        {{"アイウ", "b", "あいう", "B", "Ａ", "ａ"}, 5, {"b", "Ａ", "アイウ"}},
        {{"め", "ム", "む", "ン", "ん"}, 5, {"ム", "め", "ン"}},  // past the katakana gap at 0x837F
        {{"ソ", "ぞ", "そ"}, 4, {"ソ", "そ", "ぞ"}},              // ソ is 0x83 0x5C, ぞ 0x82 0xBC
        {{"x", "x", "y", "x"}, 1, {"x", "y"}},
    };
    for (const Case& c : cases) {
        std::vector<EString> v = lines(c.in);
        sortLines(v, 0, v.size(), c.flags);
        EXPECT_EQ(v, lines(c.out)) << "flags " << c.flags;
    }
    // The range is half open: 1, 3 sorts indexes 1 and 2, so "c" and "b" change places while "d"
    // and "a" stay where they are.
    std::vector<EString> part = lines({"d", "c", "b", "a"});
    sortLines(part, 1, 3, 0);
    EXPECT_EQ(part, lines({"d", "b", "c", "a"}));
}

}  // namespace
}  // namespace tsumugi
