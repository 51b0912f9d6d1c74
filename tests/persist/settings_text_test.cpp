// The texts of setting.dat and already.dat and their packed form: every key written is
// read back, absent keys keep their defaults, a take-over leaves the game's own fields
// alone, and damaged input is refused piece by piece without taking the rest with it.
#include "persist/settings_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "util/numtext.h"

namespace tsumugi {
namespace {

// Every "Key = value" line of a settings text given a value different from the one it has.
std::string changedEveryValue(const std::string& text) {
    // The list lines, such as saveProtect=, have no spaces around the equals sign, so they do not
    // match " = " and pass through unchanged.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // getline removes the \n but leaves the \r, which would make comparisons such as value ==
        // "1" fail. It is put back when the line is added to the output.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
            std::string next;
            // The names and TotalTime need fixed replacements, as stoi throws on text or an empty
            // value and would misread hex. Colours take the last digit of their key, so FontColor2
            // becomes 0x123452 and a mix-up of two colours shows. Other numbers become value / 2 +
            // 1, for example 80 to 41, which stays in range; 1 and 2 would map to themselves and
            // so have their own branches.
            if (key == "TotalTime")
                next = "1A2B";
            else if (key == "FontFile")
                next = "IPAGothic";
            else if (key == "CursorFile")
                next = "cursor.ani";
            else if (key == "WallPaper")
                next = "paper.png";
            else if (value.rfind("0x", 0) == 0)
                next = "0x12345" + std::to_string(key.back() - '0');
            else if (value == "1")
                next = "0";
            else if (value == "0")
                next = "1";
            else if (value == "2")
                next = "3";
            else
                next = std::to_string(std::stoi(value) / 2 + 1);
            line = key + " = " + next;
        }
        out += line + "\r\n";
    }
    return out;
}

TEST(SettingsText, EveryKeyWrittenIsReadBack) {
    Settings defaults;
    PersistState persist;
    Variables vars;
    const std::string changed = changedEveryValue(buildSettingsText(defaults, persist, vars, 0));

    Settings read;
    const SettingsReadOutcome out = applySettingsText(changed, read, &persist, &vars);
    EXPECT_EQ(out.rejected, 0);
    // Rebuilding from what was read must give the same text. A key that was written but not read
    // back would show its default here, which differs from the changed value.
    EXPECT_EQ(buildSettingsText(read, persist, vars, read.TotalTime), changed);
    // TotalTime is hexadecimal without a 0x prefix, so 1A2B is 6699.
    EXPECT_EQ(read.TotalTime, 0x1A2Bu);
    EXPECT_EQ(read.FontFile, "IPAGothic");
}

