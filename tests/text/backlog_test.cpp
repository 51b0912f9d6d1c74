// The backlog ring through its commands: pages committed by clearMess, the ring wrapping,
// entries kept open, line counts, names, size limits and the sprites a page records.
#include <gtest/gtest.h>

#include "graphics/sprite.h"
#include "image/codec.h"
#include "message_fixture.h"
#include "text/backlog.h"

namespace tsumugi::test {
namespace {

// Drives the backlog through script commands and reads it back through output variables, with
// helpers that hide the argument strings. Text gathers in the open entry, which is back 0;
// clearMess commits it and opens the next, so the finished page moves to back 1. With the argument
// 1, clearMess keeps the same entry open instead. The sprite tests also commit sprites first,
// because a page records its images when it is cleared.
class BacklogTest : public MessageTest {
  protected:
    std::string logAt(int back) {
        run("getLog", std::to_string(back) + ", $0");
        return engine.variables.strings[0];
    }
    // The -1 exposes a command that writes nothing. The output variable goes last, with a comma
    // before it only when other arguments exist.
    int intResult(const char* command, std::string_view args) {
        engine.variables.ints[0] = -1;
        run(command, std::string(args) + (args.empty() ? "" : ", ") + "%0");
        return engine.variables.ints[0];
    }
    // The 2 is the stored line count, and the 0 replaces the entry's text instead of appending.
    void page(const std::string& text) {
        run("setLog", "\"" + text + "\", 2, 0");
        run("clearMess");
    }
    void writeImage(const std::string& name) {
        ImageBuffer* image = createImage(4, 4, 32);
        for (int i = 0; i < image->pixelCount; ++i) image->pixels[i] = 0xFF336699;
        ASSERT_EQ(saveImage((root / name).c_str(), image, kSavePng, 32, 1, 0), 1);
        freeImage(&image);
    }
};

// The open page takes one of the 200 places, leaving 199 for finished pages: p204 at back 1 down
// to p6 at back 199. Asking for back 200 comes round to the open page again.
TEST_F(BacklogTest, RingKeepsTheLast200Pages) {
    for (int i = 0; i < 205; ++i) page(std::string("p").append(std::to_string(i)));
    EXPECT_EQ(intResult("getLogCount", ""), 200);
    EXPECT_EQ(logAt(0), "");  // the page being written
    EXPECT_EQ(logAt(1), "p204");
    EXPECT_EQ(logAt(199), "p6");  // p5 and older were overwritten
    EXPECT_EQ(logAt(200), logAt(0));
}

// The count includes the open page, so it starts at 1. formatMess empties the log and brings it
// back to that.
TEST_F(BacklogTest, CountGrowsOnlyWithCommittedPages) {
    EXPECT_EQ(intResult("getLogCount", ""), 1);
    page("a");
    run("setLog", "\"b\", 2, 0");
    run("clearMess", "1");  // the same entry goes on
    EXPECT_EQ(intResult("getLogCount", ""), 2);
    run("formatMess");
    EXPECT_EQ(intResult("getLogCount", ""), 1);
    EXPECT_EQ(logAt(1), "");
}

TEST_F(BacklogTest, ShownPageIsBackZeroAndTheOneBeforeBackOne) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({kA, "\\"})));
    EXPECT_EQ(logAt(0), kA);
    run("clearMess");
    ASSERT_TRUE(layout(cat({kI, "\\"})));
    EXPECT_EQ(logAt(0), kI);
    EXPECT_EQ(logAt(1), kA);
}

TEST_F(BacklogTest, KeptEntryContinuesOnANewLine) {
    createWindow(20);
    ASSERT_TRUE(layout(cat({kA, "\\"})));
    run("clearMess", "1");
    ASSERT_TRUE(layout(cat({kI, "\\"})));
    // The form feed is the log's line separator, here joining the two parts of one entry.
    EXPECT_EQ(logAt(0), cat({kA, "\f", kI}));
}

TEST_F(BacklogTest, UnwrittenEntryIsEmpty) {
    EXPECT_EQ(logAt(7), "");
    EXPECT_EQ(intResult("getLogLine", "7"), 0);
}

