// The two-state model, the commit, deletion and the drawing order, without a device.
#include <vector>

#include "sprite_fixture.h"

namespace tsumugi::test {
namespace {

// Follows sprites through the pending and displayed states and through the group trees that fix
// the drawing order. Commands change the pending side and set flag bits on the record; draw3
// commits the changes, sp_ref does so for one sprite, and the flags then return to 0. Deletion
// waits for the commit too. The tests therefore check in pairs, before and after the commit, and
// the last ones cover refused numbers, empty sprites, geometry queries and nested groups.
class SpriteTableTest : public SpriteFixture {
  protected:
    void SetUp() override {
        SpriteFixture::SetUp();
        writeImage("a.png", 16, 10, 0xFFFFFFFF);
    }
    // Sprite numbers of the screen group in drawing order (highest key first).
    std::vector<int> screenOrder() {
        std::vector<int> order;
        for (const auto& [key, n] : table().groups[0].tree) order.push_back(n);
        return order;
    }
};

TEST_F(SpriteTableTest, AFirstImageIsPendingUntilTheCommit) {
    run("sp", "1, \"a.png\"");
    EXPECT_EQ(flags(1), kSpriteNewImage);
    EXPECT_FALSE(displayed(1).pixelCopy);  // the displayed copy holds no picture yet
    EXPECT_EQ(query2("sp_gsz", "1"), std::make_pair(16, 10));  // queries read the pending one
    EXPECT_EQ(query("sp_exist", "1"), 2);
    run("draw3", "");
    EXPECT_EQ(flags(1), 0);
    EXPECT_TRUE(displayed(1).pixelCopy);
    EXPECT_EQ(displayed(1).alpha, 255);
}

TEST_F(SpriteTableTest, OnlyTheLastOfTwoSettersShowsAndBothAppearAtTheCommit) {
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    run("sp_x", "1, 10");
    run("sp_x", "1, 20");
    run("sp_y", "1, 7");
    // Three setters leave one and the same bit; the values wait in the pending state, which is why
    // the displayed x is still 0 below.
    EXPECT_EQ(flags(1), kSpriteChanged);
    EXPECT_EQ(displayed(1).x, 0.0f);
    run("draw3", "");
    EXPECT_EQ(displayed(1).x, 20.0f);
    EXPECT_EQ(displayed(1).y, 7.0f);
    EXPECT_EQ(flags(1), 0);
}

TEST_F(SpriteTableTest, WithBothStatesLiveASetterWritesBoth) {
    run("sp_st", "1, \"a.png\"");  // switched in without a displayed image
    // With no displayed image to switch from, both states are live at once. A setter that wrote to
    // one of them would leave the two apart.
    EXPECT_EQ(flags(1), kSpriteNewImage | kSpriteBothLive);
    run("sp_h", "1, 50");
    // The command takes percent, so 50 becomes 0.5, and it is in both states without a draw3.
    EXPECT_EQ(pending(1).scaleY, 0.5f);
    EXPECT_EQ(displayed(1).scaleY, 0.5f);
}

TEST_F(SpriteTableTest, DeletingARenderTextureSpriteDeletesItsGroupAtTheSameCommit) {
    run("spg", "10, 64, 32, 0");
    run("sp", "1, \"a.png\"");
    run("sp", "2, \"a.png\"");
    run("draw3", "");
    run("sp_g", "1, 10");
    run("sp_g", "2, 10");
    run("draw3", "");
    EXPECT_EQ(query("sp_gg", "1"), 10);
    EXPECT_EQ(table().groups[10].tree.size(), 2u);
    run("sp_d", "10");
    run("draw3", "");
    for (int n : {1, 2, 10}) EXPECT_EQ(displayedState(table(), n), nullptr) << n;
    // Uses count because indexing would create the missing group and hide the result.
    EXPECT_EQ(table().groups.count(10), 0u);
    EXPECT_TRUE(table().groups[0].tree.empty());
}

TEST_F(SpriteTableTest, DeletingSpriteZeroLeavesTheScreenGroupsOtherSprites) {
    run("sp", "0, \"a.png\"");
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    // Sprite 0 shares its number with the screen group. Deleting sprite 10 above removed group 10
    // and its members; the same step for 0 would take every sprite on the screen with it.
    run("sp_d", "0");
    run("draw3", "");
    EXPECT_EQ(displayedState(table(), 0), nullptr);
    EXPECT_NE(displayedState(table(), 1), nullptr);
    EXPECT_EQ(table().groups[0].tree.size(), 1u);
}

TEST_F(SpriteTableTest, NegativeOrderGoesInFrontOfTheMessageLayerAndZeroRestoresNumberOrder) {
    for (int n : {1, 2, 3}) run("sp", std::to_string(n) + ", \"a.png\"");
    EXPECT_EQ(screenOrder(), (std::vector<int>{3, 2, 1}));
    run("sp_o", "2, -1");
    EXPECT_EQ(screenOrder(), (std::vector<int>{3, 1, 2}));
    EXPECT_LT(table().groups[0].keys[2], 0);  // drawn after the message layer
    EXPECT_EQ(query("sp_go", "2"), -1);
    run("sp_o", "2, 0");
    EXPECT_EQ(screenOrder(), (std::vector<int>{3, 2, 1}));
    // Gives sprites 1 to 3 the order 5, that is the keys 5121, 5122 and 5123. Sprite numbers stay
    // below 1024, so a number cannot spill over into the next order.
    run("sp_ox", "1, 3, 5");  // keys 5 * 1024 + n: the number still decides among them
    EXPECT_EQ(screenOrder(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(table().groups[0].keys[1], 5 * 1024 + 1);
}

TEST_F(SpriteTableTest, AnOrderChangeOfASpriteMissingFromItsTreeIsReported) {
    run("sp", "4, \"a.png\"");
    // Takes the sprite out of the tree behind the command's back, a state in which sp_o finds no
    // entry to move.
    removeFromGroup(table(), 4, 0);
    const std::string err = errors([&] { run("sp_o", "4, 3"); });
    EXPECT_NE(err.find("4 オーダーが正しく設定されてません"), std::string::npos) << err;
    // The record must keep its old order, or it would disagree with the tree.
    EXPECT_EQ(table().records[4].order, 0);
}

TEST_F(SpriteTableTest, SpExistIsOneUntilTheDeletingCommitThenZero) {
    EXPECT_EQ(query("sp_exist", "1"), 0);
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    run("sp_d", "1");
    EXPECT_EQ(query("sp_exist", "1"), 1);
    run("draw3", "");
    EXPECT_EQ(query("sp_exist", "1"), 0);
}

TEST_F(SpriteTableTest, LoadTimeFiltersOutliveDeletionAndApplyToTheNextLoad) {
    run("sp_neg", "1, 1");  // on an empty number
    run("sp", "1, \"a.png\"");
    // White turned negative is black, with the alpha byte left at 0xFF.
    EXPECT_EQ(pending(1).pixelCopy->pixels[0], 0xFF000000u);
    run("draw3", "");
    run("sp_d", "1");
    run("draw3", "");
    // Deletion clears the file name but not the filter, so the next load on this number is
    // negative again without another sp_neg.
    EXPECT_EQ(table().records[1].negative, 1);
    EXPECT_EQ(table().records[1].fileName[0], '\0');
    run("sp", "1, \"a.png\"");
    EXPECT_EQ(pending(1).pixelCopy->pixels[0], 0xFF000000u);
}

TEST_F(SpriteTableTest, ANewImageKeepsThePlacementOfTheDisplayedOne) {
    writeImage("b.png", 30, 20, 0xFF00FF00);
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    run("sp_xy", "1, 30, 40");
    run("sp_a", "1, 128");
    run("draw3", "");
    run("sp", "1, \"b.png\"");
    // The second bit marks a picture that takes the place of a displayed one. Size queries already
    // answer for the new picture, 30 x 20, while the displayed state keeps its width of 16 until
    // the commit.
    EXPECT_EQ(flags(1), kSpriteNewImage | kSpriteReplace);
    EXPECT_EQ(query2("sp_gsz", "1"), std::make_pair(30, 20));
    EXPECT_EQ(displayed(1).imageWidth, 16);
    run("draw3", "");
    EXPECT_EQ(displayed(1).imageWidth, 30);
    EXPECT_EQ(displayed(1).x, 30.0f);
    EXPECT_EQ(displayed(1).alpha, 128);
    // The alpha of 128 is the top byte of the vertex colour, 0x80, so the new picture's vertices
    // were built with the old placement.
    EXPECT_EQ(displayed(1).vertices[0].diffuse, 0x80FFFFFFu);
}

TEST_F(SpriteTableTest, AFailedLoadLeavesThePreviousImage) {
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    errors([&] { run("sp", "1, \"missing.png\""); });
    EXPECT_EQ(flags(1), 0);
    run("sp_gn", "1, $0");
    EXPECT_EQ(engine.variables.strings[0], "a.png");
    EXPECT_EQ(pending(1).imageWidth, 16);
}

TEST_F(SpriteTableTest, SpriteNumbersOutsideTheTableAreRefusedByEveryKindOfCommand) {
    // Valid numbers are 0 to 999, so 1000 and -1 lie just outside. The sp_dx row starts at a valid
    // number and shows that the end of a range is checked as well.
    const char* kCases[][2] = {
        {"sp", "1000, \"a.png\""}, {"sp_x", "-1, 5"},    {"sp_ga", "1000, %0"},
        {"sp_neg", "1000, 1"},     {"sp_d", "-5"},       {"sp_exist", "1000, %0"},
        {"spg", "1000, 8, 8, 0"},  {"sp_dx", "0, 1000"}, {"sp_ref", "2000"},
    };
    for (const auto& c : kCases) {
        const std::string err = errors([&] { run(c[0], c[1]); });
        EXPECT_NE(err.find("スプライト番号が不正です"), std::string::npos) << c[0] << "\n" << err;
    }
}

TEST_F(SpriteTableTest, PropertyCommandsOnASpriteWithoutImageReportAndChangeNothing) {
    for (const char* command : {"sp_x", "sp_a", "sp_o", "sp_ga", "sp_gn"}) {
        const std::string err = errors([&] { run(command, "5, 1"); });
        EXPECT_NE(err.find("5 画像が読み込まれていません"), std::string::npos) << command << err;
    }
    EXPECT_EQ(flags(5), 0);
}

TEST_F(SpriteTableTest, BlendAndColourSettersSkipValuesBothStatesHold) {
    run("sp", "1, \"a.png\"");
    run("draw3", "");
    // These are the values a fresh sprite already has in both states, so no flag is set and the
    // next commit has nothing to do for it.
    run("sp_b", "1, 1");
    run("sp_c", "1, 0, 0");
    EXPECT_EQ(flags(1), 0);
    run("sp_b", "1, 2");
    EXPECT_EQ(flags(1), kSpriteChanged);
    EXPECT_EQ(query("sp_gb", "1"), 1);  // displayed until the commit
    run("draw3", "");
    EXPECT_EQ(query("sp_gb", "1"), 2);
}

TEST_F(SpriteTableTest, QueriesReportScriptGeometry) {
    run("sp", "1, \"a.png\"");
    run("sp_xy", "1, 100, 50");
    run("sp_wh", "1, 150, 25");
    run("sp_rz", "1, 30");
    run("draw3", "");
    // The angle is stored with its sign reversed and turned back by the query, so a script reads
    // the 30 it set.
    EXPECT_EQ(pending(1).rotZ, -30.0f);
    EXPECT_EQ(query("sp_grz", "1"), 30);
    // The answer is the scale in percent, not a size in pixels.
    EXPECT_EQ(query2("sp_gwh", "1"), std::make_pair(150, 25));
    run("sp_gxy", "1, 0, 0, %0, %1");
    // Point 0, 0 is the top left corner. The 16 x 10 image is centred on 100, 50, which gives 100
    // - 8 = 92 and 50 - 5 = 45; the scale and the angle set above do not enter.
    EXPECT_EQ(engine.variables.ints[0], 92);  // 100 - 8 * 1
    EXPECT_EQ(engine.variables.ints[1], 45);
    run("sp_cxy", "1, 0, 0");
    run("draw3", "");
    run("sp_gxy", "1, 2, 2, %0, %1");
    // With the centre moved to the top left corner, point 2, 2 is the opposite corner: 100 + 16 =
    // 116 and 50 + 10 = 60, again from the unscaled size.
    EXPECT_EQ(engine.variables.ints[0], 116);
    EXPECT_EQ(engine.variables.ints[1], 60);
}

TEST_F(SpriteTableTest, SpRefCommitsOneSprite) {
    run("sp", "1, \"a.png\"");
    run("sp", "2, \"a.png\"");
    run("sp_ref", "1");
    EXPECT_EQ(flags(1), 0);
    EXPECT_EQ(flags(2), kSpriteNewImage);
}

TEST_F(SpriteTableTest, AGroupCannotContainItself) {
    run("spg", "10, 8, 8, 0");
    run("spg", "11, 8, 8, 0");
    run("draw3", "");
    run("sp_g", "11, 10");
    run("sp_g", "10, 11");  // would make a loop
    run("sp_g", "10, 10");
    run("draw3", "");
    // Sprite 10 stays in the screen group: 11 is already inside it, so moving it into 11 would
    // close a circle, and moving it into itself is the shortest such circle.
    EXPECT_EQ(query("sp_gg", "10"), 0);
    EXPECT_EQ(query("sp_gg", "11"), 10);
}

}  // namespace
}  // namespace tsumugi::test
