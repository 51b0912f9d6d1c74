// The bundled demo game plays to its end headless: the story reaches its last line and the
// frames it draws are written.
#include <gtest/gtest.h>

#include <filesystem>

#include "game_runner.h"

namespace tsumugi::test {
namespace {

TEST(DemoGame, PlaysToTheEndAndWritesItsFrames) {
    const std::string shots = makeTempDir("demo-shots");
    const RunResult r = runCommand(binaryPath("tsumugi") + " '" + binaryPath("demo-game") +
                                   "' --headless --virtual-clock --transcript --frames '" + shots +
                                   "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("【語り手】娘の名は、つむぎ。\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("糸: 赤赤赤青青白 (結び目 6)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("=== おわり ===\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(shots + "/frame000001.png"));
    EXPECT_TRUE(std::filesystem::exists(shots + "/frame000002.png"));
}

}  // namespace
}  // namespace tsumugi::test