TEST(SettingsText, WrittenInTheFileOrderWithHexWords) {
    Settings s;
    s.FontColor2 = 0xABCDEF;
    PersistState persist;
    persist.saveProtect[2] = 1;
    Variables vars;
    vars.namedInts["s_count"] = -4;
    vars.namedInts["g_not_mine"] = 9;
    // Its name also starts with a letter and an underscore, but lacks the s_ prefix, so it must
    // not appear in the text.
    vars.namedStrings["s_name"] = "a,b";
    // The play time comes from the last argument and not from s.TotalTime: 0x3C is written as 3C.
    const EString text = buildSettingsText(s, persist, vars, 0x3C);
    EXPECT_EQ(text.rfind("TotalTime = 3C\r\nStartingSetUp = 1\r\n", 0), 0u) << text;
    // The font name is given as escaped bytes, so the comparison does not depend on the encoding
    // of this source.
    EXPECT_NE(text.find("\r\nFontFile = \x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e\r\n"
                        "FontStyle = 30\r\nFontColor1 = 0xFFFFFF\r\nFontColor2 = 0xABCDEF\r\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("FadeVolDown = 250\r\nCursorFile = \r\nWallPaper = \r\nsaveProtect=0,0,1,0,"),
        std::string::npos);
    // List items end with a comma, the last one too. Strings stand in single quotes, so the comma
    // inside 'a,b' does not split the item.
    EXPECT_NE(text.find("\r\nInteger=s_count=-4,\r\nString=s_name='a,b',\r\n"), std::string::npos);
    EXPECT_EQ(text.find("g_not_mine"), std::string::npos);
}

TEST(SettingsText, AbsentKeysKeepTheirDefaults) {
    Settings s;
    // Null for the persist state and the variables is allowed and restricts the call to the plain
    // settings.
    const SettingsReadOutcome out =
        applySettingsText("TextSpeed = 35\r\nFontColor1 = 0x102030\r\n", s, nullptr, nullptr);
    EXPECT_EQ(out.applied, 2);
    EXPECT_EQ(s.TextSpeed, 35);
    EXPECT_EQ(s.FontColor1, 0x102030u);
    EXPECT_EQ(s.FontColor2, 0xFFFFFFu);
    EXPECT_EQ(s.AutoWait, 500);
    EXPECT_EQ(s.ConfirmMove, 0);
}

TEST(SettingsText, ProtectionAndVariablesOnlyFromTheGamesOwnFile) {
    const std::string text =
        "saveProtect=1,0,1,\r\nInteger=s_seen=3,s_bad=x,g_game=5,\r\n"
        "String=s_title='Night, again',s_last='',\r\n";
    PersistState persist;
    // Slot 1 is listed in the text as 0 and must be cleared. Slot 119 lies beyond the three listed
    // items and must keep its 1.
    persist.saveProtect[1] = 1;
    persist.saveProtect[119] = 1;
    Variables vars;
    Settings s;
    const SettingsReadOutcome out = applySettingsText(text, s, &persist, &vars);
    // Fewer than 120 items: the listed slots only; the rest stay as they were.
    EXPECT_EQ(persist.saveProtect[0], 1);
    EXPECT_EQ(persist.saveProtect[1], 0);
    EXPECT_EQ(persist.saveProtect[2], 1);
    EXPECT_EQ(persist.saveProtect[119], 1);
    ASSERT_NE(vars.findInt("s_seen"), nullptr);
    EXPECT_EQ(*vars.findInt("s_seen"), 3);
    EXPECT_EQ(vars.findInt("s_bad"), nullptr);
    EXPECT_EQ(vars.findInt("g_game"), nullptr);  // only the settings' own variables
    // Items are rejected singly: x is no number and g_game lacks the prefix, yet s_seen on the
    // same line is taken.
    EXPECT_EQ(out.rejected, 2);
    ASSERT_NE(vars.findString("s_title"), nullptr);
    EXPECT_EQ(*vars.findString("s_title"), "Night, again");
    // An empty string is a value: s_last exists and holds "", unlike s_bad, which was never
    // created.
    ASSERT_NE(vars.findString("s_last"), nullptr);
    EXPECT_EQ(*vars.findString("s_last"), "");
}

TEST(SettingsText, DamagedValuesKeepTheDefault) {
    struct Case {
        const char* text;
    };
    // One fault per text, hence one rejection: no number, overflow, negative, trailing letters,
    // above 100, no hex digits, more than 24 bits of colour, more than 32 bits of time, a size of
    // zero, no separator.
    const Case cases[] = {
        {"TextSpeed = fast"},       {"TextSpeed = 99999999999999999999"},
        {"TextSpeed = -3"},         {"TextSpeed = 20abc"},
        {"MasterVolume = 101"},     {"FontColor1 = 0xGG0000"},
        {"FontColor1 = 0x1FFFFFF"}, {"TotalTime = 123456789"},
        {"StreamBufferSize = 0"},   {"a line without a separator"},
    };
    for (const Case& c : cases) {
        Settings s;
        const SettingsReadOutcome out = applySettingsText(c.text, s, nullptr, nullptr);
        EXPECT_EQ(out.rejected, 1) << c.text;
        // The same five fields are checked after each case, so a bad line that spilled into
        // another setting would show as well.
        EXPECT_EQ(s.TextSpeed, 20) << c.text;
        EXPECT_EQ(s.MasterVolume, 80) << c.text;
        EXPECT_EQ(s.FontColor1, 0xFFFFFFu) << c.text;
        EXPECT_EQ(s.TotalTime, 0u) << c.text;
        EXPECT_EQ(s.StreamBufferSize, 64) << c.text;
    }
    // A 100 KB line neither hangs the reader nor takes the good lines around it.
    Settings s;
    const std::string text =
        "AutoWait = 700\r\nFontFile = " + std::string(100000, 'x') + "\r\nTextSpeed = 5\r\n";
    const SettingsReadOutcome out = applySettingsText(text, s, nullptr, nullptr);
    EXPECT_EQ(out.rejected, 1);
    EXPECT_EQ(s.AutoWait, 700);
    EXPECT_EQ(s.TextSpeed, 5);
    EXPECT_EQ(s.FontFile, Settings{}.FontFile);
}

TEST(SettingsText, InitializationTakesOnlyTheDisplayMode) {
    Settings s;
    applyInitializationText("Resolution = 1280\r\nFullScreen = 1\r\nTextSpeed = 1\r\n", s);
    EXPECT_EQ(s.Resolution, 1280);
    EXPECT_EQ(s.FullScreen, 1);
    // The text asks for 1, but TextSpeed is no display setting, so the default of 20 stays.
    EXPECT_EQ(s.TextSpeed, 20);
}

std::unordered_map<FileId, ReadFlags> scripts(std::initializer_list<std::pair<FileId, int>> files) {
    std::unordered_map<FileId, ReadFlags> out;
    // The blocks get the numbers 0, 2, 4 and so on, one flag each. A count of 0 makes no entry,
    // because out[id] is reached only inside the loop.
    for (const auto& [id, count] : files)
        for (int i = 0; i < count; ++i) out[id].add(i * 2);
    return out;
}

TEST(ReadRecordText, RoundTripAndScriptsThatChanged) {
    auto before = scripts({{fileIdOf("script/0.txt"), 4}, {fileIdOf("script/gone.txt"), 2}});
    before[fileIdOf("script/0.txt")].flags = {1, 0, 1, 1};
    before[fileIdOf("script/gone.txt")].flags = {1, 1};
    const std::string text = buildReadRecordText(before);
    EXPECT_NE(text.find("S" + ulltos32(fileIdOf("script/0.txt")) + "=1011\n"), std::string::npos);

    // The game changed: one script is gone, the other lost a text block.
    auto after = scripts({{fileIdOf("script/0.txt"), 3}});
    const ReadRecordOutcome out = applyReadRecordText(text, after);
    // Only the script that still exists is counted. Its record 1011 has four digits for three
    // blocks, so the last digit is dropped and the flags are 1, 0, 1. A changed game is not
    // damage, so damaged stays false.
    EXPECT_EQ(out.files, 1);
    EXPECT_FALSE(out.damaged);
    ASSERT_EQ(out.missing.size(), 1u);
    EXPECT_EQ(out.missing[0], ulltos32(fileIdOf("script/gone.txt")));
    EXPECT_EQ(after[fileIdOf("script/0.txt")].flags, (std::vector<uint8_t>{1, 0, 1}));
}

TEST(ReadRecordText, DamagedLinesAreSkipped) {
    const FileId id = fileIdOf("script/0.txt");
    const std::string good = "S" + ulltos32(id) + "=11\n";
    // No leading S, an empty id, a character that no id contains, and an id that is too long. The
    // blank lines at the end are skipped without counting as damage.
    const char* bad[] = {"junk\n", "S=1\n", "Sxyz!=1\n", "SAAAAAAAAAAAAAAAAAAAA=1\n", "\n\n\n"};
    for (const char* b : bad) {
        auto s = scripts({{id, 3}});
        const ReadRecordOutcome out = applyReadRecordText(b + good, s);
        // The good line after the bad one still applies. Its two digits meet three blocks, and the
        // third stays unread.
        EXPECT_EQ(s[id].flags, (std::vector<uint8_t>{1, 1, 0})) << b;
        EXPECT_EQ(out.damaged, std::string(b) != "\n\n\n") << b;
    }
    auto s = scripts({{id, 3}});
    EXPECT_TRUE(applyReadRecordText("S" + ulltos32(id) + "=1x1\n", s).damaged);
    // Digits before the bad character count, so the first block is read, while the x leaves the
    // second unread.
    EXPECT_EQ(s[id].flags[0], 1);
    EXPECT_EQ(s[id].flags[1], 0);
}

TEST(PackedData, DamagedFilesAreRefused) {
    const std::string text = "TextSpeed = 35\r\nAutoWait = 900\r\n";
    const std::string packed = packData(text);
    std::string out;
    ASSERT_TRUE(unpackData(packed, 1 << 20, out));
    EXPECT_EQ(out, text);

    std::string flipped = packed;
    flipped[flipped.size() / 2] ^= 0x10;
    std::string longer = packed;
    // This copy and the next change a single leading byte and leave the remaining bytes intact,
    // yet both must be refused.
    longer[0] = char(longer[0] + 1);
    std::string huge = packed;
    huge[3] = char(0x7F);
    // The list also has a cut tail, the plain unpacked text, the first four bytes alone and an
    // empty file.
    const std::string damaged[] = {
        packed.substr(0, packed.size() - 3), flipped, longer, huge, text, packed.substr(0, 4), ""};
    for (const std::string& d : damaged) EXPECT_FALSE(unpackData(d, 1 << 20, out)) << d.size();
    // The packed data is intact here: its text of 32 bytes is refused because the caller allows
    // 10.
    EXPECT_FALSE(unpackData(packed, 10, out));  // more than the caller allows
}

}  // namespace
}  // namespace tsumugi
