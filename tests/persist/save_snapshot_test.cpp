// The snapshot text without an engine: what the reader takes from a written snapshot
// (commas and quotes inside texts, the "0," position, key order), the separators of a
// save text, and damaged snapshots refused with the key at fault.
#include <gtest/gtest.h>

#include <string>

#include "persist/snapshot.h"

namespace tsumugi {
namespace {

// An Image line of 59 fields: file name, mask, kind, then 56 numbers (some hex, some float).
std::string imageLine(int n, const std::string& file = "bg.png", const std::string& alpha = "255") {
    // The alpha is the 33rd field, after the three text fields and 29 numbers. A comma inside the
    // file argument adds a piece, so "hello, world" makes a line of 60 pieces instead of 59.
    return "Image" + std::to_string(n) + "=" + file +
           ",,,0,0,0,0,0,0, 0,0,0,0,0,0,0, 0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0, 0," + alpha +
           ",0,0,FFFFFF,64,48,10,20,1,1,0,0,0,0,0,0,0,0,0,0, 0,0,0, 0,0,0,0\n";
}

// Writes 200 values, each with its comma, and a closing 0, so the text splits into 201 pieces. The
// "list one short" case cuts four characters, "1,1,", which leaves 198 values and the 0: 199
// pieces.
std::string list200(const std::string& value) {
    std::string s;
    for (int i = 0; i < 200; ++i) s += value + ",";
    return s + "0";
}

// One text mixes records whose separators also occur inside their values, so a reader that simply
// split at commas or quotes would fail here.
TEST(SaveSnapshot, ReadsBackWhatTextsHold) {
    const std::string text =
        imageLine(3, "hello, world") +  // a text sprite's text may hold commas
        "ImageX3_0=0,0,0,1, 10,200,1000,0\n"
        "ImageX3_1=0,0,0,1, 200,20,500,0\n"
        "tagBuffer4=Ann, the elder\n"
        "msgBuffer4=\"one, two \"\"three\"\"\"\n"
        "msgImage4=bg.png|||0|0|0|0|10|20|0|0|100|100|0|255|0|FFFFFF|0|0\n"
        "msgLine=" + list200("1A") + "\n"
        "Massage=65536,65536,0,0,0,0,5,6,1\n"
        "String=g_a='it's, fine',g_b='x',\n"
        "Integer=g_n=-7,\n"
        "File=0,41\n"
        "Comment=first part, second part\n";
    SnapshotData d;
    SnapshotError e;
    ASSERT_TRUE(parseSnapshot(text, d, e)) << e.text();
    // Stops the test before at(3), which would throw if the sprite were absent.
    ASSERT_EQ(d.sprites.count(3), 1u);
    const SavedSprite& s = d.sprites.at(3);
    EXPECT_EQ(s.fileName, "hello, world");
    EXPECT_FLOAT_EQ(s.x, 10);
    EXPECT_EQ(s.width, 64);
    // The numbers after the underscore order the steps: ImageX3_0 and ImageX3_1 become entries 0
    // and 1. The sixth value of a step is its target, 200 in the first and 20 in the second.
    ASSERT_EQ(s.motions[kPropX].size(), 2u);
    EXPECT_EQ(s.motions[kPropX][1].to, 20);
    EXPECT_EQ(d.backlog[4].name, "Ann, the elder");
    // Only the outer pair of quotes is removed; the doubled quotes inside stay doubled.
    EXPECT_EQ(d.backlog[4].text, "one, two \"\"three\"\"");
    ASSERT_EQ(d.backlog[4].images.size(), 1u);
    EXPECT_FLOAT_EQ(d.backlog[4].images[0].y, 20);
    // The list values are hexadecimal, so 1A reads as 26. Entry 7 has no text of its own here and
    // still gets its line from the list.
    EXPECT_EQ(d.backlog[7].line, 0x1A);
    EXPECT_EQ(d.backlog[7].screenW, 100);  // absent lists: full screen
    ASSERT_EQ(d.strings.size(), 2u);
    // The apostrophe in "it's" must not end the value, nor may the comma after it start a new
    // variable.
    EXPECT_EQ(d.strings[0].second, "it's, fine");
    EXPECT_EQ(d.integers.at(0).second, -7);
    ASSERT_TRUE(d.file);
    EXPECT_EQ(d.file->file, 0u);
    EXPECT_EQ(d.file->line, 41);
    // Only a quoted value keeps its commas; the comment is cut at the first.
    EXPECT_EQ(d.comment, "first part");
}

// A separator is a line holding nothing but a backquote, ended by LF or CRLF. It is dropped, while
// the parts keep their own line endings. The backquotes in C=`3` share their line with other text
// and so split nothing.
TEST(SaveSnapshot, SaveTextSplitsAtBackquoteLines) {
    const auto parts = splitSaveText("A=1\n`\nB=2\r\n`\r\nC=`3`\n");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "A=1\n");
    EXPECT_EQ(parts[1], "B=2\r\n");
    EXPECT_EQ(parts[2], "C=`3`\n");
    // An empty save text still yields one part, not an empty list.
    EXPECT_EQ(splitSaveText("").size(), 1u);
}

// Each text must be refused with both a key and a problem. A fault within one record names its
// full key, such as ImageX1_0, while a gap in the steps or a missing sprite, which shows only
// across lines, names plain "Image".
TEST(SaveSnapshot, DamagedSnapshotsAreRefusedNamingTheKey) {
    struct Case {
        const char* what;
        std::string text;
        const char* key;  // the key the error names ("" a line fault)
    };
    const std::string longLine = "Comment=" + std::string(1 << 20, 'x') + "\n";
    // Several cases sit just past a limit: alpha 256 where the helper's default of 255 is
    // accepted, entry 200 where the lists hold 0 to 199, and hexadecimal 10000, which is 65536,
    // one more than 16 bits can hold.
    const Case cases[] = {
        {"sprite beyond 999", imageLine(1000), "Image1000"},
        {"step of a sprite beyond 999", imageLine(1) + "ImageA1000_0=0,0,0,1, 0,1,1,0\n",
         "ImageA1000_0"},
        {"alpha out of range", imageLine(2, "a.png", "256"), "Image2"},
        {"alpha not a number", imageLine(2, "a.png", "x"), "Image2"},
        {"too few fields", "Image2=a.png,1,2\n", "Image2"},
        {"file name too long", imageLine(2, std::string(300, 'n')), "Image2"},
        {"steps with a gap", imageLine(1) + "ImageX1_0=0,0,0,1, 0,1,1,0\nImageX1_2=0,0,0,1, 0,1,1,0\n",
         "Image"},
        {"motion without its sprite", "ImageY5_0=0,0,0,1, 0,1,1,0\n", "Image"},
        {"easing beyond the curves", imageLine(1) + "ImageX1_0=0,0,0,1, 0,1,1,21\n", "ImageX1_0"},
        {"line of 1 MB", longLine, ""},
        {"a line that is not key=value", "Integer=g_a=1,\nrubbish\n", ""},
        {"backlog entry 200", "msgBuffer200=\"x\"\n", "msgBuffer200"},
        {"backlog text too long", "msgBuffer1=\"" + std::string(1100, 'a') + "\"\n", "msgBuffer1"},
        {"list one short", "msgLine=" + list200("1").substr(4) + "\n", "msgLine"},
        {"line beyond 16 bits", "msgLine=" + list200("10000") + "\n", "msgLine"},
        {"backlog index out of range", "Massage=1,1,0,0,0,0,200,1,0\n", "Massage"},
        {"log count 0", "Massage=1,1,0,0,0,0,0,0,0\n", "Massage"},
        {"window font size 0", "Window=8,16,0,0,26,0,2,23,16,26,26,0,2,23,16\n", "Window"},
        {"sound channel 10", "Sound10=a.ogg,0,100,0,0\n", "Sound10"},
        {"sound level 101", "Sound1=a.ogg,0,101,0,0\n", "Sound1"},
        {"position not base 32", "File=WX,3\n", "File"},
        {"position without a line", "File2=0\n", "File2"},
        {"variable of the settings", "Integer=s_volume=3,\n", "Integer"},
        {"string without its quotes", "String=g_a=text,\n", "String"},
        {"camera value not finite", "ScXYWH=0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0, 0,0,0,0, inf,0,100,100\n",
         "ScXYWH"},
        {"shake hook 3", "ScQ=1, 0,0, 0,0, 0,0, 0,0, 0,0, 0,0, 3,0\n", "ScQ"},
        {"seventeen backlog images",
         "msgImage1=" + [] {
             // These records have the same 19 fields as the accepted msgImage4 above, so their
             // number is what gets the line refused.
             std::string s;
             for (int i = 0; i < 17; ++i) s += "a|||0|0|0|0|0|0|0|0|100|100|0|255|0|0|0|0,";
             return s;
         }() + "\n",
         "msgImage1"},
    };
    // Data and error are new for each case, so a key left by an earlier refusal cannot satisfy the
    // checks.
    for (const Case& c : cases) {
        SnapshotData d;
        SnapshotError e;
        EXPECT_FALSE(parseSnapshot(c.text, d, e)) << c.what;
        EXPECT_EQ(e.key, c.key) << c.what << ": " << e.text();
        EXPECT_FALSE(e.problem.empty()) << c.what;
    }
}

TEST(SaveSnapshot, AKeyGivenTwiceKeepsItsLastValue) {
    SnapshotData d;
    SnapshotError e;
    ASSERT_TRUE(parseSnapshot("File=0,1\nFile=0,9\n", d, e)) << e.text();
    EXPECT_EQ(d.file->line, 9);
}

// The values cover a fraction with no exact binary form, negative numbers, a very small one and
// one that uses most of a float's digits.
TEST(SaveSnapshot, FloatsAreWrittenShortestAndReadBackExactly) {
    for (float v : {0.1f, -3.25f, 1e-7f, 123456.78f, 100.0f, -0.0f}) {
        const EString text = shortestFloat(v);
        EXPECT_EQ(text.find(' '), EString::npos);
        // Compared without a tolerance, because the text must carry enough digits to give back the
        // same float.
        EXPECT_EQ(std::stof(text), v) << text;
    }
}

// Commas separate the records of a msgImage line, so a name containing one cannot be written, and
// the call reports that by returning false.
TEST(SaveSnapshot, BacklogImageRecordsWithSeparatorsInNamesAreLeftOut) {
    BacklogImage image;
    image.fileName = "a,b.png";
    EString out;
    EXPECT_FALSE(backlogImageText(image, out));
    image.fileName = "\x83\x7c.png";  // ポ: "|" as a trail byte is a character, not a separator
    ASSERT_TRUE(backlogImageText(image, out));
    SnapshotData d;
    SnapshotError e;
    // Parsing the written record checks writer and reader together: a split at the raw 0x7C byte
    // would cut the name after 0x83.
    ASSERT_TRUE(parseSnapshot("msgImage0=" + out + "\n", d, e)) << e.text();
    ASSERT_EQ(d.backlog[0].images.size(), 1u);
    EXPECT_EQ(d.backlog[0].images[0].fileName, image.fileName);
}

}  // namespace
}  // namespace tsumugi
