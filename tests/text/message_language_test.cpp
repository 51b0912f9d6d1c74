#include "text/message_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/engine.h"

namespace tsumugi {
namespace {

// UTF-16LE bytes of an ASCII text (tabs and line ends included).
std::string utf16(std::string_view ascii, bool bom = false) {
    std::string out;
    if (bom) out += "\xff\xfe";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(MessageFile, ParsesNumberedRecordsOfTabSeparatedFields) {
    std::map<int32_t, std::vector<std::string>> records;
    parseMessageFile(utf16("12\tx\thello\r\n"
                           "7\t\tfirst\n"
                           "7\t\tsecond\r"     // the later record of a number wins
                           "abc\tq\tzero\n"     // not a number: stored under 0
                           "3x\t\tthree\n"      // leading digits count ("x" counts 0)
                           "\n"                 // an empty line: one empty field under 0
                           "99\tno\tline end",  // no line end: not stored
                           true),
                     records);
    EXPECT_EQ(records.at(12)[2], utf16("hello"));
    EXPECT_EQ(records.at(7)[2], utf16("second"));
    EXPECT_EQ(records.at(30)[2], utf16("three"));
    EXPECT_EQ(records.at(0).size(), 1u);
    EXPECT_FALSE(records.count(99));
}

TEST(MessageFile, SurrogatePairsAreNotLineEnds) {
    std::map<int32_t, std::vector<std::string>> records;
    // 1 <tab> <tab> U+D83D U+DC0A (a pair whose low unit's bytes are 0x0A 0xDC) \n
    const std::string bytes = utf16("1\t\t") + std::string("\x3d\xd8\x0a\xdc", 4) + utf16("\n");
    parseMessageFile(bytes, records);
    ASSERT_TRUE(records.count(1));
    EXPECT_EQ(records.at(1)[2], std::string("\x3d\xd8\x0a\xdc", 4));
}

TEST(MessageFile, LoadsOncePerNameAndFollowsThePrefix) {
    Engine engine;
    engine.dialogs.headless = true;
    const std::string dir = testing::TempDir() + "message-language/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "en");
    engine.dataDirectory = dir;
    engine.userFolder = dir;
    std::ofstream(dir + "menu.txt", std::ios::binary) << utf16("1\t\tja\n");
    std::ofstream(dir + "en/menu.txt", std::ios::binary) << utf16("1\t\ten\n");

    loadMessageFile(engine, "menu");
    EXPECT_EQ(messageText(engine, 1), utf16("ja"));
    std::filesystem::remove(dir + "menu.txt");
    loadMessageFile(engine, "menu");  // same name: not read again
    EXPECT_EQ(messageText(engine, 1), utf16("ja"));
    engine.messageLanguage.prefix = "en/";
    loadMessageFile(engine, "menu");
    EXPECT_EQ(messageText(engine, 1), utf16("en"));
    EXPECT_EQ(messageText(engine, 5), "");  // no such record
}

}  // namespace
}  // namespace tsumugi