TEST_F(BacklogTest, LinesAreSeparatedWithTheirHangingIndent) {
    createWindow(3);
    run("setMessIndent", "1, 0");
    ASSERT_TRUE(layout(cat({kOpen, kA, kI, kU, kClose, "@"})));
    // Three characters fill the first line. The second begins with a full-width space, bytes 81
    // 40, standing for the indent.
    EXPECT_EQ(logAt(0), cat({kOpen, kA, kI, "\f\x81\x40", kU, kClose}));
    EXPECT_EQ(intResult("getLogLine", "0"), 3);  // two lines, plus one

    // Laid out again, the indent's space in the log is not placed a second time.
    const int secondLineX = main()->characterX(3);
    run("resetMess");
    // Five characters are placed, the two brackets included; the indent's space is not among them.
    // Index 3 is the first character of the second line, so its unchanged position shows that the
    // indent was applied once.
    EXPECT_EQ(main()->count, 5);
    EXPECT_EQ(main()->characterX(3), secondLineX);
    EXPECT_EQ(logAt(0), cat({kOpen, kA, kI, "\f\x81\x40", kU, kClose}));
}

TEST_F(BacklogTest, NameIsOneStringEvenWithCommas) {
    run("setTagLog", "\"a,b\"");
    run("getTagLog", "0, $1");
    EXPECT_EQ(engine.variables.strings[1], "a,b");
    run("getTag", "$2");
    EXPECT_EQ(engine.variables.strings[2], "a,b");
}

// Characters take two bytes here, so the text stops at 511 of them, or 1022 bytes. The single-byte
// x shifts the name's pairs to odd offsets, and 1 + 127 x 2 fills 255 bytes without leaving half a
// character.
TEST_F(BacklogTest, TextAndNameStayWithinTheirFieldsWithoutSplittingACharacter) {
    std::string many;
    for (int i = 0; i < 700; ++i) many += kA;
    run("setLog", "\"" + many + "\", 1, 0");
    run("setLog", "\"" + many + "\", 1, 1");  // appending to a full entry adds nothing
    EXPECT_EQ(logAt(0).size(), 1022u);
    run("setTagLog", "\"x" + many + "\"");
    run("getTagLog", "0, $1");
    EXPECT_EQ(engine.variables.strings[1].size(), 255u);
    EXPECT_EQ(engine.variables.strings[1].substr(1, 2), kA);
}

TEST_F(BacklogTest, SetLogAppendsOrReplacesAndStoresTheLineCount) {
    run("setLog", "\"ab\", 4, 0");
    run("setLog", "\"cd\", 5, 1");
    EXPECT_EQ(logAt(0), "abcd");
    // Appending joins the text but replaces the line count: 5, not 4 + 5.
    EXPECT_EQ(intResult("getLogLine", "0"), 5);
    run("setLog", "\"x\", 1, 0");
    EXPECT_EQ(logAt(0), "x");
}

// Flag values 512, 1 and 8 each keep a sprite out of the page, and so does an alpha of 0. Partial
// transparency does not, so sprites 1 and 9 remain.
TEST_F(BacklogTest, CommittedPageRecordsTheSpritesOnScreen) {
    registerSpriteCommands(engine);
    writeImage("s.png");
    struct Sprite {
        int n;
        const char* flags;
        int alpha;
        bool recorded;
    } sprites[] = {
        {1, "0", 255, true},  {2, "512", 255, false},  // kept out of the backlog
        {3, "1", 255, false},                           // message window
        {4, "8", 255, false},                           // system sprite
        {5, "0", 0, false},   {9, "0", 128, true},
    };
    for (const Sprite& s : sprites) {
        run("sp", std::to_string(s.n) + ", \"s.png\", " + s.flags);
        run("sp_a", std::to_string(s.n) + ", " + std::to_string(s.alpha));
    }
    run("sp_xy", "9, 30, 40");
    commitSprites(engine);
    run("clearMess");
    // clearMess has already opened a new entry, so the recorded page is at back 1.
    const BacklogEntry& entry = engine.backlog.back(1);
    ASSERT_EQ(entry.images.size(), 2u);
    EXPECT_EQ(entry.images[0].fileName, "s.png");  // drawn first: the higher number
    EXPECT_EQ(entry.images[0].x, 30);
    EXPECT_EQ(entry.images[0].alpha, 128);
    EXPECT_EQ(entry.images[1].alpha, 255);
}

// Sprites 0 to 15 are one more than a page can hold. The message gives the number found, 16, while
// the entry keeps 15.
TEST_F(BacklogTest, MoreThanFifteenSpritesAreReportedAndCut) {
    registerSpriteCommands(engine);
    writeImage("s.png");
    for (int n = 0; n < 16; ++n) run("sp", std::to_string(n) + ", \"s.png\"");
    commitSprites(engine);
    run("clearMess");
    EXPECT_NE(information().find("バックログイメージの画像数が16です"), std::string::npos);
    EXPECT_EQ(engine.backlog.back(1).images.size(), 15u);
}

}  // namespace
}  // namespace tsumugi::test
