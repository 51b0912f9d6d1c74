// Saves across runs: a game saved in one run (its --user-dir kept) is loaded by the next
// run, which then shows the saved message again and plays on to the same end.
#include <gtest/gtest.h>

#include <filesystem>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

const std::map<std::string, std::string> kGame = {{"script/0.txt", R"(*start
string nl = " "
cal *$nl = 10
int g_seen, loaded
loadSetting "tsumugi-test", "saves"
sufMessGosub "*wait"
existSave 2, 1, %0
if (%0 == 1) print "loading", $nl : cal %loaded = 1 : loadSave 2, 1
【ミカ】はじめ\

つぎ\

おわり\

print "seen ", %g_seen, $nl
end
*wait
cal %g_seen += 1
if (%loaded == 1) goto *go
if (%g_seen == 2) makeSave 0 : saveSave 2, 1 : print "saved", $nl : end
*go
clearMess2
return
)"}};

TEST(SavesAcrossRuns, ASaveOfOneRunLoadsInTheNext) {
    const std::string userDir = makeTempDir("saves-user") + "/";
    const RunResult first = runGame(kGame, "--user-dir '" + userDir + "'");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "【ミカ】はじめ\\\nつぎ\\\nsaved\n");
    EXPECT_TRUE(std::filesystem::exists(userDir + "save002.dat")) << first.err;

    const RunResult second = runGame(kGame, "--user-dir '" + userDir + "'");
    ASSERT_EQ(second.status, 0) << second.err;
    // The saved message comes back, the count of waits with it, then the story goes on.
    EXPECT_EQ(second.out, "loading\nつぎ\\\nおわり\\\nseen 4\n");
}

}  // namespace
}  // namespace tsumugi::test
