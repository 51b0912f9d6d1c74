// Loading pictures into sprites: cut rectangles, cells, trimming, switching, masks, saving.
#include <fstream>

#include "sprite_fixture.h"

namespace tsumugi::test {
namespace {

using SpriteLoadTest = SpriteFixture;

TEST_F(SpriteLoadTest, CutCentresOnMinusOneAndCellsDivideTheSize) {
    writeImage("a.png", 40, 20, 0xFFFFFFFF);
    run("sp_cut", "1, \"a.png\", 0, 0x11, -1, 4, 20, 10");
    EXPECT_EQ(query2("sp_giwh", "1"), std::make_pair(20, 10));
    EXPECT_EQ(query2("sp_gsz", "1"), std::make_pair(10, 5));
    EXPECT_EQ(query2("sp_gixy", "1"), std::make_pair(10, 4));  // (40 - 20) >> 1
    EXPECT_EQ(query("sp_gcl", "1"), 0x11);
    run("sp", "2, \"a.png\"");  // sp clears the cut
    EXPECT_EQ(query2("sp_giwh", "2"), std::make_pair(40, 20));
}

TEST_F(SpriteLoadTest, TheCurrentCellSelectsItsPartOfTheImage) {
    writeImage("cells.png", 16, 10, 0xFFFFFFFF);
    run("sp", "1, \"cells.png\", 0, 0x10");  // two columns of 8 x 10
    run("sp_l", "1, 1");
    run("draw3", "");
    EXPECT_EQ(query("sp_gl", "1"), 1);
    const SpriteVertex* v = &displayed(1).vertices[0];
    EXPECT_EQ(v[0].x, -4.0f);
    EXPECT_EQ(v[0].u0, 0.5f);
    EXPECT_EQ(v[3].x, 4.0f);
    EXPECT_EQ(v[3].u0, 1.0f);
    run("sp", "2, \"cells.png\"");
    run("sp_l", "2, 1");  // no cell grid: ignored
    EXPECT_EQ(flags(2), kSpriteNewImage);
}

TEST_F(SpriteLoadTest, TrimFlagsCropTransparentBorders) {
    writeImage("framed.png", 20, 12, 0xFF0000FF, 3);
    struct Case {
        int flags;
        int width, height;
    } const kCases[] = {{0x000, 20, 12}, {0x080, 20, 6}, {0x100, 14, 12}, {0x180, 14, 6}};
    for (const Case& c : kCases) {
        run("sp", "1, \"framed.png\", " + std::to_string(c.flags));
        EXPECT_EQ(query2("sp_giwh", "1"), std::make_pair(c.width, c.height)) << c.flags;
    }
}

TEST_F(SpriteLoadTest, OpaqueBoxIsReportedWithTheImageSize) {
    writeImage("framed.png", 20, 12, 0xFF0000FF, 3);
    run("sp", "1, \"framed.png\"");
    run("sp_gowh", "1, %0, %1, %2, %3, %4, %5");
    const int32_t* v = engine.variables.ints;
    EXPECT_EQ((std::vector<int32_t>(v, v + 6)), (std::vector<int32_t>{3, 3, 14, 6, 20, 12}));
}

TEST_F(SpriteLoadTest, SwitchNeedsTheSameCellSize) {
    writeImage("a.png", 16, 10, 0xFFFFFFFF);
    writeImage("b.png", 16, 10, 0xFF000000);
    writeImage("big.png", 32, 10, 0xFF000000);
    run("sp", "1, \"a.png\"");
    std::string err = errors([&] { run("sp_st", "1, \"big.png\""); });
    EXPECT_NE(err.find("1 切り替え前の画像サイズと違います２"), std::string::npos) << err;
    run("draw3", "");
    err = errors([&] { run("sp_st", "1, \"big.png\""); });
    EXPECT_NE(err.find("1 切り替え前の画像サイズと違います１"), std::string::npos) << err;
    EXPECT_EQ(flags(1), 0);

    run("sp_st", "1, \"b.png?pose2\"");
    EXPECT_EQ(table().records[1].textFont[0], kKindSwitchedNamed);
    EXPECT_STREQ(table().records[1].subName, "pose2");
    run("draw3", "");
    run("sp_gn", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "b.png");
    EXPECT_EQ(displayed(1).pixelCopy->pixels[0], 0xFF000000u);
}

TEST_F(SpriteLoadTest, MaskNameIsKeptUntilTheNextImage) {
    writeImage("a.png", 16, 10, 0xFFFFFFFF);
    writeImage("m.png", 8, 5, 0xFF808080);
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    run("sp_mask", "1, \"m.png\", 1, 300, 10, 0, 0");
    run("draw3", "");
    run("sp_gm", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "m.png");
    EXPECT_EQ(displayed(1).maskSoftness, 9);
    EXPECT_EQ(displayed(1).maskProgress, 300);
    run("sp", "1, \"a.png\"");
    run("sp_gm", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "");
}

TEST_F(SpriteLoadTest, SavedSpriteDecodesToItsPixels) {
    writeImage("a.png", 16, 10, 0xFF336699);
    run("sp", "1, \"a.png\"");
    const std::string out = dir + "out.png";
    run("sp_sv", "1, \"" + out + "\", 1, 9, 0, 0");
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ImageBuffer* image = loadImage(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->pixels[0], 0xFF336699u);
    freeImage(&image);
}

TEST_F(SpriteLoadTest, SaveArgumentsOutOfRangeAreReportedAndReplaced) {
    writeImage("a.png", 4, 4, 0xFF336699);
    run("sp", "1, \"a.png\"");
    struct Case {
        const char* args;
        const char* message;
    } const kCases[] = {
        {"1, 9, 12, 0", "対応していない深度です"},
        {"1, 10, 0, 0", "対応していない圧縮値です"},
        {"1, 9, 0, 2", "対応していないPNG-OPです"},
        {"2, 101, 0, 0", "対応していない品質値です"},
        {"2, 90, 0, 3", "-FMT: 対応していないJPEG-OPです"},
    };
    for (const Case& c : kCases) {
        const std::string out = dir + "x.img";
        std::filesystem::remove(out);
        const std::string err = errors([&] { run("sp_sv", "1, \"" + out + "\", " + c.args); });
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << "\n" << err;
        EXPECT_TRUE(std::filesystem::exists(out)) << c.args;  // saved with the replacement
    }
}

TEST_F(SpriteLoadTest, FiltersAreAppliedInTheirFixedOrder) {
    writeImage("a.png", 8, 8, 0xFF204060);
    run("sp_neg", "1, 1");
    run("sp_gray", "1, 1");
    run("sp", "1, \"a.png\"");
    const uint32_t p = pending(1).pixelCopy->pixels[0];
    // negative first (0xDFBF9F), then grey: all three channels equal
    EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
    EXPECT_GT(p & 0xFF, 0x80u);
    run("spg", "2, 8, 8, 0");
    run("sp_neg", "2, 1");  // render-texture sprites take no filters
    EXPECT_EQ(table().records[2].negative, 0);
}

}  // namespace
}  // namespace tsumugi::test

namespace tsumugi::test {
namespace {

class SpriteJumpModeTest : public SpriteFixture {};

// While a saved position is rebuilt no file is read, yet the sprite exists for the
// commands and queries that follow.
TEST_F(SpriteJumpModeTest, LoadsRecordTheSpriteWithoutReadingFiles) {
    engine.jumpMode = true;
    const std::string err = errors([&] {
        run("sp", "3, \"not/there.png\"");
        run("sp_st", "4, \"also/missing.png\", 0, 40, 20, 0, 0");
    });
    EXPECT_EQ(err, "");
    run("draw3", "");
    EXPECT_EQ(query("sp_exist", "3"), 2);
    EXPECT_EQ(query2("sp_giwh", "4"), std::make_pair(40, 20));
    engine.variables.strings[0].clear();
    run("sp_gn", "3, $0");
    EXPECT_EQ(engine.variables.strings[0], "not/there.png");
}

}  // namespace
}  // namespace tsumugi::test
