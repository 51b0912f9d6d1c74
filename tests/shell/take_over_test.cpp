// The settings take-over candidates in a maker's folder.
#include "shell/take_over.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tsumugi {
namespace {

TEST(TakeOver, GamesAreTheFoldersAboveSaveHoldingSettingDat) {
    const std::string root =
        testing::TempDir() + "tsumugi_takeover_" + std::to_string(::getpid()) + "/";
    std::filesystem::remove_all(root);
    for (const char* file : {"alpha/save/setting.dat",       // a game
                             "beta/disc2/save/setting.dat",  // deeper: its path names it
                             "gamma/save/oldsetting.dat",    // like *setting.dat, not one
                             "delta/setting.dat",            // not in a save folder
                             "save/setting.dat",             // no folder above save
                             "new/save/setting.dat",         // the new game's own file
                             "epsilon/save/readme.txt"}) {
        std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
        std::ofstream(root + file) << "x";
    }
    const auto games = findTakeOverGames(root, root + "new/save/setting.dat");
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].name, "alpha");
    EXPECT_EQ(games[0].settingsPath, root + "alpha/save/setting.dat");
    EXPECT_EQ(games[1].name, "beta/disc2");
    EXPECT_TRUE(findTakeOverGames(root + "absent/", "").empty());
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tsumugi
